// Knob macros: the one mapping from a macro value to a knob value (exact in
// 32-bit floats), assignments in the meta, the published table, names.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>

#include "formats/module_def.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"
#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;

namespace {

MacroTarget target(float min, float max, float from, float to, Curve curve) {
    return MacroTarget{min, max, from, to, 0, 0, 1, static_cast<std::uint8_t>(curve)};
}

constexpr std::string_view FILTER = "echelle";  // cutoff 20..20000 Exp, res, drive, cv

}  // namespace

// Expected values follow the steps in 32-bit floats:
//   m = clamp(clamp(v, 0, 1) * (to - from) + from, 0, 1), linear = (max - min) * m + min.
TEST(MacroMapping, ValuesAreExactIn32BitFloats) {
    struct Case {
        const char* what;
        MacroTarget t;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"linear", target(0, 10, 0, 1, Curve::Lin), 0.25f, 2.5f},
        {"inverted at 0 gives the maximum", target(0, 10, 1, 0, Curve::Lin), 0.0f, 10.0f},
        {"inverted at 1 gives the minimum", target(0, 10, 1, 0, Curve::Lin), 1.0f, 0.0f},
        {"value above 1", target(0, 10, 0, 1, Curve::Lin), 2.0f, 10.0f},
        {"value below 0", target(0, 10, 0, 1, Curve::Lin), -1.0f, 0.0f},
        {"sub-range past the range", target(0, 10, 0.5f, 2.0f, Curve::Lin), 1.0f, 10.0f},
        // 1000^0.5 = 31.6227766... taken in 64 bits, rounded to 0x1.f9f6e4p+4, times 20: about 632.46.
        {"exp", target(20, 20000, 0, 1, Curve::Exp), 0.5f, 0x1.3c3a4ep+9f},
        // m = 0.37 * 0.7 + 0.2 = 0x1.d60418p-2 (0.459), then 20 * 1000^m.
        {"exp sub-range", target(20, 20000, 0.2f, 0.9f, Curve::Exp), 0.37f, 0x1.dc76cp+8f},
        {"exp from zero is linear", target(0, 10, 0, 1, Curve::Exp), 0.5f, 5.0f},
        {"step rounds 1.5 away from zero", target(0, 3, 0, 1, Curve::Step), 0.5f, 2.0f},
        {"step rounds -1.5 away from zero", target(-3, 3, 0, 1, Curve::Step), 0.25f, -2.0f},
        // Each step rounded to 32 bits: m = 0.7 * 0.3 + 0.3 = 0x1.051eb8p-1, then 10 m - 5 = 0x1.99998p-4;
        // the same steps in 64 bits would give 0x1.9999c6p-4.
        {"rounding of every step", target(-5, 5, 0.3f, 0.6f, Curve::Lin), 0.7f, 0x1.99998p-4f},
    };
    for (const Case& c : cases) {
        const float got = macro_knob_value(c.t, c.value);
        EXPECT_EQ(got, c.expected) << c.what << ": " << std::hexfloat << got;
    }
    EXPECT_TRUE(std::isnan(macro_knob_value(target(0, 10, 0, 1, Curve::Lin), std::nanf(""))));
}

TEST(MacroMapping, RunsWithoutTouchingTheHeap) {
    static_assert(noexcept(macro_knob_value(MacroTarget{}, 0.5f)));
    const MacroTarget t = target(20, 20000, 0, 1, Curve::Exp);
    float sum = 0.0f;
    vantorium::test::AllocScope scope;
    for (int i = 0; i <= 100; ++i) sum += macro_knob_value(t, static_cast<float>(i) / 100.0f);
    EXPECT_EQ(scope.counts().allocs, 0u);
    EXPECT_GT(sum, 0.0f);
}

TEST(Macros, AssignmentsAreReadOnlyFromAnIntegerIndex) {
    struct Case {
        const char* macros;
        std::optional<KnobMacro> knob;
    };
    const Case cases[] = {
        {R"({"cutoff":[2]})", KnobMacro{2, 0.0f, 1.0f}},
        {R"({"cutoff":[3,0.25,0.75]})", KnobMacro{3, 0.25f, 0.75f}},
        {R"({"cutoff":[7,1,0]})", KnobMacro{7, 1.0f, 0.0f}},
        {R"({"cutoff":[1,"a",null]})", KnobMacro{1, 0.0f, 1.0f}},
        {R"({"cutoff":[0,1e300,-1e300]})", KnobMacro{0, std::numeric_limits<float>::infinity(),
                                                     -std::numeric_limits<float>::infinity()}},
        {R"({"cutoff":[2.0,0,1]})", std::nullopt},
        {R"({"cutoff":[8,0,1]})", std::nullopt},
        {R"({"cutoff":[-1,0,1]})", std::nullopt},
        {R"({"cutoff":[]})", std::nullopt},
        {R"({"cutoff":2})", std::nullopt},
        {R"({"res":[2]})", std::nullopt},
        {R"([["cutoff",2]])", std::nullopt},
    };
    StudioRig rig;
    rig.emptied();
    for (const Case& c : cases) {
        const auto id = rig.module_with_meta(std::string(FILTER), std::string(R"({"macros":)") + c.macros + "}");
        EXPECT_EQ(rig.studio.knob_macro(id, "cutoff"), c.knob) << c.macros;
        rig.studio.remove_module(id);
    }
}

