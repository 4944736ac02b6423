// A built-in type's panel copied into a new definition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/registry.h"
#include "usertypes/derived_defs.h"
#include "usertypes/user_types.h"

using namespace vantorium;

namespace {

using Ids = std::vector<std::string>;

}  // namespace

TEST(DerivedDefs, UniquePortIdsKeepOneNameSpace) {
    // Both parameter ids come back among the ports below: parameters keep their names, and it is
    // the ports that give way.
    constexpr ParamInfo params[] = {p("level", "Level", 0, 1, 0, "", Curve::Lin), p("x", "X", 0, 1, 0, "", Curve::Lin)};
    constexpr PortInfo inputs[] = {port("in", "In", PortKind::Audio), port("level", "Level CV", PortKind::Cv),
                                   port("x", "X CV", PortKind::Cv)};
    // Output "in" meets an input that kept its name, and "x_in" meets the new name of input "x",
    // so outputs have to be compared with the inputs after those are renamed. "out" meets nothing
    // and stays as it is.
    constexpr PortInfo outputs[] = {port("in", "Through", PortKind::Audio), port("level", "Level out", PortKind::Cv),
                                    port("x_in", "Odd", PortKind::Cv), port("out", "Out", PortKind::Audio)};
    const ModuleInfo info{"probe", "PROBE", "Sources", "", params, inputs, outputs, 4, 0};
    const PortIds ids = unique_port_ids(info);
    // An input named like a parameter gets "_in"; an output named like a
    // parameter, an input of the type or a renamed input gets "_out".
    EXPECT_EQ(ids.inputs, (Ids{"in", "level_in", "x_in"}));
    EXPECT_EQ(ids.outputs, (Ids{"in_out", "level_out", "x_in_out", "out"}));
}

TEST(DerivedDefs, ShortNameCountsCharactersNotBytes) {
    EXPECT_EQ(short_name("VCA"), "VCA");
    EXPECT_EQ(short_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"), "ABCDEFGHIJKLMNOPQRSTU");
    // Each accented letter takes two bytes in UTF-8. The 21 characters kept below include six of
    // them, 27 bytes in all, so a cut at 21 bytes would return a shorter name.
    const std::string accents = "\u00c9T\u00c9 \u00c0 LA MER, \u00c9T\u00c9 \u00c0 LA MONTAGNE";  // 30 characters
    EXPECT_EQ(short_name(accents), "\u00c9T\u00c9 \u00c0 LA MER, \u00c9T\u00c9 \u00c0 L");
    // 21 characters, then " F": within the 24 of a definition's name.
    EXPECT_EQ(short_name(std::string(30, 'N')).append(" F"), std::string(21, 'N').append(" F"));
}

TEST(DerivedDefs, DefFromBuiltinCopiesThePanelOnly) {
    const ModuleInfo& trimode = *modules::find_info("trimode");
    // The caller supplies id, name and kind; the width, the description's text and the panel come
    // from the built-in type.
    const ModuleDef d = def_from_builtin(trimode, "perso.t", "T", KIND_ASSEMBLY);
    EXPECT_EQ(d.format, "cordalith-module");
    EXPECT_EQ(d.version, 1u);
    EXPECT_EQ(d.id, "perso.t");
    EXPECT_EQ(d.name, "T");
    EXPECT_EQ(d.hp, trimode.hp);
    EXPECT_EQ(d.category, "My modules");
    EXPECT_EQ(d.description, "Based on TRIMODE: " + std::string(trimode.description));
    EXPECT_EQ(d.author, "");
    EXPECT_TRUE(d.look.is_null());
    EXPECT_TRUE(d.blocks.is_null());
    EXPECT_EQ(d.kind, "assemblage");
    EXPECT_EQ(d.code, "");
    // With no nodes and, below, no targets or sources, this copy would not yet pass validation,
    // which wants 1 to 64 inner modules and a target for each knob of an assembly.
    EXPECT_TRUE(d.nodes.empty() && d.cables.empty());
    // Stops the test on a wrong count, because params[0] is read next.
    ASSERT_EQ(d.params.size(), trimode.params.size());
    const ParamDef& cutoff = d.params[0];
    EXPECT_EQ(cutoff.id, "cutoff");
    EXPECT_EQ(cutoff.name, "Frequency");
    EXPECT_EQ(cutoff.min, 20.0f);
    EXPECT_EQ(cutoff.max, 20000.0f);
    EXPECT_EQ(cutoff.default_value, 1200.0f);
    EXPECT_EQ(cutoff.unit, "Hz");
    EXPECT_EQ(cutoff.curve, "exp");
    EXPECT_FALSE(cutoff.target);
    // TRIMODE's inputs "cv" and "res" share the ids of its parameters.
    std::vector<std::string> ins, kinds;
    for (const PortDef& j : d.inputs) {
        ins.push_back(j.id);
        kinds.push_back(j.kind);
        EXPECT_TRUE(j.targets.empty() && !j.source);
    }
    EXPECT_EQ(ins, (Ids{"in", "cv_in", "res_in"}));
    EXPECT_EQ(kinds, (Ids{"audio", "cv", "cv"}));
    // at() throws when there are fewer than four outputs, where [] would read past the end.
    EXPECT_EQ(d.outputs.at(3).id, "notch");
    EXPECT_EQ(d.outputs.at(3).name, "Notch");
}
