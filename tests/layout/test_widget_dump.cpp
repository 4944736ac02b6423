// The widget dump: its exact text for an empty studio, the records of a small
// studio with figures derived by hand, and how the records follow the zoom.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/json_text.h"
#include "layout/rack_layout.h"
#include "layout/widget_dump.h"
#include "modules/registry.h"
#include "studio/studio_rig.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

std::string dump(const Studio& s, const ViewTransform& view, LayoutCache& cache) {
    const StudioScene scene = studio_scene(s);
    return widget_dump(s, scene.scene(), view, cache);
}

nlohmann::json parsed(const std::string& text) {
    auto v = json_io::parse(text);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : nlohmann::json();
}

}  // namespace

TEST(WidgetDump, AnEmptyStudio) {
    test::StudioRig rig;
    rig.emptied();
    LayoutCache cache;
    for (const ViewTransform& view : {ViewTransform{}, ViewTransform{{0.0f, 52.0f}, {24.0f, 89.7f}, 7.3f}})
        EXPECT_EQ(dump(rig.studio, view, cache), R"({"cables":0,"controls":[],"modules":0,"name":"","racks":1})");
}

// Two VCAs in the main rack with a cable between them, one VCA without a
// place and one in a rack that does not exist. The VCA's faceplate is replaced
// by one whose controls sit at round figures, so that the screen positions
// can be worked out by hand.
struct SmallStudio : ::testing::Test {
    test::StudioRig rig;
    LayoutCache cache;
    std::uint16_t low = 0, high = 0;

    void SetUp() override {
        Studio& s = rig.emptied().studio;
        s.name = "Two \"VCAs\"";
        low = s.add_module("vca", RackPlace{0, 10, 1}).value();
        high = s.add_module("vca", RackPlace{0, 20, 0}).value();
        ASSERT_TRUE(s.connect(low, 0, high, 0));
        s.set_param(low, 0, 0.5f);
        rig.module_with_meta("vca", "{}");
        rig.module_with_meta("vca", R"({"rack": 7, "row": 0, "hp": 0})");

        const ModuleInfo& vca = *modules::find_info("vca");
        FaceplateLayout face = faceplate_layout(vca);
        ASSERT_EQ(face.controls.size(), 5u);  // level, response; in, cv; out
        const Vec2 at[] = {{0.048f, 0.15f}, {0.048f, 0.3f}, {0.024f, 0.45f}, {0.072f, 0.45f}, {0.048f, 0.54f}};
        for (std::size_t i = 0; i < 5; ++i) {
            face.controls[i].x = at[i].x;
            face.controls[i].y = at[i].y;
        }
        EXPECT_FLOAT_EQ(face.width, 0.096f);  // 4 HP
        cache.insert(vca, std::make_shared<const FaceplateLayout>(face));
    }
};

