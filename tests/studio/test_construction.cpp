// A new studio's starting patch, the engine rebuild at another rate, and the
// engine's demo patches loaded with their racks.
#include <gtest/gtest.h>

#include <cmath>

#include "presets/presets.h"
#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;

namespace {

// hp is the left edge where the module is expected to sit, not its width.
struct Expected {
    std::string_view type;
    std::uint16_t hp;
};

// A cable by the port ids its indices name.
struct NamedCable {
    std::string_view from_type, output, to_type, input;
};

// Compares modules and cables by position, so the order of both lists matters. A failed ASSERT
// here leaves only this helper, and the calling test carries on with its own checks.
void expect_patch(const Studio& s, std::span<const Expected> modules, std::span<const NamedCable> cables) {
    const auto ids = s.module_ids();
    ASSERT_EQ(ids.size(), modules.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(s.module_info(ids[i])->type_id, modules[i].type) << i;
        EXPECT_EQ(s.module_place(ids[i]), (RackPlace{0, modules[i].hp, 0})) << modules[i].type;
    }
    ASSERT_EQ(s.handle().cables().size(), cables.size());
    for (std::size_t i = 0; i < cables.size(); ++i) {
        // A handle cable holds slots and port indices; the infos of the modules at both ends turn
        // the indices into the port ids that the expected list uses.
        const HandleCable& c = s.handle().cables()[i];
        const ModuleInfo& from = *s.module_info(c.from_slot);
        const ModuleInfo& to = *s.module_info(c.to_slot);
        EXPECT_EQ(from.type_id, cables[i].from_type) << i;
        EXPECT_EQ(from.outputs[c.from_output].id, cables[i].output) << i;
        EXPECT_EQ(to.type_id, cables[i].to_type) << i;
        EXPECT_EQ(to.inputs[c.to_input].id, cables[i].input) << i;
        // The colour follows the cable's position only while the handle's colour counter started
        // at zero, so this helper suits a newly made studio, not one whose patch was loaded again.
        EXPECT_EQ(c.color, CABLE_COLORS[i % CABLE_COLORS.size()]) << i;
    }
}

// A parameter that is not found makes value() throw, which fails the test.
float param(const Studio& s, std::uint16_t id, std::string_view param_id) {
    return s.handle().param_named(id, param_id).value();
}

}  // namespace

TEST(Construction, TheInstrumentStartsWithAVoice) {
    StudioRig rig(StudioKind::Instrument);
    const Studio& s = rig.studio;
    const Expected modules[] = {{"midicv", 2}, {"osc110", 10}, {"echelle", 18}, {"adsr", 26},
                                {"vca", 32},   {"echo", 36},   {"brume", 44},   {"sortie", 54}};
    const NamedCable cables[] = {
        {"midicv", "voct", "osc110", "voct"}, {"midicv", "gate", "adsr", "gate"}, {"osc110", "saw", "echelle", "in"},
        {"adsr", "env", "echelle", "cv"},     {"echelle", "lp24", "vca", "in"},   {"adsr", "env", "vca", "cv"},
        {"vca", "out", "echo", "in"},         {"echo", "out", "brume", "l"},      {"brume", "l", "sortie", "l"},
        {"brume", "r", "sortie", "r"},
    };
    expect_patch(s, modules, cables);
    EXPECT_EQ(s.name, "First voice");
    // Modules are addressed by id, which in a new patch is the position in the list above: 2 is
    // the echelle and 5 the echo.
    EXPECT_EQ(param(s, 2, "cutoff"), 700.0f);
    EXPECT_EQ(param(s, 2, "res"), 0.35f);
    EXPECT_EQ(param(s, 5, "mix"), 0.25f);
    EXPECT_EQ(s.racks, std::vector<Rack>{main_rack()});
    EXPECT_EQ(s.kind, StudioKind::Instrument);
    // The rig was given no rate, so this also pins INITIAL_SAMPLE_RATE.
    EXPECT_EQ(s.sample_rate, 48000.0f);
    // The widths make the modules abut from HP 2 to HP 60.
    EXPECT_EQ(s.module_place(7)->hp + s.module_info(7)->hp, 60);
}

