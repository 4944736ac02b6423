#pragma once
// The text of every file in engine/src/modules, embedded by the build
// (embed_module_sources.cmake) from the files that were compiled.
#include <span>
#include <string_view>

namespace vantorium {

struct EmbeddedFile {
    std::string_view name;  // the file name, "osc110.cpp"
    std::string_view text;
};

// Sorted by name.
std::span<const EmbeddedFile> embedded_module_files() noexcept;

}  // namespace vantorium
