#pragma once
// What the module files define for the catalogue (modules/catalogue.h): each
// listed type's module file defines `<id>_type` with the description and the
// constructor. These declarations are made from the list, so a type cannot be
// declared without being listed.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "base/module_memory.h"
#include "core/module.h"
#include "modules/catalogue.h"

namespace vantorium::modules {

struct BuiltinType {
    const ModuleInfo* info;
    std::unique_ptr<Module> (*create)(float sr);
};

// The constructor entry for a module class whose constructor takes the sample
// rate. The object is charged to the module build like the buffers it holds.
template <typename M>
std::unique_ptr<Module> make_module(float sr) {
    charge_module_memory(sizeof(M));
    return std::make_unique<M>(sr);
}

// A module file names the indices of its parameters and jacks with enums and
// checks them against its tables at compile time:
//   static_assert(named_indices(PARAMS, {{P_LEVEL, "level"}, {P_RESPONSE, "response"}}));
// A numbered family ("s0" to "s7") is one entry with its count: {P_S0, "s", 8}.
// A family numbered from 1 gives its first number, {OUT_C1, "c", 8, 1}; one
// interleaved with others gives the distance between its members too:
// {OUT_V1, "v", 4, 1, 3} for v1 g1 e1 v2 g2 e2 ...
// The check fails unless every entry of the table is named once, at its index.
struct NamedIndex {
    std::size_t index;
    std::string_view id;     // the id, or the family's prefix when count > 0
    std::size_t count = 0;
    std::size_t first = 0;   // the number of the family's first member
    std::size_t stride = 1;  // table entries from one member to the next
};

constexpr bool numbered_id(std::string_view id, std::string_view prefix, std::size_t n) noexcept {
    if (!id.starts_with(prefix)) return false;
    std::string_view digits = id.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    std::size_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return v == n;
}

template <typename Entry, std::size_t N>
constexpr bool named_indices(const Entry (&table)[N], std::initializer_list<NamedIndex> names) noexcept {
    bool named[N] = {};
    for (const NamedIndex& n : names) {
        const std::size_t count = n.count == 0 ? 1 : n.count;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = n.index + k * n.stride;
            if (i >= N || named[i]) return false;
            const std::string_view id = table[i].id;
            if (n.count == 0 ? id != n.id : !numbered_id(id, n.id, n.first + k)) return false;
            named[i] = true;
        }
    }
    for (bool b : named)
        if (!b) return false;
    return true;
}

// The base of a module class whose state is all plain members, with no
// buffer of its own on the heap: its reset takes a fresh instance's values
// in place, so every member, one added later too, starts over with the
// rest. A class that holds buffers derives from Module and empties them in
// its own reset.
template <typename M>
class PlainModule : public Module {
public:
    void reset(float sr) noexcept override { start_over(sr); }

protected:
    void start_over(float sr) noexcept {
        // The fresh instance is a temporary on the audio thread's stack.
        static_assert(sizeof(M) <= 4096, "a plain module is small");
        static_cast<M&>(*this) = M(sr);
    }
};

#define VANTORIUM_DECLARE_BUILTIN(id) extern const BuiltinType id##_type;
VANTORIUM_BUILTIN_CATALOGUE(VANTORIUM_DECLARE_BUILTIN)
#undef VANTORIUM_DECLARE_BUILTIN

}  // namespace vantorium::modules
