#pragma once
// The teaching table of the companion game's module editor: for each built-in
// type, the module written in the formula language (where a formula can do
// what it does), a plain-English explanation for a beginner, and whether the
// formula behaves as the module does or is a simplified teaching version.
#include <optional>
#include <string>
#include <string_view>

namespace vantorium {

struct TeachingEntry {
    std::optional<std::string> formula_text;  // none where a formula cannot do the module's work
    std::string_view explanation;
    bool exact = false;  // the formula behaves as the module (also true for two types without one)
};

// The entry of a built-in type, or none for any other id (exact, case-sensitive).
std::optional<TeachingEntry> teaching_formula(std::string_view type_id);

}  // namespace vantorium
