// The status bar's texts, the peak meters and the view toolbar's zoom.
#include "gui/editor_rig.h"

namespace vantorium::test {
namespace {

constexpr const char* HELP =
    "Drag a knob up or down (Shift: fine) · drag from a jack to another to patch · drag a faceplate to move it · "
    "right-click for more · Ctrl+wheel to zoom";

TEST(StatusBar, HelpLineOrHoverText) {
    EditorRig rig;
    rig.open();
    rig.frame();
    const auto help = rig.find(HELP);
    ASSERT_TRUE(help);
    EXPECT_GT(help->min.y, rig.gui.display().y - ve::STATUS_BAR_HEIGHT);
    // The rack view leaves its hint for the status bar, which draws later in the frame.
    rig.gui.frame([&] {
        rig.state->hover_text = "Level: 50 %";
        ve::ui::set_text_log(&rig.texts);
        rig.texts.clear();
        auto studio = rig.shared->lock_studio();
        ve::status_line(*rig.state, *studio);
    });
    EXPECT_TRUE(rig.shows("Level: 50 %"));
    EXPECT_FALSE(rig.shows(HELP));
}

TEST(StatusBar, Counts) {
    struct Case {
        std::uint32_t playing;
        float tempo;
        const char* tail;
    };
    const Case cases[] = {
        {0, 0.0f, "DAW stopped"},
        {0, 120.0f, "DAW stopped"},
        {1, 120.0f, "DAW playing at 120 BPM"},
        {1, 0.0f, "DAW stopped"},
        {1, 99.6f, "DAW playing at 100 BPM"},
    };
    EditorRig rig;
    {
        auto studio = rig.shared->lock_studio();
        studio->clear();
    }
    for (const Case& c : cases) {
        rig.shared->host_playing.store(c.playing);
        rig.shared->host_tempo.store(c.tempo);
        auto studio = rig.shared->lock_studio();
        EXPECT_EQ(ve::status_counts(*studio, *rig.shared), std::string("0 modules · 0 cables · ") + c.tail);
    }
    {
        auto studio = rig.shared->lock_studio();
        const auto a = *studio->add_module("osc110", std::nullopt);
        const auto b = *studio->add_module("vca", std::nullopt);
        ASSERT_TRUE(studio->connect(a, 0, b, 0));
    }
    rig.open();
    rig.frame();
    EXPECT_TRUE(rig.shows("2 modules · 1 cable · DAW playing at 100 BPM"));
    {
        auto studio = rig.shared->lock_studio();
        studio->remove_module(studio->module_ids().back());
    }
    rig.frame();
    EXPECT_TRUE(rig.shows("1 module · 0 cables · DAW playing at 100 BPM"));
}

TEST(PeakMeters, FillAndColour) {
    struct Case {
        float peak;
        float fill;
        std::uint32_t rgb;
    };
    // 0.25 is 20·log10(0.25) = -12.04 dB: (48 - 12.04) / 48 = 0.749.
    const Case cases[] = {
        {1.0f, 1.0f, 0xff5a5a},       {2.0f, 1.0f, 0xff5a5a},       {0.25f, 0.7491f, 0x7ad151},
        {0.5f, 0.8746f, 0xffc21a},    {0.00001f, 0.0f, 0x7ad151},   {0.0f, 0.0f, 0x7ad151},
        {-1.0f, 0.0f, 0x7ad151},      {0.003981f, 0.0f, 0x7ad151},  // -48 dB: empty
    };
    for (const Case& c : cases) {
        const ve::MeterBar bar = ve::meter_bar(c.peak);
        EXPECT_NEAR(bar.fill, c.fill, 1e-3f) << c.peak;
        EXPECT_EQ(bar.rgb, c.rgb) << c.peak;
    }
    EXPECT_EQ(ve::meter_bar(0.0f).db, -100.0f);
    EXPECT_EQ(ve::meter_bar(std::nanf("")).fill, 0.0f);
}

TEST(ViewToolbar, ZoomAboutTheCentre) {
    EditorRig rig;
    rig.state->view_rect = {.min = {0.0f, 52.0f}, .max = {1000.0f, 652.0f}};
    struct Case {
        float zoom, factor, expect;
    };
    for (const Case c : {Case{7.0f, 1.25f, 8.75f}, Case{40.0f, 1.25f, 40.0f}, Case{2.0f, 0.8f, 2.0f},
                         Case{39.0f, 1.25f, 40.0f}}) {
        rig.state->zoom = c.zoom;
        rig.state->pan = {20.0f, 30.0f};
        const ve::Vec2 centre{500.0f, 300.0f};
        const ve::Vec2 world{(centre.x - 20.0f) / c.zoom, (centre.y - 30.0f) / c.zoom};
        ve::zoom_about_centre(*rig.state, c.factor);
        EXPECT_FLOAT_EQ(rig.state->zoom, c.expect);
        EXPECT_NEAR(rig.state->pan.x + rig.state->zoom * world.x, centre.x, 1e-3f);
        EXPECT_NEAR(rig.state->pan.y + rig.state->zoom * world.y, centre.y, 1e-3f);
    }
}

TEST(ViewToolbar, ButtonsFromTheRight) {
    EditorRig rig;
    rig.open();
    rig.frame();
    const auto fit = rig.find("Fit"), plus = rig.find("+"), minus = rig.find("\u2212");
    ASSERT_TRUE(fit && plus && minus);
    EXPECT_LT(minus->max.x, plus->min.x);
    EXPECT_LT(plus->max.x, fit->min.x);
    EXPECT_GT(fit->max.x, rig.gui.display().x - 40.0f);
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("Fit");
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
    const float zoom = rig.state->zoom;
    rig.click("+");
    EXPECT_FLOAT_EQ(rig.state->zoom, zoom * 1.25f);
    rig.click("\u2212");
    EXPECT_FLOAT_EQ(rig.state->zoom, zoom * 1.25f * 0.8f);
}

}  // namespace
}  // namespace vantorium::test
