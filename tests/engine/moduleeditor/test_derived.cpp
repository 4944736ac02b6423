// Formula versions and assembly wrappers of the built-in types.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "moduleeditor/derived.h"
#include "moduleeditor/teaching.h"
#include "modules/registry.h"
#include "usertypes/user_types.h"

using namespace vantorium;

// The derived definition gets its own id and name in the user's category, and takes the teaching
// formula's text unchanged. It has no nodes, since the code alone defines it.
TEST(DerivedDefinitions, FormulaVersionOfVca) {
    const auto d = formula_version_of("vca");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, "perso.vca_formule");
    EXPECT_EQ(d->name, "VCA F");
    EXPECT_EQ(d->category, "My modules");
    EXPECT_EQ(d->kind, "formule");
    EXPECT_EQ(d->code, teaching_formula("vca")->formula_text.value());
    EXPECT_TRUE(d->nodes.empty());
    // "VCA" fails because the lookup is case sensitive; the result is empty, not an error message.
    for (std::string_view none : {"midicv", "sortie", "hostin", "nope", "VCA"}) EXPECT_FALSE(formula_version_of(none)) << none;
}

// The wrapper holds the original type as its single node "m", with that type's four controls set
// on it. Outer controls and jacks reach it by links of node id and inner name, so no cable is
// needed.
TEST(DerivedDefinitions, AssemblyWrapperOfAdsr) {
    const auto d = assembly_wrapper_of("adsr");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, "perso.adsr_plus");
    EXPECT_EQ(d->name, "ADSR +");
    EXPECT_EQ(d->kind, "assemblage");
    ASSERT_EQ(d->nodes.size(), 1u);
    const NodeDef& m = d->nodes[0];
    EXPECT_EQ(m.id, "m");
    EXPECT_EQ(m.type, "adsr");
    EXPECT_EQ(m.params, (std::map<std::string, float>{{"attack", 0.01f}, {"decay", 0.25f}, {"sustain", 0.6f}, {"release", 0.4f}}));
    EXPECT_EQ(m.pos, (std::pair<float, float>{320.0f, 40.0f}));
    EXPECT_TRUE(d->cables.empty());
    EXPECT_EQ(d->params[2].target, (ParamRef{"m", "sustain"}));
    // An input holds a list of targets, while an output names one source.
    EXPECT_EQ(d->inputs[1].targets, (std::vector<PortRef>{{"m", "retrig"}}));
    EXPECT_EQ(d->outputs[1].source, (PortRef{"m", "inv"}));
    for (std::string_view none : {"sortie", "hostin", "nope"}) EXPECT_FALSE(assembly_wrapper_of(none)) << none;
}

// The wrapper's jack may be renamed for the one name space; its link names
// the inner module's own jack.
TEST(DerivedDefinitions, RenamedJacksLinkToTheInnerModulesOwnIds) {
    const auto d = assembly_wrapper_of("trimode");
    ASSERT_TRUE(d);
    // The jack's outer id takes the suffix _in, or _out for an output, while the link keeps the
    // inner id: cv_in leads to m's cv. Linking by the outer id would name a jack the inner module
    // lacks.
    EXPECT_EQ(d->inputs[1].id, "cv_in");
    EXPECT_EQ(d->inputs[1].targets, (std::vector<PortRef>{{"m", "cv"}}));
    EXPECT_EQ(d->inputs[2].id, "res_in");
    EXPECT_EQ(d->inputs[2].targets, (std::vector<PortRef>{{"m", "res"}}));
    const auto drums = assembly_wrapper_of("percu");
    ASSERT_TRUE(drums);
    EXPECT_EQ(drums->outputs[1].id, "kick_out");
    EXPECT_EQ(drums->outputs[1].source, (PortRef{"m", "kick"}));
}

// Every derived definition of the catalogue passes validation, registers and
// builds a running module.
TEST(DerivedDefinitions, WholeCatalogueValidatesRegistersAndBuilds) {
    // The first two count definitions that got through every step, the last two how many the
    // catalogue should yield. Comparing them at the end shows that none was skipped.
    std::size_t formulas = 0, wrappers = 0, teaching_formulas = 0, wrappable_types = 0;
    for (std::string_view id : modules::catalogue()) {
        const bool has_formula = teaching_formula(id)->formula_text.has_value();
        const bool wrappable = id != "sortie" && id != "hostin";
        teaching_formulas += has_formula;
        wrappable_types += wrappable;
        // The order matters: index 0 is the formula version and index 1 the wrapper, as the two
        // checks below expect.
        const std::array<std::optional<ModuleDef>, 2> defs{formula_version_of(id), assembly_wrapper_of(id)};
        EXPECT_EQ(defs[0].has_value(), has_formula) << id;
        EXPECT_EQ(defs[1].has_value(), wrappable) << id;
        for (const auto& d : defs) {
            if (!d) continue;
            // Validation returns an error text or nothing, so "ok" stands for a valid definition
            // and a failure prints the error.
            EXPECT_EQ(validate_module_def(*d, modules::registry()).value_or("ok"), "ok") << d->id;
            // Registration has to come before create, which finds the type by its id.
            auto info = modules::register_user_type(*d);
            ASSERT_TRUE(info) << d->id << ": " << info.error();
            EXPECT_EQ((*info)->inputs.size(), modules::find_info(id)->inputs.size());
            EXPECT_TRUE(modules::create(d->id, 48000.0f)) << d->id;
            // Removed again so that no derived type stays registered for the next round or for
            // other tests.
            modules::unregister_user_type(d->id);
            ++(d->kind == KIND_FORMULA ? formulas : wrappers);
        }
    }
    EXPECT_EQ(formulas, teaching_formulas);
    EXPECT_EQ(wrappers, wrappable_types);
}
