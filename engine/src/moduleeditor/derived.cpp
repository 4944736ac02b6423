/*
 * Derives an editable user definition from a built-in type in one of two ways, both starting from
 * def_from_builtin. The first fills in the teaching formula as code; the second adds one node of
 * the original type and points every control and jack of the new definition at it. Both return a
 * definition by value and leave registering it to the caller.
 */
#include "moduleeditor/derived.h"

#include <string>

#include "moduleeditor/teaching.h"
#include "modules/registry.h"
#include "usertypes/derived_defs.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

constexpr std::string_view DERIVED_PREFIX = "perso.";
constexpr std::string_view FORMULA_SUFFIX = "_formule";
constexpr std::string_view WRAPPER_SUFFIX = "_plus";
constexpr std::string_view FORMULA_NAME_MARK = " F";
constexpr std::string_view WRAPPER_NAME_MARK = " +";

// Modules that only work in the rack itself: the studio's output and the host's audio.
constexpr std::string_view NOT_WRAPPED[] = {"sortie", "hostin"};

constexpr std::string_view WRAPPED_NODE = "m";
constexpr std::pair<float, float> WRAPPED_NODE_POS{320.0f, 40.0f};

std::string derived_id(std::string_view type_id, std::string_view suffix) {
    return std::string(DERIVED_PREFIX) + std::string(type_id) + std::string(suffix);
}

std::string derived_name(const ModuleInfo& info, std::string_view mark) {
    return short_name(info.name) + std::string(mark);
}

}  // namespace

std::optional<ModuleDef> formula_version_of(std::string_view type_id) {
    const ModuleInfo* info = modules::find_info(type_id);
    if (!info) return std::nullopt;
    auto entry = teaching_formula(type_id);
    // Two cases end here alike: no teaching entry at all, and an entry that only explains, such as
    // those for the MIDI modules.
    if (!entry || !entry->formula_text) return std::nullopt;
    ModuleDef d = def_from_builtin(*info, derived_id(type_id, FORMULA_SUFFIX), derived_name(*info, FORMULA_NAME_MARK),
                                   KIND_FORMULA);
    d.code = std::move(*entry->formula_text);
    return d;
}

std::optional<ModuleDef> assembly_wrapper_of(std::string_view type_id) {
    const ModuleInfo* info = modules::find_info(type_id);
    if (!info) return std::nullopt;
    for (std::string_view id : NOT_WRAPPED)
        if (type_id == id) return std::nullopt;
    ModuleDef d = def_from_builtin(*info, derived_id(type_id, WRAPPER_SUFFIX), derived_name(*info, WRAPPER_NAME_MARK),
                                   KIND_ASSEMBLY);
    // The inner module starts at the same defaults as the wrapper's controls, so a new wrapper
    // sounds like a new instance of the type.
    NodeDef node{std::string(WRAPPED_NODE), std::string(type_id), {}, WRAPPED_NODE_POS};
    for (const ParamInfo& p : info->params) node.params[std::string(p.id)] = p.default_value;
    d.nodes.push_back(std::move(node));
    // Each control drives the inner parameter with its own id.
    for (ParamDef& c : d.params) c.target = ParamRef{std::string(WRAPPED_NODE), c.id};
    // The inner module's own jack ids, also where the wrapper's jack was renamed.
    for (std::size_t i = 0; i < d.inputs.size(); ++i)
        d.inputs[i].targets = {PortRef{std::string(WRAPPED_NODE), std::string(info->inputs[i].id)}};
    // Jacks are paired by position, which relies on def_from_builtin keeping the order and number
    // of the type's jacks.
    for (std::size_t i = 0; i < d.outputs.size(); ++i)
        d.outputs[i].source = PortRef{std::string(WRAPPED_NODE), std::string(info->outputs[i].id)};
    return d;
}

}  // namespace vantorium