TEST_F(SmallStudio, RecordsOfEveryPlacedModule) {
    // Screen = (0, 52) + (24, 30) + 8 × world.
    const ViewTransform view{{0.0f, 52.0f}, {24.0f, 30.0f}, 8.0f};
    const std::string text = dump(rig.studio, view, cache);
    const nlohmann::json doc = parsed(text);
    EXPECT_EQ(doc["cables"], 1);
    EXPECT_EQ(doc["modules"], 4);  // placed or not
    EXPECT_EQ(doc["name"], "Two \"VCAs\"");
    EXPECT_EQ(doc["racks"], 1);

    struct Want {
        std::uint16_t id;
        const char* kind;
        std::optional<std::string> name;
        std::optional<float> value;
        float x, y;
    };
    // The lower slot, hp 10 of row 1: world (2.2 + 10, 4.2 + 26.6) to (16.2, 55.8),
    // screen left 24 + 8 × 12.2 = 121.6, right 153.6, top 82 + 8 × 30.8 = 328.4,
    // bottom 528.4; s = 32 / 0.096 = 333.33 points per panel unit, so the panel
    // points 0.024, 0.048, 0.072 lie 8, 16, 24 right of the left edge and
    // 0.15, 0.3, 0.45, 0.54 lie 50, 100, 150, 180 below the top.
    // The higher slot, hp 20 of row 0: left 24 + 8 × 22.2 = 201.6, top 82 + 8 × 4.2 = 115.6.
    // Panels: x at the middle, y 6 % of 200 = 12 below the top.
    const Want want[] = {
        {low, "param", "level", 0.5f, 137.6f, 378.4f},
        {low, "param", "response", 0.0f, 137.6f, 428.4f},
        {low, "in", "in", 0.0f, 129.6f, 478.4f},
        {low, "in", "cv", 0.0f, 145.6f, 478.4f},
        {low, "out", "out", 0.0f, 137.6f, 508.4f},
        {low, "panel", std::nullopt, std::nullopt, 137.6f, 340.4f},
        {high, "param", "level", 1.0f, 217.6f, 165.6f},
        {high, "param", "response", 0.0f, 217.6f, 215.6f},
        {high, "in", "in", 0.0f, 209.6f, 265.6f},
        {high, "in", "cv", 0.0f, 225.6f, 265.6f},
        {high, "out", "out", 0.0f, 217.6f, 295.6f},
        {high, "panel", std::nullopt, std::nullopt, 217.6f, 127.6f},
    };
    const nlohmann::json& controls = doc["controls"];
    ASSERT_EQ(controls.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& r = controls[i];
        const Want& w = want[i];
        EXPECT_EQ(r["id"], w.id);
        EXPECT_EQ(r["kind"], w.kind);
        EXPECT_EQ(r["module"], "vca");
        EXPECT_EQ(r.contains("name"), w.name.has_value());
        if (w.name) {
            EXPECT_EQ(r["name"], *w.name);
        }
        EXPECT_EQ(r.contains("value"), w.value.has_value());
        if (w.value) {
            EXPECT_FLOAT_EQ(r["value"].get<float>(), *w.value);
        }
        EXPECT_NEAR(r["x"].get<float>(), w.x, 1e-3f);
        EXPECT_NEAR(r["y"].get<float>(), w.y, 1e-3f);
        EXPECT_EQ(r.size(), w.name ? 7u : 5u);
    }

    // Keys in byte order, no white space, 32-bit values in their shortest text.
    std::string outside_name = text;
    outside_name.erase(outside_name.find("Two "), 4);
    EXPECT_EQ(outside_name.find(' '), std::string::npos);
    const std::string first = R"({"cables":1,"controls":[{"id":)" + std::to_string(low) +
                              R"(,"kind":"param","module":"vca","name":"level","value":0.5,"x":)";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_NE(text.find(R"(,"kind":"panel","module":"vca","x":)"), std::string::npos);
    EXPECT_NE(text.find(R"("name":"response","value":0.0,)"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"(],"modules":4,"name":"Two \"VCAs\"","racks":1})")) << text;
}

TEST_F(SmallStudio, ZoomingScalesThePositionsAboutTheViewOrigin) {
    LayoutCache real;  // the VCA's own faceplate this time
    const auto at = [&](float zoom) { return parsed(dump(rig.studio, ViewTransform{{}, {}, zoom}, real))["controls"]; };
    const nlohmann::json z8 = at(8.0f), z16 = at(16.0f);
    ASSERT_EQ(z8.size(), 12u);
    ASSERT_EQ(z16.size(), z8.size());
    for (std::size_t i = 0; i < z8.size(); ++i) {
        SCOPED_TRACE(i);
        // With no pan every position is zoom × a world point: doubling is exact in floats.
        EXPECT_EQ(z16[i]["x"].get<float>(), 2.0f * z8[i]["x"].get<float>());
        EXPECT_EQ(z16[i]["y"].get<float>(), 2.0f * z8[i]["y"].get<float>());
        EXPECT_EQ(z16[i].value("value", -1.0f), z8[i].value("value", -1.0f));
        EXPECT_EQ(z16[i].value("name", std::string()), z8[i].value("name", std::string()));
    }
}
