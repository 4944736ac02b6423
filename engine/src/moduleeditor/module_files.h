#pragma once
// The text of every file in engine/src/modules, embedded by the build
// (embed_module_sources.cmake) from the files that were compiled, with the
// built-in types each defines.
#include <cstddef>
#include <span>
#include <string_view>

#include "modules/catalogue.h"

namespace vantorium {

struct EmbeddedFile {
    std::string_view name;   // the file name, "osc110.cpp"
    std::string_view text;
    std::string_view types;  // the ids of the types it defines, separated by single spaces
};

// Sorted by name.
std::span<const EmbeddedFile> embedded_module_files() noexcept;

// Whether `id` is one of the space-separated ids of `types`.
constexpr bool defines(std::string_view types, std::string_view id) noexcept {
    if (id.empty()) return false;
    while (!types.empty()) {
        const std::size_t sp = types.find(' ');
        if (types.substr(0, sp) == id) return true;
        types = sp == std::string_view::npos ? std::string_view{} : types.substr(sp + 1);
    }
    return false;
}

// Every built-in type defined in exactly one file, and no other type in any:
// the build found each `<id>_type` definition it was meant to find.
template <std::size_t N>
constexpr bool each_builtin_in_one_file(const EmbeddedFile (&files)[N]) noexcept {
    std::size_t ids = 0;
    for (const EmbeddedFile& f : files)
        for (char c : f.types) ids += c == ' ';
    for (const EmbeddedFile& f : files) ids += !f.types.empty();
    if (ids != modules::BUILTIN_COUNT) return false;
    for (std::string_view id : modules::BUILTIN_IDS) {
        std::size_t found = 0;
        for (const EmbeddedFile& f : files) found += defines(f.types, id);
        if (found != 1) return false;
    }
    return true;
}

}  // namespace vantorium