TEST(Construction, TheEffectStartsWithAReverbOnTheTrack) {
    StudioRig rig(StudioKind::Effect);
    const Studio& s = rig.studio;
    // Unlike the instrument's modules these do not all abut: the brume is ten HP wide and ends at
    // 18, two short of the sortie at 20.
    const Expected modules[] = {{"hostin", 2}, {"brume", 8}, {"sortie", 20}};
    const NamedCable cables[] = {{"hostin", "l", "brume", "l"},
                                 {"hostin", "r", "brume", "r"},
                                 {"brume", "l", "sortie", "l"},
                                 {"brume", "r", "sortie", "r"}};
    expect_patch(s, modules, cables);
    EXPECT_EQ(s.name, "Reverb on the track");
    EXPECT_EQ(param(s, 1, "mix"), 0.3f);
    EXPECT_EQ(param(s, 2, "volume"), 1.0f);
}

TEST(Construction, LoadingTheStartingPatchAgainReplacesTheContents) {
    StudioRig rig;
    Studio& s = rig.studio;
    // Taken before the edits, as the reference for the second load.
    const nlohmann::json fresh = s.write_json();
    ASSERT_TRUE(s.add_rack("pod60"));
    // Leaves a gap in the ids. The written modules carry their ids, so the comparison below also
    // shows that loading numbers them from 0 again.
    s.remove_module(3);
    s.name = "Edited";
    rig.drain();
    const std::uint64_t before = s.revision();
    s.load_starting_patch();
    const nlohmann::json again = s.write_json();
    EXPECT_EQ(again["modules"], fresh["modules"]);
    EXPECT_EQ(again["game"], fresh["game"]);
    ASSERT_EQ(again["cables"].size(), fresh["cables"].size());
    // Cables are compared end by end rather than whole, because their colours differ between the
    // two loads.
    for (std::size_t i = 0; i < fresh["cables"].size(); ++i) {
        EXPECT_EQ(again["cables"][i]["from"], fresh["cables"][i]["from"]);
        EXPECT_EQ(again["cables"][i]["to"], fresh["cables"][i]["to"]);
        // The handle's colour counter runs on: the first cable now takes the 11th colour.
        EXPECT_EQ(again["cables"][i]["color"], CABLE_COLORS[(10 + i) % CABLE_COLORS.size()]);
    }
    EXPECT_GT(s.revision(), before);
}

TEST(Construction, ARebuildKeepsThePatchAtTheNewRate) {
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(s.add_rack("pod60"));
    s.assign_macro(2, "cutoff", KnobMacro{3, 0.2f, 0.8f});
    s.set_param(1, 0, 5.0f);
    s.game["theirs"] = "kept";
    // The snapshot covers an added rack, a macro, a changed parameter and a game key the studio
    // does not define, so losing one of them in the rebuild changes the text.
    const std::string before = json_io::compact(s.write_json());

    Engine fresh = s.rebuild_engine(44100.0f);
    EXPECT_EQ(s.sample_rate, 44100.0f);
    EXPECT_EQ(s.handle().sample_rate(), 44100.0f);
    // The text can match exactly because the starting patch has no gaps in its ids, so compacting
    // them renumbers nothing.
    EXPECT_EQ(json_io::compact(s.write_json()), before);
    EXPECT_EQ(fresh.ctx.sr, 44100.0f);
}

TEST(Construction, TheRebuiltEngineRunsThePatch) {
    StudioRig rig(StudioKind::Effect);
    // The studio's handle now belongs with the returned engine, so it has to take the old one's
    // place in the rig before processing.
    rig.engine = rig.studio.rebuild_engine(44100.0f);
    const std::vector<float> in(64, 1.0f);
    std::vector<float> left(64), right(64);
    rig.engine.process(left, right, Engine::HostInput{in, in});
    // The track passes through the reverb's dry share to the output a few cables later.
    EXPECT_NE(left.back(), 0.0f);
    EXPECT_NE(right.back(), 0.0f);
}

