// Rack styles and the studio's rack operations: adding cases around the room,
// ids, removing a rack with or without its modules, clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;
using vantorium::test::TEN_HP;

namespace {

// Fills a rack's rows with ten-HP modules from its left end.
void fill_with_ten_hp(Studio& s, std::uint32_t rack) {
    // The rack must exist: s.rack gives null for an id the studio does not hold, and this line
    // dereferences it.
    const Rack r = *s.rack(rack);
    // Only whole ten-HP steps fit: a row of 126 HP takes 12 modules and leaves 6 HP free, one of
    // 42 HP takes 4 and leaves 2. A failed assertion returns from this helper only, not from the
    // calling test.
    for (std::uint8_t row = 0; row < r.rows; ++row)
        for (std::uint16_t hp = 0; hp + 10 <= r.hp; hp += 10)
            ASSERT_TRUE(s.add_module(TEN_HP, RackPlace{rack, hp, row})) << rack << " " << int(row) << " " << hp;
}

}  // namespace

TEST(RackStyles, LookupIsExactAndTheTableHoldsEachCase) {
    struct Case {
        std::string_view id;
        std::uint16_t hp, rows;
        std::uint32_t body;
    };
    // Listed in the order of RACK_STYLES, because the loop below compares the two by index.
    const Case cases[] = {{"main", 126, 2, 0x5b3a22},        {"studio126", 126, 2, 0x7a4b2a},
                          {"pod60", 60, 1, 0x1b1c1f},        {"bento42", 42, 1, 0xb08354},
                          {"skiff104", 104, 1, 0xb9bcc0},    {"palette7u", 104, 2, 0x55595e},
                          {"travel84", 84, 2, 0x202022},     {"cabinet104", 104, 3, 0x5a3a24},
                          {"monolith144", 144, 3, 0x121214}};
    // Checked first and fatally, so that the index below stays inside both tables.
    ASSERT_EQ(RACK_STYLES.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const RackStyle* s = RackStyle::by_id(cases[i].id);
        // Compares addresses, so the lookup has to return the table's own entry at the same
        // position. It is an ASSERT because a null result would be dereferenced next.
        ASSERT_EQ(s, &RACK_STYLES[i]) << cases[i].id;
        EXPECT_EQ(s->hp, cases[i].hp) << cases[i].id;
        EXPECT_EQ(s->rows, cases[i].rows) << cases[i].id;
        EXPECT_EQ(s->body_colour, cases[i].body) << cases[i].id;
    }
    EXPECT_EQ(RackStyle::by_id("Pod60"), nullptr);
    EXPECT_EQ(RackStyle::by_id(""), nullptr);
    // A rack whose style id is in no table entry falls back to the main style, again the same
    // object and not an equal one.
    Rack odd = main_rack();
    odd.style = "gone";
    EXPECT_EQ(&odd.rack_style(), &main_rack_style());
}

TEST(Racks, AFreshStudioHasTheMainRackAlone) {
    StudioRig rig;
    ASSERT_EQ(rig.studio.racks.size(), 1u);
    const Rack& r = rig.studio.racks[0];
    EXPECT_EQ(r.style, "main");
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.hp, 126);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.x, 0.0);
    EXPECT_EQ(r.z, 0.0);
    EXPECT_EQ(r.yaw, 0.0);
}

