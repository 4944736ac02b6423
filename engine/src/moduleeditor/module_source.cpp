#include "moduleeditor/module_source.h"

#include "moduleeditor/module_files.h"

namespace vantorium {

namespace {

// The file that defines the type; the build found each file's types.
const EmbeddedFile* file_of(std::string_view type_id) noexcept {
    for (const EmbeddedFile& e : embedded_module_files())
        if (defines(e.types, type_id)) return &e;
    return nullptr;
}

}  // namespace

std::optional<std::string_view> module_source_file(std::string_view type_id) noexcept {
    if (const EmbeddedFile* e = file_of(type_id)) return e->name;
    return std::nullopt;
}

std::optional<std::string_view> module_source(std::string_view type_id) noexcept {
    if (const EmbeddedFile* e = file_of(type_id)) return e->text;
    return std::nullopt;
}

}  // namespace vantorium