TEST(Macros, AssigningWritesTheWidenedFloatsAndRemovingTheLastDeletesTheKey) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto id = s.add_module(FILTER, std::nullopt).value();
    s.assign_macro(id, "cutoff", KnobMacro{2, 0.3f, 1.0f});
    s.assign_macro(id, "res", KnobMacro{0, std::numeric_limits<float>::quiet_NaN(), 0.5f});
    EXPECT_EQ(rig.meta_text(id),
              R"({"hp":0,"macros":{"cutoff":[2,0.30000001192092896,1.0],"res":[0,null,0.5]},"row":0})");
    EXPECT_EQ(s.knob_macro(id, "res"), (KnobMacro{0, 0.0f, 0.5f}));  // null reads as the default
    s.assign_macro(id, "cutoff", std::nullopt);
    s.assign_macro(id, "res", std::nullopt);
    EXPECT_EQ(rig.meta_text(id), R"({"hp":0,"row":0})");
}

// Knobs put on one macro as they stand: one position gives each the whole
// range; different positions give each a sub-range of one width, 1 less their
// spread, so that over the sweep they keep their distances and at one macro
// value each stands where it stood. A parameter the module lacks is left out.
TEST(Macros, AssigningAsTheyStandKeepsEachKnobAndTheirDistances) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module(FILTER, std::nullopt).value();
    const auto b = s.add_module(FILTER, std::nullopt).value();
    const auto c = s.add_module(FILTER, std::nullopt).value();
    for (const auto id : {a, b}) s.set_param(id, 1, 0.5f);  // res
    const KnobRef same[] = {{a, "res"}, {b, "res"}, {c, "nope"}};
    s.assign_macro_as_they_stand(4, same);
    EXPECT_EQ(s.knob_macro(a, "res"), (KnobMacro{4, 0.0f, 1.0f}));
    EXPECT_EQ(s.knob_macro(b, "res"), (KnobMacro{4, 0.0f, 1.0f}));
    EXPECT_EQ(s.knob_macro(c, "nope"), std::nullopt);

    // Cutoffs at a third, two thirds and the middle of their Exp range (200, 2000 and 632.46 Hz).
    const float cutoffs[] = {200.0f, 2000.0f, 632.455f};
    const std::uint16_t ids[] = {a, b, c};
    for (std::size_t k = 0; k < 3; ++k) s.set_param(ids[k], 0, cutoffs[k]);
    const KnobRef spread[] = {{a, "cutoff"}, {b, "cutoff"}, {c, "cutoff"}};
    s.assign_macro_as_they_stand(1, spread);
    const float expected[][2] = {{0.0f, 2.0f / 3.0f}, {1.0f / 3.0f, 1.0f}, {1.0f / 6.0f, 5.0f / 6.0f}};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto knob = s.knob_macro(ids[k], "cutoff");
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->macro, 1);
        EXPECT_NEAR(knob->from, expected[k][0], 1e-6f) << k;
        EXPECT_NEAR(knob->to, expected[k][1], 1e-6f) << k;
    }
    EXPECT_EQ(s.knob_macro(a, "cutoff")->from, 0.0f);  // exactly: the lowest starts at the bottom
    EXPECT_EQ(s.knob_macro(b, "cutoff")->to, 1.0f);    // and the highest ends at the top
    // At 0.5 (the lowest position over the width) each is back where it stood;
    // at either end the cutoffs keep their ratios, 10 and about 3.16.
    auto cutoffs_at = [&](float macro) {
        s.apply_macros({0.5f, macro, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
        return std::array<float, 3>{s.param_value(a, 0), s.param_value(b, 0), s.param_value(c, 0)};
    };
    const auto middle = cutoffs_at(0.5f);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(middle[k] / cutoffs[k], 1.0f, 1e-5f) << k;
    for (const float end : {0.0f, 1.0f}) {
        const auto at = cutoffs_at(end);
        EXPECT_NEAR(at[1] / at[0], 10.0f, 1e-3f) << end;
        EXPECT_NEAR(at[2] / at[0], std::sqrt(10.0f), 1e-3f) << end;
    }
    EXPECT_EQ(cutoffs_at(0.0f)[0], 20.0f);
    EXPECT_NEAR(cutoffs_at(1.0f)[1], 20000.0f, 0.01f);
}

TEST(Macros, AtMost64KnobsFollowInModuleOrder) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < 18; ++i) ids.push_back(s.add_module(FILTER, std::nullopt).value());
    // 70 knobs: the four parameters of the first 17 filters and two of the last, assigned last first.
    for (int i = 17; i >= 0; --i)
        for (const char* p : {"cv", "drive", "res", "cutoff"})
            if (i < 17 || std::string_view(p) == "cutoff" || std::string_view(p) == "res")
                s.assign_macro(ids[i], p, KnobMacro{static_cast<std::uint8_t>(i % 8), 0.0f, 1.0f});
    const auto assigned = s.macro_assignments();
    ASSERT_EQ(assigned.size(), MAX_MACRO_TARGETS);
    for (std::size_t n = 0; n < assigned.size(); ++n) {
        EXPECT_EQ(assigned[n].module, ids[n / 4]) << n;
        EXPECT_EQ(assigned[n].param, n % 4) << n;  // parameters in description order
        EXPECT_EQ(assigned[n].target.module, ids[n / 4]);
        EXPECT_EQ(assigned[n].target.param, n % 4);
        EXPECT_EQ(assigned[n].target.macro_number, n / 4 % 8 + 1);
    }
    const MacroTarget& cutoff = assigned[0].target;
    EXPECT_EQ(cutoff.min, 20.0f);
    EXPECT_EQ(cutoff.max, 20000.0f);
    EXPECT_EQ(cutoff.curve, static_cast<std::uint8_t>(Curve::Exp));
}