TEST(Construction, ARebuildCompactsTheIdsAndTheModulesKeepTheirPlaces) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    std::vector<std::uint16_t> ids;
    // Ids 0 to 7 sit four HP apart in row 1, at HP 0, 4, 8 and so on up to 28.
    for (std::uint16_t i = 0; i < 8; ++i) ids.push_back(s.add_module("vca", RackPlace{0, std::uint16_t(i * 4), 1}).value());
    for (const std::uint16_t gone : {1, 2, 4, 5, 6}) s.remove_module(gone);
    ASSERT_EQ(s.module_ids(), (std::vector<std::uint16_t>{0, 3, 7}));
    // The macro, cable and parameter are set under the old ids 7 and 3, so each of them has to be
    // translated by the rebuild.
    s.assign_macro(7, "level", KnobMacro{5, 0.0f, 0.5f});
    ASSERT_TRUE(s.connect(3, 0, 7, 1));
    s.set_param(3, 0, 0.125f);

    (void)s.rebuild_engine(96000.0f);
    // The remaining ids close up in order: 0 stays 0, 3 becomes 1 and 7 becomes 2. Their places do
    // not close up, so HP 12 and 28 are kept.
    ASSERT_EQ(s.module_ids(), (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(s.module_place(0), (RackPlace{0, 0, 1}));
    EXPECT_EQ(s.module_place(1), (RackPlace{0, 12, 1}));
    EXPECT_EQ(s.module_place(2), (RackPlace{0, 28, 1}));
    EXPECT_EQ(s.knob_macro(2, "level"), (KnobMacro{5, 0.0f, 0.5f}));
    EXPECT_EQ(s.param_value(1, 0), 0.125f);
    ASSERT_EQ(s.handle().cables().size(), 1u);
    // The cable from 3 to 7 now runs from 1 to 2, with its input index unchanged.
    EXPECT_EQ(s.cable_into(2, 1)->from_slot, 1);
    const auto assigned = s.macro_assignments();
    // Exactly one assignment means none is left behind under the old id 7.
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].target.module, 2);
}

TEST(Construction, AnEnginePresetComesWithItsRacks) {
    StudioRig rig;
    Studio& s = rig.studio;
    // A rack the preset does not have: the count of two below, the main rack and the skiff, shows
    // that loading replaces the racks instead of adding to them.
    ASSERT_TRUE(s.add_rack("cabinet104"));
    const auto loaded = s.load_engine_preset("berlin");
    ASSERT_TRUE(loaded) << loaded.error();
    const Preset& berlin = *preset_by_id("berlin");
    ASSERT_EQ(s.racks.size(), 2u);
    const Rack& skiff = s.racks[1];
    EXPECT_EQ(skiff.style, "skiff104");
    EXPECT_EQ(skiff.id, 1u);
    // The f suffix matters: -2.1f widened is about -2.0999999, which is not equal to the double
    // -2.1.
    EXPECT_EQ(skiff.x, static_cast<double>(-2.1f));  // widened from 32 bits
    EXPECT_EQ(skiff.z, static_cast<double>(1.1f));
    EXPECT_EQ(skiff.yaw, static_cast<double>(0.3f));
    EXPECT_EQ(s.name, berlin.name);
    // The builder's modules that name rack 1 sit in it, and every module has a valid place.
    std::size_t in_skiff = 0;
    for (const auto id : s.module_ids()) {
        const auto place = s.module_place(id);
        ASSERT_TRUE(place) << id;
        // The module's own id is passed so that the place it already occupies does not count
        // against it.
        ASSERT_TRUE(s.fits_except(s.module_info(id)->hp, *place, id)) << id;
        // The comparison adds 1 for a module in rack 1 and 0 otherwise, giving a count made
        // independently of modules_in_rack().
        in_skiff += place->rack == 1;
    }
    EXPECT_EQ(s.modules_in_rack(1), in_skiff);
    // Without this, an empty skiff would pass the comparison above as 0 equal to 0.
    EXPECT_GT(in_skiff, 0u);
}

TEST(Construction, AnUnknownPresetChangesNothing) {
    StudioRig rig;
    const std::string before = rig.studio.plugin_document(nullptr);
    const std::uint64_t revision = rig.studio.revision();
    // Differs from the real id "berlin" only in its capital, so the lookup must respect case.
    EXPECT_EQ(rig.studio.load_engine_preset("Berlin").error(), "unknown demo");
    EXPECT_EQ(rig.studio.plugin_document(nullptr), before);
    // The revision must stand still as well as the contents: a refused load does not count as a
    // change.
    EXPECT_EQ(rig.studio.revision(), revision);
}

TEST(Construction, EveryEnginePresetLoads) {
    for (const Preset& p : PRESETS) {
        // A new rig for each preset, so nothing from the one before can hide or cause a failure.
        StudioRig rig;
        const auto loaded = rig.studio.load_engine_preset(p.id);
        // Ends the whole test at the first preset that fails to load, with its id and error in the
        // message.
        ASSERT_TRUE(loaded) << p.id << ": " << loaded.error();
        EXPECT_FALSE(rig.studio.module_ids().empty()) << p.id;
        for (const auto id : rig.studio.module_ids()) EXPECT_TRUE(rig.studio.module_place(id)) << p.id << " " << id;
    }
}
