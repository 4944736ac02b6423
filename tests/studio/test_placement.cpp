// Module places and the studio's module edits: the meta keys, the fit test,
// the search for a free place, the repair of invalid places, add, duplicate,
// connect, and the revision that every edit moves.
#include <gtest/gtest.h>

#include <functional>

#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;
using vantorium::test::TEN_HP;

namespace {

constexpr std::string_view FOUR_HP = "vca";

}  // namespace

TEST(Placement, OnlyNonNegativeIntegersInTheMetaMakeAPlace) {
    struct Case {
        const char* meta;
        std::optional<RackPlace> place;
    };
    const Case cases[] = {
        {R"({"row":1,"hp":20})", RackPlace{0, 20, 1}},
        {R"({"rack":3,"row":0,"hp":5})", RackPlace{3, 5, 0}},
        {R"({"row":1.0,"hp":20})", std::nullopt},  // a float is not a place
        {R"({"row":1,"hp":20.0})", std::nullopt},
        {R"({"row":1,"hp":-1})", std::nullopt},
        {R"({"row":1})", std::nullopt},
        {R"({"hp":4})", std::nullopt},
        {R"({"row":"1","hp":4})", std::nullopt},
        {R"({"row":1,"hp":2,"rack":-1})", RackPlace{0, 2, 1}},  // an odd rack means the main rack
        {R"({"row":1,"hp":2,"rack":2.0})", RackPlace{0, 2, 1}},
        {R"({"row":1,"hp":2,"rack":null})", RackPlace{0, 2, 1}},
        {R"({"row":257,"hp":65537,"rack":4294967297})", RackPlace{1, 1, 1}},  // cut to 8, 16 and 32 bits
        {"null", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"("row")", std::nullopt},
    };
    StudioRig rig;
    rig.emptied();
    for (const Case& c : cases) {
        const auto id = rig.module_with_meta("vca", c.meta);
        EXPECT_EQ(rig.studio.module_place(id), c.place) << c.meta;
        rig.studio.remove_module(id);
    }
    EXPECT_EQ(rig.studio.module_place(200), std::nullopt);  // an empty slot
}

TEST(Placement, SetPlaceWritesIntegersAndKeepsOtherKeys) {
    StudioRig rig;
    rig.emptied();
    const auto id = rig.module_with_meta("vca", R"({"mine":[1],"row":9.5})");
    rig.studio.set_place(id, RackPlace{2, 10, 1});
    EXPECT_EQ(rig.meta_text(id), R"({"hp":10,"mine":[1],"rack":2,"row":1})");
    rig.studio.set_place(id, RackPlace{0, 3, 0});
    EXPECT_EQ(rig.meta_text(id), R"({"hp":3,"mine":[1],"row":0})");
}

TEST(Placement, TenHpModulesFillTheMainRackRowByRow) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    for (std::uint16_t i = 0; i < 24; ++i) {
        const auto id = s.add_module(TEN_HP, std::nullopt);
        ASSERT_TRUE(id) << i << ": " << id.error();
        EXPECT_EQ(s.module_place(*id), (RackPlace{0, static_cast<std::uint16_t>(i % 12 * 10),
                                                  static_cast<std::uint8_t>(i / 12)}))
            << i;
    }
    const std::uint64_t before = s.revision();
    EXPECT_EQ(s.add_module(TEN_HP, std::nullopt).error(), "No room left for HAZE (10 HP): add a rack.");
    EXPECT_EQ(s.module_ids().size(), 24u);
    EXPECT_EQ(s.revision(), before);
    // A narrower module still fits in the 6 HP left at the end of each row.
    EXPECT_EQ(s.module_place(s.add_module(FOUR_HP, std::nullopt).value()), (RackPlace{0, 120, 0}));
}

