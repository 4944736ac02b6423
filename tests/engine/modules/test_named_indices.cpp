// The compile-time check of named indices: the module files only ever show it
// passing, so here it must also refuse each kind of mistake.
#include <string_view>

#include "modules/builtin.h"

namespace {

// Any table whose entries have an id will do.
struct Row {
    std::string_view id;
};

using vantorium::modules::named_indices;

constexpr Row PLAIN_ROWS[] = {{"rate"}, {"depth"}};
static_assert(named_indices(PLAIN_ROWS, {{0, "rate"}, {1, "depth"}}));
static_assert(named_indices(PLAIN_ROWS, {{1, "depth"}, {0, "rate"}}));  // any order
static_assert(!named_indices(PLAIN_ROWS, {{0, "rate"}}));                // one left unnamed
static_assert(!named_indices(PLAIN_ROWS, {{1, "rate"}, {0, "depth"}}));  // at the wrong index
static_assert(!named_indices(PLAIN_ROWS, {{0, "rate"}, {0, "rate"}}));   // named twice, one missed
static_assert(!named_indices(PLAIN_ROWS, {{0, "rate"}, {1, "depth"}, {2, "mix"}}));  // past the end

constexpr Row FROM_ZERO[] = {{"s0"}, {"s1"}, {"s2"}, {"length"}};
static_assert(named_indices(FROM_ZERO, {{0, "s", 3}, {3, "length"}}));
static_assert(!named_indices(FROM_ZERO, {{0, "s", 4}}));                    // length is no member
static_assert(!named_indices(FROM_ZERO, {{0, "s", 3, 1}, {3, "length"}}));  // it starts at 0

constexpr Row FROM_ONE[] = {{"cc1"}, {"cc2"}, {"cc10"}};
static_assert(named_indices(FROM_ONE, {{0, "cc", 2, 1}, {2, "cc10"}}));
static_assert(!named_indices(FROM_ONE, {{0, "cc", 2}, {2, "cc10"}}));    // it starts at 1
static_assert(!named_indices(FROM_ONE, {{0, "c", 2, 1}, {2, "cc10"}}));  // prefix and digits must split exactly

constexpr Row LEADING_ZERO[] = {{"s01"}};
static_assert(!named_indices(LEADING_ZERO, {{0, "s", 1, 1}}));

constexpr Row INTERLEAVED[] = {{"v1"}, {"g1"}, {"v2"}, {"g2"}, {"v3"}, {"g3"}};
static_assert(named_indices(INTERLEAVED, {{0, "v", 3, 1, 2}, {1, "g", 3, 1, 2}}));
static_assert(!named_indices(INTERLEAVED, {{0, "v", 3, 1, 3}, {1, "g", 3, 1, 2}}));  // wrong stride
static_assert(!named_indices(INTERLEAVED, {{0, "v", 3, 1, 0}, {1, "g", 3, 1, 2}}));  // stride 0 repeats

}  // namespace
