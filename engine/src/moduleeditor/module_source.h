#pragma once
// The source text of the module file that implements each built-in type, for
// the module editor's "how is it made" view.
#include <optional>
#include <string_view>

namespace vantorium {

// The file under engine/src/modules that holds a built-in type ("osc110.cpp"),
// or none for any other id (exact, case-sensitive).
std::optional<std::string_view> module_source_file(std::string_view type_id) noexcept;

// That file's whole text as it was built; types that share a file share the text.
std::optional<std::string_view> module_source(std::string_view type_id) noexcept;

}  // namespace vantorium