TEST(Placement, TheFitTest) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto pod = s.add_rack("pod60").value();
    const auto sitting = s.add_module(TEN_HP, RackPlace{0, 10, 0}).value();  // [10, 20) of row 0
    struct Case {
        std::uint8_t width;
        RackPlace place;
        std::optional<std::uint16_t> except;
        bool fits;
    };
    const Case cases[] = {
        {10, {0, 0, 0}, {}, true},         // touches the module on its left edge
        {10, {0, 20, 0}, {}, true},        // and on its right edge
        {10, {0, 1, 0}, {}, false},        // overlaps by 9 HP
        {10, {0, 19, 0}, {}, false},       // overlaps by 1 HP
        {10, {0, 15, 1}, {}, true},        // another row
        {10, {0, 15, 2}, {}, false},       // no such row
        {10, {0, 116, 0}, {}, true},       // ends at the rack's right end
        {10, {0, 117, 0}, {}, false},      // one HP past it
        {10, {pod, 50, 0}, {}, true},
        {10, {pod, 51, 0}, {}, false},
        {10, {7, 0, 0}, {}, false},        // no such rack
        {10, {0, 12, 0}, sitting, true},   // its own place left out
        {100, {0, 65500, 0}, {}, false},   // 65600 HP: the sum does not wrap to 64
        {127, {0, 0, 1}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.fits_except(c.width, c.place, c.except), c.fits)
            << int(c.width) << " at " << c.place.rack << "/" << int(c.place.row) << "/" << c.place.hp;
    EXPECT_FALSE(s.fits(10, RackPlace{0, 12, 0}));
}

TEST(Placement, ARequestedPlaceIsTakenOnlyWhenItFits) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto pod = s.add_rack("pod60").value();
    ASSERT_TRUE(s.add_module(TEN_HP, RackPlace{pod, 10, 0}));
    // Overlapping by one HP: the first free place, the requested rack searched first.
    const auto a = s.add_module(TEN_HP, RackPlace{pod, 19, 0}).value();
    EXPECT_EQ(s.module_place(a), (RackPlace{pod, 0, 0}));
    const auto b = s.add_module(TEN_HP, RackPlace{pod, 20, 0}).value();
    EXPECT_EQ(s.module_place(b), (RackPlace{pod, 20, 0}));
    // A request in a rack that does not exist searches in order from the main rack.
    const auto c = s.add_module(TEN_HP, RackPlace{9, 0, 0}).value();
    EXPECT_EQ(s.module_place(c), (RackPlace{0, 0, 0}));
    EXPECT_EQ(s.add_module("nope", std::nullopt).error(), "unknown module: nope");
}

TEST(Placement, TheSearchPrefersARackAndFindsNothingForTooWideModules) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto pod = s.add_rack("pod60").value();
    ASSERT_TRUE(s.add_module(TEN_HP, RackPlace{0, 0, 0}));
    EXPECT_EQ(s.find_free_place(10, std::nullopt), (RackPlace{0, 10, 0}));
    EXPECT_EQ(s.find_free_place(10, pod), (RackPlace{pod, 0, 0}));
    EXPECT_EQ(s.find_free_place(10, 42), (RackPlace{0, 10, 0}));  // absent: the usual order
    EXPECT_EQ(s.find_free_place(126, std::nullopt), (RackPlace{0, 0, 1}));
    EXPECT_EQ(s.find_free_place(127, std::nullopt), std::nullopt);  // wider than every rack
    EXPECT_EQ(s.find_free_place(255, pod), std::nullopt);
}

TEST(Placement, RepairKeepsTheLowerIdAndMovesTheRest) {
    StudioRig rig;
    rig.emptied();
    Studio& s = rig.studio;
    const auto first = rig.module_with_meta("brume", R"({"row":0,"hp":30})");
    const auto twin = rig.module_with_meta("brume", R"({"row":0,"hp":30})");
    const auto floating = rig.module_with_meta("brume", R"({"row":1.0,"hp":0})");
    const auto outside = rig.module_with_meta("brume", R"({"row":0,"hp":65530})");  // 16-bit sums would wrap to 4
    const auto nowhere = rig.module_with_meta("brume", R"({"rack":5,"row":0,"hp":0})");
    const auto low_row = rig.module_with_meta("brume", R"({"row":1,"hp":20,"keep":true})");
    const std::uint64_t before = s.revision();
    s.fix_placements();
    EXPECT_EQ(s.module_place(first), (RackPlace{0, 30, 0}));
    EXPECT_EQ(s.module_place(low_row), (RackPlace{0, 20, 1}));
    EXPECT_EQ(s.module_place(twin), (RackPlace{0, 0, 0}));
    EXPECT_EQ(s.module_place(floating), (RackPlace{0, 10, 0}));
    EXPECT_EQ(s.module_place(outside), (RackPlace{0, 20, 0}));
    EXPECT_EQ(s.module_place(nowhere), (RackPlace{0, 40, 0}));
    EXPECT_EQ(rig.meta_text(low_row), R"({"hp":20,"keep":true,"row":1})");
    EXPECT_EQ(rig.meta_text(nowhere), R"({"hp":40,"row":0})");
    EXPECT_GT(s.revision(), before);
}