// The k-th added rack (n racks before it) sits at a = (n - 1) * 0.5 - 1:
// x = 2.8 sin a, z = 1.1 cos a + 1.4, yaw = -0.6 a (values to 4 decimals).
TEST(Racks, EightAddedRacksGoAroundTheRoomAndTheNinthIsRefused) {
    struct Case {
        double x, z, yaw;
    };
    // For the first rack n = 1, so a = -1: x = 2.8 * -0.8415 = -2.3561, z = 1.1 * 0.5403 + 1.4 =
    // 1.9943, yaw = 0.6. The third has a = 0 and stands at x = 0, z = 2.5; the eighth has a = 2.5.
    const Case cases[] = {{-2.3561, 1.9943, 0.6}, {-1.3424, 2.3653, 0.3}, {0.0, 2.5, 0.0},
                          {1.3424, 2.3653, -0.3}, {2.3561, 1.9943, -0.6}, {2.793, 1.4778, -0.9},
                          {2.546, 0.9422, -1.2},  {1.6757, 0.5187, -1.5}};
    StudioRig rig;
    Studio& s = rig.studio;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::uint64_t before = s.revision();
        const auto id = s.add_rack("pod60");
        ASSERT_TRUE(id) << id.error();
        // The main rack holds id 0, so the added ones count from 1.
        EXPECT_EQ(*id, i + 1);
        EXPECT_EQ(s.revision(), before + 1);
        // Taken anew in each round, since a later add_rack may reallocate the vector and leave an
        // older reference dangling.
        const Rack& r = s.racks.back();
        EXPECT_EQ(r.id, *id);
        EXPECT_EQ(r.style, "pod60");
        EXPECT_EQ(r.hp, 60);
        EXPECT_EQ(r.rows, 1);
        // The expected values are rounded to 4 decimals, an error of at most 0.00005, which the
        // tolerance covers.
        EXPECT_NEAR(r.x, cases[i].x, 1e-4) << i;
        EXPECT_NEAR(r.z, cases[i].z, 1e-4) << i;
        EXPECT_NEAR(r.yaw, cases[i].yaw, 1e-4) << i;
    }
    // The main rack and eight added ones reach MAX_RACKS. A refused add must leave both the racks
    // and the revision as they were.
    const std::uint64_t before = s.revision();
    EXPECT_EQ(s.add_rack("bento42").error(), "9 racks at most.");
    EXPECT_EQ(s.racks.size(), MAX_RACKS);
    EXPECT_EQ(s.revision(), before);
}

TEST(Racks, OnlyAddableStylesAreAdded) {
    StudioRig rig;
    // "main" is a style by_id finds, yet it cannot be added; the others fail the exact match by
    // case, emptiness or a trailing space.
    for (const std::string_view id : {"main", "Pod60", "STUDIO126", "", "pod60 "}) {
        EXPECT_EQ(rig.studio.add_rack(id).error(), "unknown rack style") << id;
        EXPECT_EQ(rig.studio.racks.size(), 1u);
    }
}

TEST(Racks, NewIdsFollowTheHighestOne) {
    StudioRig rig;
    Studio& s = rig.studio;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.add_rack("bento42"));
    // Leaves ids 0, 1 and 3, a gap below the highest.
    ASSERT_TRUE(s.remove_rack(2, true));
    EXPECT_EQ(s.add_rack("bento42").value(), 4u);  // 2 is not reused while 3 exists
    ASSERT_TRUE(s.remove_rack(4, true));
    EXPECT_EQ(s.add_rack("bento42").value(), 4u);  // the highest gone, its id comes back
}

// A document may carry the largest 32-bit id; one more must not wrap to 0,
// which would be a second main rack.
TEST(Racks, AnIdPastThe32BitRangeTakesTheLowestFreeOne) {
    StudioRig rig;
    Studio& s = rig.studio;
    const auto read = s.load_rack_file(
        R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[],)"
        R"("game":{"racks":[{"style":"pod60","id":4294967295},{"style":"pod60","id":1}]}})");
    ASSERT_TRUE(read) << read.error();
    // The highest id has no successor in 32 bits, so the search goes up from the bottom: 0 is the
    // main rack and 1 is loaded, which gives 2, then 3.
    EXPECT_EQ(s.add_rack("pod60").value(), 2u);
    EXPECT_EQ(s.add_rack("pod60").value(), 3u);
    // With a duplicate id, s.rack would return the same rack for both holders, and the address of
    // one of them would differ.
    for (const Rack& r : s.racks) EXPECT_EQ(s.rack(r.id), &r);  // every id unique
}

TEST(Racks, TheMainRackStays) {
    StudioRig rig;
    const std::uint64_t before = rig.studio.revision();
    // Asked to take the modules too, so the refusal has to come before any of them is removed.
    EXPECT_EQ(rig.studio.remove_rack(0, true).error(), "The main rack always stays.");
    EXPECT_EQ(rig.studio.racks.size(), 1u);
    EXPECT_EQ(rig.studio.module_ids().size(), 8u);
    EXPECT_EQ(rig.studio.revision(), before);
}

