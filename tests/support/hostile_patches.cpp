/*
 * Builds patches whose text is small or simple but whose load or run is costly or extreme: nested
 * assemblies that multiply, formulas flooded with separators or tables, and built-in modules
 * driven far outside their usual ranges. The helpers make a bare definition, a jack and an
 * assembly, and patch_of stores the finished definitions in the patch beside the modules that use
 * them. The prefix given by the caller starts the definition ids, which keeps those of differently
 * prefixed patches apart.
 */
#include "hostile_patches.h"

#include <string_view>
#include <utility>
#include <vector>

#include "formula/parser.h"
#include "modules/registry.h"

namespace vantorium::test {

namespace {

// Just under the largest float, so both limits stay finite, though their distance of 6.8e38 no
// longer fits a float.
constexpr float WIDEST = 3.4e38f;

ModuleDef definition(const std::string& id, std::string_view kind) {
    ModuleDef d;
    d.id = id;
    d.name = id.substr(0, 24);
    d.hp = 8;
    d.kind = std::string(kind);
    return d;
}

PortDef jack(const std::string& id) { return PortDef{id, id, "cv", {}, {}}; }

// An assembly of `count` modules of `type`, with no jacks of its own.
ModuleDef assembly_of(const std::string& id, const std::string& type, std::size_t count) {
    ModuleDef d = definition(id, "assemblage");
    for (std::size_t i = 0; i < count; ++i) d.nodes.push_back(NodeDef{"n" + std::to_string(i), type, {}, {}});
    return d;
}

Patch patch_of(std::vector<ModuleDef> defs, std::vector<PatchModule> modules, std::vector<PatchCable> cables = {}) {
    Patch p = Patch::create(std::move(modules), std::move(cables));
    // Definitions are kept in serialized form and in the order given; the callers list an inner
    // definition before the one that nests it.
    for (const ModuleDef& d : defs) p.definitions.push_back(d.to_value());
    return p;
}

}  // namespace

// A single placed module expands to 63 * 64 = 4032 formulas, each with 16 delay calls, which makes
// 64512 delays from three short definitions.
Patch memory_bomb_patch(const std::string& prefix) {
    ModuleDef f = definition(prefix + ".f", "formule");
    f.inputs.push_back(jack("in"));
    f.outputs.push_back(jack("out"));
    f.code = "out = delay(in, 1)";
    for (int i = 1; i < 16; ++i) f.code += " + delay(in, 1)";
    return patch_of({f, assembly_of(prefix + ".a", f.id, 64), assembly_of(prefix + ".b", prefix + ".a", 63)},
                    {PatchModule{0, prefix + ".b", {}, {}}});
}

// The same nesting with a built-in type inside: one placed module stands for 63 * 64 = 4032
// loopers.
Patch looper_bomb_patch(const std::string& prefix) {
    return patch_of({assembly_of(prefix + ".a", "looper", 64), assembly_of(prefix + ".b", prefix + ".a", 63)},
                    {PatchModule{0, prefix + ".b", {}, {}}});
}

// The flood comes before the only real statement, so a parser has to get through all of it to find
// the output: 3 semicolons give ";;;out = 1".
ModuleDef semicolon_flood_def(const std::string& id, std::size_t semicolons) {
    ModuleDef d = definition(id, "formule");
    d.outputs.push_back(jack("out"));
    d.code.assign(semicolons, ';');
    d.code += "out = 1";
    return d;
}

// The text grows with the tables and the module list with the instances, which all share one
// definition. At least one table is needed, since the output reads w0, and ids stay distinct only
// up to 65536 instances.
Patch table_flood_patch(const std::string& prefix, std::size_t tables, std::size_t instances) {
    ModuleDef d = definition(prefix + ".t", "formule");
    d.outputs.push_back(jack("out"));
    std::string row = "[";
    for (std::size_t i = 0; i < formula::MAX_TABLE_LEN; ++i) row += i % 2 ? "1 " : "0 ";
    row += "]\n";
    for (std::size_t t = 0; t < tables; ++t) d.code += "table w" + std::to_string(t) + " = " + row;
    d.code += "out = w0[0]";
    std::vector<PatchModule> modules;
    for (std::size_t i = 0; i < instances; ++i)
        modules.push_back(PatchModule{static_cast<std::uint16_t>(i), d.id, {}, {}});
    return patch_of({d}, std::move(modules));
}

// Leaves out "sortie", which wide_controls_patch places itself to receive the outputs of the
// wrapped types. The pointers refer to the registry's own infos.
std::vector<const ModuleInfo*> wrappable_types() {
    std::vector<const ModuleInfo*> out;
    for (const ModuleInfo* i : modules::builtin_infos())
        if (i->type_id != "sortie") out.push_back(i);
    return out;
}

// Wraps one module "m" and puts a control on each of its parameters, c0 for the first, with the
// widest range in place of the type's own. Outputs are passed through as o0, o1 and so on; inputs
// get no jack and so stay unconnected.
ModuleDef wide_controls_def(const std::string& prefix, const ModuleInfo& type) {
    ModuleDef d = definition(prefix + "." + std::string(type.type_id), "assemblage");
    d.nodes.push_back(NodeDef{"m", std::string(type.type_id), {}, {}});
    for (std::size_t i = 0; i < type.params.size(); ++i) {
        ParamDef c;
        c.id = "c" + std::to_string(i);
        c.name = c.id;
        c.min = -WIDEST;
        c.max = WIDEST;
        c.default_value = 0.0f;
        c.target = ParamRef{"m", std::string(type.params[i].id)};
        d.params.push_back(c);
    }
    for (std::size_t k = 0; k < type.outputs.size(); ++k) {
        PortDef o = jack("o" + std::to_string(k));
        o.source = PortRef{"m", std::string(type.outputs[k].id)};
        d.outputs.push_back(o);
    }
    return d;
}

Patch wide_controls_patch(const std::string& prefix, std::span<const ModuleInfo* const> types, float value) {
    std::vector<ModuleDef> defs;
    std::vector<PatchModule> modules;
    std::vector<PatchCable> cables;
    std::uint16_t next = 0;
    for (const ModuleInfo* type : types) {
        defs.push_back(wide_controls_def(prefix, *type));
        const std::uint16_t wrapper = next++;
        PatchModule m{wrapper, defs.back().id, {}, {}};
        // Set on the placed module, so the value overrides the default of 0 in each control.
        for (const ParamDef& c : defs.back().params) m.params.emplace(c.id, value);
        modules.push_back(std::move(m));
        // Outputs go in pairs to the left and right of a "sortie" of their own. With three outputs
        // and the wrapper at id 0, o0 and o1 go to module 1, o2 goes to the left of module 2
        // alone, and the next wrapper gets id 3.
        for (std::size_t k = 0; k < type->outputs.size(); k += 2) {
            const std::uint16_t out = next++;
            modules.push_back(PatchModule{out, "sortie", {}, {}});
            cables.push_back(PatchCable{{wrapper, "o" + std::to_string(k)}, {out, "l"}, 0});
            if (k + 1 < type->outputs.size())
                cables.push_back(PatchCable{{wrapper, "o" + std::to_string(k + 1)}, {out, "r"}, 0});
        }
    }
    return patch_of(std::move(defs), std::move(modules), std::move(cables));
}

}  // namespace vantorium::test