// While a homeless module searches, the homeless ones after it still hold
// their old places, and those count as taken.
TEST(Placement, RepairCountsLaterHomelessModulesAtTheirOldPlaces) {
    StudioRig rig;
    rig.emptied();
    const auto kept = rig.module_with_meta("brume", R"({"row":0,"hp":0})");       // [0, 10)
    const auto second = rig.module_with_meta("brume", R"({"row":0,"hp":5})");     // overlaps kept
    const auto third = rig.module_with_meta("brume", R"({"row":0,"hp":5})");      // overlaps kept
    rig.studio.fix_placements();
    EXPECT_EQ(rig.studio.module_place(kept), (RackPlace{0, 0, 0}));
    EXPECT_EQ(rig.studio.module_place(second), (RackPlace{0, 15, 0}));  // [10, 20) overlapped third's [5, 15)
    EXPECT_EQ(rig.studio.module_place(third), (RackPlace{0, 25, 0}));
}

TEST(Placement, MovingAModule) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module(TEN_HP, RackPlace{0, 0, 0}).value();
    const auto b = s.add_module(TEN_HP, RackPlace{0, 10, 0}).value();
    EXPECT_TRUE(s.move_module(a, RackPlace{0, 0, 0}));  // onto its own place
    EXPECT_TRUE(s.move_module(a, RackPlace{0, 5, 1}));
    EXPECT_EQ(s.module_place(a), (RackPlace{0, 5, 1}));
    const std::uint64_t before = s.revision();
    EXPECT_FALSE(s.move_module(b, RackPlace{0, 14, 1}));
    EXPECT_EQ(s.module_place(b), (RackPlace{0, 10, 0}));
    EXPECT_EQ(s.revision(), before);
}

TEST(Placement, DuplicateCopiesParametersAndPlaceButNoMacros) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto filter = s.add_module("echelle", RackPlace{0, 20, 1}).value();  // 8 HP
    s.set_param(filter, 0, 321.0f);
    s.assign_macro(filter, "cutoff", KnobMacro{1, 0.0f, 1.0f});
    const auto copy = s.duplicate_module(filter).value();
    EXPECT_EQ(s.module_info(copy)->type_id, "echelle");
    EXPECT_EQ(s.module_place(copy), (RackPlace{0, 28, 1}));
    for (std::size_t i = 0; i < s.module_info(filter)->params.size(); ++i)
        EXPECT_EQ(s.param_value(copy, i), s.param_value(filter, i)) << i;
    EXPECT_EQ(s.knob_macro(copy, "cutoff"), std::nullopt);
    // The place to the right is taken now: the first free place, same rack first.
    EXPECT_EQ(s.module_place(s.duplicate_module(filter).value()), (RackPlace{0, 0, 0}));
    EXPECT_EQ(s.duplicate_module(99).error(), "gone");
}

TEST(Placement, ConnectingByIndices) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module(FOUR_HP, std::nullopt).value();
    const auto b = s.add_module(FOUR_HP, std::nullopt).value();
    const auto c = s.add_module(FOUR_HP, std::nullopt).value();
    std::uint64_t before = s.revision();
    ASSERT_TRUE(s.connect(a, 0, c, 1));
    EXPECT_EQ(s.revision(), before + 1);
    ASSERT_TRUE(s.connect(b, 0, c, 1));  // replaces the cable into that input
    ASSERT_EQ(s.handle().cables().size(), 1u);
    EXPECT_EQ(s.cable_into(c, 1)->from_slot, b);
    EXPECT_EQ(s.cable_into(c, 0), std::nullopt);

    before = s.revision();
    EXPECT_EQ(s.connect(a, 1, c, 0).error(), "no such jack");  // a VCA has one output
    EXPECT_EQ(s.connect(a, 0, c, 2).error(), "no such jack");  // and two inputs
    EXPECT_EQ(s.connect(a, 0, 77, 0).error(), "gone");
    EXPECT_EQ(s.connect(77, 0, a, 0).error(), "gone");
    EXPECT_EQ(s.revision(), before);

    s.disconnect(c, 257);  // must not wrap onto input 1
    EXPECT_TRUE(s.cable_into(c, 1));
    s.disconnect(c, 1);
    EXPECT_TRUE(s.handle().cables().empty());
    EXPECT_EQ(s.revision(), before + 2);
}