TEST(Racks, RemovingARackWithItsModulesTakesTheirCables) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto rack = s.add_rack("pod60").value();
    const auto in_main = s.add_module("vca", std::nullopt).value();
    const auto a = s.add_module("vca", RackPlace{rack, 0, 0}).value();
    const auto b = s.add_module("vca", RackPlace{rack, 4, 0}).value();
    // One cable crosses from the main rack and one lies inside the removed rack; both must go,
    // since each has an end on a removed module.
    ASSERT_TRUE(s.connect(in_main, 0, a, 0));
    ASSERT_TRUE(s.connect(a, 0, b, 0));
    EXPECT_EQ(s.modules_in_rack(rack), 2u);
    EXPECT_EQ(s.modules_in_rack(0), 1u);
    ASSERT_TRUE(s.remove_rack(rack, true));
    EXPECT_EQ(s.module_ids(), std::vector<std::uint16_t>{in_main});
    EXPECT_TRUE(s.handle().cables().empty());
    EXPECT_EQ(s.racks.size(), 1u);
    EXPECT_EQ(s.rack(rack), nullptr);
}

TEST(Racks, RemovingARackMovesItsModulesToFreePlaces) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto rack = s.add_rack("pod60").value();
    // Placed at 20 HP so that the expected place 0 shows a newly searched position, not the old
    // column carried over.
    const auto moved = s.add_module("vca", RackPlace{rack, 20, 0}).value();
    ASSERT_TRUE(s.remove_rack(rack, false));
    EXPECT_EQ(s.module_place(moved), (RackPlace{0, 0, 0}));
    EXPECT_EQ(s.racks.size(), 1u);
}

// With the other racks full, move mode adds "studio126" cases while fewer than
// 9 racks exist; what then still finds no room stays without a place.
TEST(Racks, RemovingARackAddsCasesWhileRoomLacks) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    fill_with_ten_hp(s, 0);                                                             // 24 modules
    for (int i = 0; i < 7; ++i) fill_with_ten_hp(s, s.add_rack("bento42").value());  // 4 each
    // The main rack, seven small cases and this one make 9, the limit, so no case can be added
    // until this one is gone.
    const auto wall = s.add_rack("monolith144").value();                               // 14 per row, 3 rows
    fill_with_ten_hp(s, wall);
    ASSERT_EQ(s.modules_in_rack(wall), 42u);
    ASSERT_EQ(s.racks.size(), MAX_RACKS);

    // Removal leaves 8 racks, all too full for ten HP, so exactly one new case fits under the
    // limit. It takes 12 modules in each of 2 rows, 24 of the 42, and 18 stay without a place.
    ASSERT_TRUE(s.remove_rack(wall, false));
    ASSERT_EQ(s.racks.size(), MAX_RACKS);
    const Rack& added = s.racks.back();
    EXPECT_EQ(added.style, "studio126");
    EXPECT_EQ(s.modules_in_rack(added.id), 24u);
    std::size_t unplaced = 0;
    for (const auto id : s.module_ids()) unplaced += !s.module_place(id);
    EXPECT_EQ(unplaced, 18u);
    // Modules without a place still belong to the studio, so the total is unchanged at 94.
    EXPECT_EQ(s.module_ids().size(), 24u + 28u + 42u);
}

TEST(Racks, ClearLeavesTheMainRackWithoutNameOrGameKeys) {
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(s.add_rack("pod60"));
    s.game["theirs"] = 1;
    const std::uint64_t before = s.revision();
    s.clear();
    // Compares whole racks, so the added case must be gone and the main rack must equal a new one.
    EXPECT_EQ(s.racks, std::vector<Rack>{main_rack()});
    EXPECT_TRUE(s.name.empty());
    EXPECT_TRUE(s.game.empty());
    EXPECT_TRUE(s.module_ids().empty());
    EXPECT_TRUE(s.handle().cables().empty());
    // Clearing counts as a single change, however many racks and modules it removes.
    EXPECT_EQ(s.revision(), before + 1);
}
