/*
 * Builds the description of a user type from its definition. The texts, parameters and ports are
 * copied into one heap store that the returned pointer keeps alive, so the description does not
 * depend on the definition afterwards. A formula is also compiled here, against the names from
 * formula_names, just to learn whether it drives the lights.
 */
#include <memory>

#include "base/utf8.h"
#include "formula/compiler.h"
#include "usertypes/user_types.h"

namespace vantorium {

formula::FormulaNames formula_names(const ModuleDef& def) {
    formula::FormulaNames n;
    for (const PortDef& j : def.inputs) n.inputs.push_back(j.id);
    for (const ParamDef& c : def.params) n.controls.push_back(c.id);
    for (const PortDef& j : def.outputs) n.outputs.push_back(j.id);
    return n;
}

namespace {

// Everything a user type's description points at, freed with it.
struct UserInfoStore {
    std::string type_id, name, category, description;
    std::vector<std::string> texts;
    std::vector<ParamInfo> params;
    std::vector<PortInfo> inputs, outputs;
    ModuleInfo info;
};

// Text that matches no case falls back to a linear curve here, and to a control voltage in
// kind_from.
Curve curve_from(std::string_view c) { return c == "step" ? Curve::Step : c == "exp" ? Curve::Exp : Curve::Lin; }
PortKind kind_from(std::string_view k) {
    return k == "gate" ? PortKind::Gate : k == "audio" ? PortKind::Audio : PortKind::Cv;
}

}  // namespace

std::shared_ptr<const ModuleInfo> build_module_info(const ModuleDef& def) {
    auto s = std::make_shared<UserInfoStore>();
    s->type_id = def.id;
    s->name = def.name;
    // A category of nothing but white space counts as empty and gets the default.
    const std::string_view cat = utf8::trim(def.category);
    s->category = cat.empty() ? std::string(DEFAULT_USER_CATEGORY) : std::string(cat);
    s->description = def.description;
    // Reserve first: the descriptions point into these strings.
    s->texts.reserve(3 * def.params.size() + 2 * (def.inputs.size() + def.outputs.size()));
    // Makes three strings per control and two per jack, matching the reserve: 2 controls and 3
    // jacks need 12. One string beyond that could move them all and leave the earlier views
    // dangling.
    auto keep = [&](const std::string& t) -> std::string_view { return s->texts.emplace_back(t); };
    for (const ParamDef& c : def.params) {
        const auto id = keep(c.id), name = keep(c.name), unit = keep(c.unit);
        s->params.push_back(ParamInfo{id, name, c.min, c.max, c.default_value, unit, curve_from(c.curve)});
    }
    for (const PortDef& j : def.inputs) {
        const auto id = keep(j.id), name = keep(j.name);
        s->inputs.push_back(PortInfo{id, name, kind_from(j.kind)});
    }
    for (const PortDef& j : def.outputs) {
        const auto id = keep(j.id), name = keep(j.name);
        s->outputs.push_back(PortInfo{id, name, kind_from(j.kind)});
    }
    // A formula that does not compile still gets a description, with no lights.
    std::uint8_t lights = 0;
    if (def.kind == KIND_FORMULA) {
        auto program = formula::compile_program(def.code, formula_names(def), CHECK_SAMPLE_RATE);
        if (program && program->assigns_led) lights = 4;
    }
    // Filled last, when the strings and lists it refers to are complete and no longer move.
    s->info = ModuleInfo{s->type_id, s->name, s->category, s->description, s->params, s->inputs, s->outputs,
                         def.hp, lights};
    const ModuleInfo* info = &s->info;
    // The result points at the info member but shares ownership of the whole store. The address is
    // taken beforehand because the move leaves s empty.
    return std::shared_ptr<const ModuleInfo>(std::move(s), info);
}

}  // namespace vantorium