TEST(Macros, ApplyingMovesEachKnobByTheMappingAndLeavesTheRevision) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module(FILTER, std::nullopt).value();
    const auto b = s.add_module(FILTER, std::nullopt).value();
    s.assign_macro(a, "cutoff", KnobMacro{0, 0.0f, 1.0f});
    s.assign_macro(b, "cutoff", KnobMacro{3, 1.0f, 0.0f});
    s.assign_macro(b, "res", KnobMacro{3, 0.0f, 2.0f});
    const std::uint64_t before = s.revision();
    s.apply_macros({0.5f, 0.9f, 0.9f, 0.25f, 0.9f, 0.9f, 0.9f, 0.9f});
    EXPECT_EQ(s.param_value(a, 0), 0x1.3c3a4ep+9f);
    for (const MacroAssignment& m : s.macro_assignments()) {
        const float macro = m.target.macro_number == 1 ? 0.5f : 0.25f;
        EXPECT_EQ(s.param_value(m.module, m.param), macro_knob_value(m.target, macro)) << m.module << "/" << m.param;
    }
    EXPECT_EQ(s.param_value(b, 1), 0.55f);  // 0.25 on 0..2 is the middle: 1.1 * 0.5
    EXPECT_EQ(s.revision(), before);
}

// With a tolerance a knob is compared by its position: a cutoff a few float
// steps from its target (each over the tolerance in hertz) is left alone, a
// move of a hundred-thousandth of its travel is made.
TEST(Macros, ApplyingWithAToleranceComparesPositionsOfTheRange) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto id = s.add_module(FILTER, std::nullopt).value();
    s.assign_macro(id, "cutoff", KnobMacro{0, 0.0f, 1.0f});
    s.apply_macros({0.7f});
    const float target = s.param_value(id, 0);
    ASSERT_GT(target, 2000.0f);
    float steps_off = target;
    for (int i = 0; i < 4; ++i) steps_off = std::nextafter(steps_off, 20000.0f);
    struct Case {
        float knob, after;
    };
    const Case cases[] = {{steps_off, steps_off}, {target * 1.0001f, target}};
    for (const Case& c : cases) {
        s.set_param(id, 0, c.knob);
        s.apply_macros({0.7f}, 0.000001f);
        EXPECT_EQ(s.param_value(id, 0), c.after) << c.knob;
    }
}