TEST(Placement, EveryEditAddsOneToTheRevision) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module(FOUR_HP, std::nullopt).value();
    const auto b = s.add_module(FOUR_HP, std::nullopt).value();
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::uint64_t added;
    };
    const Case cases[] = {
        {"set_place", [&] { s.set_place(a, RackPlace{0, 50, 1}); }, 1},
        {"set_meta", [&] { s.set_meta(a, s.handle().slot(a)->meta); }, 1},
        {"set_param", [&] { s.set_param(a, 0, 0.5f); }, 1},
        {"set_param_named", [&] { (void)s.set_param_named(a, "level", 0.25f); }, 1},
        {"refused set_param_named", [&] { (void)s.set_param_named(a, "nope", 0.25f); }, 0},
        {"connect", [&] { (void)s.connect(a, 0, b, 0); }, 1},
        {"refused connect", [&] { (void)s.connect(a, 5, b, 0); }, 0},
        {"connect_named", [&] { (void)s.connect_named(a, "out", b, "cv"); }, 1},
        {"refused connect_named", [&] { (void)s.connect_named(a, "nope", b, "cv"); }, 0},
        {"disconnect", [&] { s.disconnect(b, 0); }, 1},
        {"set_name", [&] { s.set_name("Night drive"); }, 1},
        {"poll", [&] { s.poll(); }, 0},
        {"add_module", [&] { (void)s.add_module(FOUR_HP, std::nullopt); }, 1},
        {"move_module", [&] { (void)s.move_module(a, RackPlace{0, 60, 1}); }, 1},
        {"fix_placements", [&] { s.fix_placements(); }, 1},
        {"assign_macro", [&] { s.assign_macro(a, "level", KnobMacro{0, 0.0f, 1.0f}); }, 1},
        {"apply_macros", [&] { s.apply_macros({}); }, 0},
        {"apply_macros within a tolerance", [&] { s.apply_macros({}, 0.5f); }, 0},
        {"set_macro_names", [&] { s.set_macro_names(std::vector<std::string>{"A"}); }, 0},
        {"add_rack", [&] { (void)s.add_rack("pod60"); }, 1},
        {"remove_module", [&] { s.remove_module(b); }, 1},
        {"clear", [&] { s.clear(); }, 1},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = s.revision();
        c.edit();
        EXPECT_EQ(s.revision(), before + c.added) << c.what;
    }
}

TEST(Placement, AccessorsOfEmptySlots) {
    StudioRig rig;
    Studio& s = rig.studio;
    EXPECT_EQ(s.module_ids(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.module_info(8), nullptr);
    EXPECT_EQ(s.param_value(8, 0), 0.0f);
    EXPECT_EQ(s.param_value(0, 1000), s.handle().slot(0)->params[31]);  // the index is capped at 31
    EXPECT_EQ(s.param_value(2, 0), 700.0f);                          // the filter's cutoff
}

// A refusal of the handle reaches the caller as the engine's own text, and
// nothing is placed.
TEST(Placement, TheHandlesRefusalsComeThroughAsTheirText) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    for (std::size_t i = 0; i < MAX_MODULES; ++i) rig.module_with_meta(std::string(FOUR_HP), "{}");  // no places
    EXPECT_EQ(s.add_module(FOUR_HP, std::nullopt).error(), "the rack is full (256 modules)");
    s.clear();
    rig.drain();

    const auto id = s.add_module(FOUR_HP, std::nullopt).value();
    while (s.set_param_named(id, s.module_info(id)->params[0].id, 0.5f)) {}  // the engine never takes the ring here
    const std::uint64_t before = s.revision();
    EXPECT_EQ(s.add_module(FOUR_HP, std::nullopt).error(), "command queue full");
    EXPECT_EQ(s.module_ids(), std::vector<std::uint16_t>{id});
    EXPECT_EQ(s.revision(), before);
    rig.drain();
    EXPECT_TRUE(s.add_module(FOUR_HP, std::nullopt));
}
