/*
 * Gives fixed lowercase words for the curve and port-kind enums, and resolves string ids to
 * positions in a module description, the three lookups sharing one linear search.
 */
#include "core/module.h"

namespace vantorium {

std::string_view curve_text(Curve c) noexcept {
    switch (c) {
        case Curve::Exp: return "exp";
        case Curve::Step: return "step";
        // Lin shares the final return with values outside the enumerators, so a bad cast still
        // yields a valid view.
        case Curve::Lin: break;
    }
    return "lin";
}

std::string_view port_kind_text(PortKind k) noexcept {
    switch (k) {
        case PortKind::Audio: return "audio";
        case PortKind::Gate: return "gate";
        case PortKind::Cv: break;
    }
    return "cv";
}

namespace {
// The first match wins when ids repeat; an empty list gives nullopt.
template <typename T>
std::optional<std::size_t> first_with_id(std::span<const T> list, std::string_view id) noexcept {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return std::nullopt;
}
}  // namespace

std::optional<std::size_t> ModuleInfo::input_index(std::string_view id) const noexcept {
    return first_with_id(inputs, id);
}
std::optional<std::size_t> ModuleInfo::param_index(std::string_view id) const noexcept {
    return first_with_id(params, id);
}
std::optional<std::size_t> ModuleInfo::output_index(std::string_view id) const noexcept {
    return first_with_id(outputs, id);
}

}  // namespace vantorium
