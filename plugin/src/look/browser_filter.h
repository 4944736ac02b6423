#pragma once
// The module browser's text rules: full Unicode lower-casing, the search over
// a type's name, category and description, and the grouping into sections.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"

namespace vantorium::editor {

// The section of every user-defined type, whatever its category says.
inline constexpr std::string_view MY_MODULES_SECTION = "My modules";

// `text` lower-cased by Unicode's full mapping (one character may become
// several); malformed UTF-8 bytes pass through unchanged.
std::string lower_case(std::string_view text);

// Whether a search already lower-cased finds a type: empty finds every type,
// otherwise a substring of its lower-cased name, category or description.
bool search_finds(std::string_view lowered_search, const ModuleInfo& info);

struct BrowserSection {
    std::string name;
    std::vector<const ModuleInfo*> types;  // in list order
};

// The types that `search` finds, grouped: built-in types by category, user
// types under "My modules"; sections in the order of their first type.
std::vector<BrowserSection> browser_sections(std::string_view search, std::span<const ModuleInfo* const> types);

}  // namespace vantorium::editor