// A document read with macro values builds every knob where applying the
// values once it is loaded would put it: the first 64 assignments, a type the
// document itself defines among them; the knobs past them keep their values.
TEST(Macros, ReadingWithMacroValuesBuildsTheKnobsWhereApplyingThemPutsThem) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const std::string gain = "t.macro_read_gain";
    ASSERT_TRUE(modules::register_user_type(ModuleDef::from_json(
                    R"({"format":"cordalith-module","version":1,"id":")" + gain +
                    R"(","name":"G","hp":4,"kind":"formule","code":"out = g",)"
                    R"("params":[{"id":"g","name":"G","min":2,"max":8,"default":3,"curve":"exp"}],)"
                    R"("outputs":[{"id":"out","name":"Out"}]})")
                    .value())
                    .has_value());
    const std::uint16_t own = s.add_module(gain, std::nullopt).value();
    s.assign_macro(own, "g", KnobMacro{1, 0.25f, 1.0f});
    std::vector<std::uint16_t> filters;
    for (int i = 0; i < 17; ++i) filters.push_back(s.add_module(FILTER, std::nullopt).value());
    for (const std::uint16_t id : filters)
        for (const char* p : {"cutoff", "res", "drive", "cv"}) s.assign_macro(id, p, KnobMacro{2, 1.0f, 0.0f});
    const nlohmann::json document = s.write_json();
    // The reader meets the type in the document only.
    modules::unregister_user_type(gain);

    const std::array<float, MACRO_COUNT> values{0.0f, 0.6f, 0.3f};
    StudioRig built, applied;
    ASSERT_TRUE(built.emptied().studio.read_json(document, &values).has_value());
    ASSERT_TRUE(applied.emptied().studio.read_json(document).has_value());
    applied.studio.apply_macros(values);
    const Studio& b = built.studio;
    ASSERT_EQ(b.module_ids(), applied.studio.module_ids());
    for (const std::uint16_t id : b.module_ids())
        for (std::size_t i = 0; i < b.module_info(id)->params.size(); ++i)
            EXPECT_EQ(b.param_value(id, i), applied.studio.param_value(id, i)) << id << "/" << i;
    const std::vector<MacroAssignment> assigned = b.macro_assignments();
    EXPECT_EQ(b.param_value(0, 0), macro_knob_value(assigned[0].target, 0.6f));
    // The 64th is the drive of the 16th filter; its "cv" and the last filter stay as written.
    EXPECT_EQ(b.param_value(16, 2), macro_knob_value(assigned[63].target, 0.3f));
    EXPECT_NE(b.param_value(16, 2), s.param_value(filters[15], 2));
    EXPECT_EQ(b.param_value(16, 3), s.param_value(filters[15], 3));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(b.param_value(17, i), s.param_value(filters.back(), i)) << i;
    modules::unregister_user_type(gain);
}

TEST(Macros, PublishingFillsTheSnapshotThatTheAudioSideCopies) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto id = s.add_module(FILTER, std::nullopt).value();
    s.assign_macro(id, "drive", KnobMacro{4, 0.25f, 0.75f});
    MacroSnapshot snapshot;
    MacroTargets seen_targets{};
    std::uint64_t seen = 0;
    ASSERT_TRUE(snapshot.try_copy(seen_targets, seen));  // revision 1 at first
    EXPECT_EQ(seen, 1u);
    EXPECT_FALSE(snapshot.try_copy(seen_targets, seen));  // nothing new

    s.publish_macros(snapshot);
    EXPECT_EQ(snapshot.revision.load(), 2u);
    {
        // A busy lock makes the audio side carry on with what it has.
        const std::lock_guard<std::mutex> busy(snapshot.lock);
        std::thread audio([&] { EXPECT_FALSE(snapshot.try_copy(seen_targets, seen)); });
        audio.join();
    }
    ASSERT_TRUE(snapshot.try_copy(seen_targets, seen));
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(seen_targets[0], (MacroTarget{0.0f, 1.0f, 0.25f, 0.75f, id, 2, 5, 0}));
    for (std::size_t i = 1; i < MAX_MACRO_TARGETS; ++i) EXPECT_EQ(seen_targets[i], MacroTarget{}) << i;
}

TEST(Macros, NamesLiveInTheGameKeys) {
    StudioRig rig;
    Studio& s = rig.studio;
    s.set_macro_names(std::vector<std::string>{"Cutoff", "", "Env"});
    const auto names = s.macro_names();
    EXPECT_EQ(names, (std::array<std::string, MACRO_COUNT>{"Cutoff", "", "Env", "", "", "", "", ""}));
    EXPECT_EQ(json_io::compact(s.game.at("plugin_macro_names")), R"(["Cutoff","","Env"])");
    s.set_macro_names(std::vector<std::string>(8));
    EXPECT_FALSE(s.game.contains("plugin_macro_names"));

    s.game["plugin_macro_names"] = json_io::parse(R"(["A",5,null,"D","E","F","G","H","I"])").value();
    EXPECT_EQ(s.macro_names(), (std::array<std::string, MACRO_COUNT>{"A", "", "", "D", "E", "F", "G", "H"}));
    s.game["plugin_macro_names"] = "A";
    EXPECT_EQ(s.macro_names(), (std::array<std::string, MACRO_COUNT>{}));
}
