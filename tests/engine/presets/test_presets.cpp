/*
 * Builds the preset patches on real engine handles and compares slots, cables, parameters and
 * placement metadata with expected figures. A preset is looked up by id, its builder fills the
 * handle, and the tests then read the result back through that handle. The last test calls the
 * placement and parameter helpers directly. Placement depends on call order, because cursors
 * remember where the next module goes, and cable colours depend on how many cables the handle has
 * already made.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "presets/builder.h"
#include "presets/presets.h"

using namespace vantorium;

namespace {

// One row of expected figures per preset. A new preset needs its own row, since the build test
// walks this table and not PRESETS.
struct Expect {
    const char* id;
    std::size_t modules;
    std::size_t cables;
    float tempo;
    int output_hp;   // the output module's place on row 0
    bool skiff;      // modules on rack 1
};

// Figures read off the demo-patch tables.
const Expect PRESET_FIGURES[] = {
    {"acid", 16, 23, 118.0f, 118, false},  {"berlin", 17, 26, 112.0f, 120, true},
    {"westcoast", 15, 21, 96.0f, 120, false}, {"ambient", 16, 22, 60.0f, 120, false},
    {"techno", 18, 25, 128.0f, 120, false}, {"lofi", 17, 22, 84.0f, 120, false},
    {"dub", 16, 20, 120.0f, 120, false},
};

// The fallback keeps a missing key apart from a stored value: no rack means rack 0, while a
// missing row or hp reads as -1 and fails the placement checks.
int meta_int(const nlohmann::json& meta, const char* key, int fallback) {
    return meta.contains(key) ? meta[key].get<int>() : fallback;
}

}  // namespace

TEST(Presets, LookupIsExact) {
    for (const char* bad : {"Acid", "", "acid ", "ACID", "berlin\n"}) EXPECT_FALSE(preset_by_id(bad)) << bad;
    // Compares addresses, so the lookup must return the table's own element and two presets can't
    // share an id.
    for (const Preset& p : PRESETS) EXPECT_EQ(preset_by_id(p.id), &p);
    EXPECT_EQ(PRESETS[0].id, "acid");
    EXPECT_EQ(PRESETS.back().id, "dub");
    // Has to stop the test on failure, because the next line indexes the list.
    ASSERT_EQ(preset_by_id("berlin")->extra_racks.size(), 1u);
    const ExtraRack& skiff = preset_by_id("berlin")->extra_racks[0];
    EXPECT_EQ(skiff.style, "skiff104");
    EXPECT_EQ(skiff.rack, 1);
    EXPECT_EQ(skiff.x, -2.1f);
    EXPECT_EQ(skiff.z, 1.1f);
    EXPECT_EQ(skiff.yaw, 0.3f);
}

TEST(Presets, EachBuildsItsPatch) {
    for (const Expect& x : PRESET_FIGURES) {
        SCOPED_TRACE(x.id);
        const Preset* p = preset_by_id(x.id);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->tempo, x.tempo);
        auto [h, e] = Engine::create(48000.0f, modules::registry());
        ASSERT_TRUE(p->builder(h)) << x.id;
        // Slots 0..n-1 without gaps.
        std::size_t count = 0;
        while (h.slot(static_cast<std::uint16_t>(count))) ++count;
        EXPECT_EQ(count, x.modules);
        // Looks one past the first empty slot. A single hole would end the count early, and a
        // module just behind it would show up here.
        EXPECT_FALSE(h.slot(static_cast<std::uint16_t>(count + 1)));
        // Cable k takes palette colour k mod 8 on a fresh handle.
        ASSERT_EQ(h.cables().size(), x.cables);
        for (std::size_t k = 0; k < x.cables; ++k) EXPECT_EQ(h.cables()[k].color, CABLE_COLORS[k % 8]) << k;
        // The clock's bpm (or PULSAR's in ambient) equals the preset's tempo.
        EXPECT_EQ(h.param_named(0, "bpm"), x.tempo);

        // Placement: auto-placed modules sit side by side on their (rack, row),
        // each at the previous one's hp plus that type's width, from 0.
        std::map<std::pair<int, int>, int> next;
        bool any_skiff = false;
        for (std::uint16_t s = 0; s < count; ++s) {
            const HandleSlot* slot = h.slot(s);
            const nlohmann::json& m = slot->meta;
            ASSERT_TRUE(m.is_object());
            const int rack = meta_int(m, "rack", 0), row = meta_int(m, "row", -1), hp = meta_int(m, "hp", -1);
            if (m.contains("rack")) {
                EXPECT_NE(rack, 0);  // rack 0 is never written
            }
            any_skiff = any_skiff || rack == 1;
            // The output module has a fixed place and takes no part in the running layout, so it
            // is checked and skipped before it can move a cursor.
            if (slot->info->type_id == "sortie") {
                EXPECT_EQ(row, 0);
                EXPECT_EQ(hp, x.output_hp);
                continue;
            }
            if (std::string(x.id) == "acid") continue;  // fixed places, checked below
            // The map creates a missing entry as 0, so the first module on a new rack and row is
            // expected at hp 0. A module 8 hp wide there would put the next at 8.
            int& cursor = next[{rack, row}];
            EXPECT_EQ(hp, cursor) << "slot " << s;
            cursor += slot->info->hp;
        }
        EXPECT_EQ(any_skiff, x.skiff);
    }
}

TEST(Presets, AcidPlacesAndParameters) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    ASSERT_TRUE(preset_by_id("acid")->builder(h));
    // A few places and values read off the table.
    EXPECT_EQ(h.slot(15)->meta, (nlohmann::json{{"row", 1}, {"hp", 42}}));
    EXPECT_EQ(h.slot(9)->meta, (nlohmann::json{{"row", 0}, {"hp", 118}}));
    EXPECT_EQ(h.param_named(7, "time"), 0.38135594f);
    EXPECT_EQ(h.param_named(1, "octave"), -2.0f);
    // Slot 10's step values are never set: they keep their defaults.
    const ModuleInfo* pas8 = modules::find_info("pas8");
    for (int i = 0; i < 8; ++i) {
        const std::string id = "s" + std::to_string(i);
        // value() throws if a step name is missing, which fails the test instead of indexing with
        // a bad position.
        EXPECT_EQ(h.param_named(10, id), pas8->params[pas8->param_index(id).value()].default_value);
    }
    EXPECT_EQ(h.param_named(10, "g1"), 1.0f);
}

TEST(Presets, BerlinSkiffCursorGoesOnAfterTheMainRack) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    ASSERT_TRUE(preset_by_id("berlin")->builder(h));
    EXPECT_EQ(h.slot(12)->info->type_id, "swarm");
    // Slot 4 sits at hp 42 on the same rack and row, so the modules placed there from slot 4 up to
    // this one take 10 hp together.
    EXPECT_EQ(h.slot(12)->meta, (nlohmann::json{{"rack", 1}, {"row", 0}, {"hp", 52}}));
    EXPECT_EQ(h.slot(4)->meta, (nlohmann::json{{"rack", 1}, {"row", 0}, {"hp", 42}}));
    // stage8: the indexed lists set n, c and m per stage.
    EXPECT_EQ(h.param_named(1, "n6"), 15.0f);
    EXPECT_EQ(h.param_named(1, "m3"), 2.0f);
}

TEST(Presets, RerunOnAFilledHandleGivesTheSamePatch) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    // A module already in place before the build. The builder has to remove it, or the patch would
    // start at slot 1 and hold 19 modules.
    ASSERT_TRUE(h.add_module("vca"));
    const Preset* p = preset_by_id("techno");
    ASSERT_TRUE(p->builder(h));
    // A copy, because the second run replaces the cables it is compared with.
    std::vector<HandleCable> first = h.cables();
    std::vector<std::array<float, MAX_PARAMS>> params;
    for (std::uint16_t s = 0; s < 18; ++s) params.push_back(h.slot(s)->params);
    ASSERT_TRUE(p->builder(h));
    ASSERT_EQ(h.cables().size(), first.size());
    // Techno has 25 cables, so the second run's cable 0 takes colour 25 mod 8 = 1.
    for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(h.cables()[k].from_slot, first[k].from_slot);
        EXPECT_EQ(h.cables()[k].to_input, first[k].to_input);
        // Colours go on from where the first run ended.
        EXPECT_EQ(h.cables()[k].color, CABLE_COLORS[(first.size() + k) % 8]);
    }
    for (std::uint16_t s = 0; s < 18; ++s) EXPECT_EQ(h.slot(s)->params, params[s]);
    EXPECT_FALSE(h.slot(18));
}

TEST(PresetHelpers, PlacementAndFailures) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    // The calls share this list, which holds a separate position for each rack and row. That is
    // why the module on rack 3 starts at 0 although row 2 of rack 0 is already partly filled.
    std::vector<PlacementCursor> cursors;
    const auto a = place_module(cursors, h, "vca", 0, 2).value();
    const auto b = place_module(cursors, h, "adsr", 0, 2).value();
    const auto c = place_module(cursors, h, "vca", 3, 2).value();
    EXPECT_EQ(h.slot(a)->meta, (nlohmann::json{{"row", 2}, {"hp", 0}}));
    EXPECT_EQ(h.slot(b)->meta, (nlohmann::json{{"row", 2}, {"hp", modules::find_info("vca")->hp}}));
    EXPECT_EQ(h.slot(c)->meta, (nlohmann::json{{"rack", 3}, {"row", 2}, {"hp", 0}}));
    // An unknown type still moves its cursor by 4.
    EXPECT_EQ(place_module(cursors, h, "nope", 3, 2).error().message(), "unknown module type: nope");
    // Lands after the first vca on rack 3 plus the 4 hp that the failed call used up.
    const auto d = place_module(cursors, h, "vca", 3, 2).value();
    EXPECT_EQ(h.slot(d)->meta["hp"], modules::find_info("vca")->hp + 4);
    const auto o = add_output_module(h).value();
    EXPECT_EQ(h.slot(o)->meta, (nlohmann::json{{"row", 0}, {"hp", 120}}));

    // Values are applied in list order up to the first unknown name, with no rollback: level stays
    // written and response is not touched.
    const std::vector<NamedValue> values = {{"level", 5.0f}, {"bogus", 1.0f}, {"response", 0.5f}};
    EXPECT_EQ(set_params_named(h, a, values).error().message(), "unknown parameter: bogus");
    EXPECT_EQ(h.param_named(a, "level"), modules::find_info("vca")->params[0].max);  // clamped
    // Tells something only while the vca's default response differs from 0.5.
    EXPECT_NE(h.param_named(a, "response"), 0.5f);  // never reached
    EXPECT_TRUE(set_params_named(h, a, {}));
}
