// The status bar's texts, the peak meters and the view toolbar's zoom.
#include <algorithm>

#include "gui/editor_rig.h"
#include "gui/window_editor.h"

namespace vantorium::test {
namespace {

constexpr float ITEM_SPACING = 8.0f;  // the style's horizontal spacing between items
// Compared as one drawn text, so every separator and the joined halves must match what the bar
// draws. The tests expect this line whenever hover_text is empty.
constexpr const char* HELP =
    "Drag a knob up or down (Shift: fine) · drag from a jack to another to patch · drag a faceplate to move it · "
    "right-click for more · Ctrl+wheel to zoom";

TEST(StatusBar, HelpLineOrHoverText) {
    EditorRig rig;
    rig.open();
    rig.frame();
    const auto help = rig.find(HELP);
    ASSERT_TRUE(help);
    // The text's top edge lies within the bottom STATUS_BAR_HEIGHT points of the display.
    EXPECT_GT(help->min.y, rig.gui.display().y - ve::STATUS_BAR_HEIGHT);
    // The rack view leaves its hint for the status bar, which draws later in the frame.
    rig.gui.frame([&] {
        rig.state->hover_text = "Level: 50 %";
        ve::ui::set_text_log(&rig.texts);
        // Drops what was logged before, so the two checks below see only the texts of the
        // status_line call that follows.
        rig.texts.clear();
        auto studio = rig.shared->lock_studio();
        ve::status_line(*rig.state, *studio);
    });
    EXPECT_TRUE(rig.shows("Level: 50 %"));
    EXPECT_FALSE(rig.shows(HELP));
}

// In the smallest window the hint stops with an ellipsis short of the
// counts, which show whole: the help line beside 13 modules of a playing
// host (which it overran), and a long hover text.
TEST(StatusBar, TheHintIsShortenedBeforeTheCountsInTheSmallestWindow) {
    EditorRig rig;
    rig.gui.set_display({static_cast<float>(ve::EDITOR_MIN_WIDTH), static_cast<float>(ve::EDITOR_MIN_HEIGHT)});
    rig.shared->host_playing.store(1);
    rig.shared->host_tempo.store(120.0f);
    std::string counts;
    {
        // The lock lives only in this block, because the lambda below takes it again.
        auto studio = rig.shared->lock_studio();
        while (studio->module_ids().size() < 13) ASSERT_TRUE(studio->add_module("vca", std::nullopt));
        // Taken from the function that builds the counts, so the search below looks for the whole
        // right-hand text, whatever cables the studio holds.
        counts = ve::status_counts(*studio, *rig.shared);
    }
    rig.open();
    rig.frame();
    const std::string knob_hint = "SWARM · Detune: 0.50   (double-click: reset, right-click: macro) and a tail long "
                                  "enough to need cutting in any window of the smallest width there is";
    // The empty hint makes the bar fall back to the help line, the other one is drawn as hover
    // text; both are too long for this width.
    for (const std::string& hint : {std::string(), knob_hint}) {
        const std::string whole = hint.empty() ? std::string(HELP) : hint;
        SCOPED_TRACE(whole);
        rig.gui.frame([&] {
            rig.state->hover_text = hint;
            ve::ui::set_text_log(&rig.texts);
            rig.texts.clear();
            auto studio = rig.shared->lock_studio();
            // The status bar's panel, as the frame lays it out.
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            ImGui::SetNextWindowPos(ImVec2(0.0f, display.y - ve::STATUS_BAR_HEIGHT));
            ImGui::SetNextWindowSize(ImVec2(display.x, ve::STATUS_BAR_HEIGHT));
            // Position and size above apply to the next window begun, so they come before it. The
            // panel stays in scope while status_line draws into it.
            ve::ui::Panel bar("##status_bar", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove,
                              ImVec2(12.0f, 4.0f), 0x1c1e22);
            ve::status_line(*rig.state, *studio);
        });
        const auto right = rig.find(counts);
        ASSERT_TRUE(right) << "the counts are not whole";
        // The counts are skipped by their full text, so what remains ending in an ellipsis is the
        // cut hint.
        const auto left = std::find_if(rig.texts.begin(), rig.texts.end(), [&](const ve::ui::DrawnText& t) {
            return t.text != counts && t.text.ends_with("…");
        });
        ASSERT_NE(left, rig.texts.end()) << "no shortened hint";
        // The ellipsis is one character but three bytes in UTF-8, so its byte size is taken off
        // before the rest is compared as a beginning of the whole text.
        EXPECT_TRUE(whole.starts_with(left->text.substr(0, left->text.size() - std::string_view("…").size())));
        // A bare ellipsis would pass the other checks, since an empty text begins every text. The
        // size counts bytes, the ellipsis included.
        EXPECT_GT(left->text.size(), 40u) << "shortened far more than needed: " << left->text;
        EXPECT_LE(left->max.x + ITEM_SPACING, right->min.x) << left->text;
    }
}

// A text cut to fit ends with an ellipsis after whole characters and no
// blank, and is the longest such beginning that fits.
TEST(StatusBar, FittedTexts) {
    EditorRig rig;
    rig.open();
    rig.gui.frame([&] {
        // Measures with the same size and weight as fit below, so a width from here is exactly the
        // limit for that text.
        const auto w = [](std::string_view t) { return ve::ui::text_width(t, 12.0f, ve::TextWeight::Regular); };
        const auto fit = [](std::string_view t, float width) {
            return ve::ui::fitted(t, 12.0f, ve::TextWeight::Regular, width);
        };
        // A width equal to the text's own still counts as fitting, and no ellipsis is added.
        EXPECT_EQ(fit("Fits", w("Fits")), "Fits");
        EXPECT_EQ(fit("Drag a knob", w("Drag a…")), "Drag a…");
        // Half a point too narrow for "Drag a…", so the cut falls back to "Drag " and then loses
        // its blank as well.
        EXPECT_EQ(fit("Drag a knob", w("Drag a…") - 0.5f), "Drag…") << "no blank before the ellipsis";
        EXPECT_EQ(fit("Größe", w("Gr…")), "Gr…");
        EXPECT_EQ(fit("Größe", w("Grö…")), "Grö…") << "two-byte letters whole";
        // The ellipsis is the least that comes back, even where it is wider than the room given.
        EXPECT_EQ(fit("Drag a knob", 0.0f), "…");
    });
}

TEST(StatusBar, Counts) {
    struct Case {
        std::uint32_t playing;
        float tempo;
        const char* tail;
    };
    // Playing needs both the flag and a tempo above zero. The tempo is rounded, not truncated:
    // 99.6 shows as 100.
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
    // The last case's values stay stored in the shared state, which is why the frames further down
    // read 100 BPM.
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
        // Either module is an end of the only cable, so removing one takes the cable too and both
        // counts drop by one.
        studio->remove_module(studio->module_ids().back());
    }
    rig.frame();
    EXPECT_TRUE(rig.shows("1 module · 0 cables · DAW playing at 100 BPM"));
}

TEST(PeakMeters, FillAndColour) {
    // The fill runs from 0 at -48 dB to 1 at 0 dB and is held at both ends: 2.0 is about +6 dB and
    // still fills to 1. The colour changes with the level, so 0.25 and 0.5 differ.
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
    // The logarithm of zero is minus infinity, so the level has a floor of -100 dB.
    EXPECT_EQ(ve::meter_bar(0.0f).db, -100.0f);
    EXPECT_EQ(ve::meter_bar(std::nanf("")).fill, 0.0f);
}

TEST(ViewToolbar, ZoomAboutTheCentre) {
    EditorRig rig;
    rig.state->view_rect = {.min = {0.0f, 52.0f}, .max = {1000.0f, 652.0f}};
    struct Case {
        float zoom, factor, expect;
    };
    // Zoom is held between 2 and 40: 39 × 1.25 = 48.75 becomes 40, and 2 × 0.8 = 1.6 stays 2. The
    // pan has to follow the zoom actually reached, or the centre would drift at the limits.
    for (const Case c : {Case{7.0f, 1.25f, 8.75f}, Case{40.0f, 1.25f, 40.0f}, Case{2.0f, 0.8f, 2.0f},
                         Case{39.0f, 1.25f, 40.0f}}) {
        rig.state->zoom = c.zoom;
        rig.state->pan = {20.0f, 30.0f};
        // Relative to the view's own corner, as pan is: half of 1000 by 600, without the 52 points
        // above. For zoom 7 the world x is 480 / 7 = 68.57; at 8.75 that is 600 points, so pan.x
        // becomes -100.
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
    // The minus label is the sign U+2212, not a hyphen, and is searched for as such.
    const auto fit = rig.find("Fit"), plus = rig.find("+"), minus = rig.find("\u2212");
    ASSERT_TRUE(fit && plus && minus);
    EXPECT_LT(minus->max.x, plus->min.x);
    EXPECT_LT(plus->max.x, fit->min.x);
    EXPECT_GT(fit->max.x, rig.gui.display().x - 40.0f);
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("Fit");
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
    // Read after the fit, whose result depends on the window. Times 1.25 it must stay within the
    // upper zoom limit for the next check to hold.
    const float zoom = rig.state->zoom;
    rig.click("+");
    EXPECT_FLOAT_EQ(rig.state->zoom, zoom * 1.25f);
    rig.click("\u2212");
    // 1.25 × 0.8 is 1, so one step in and one step out return to the fitted zoom.
    EXPECT_FLOAT_EQ(rig.state->zoom, zoom * 1.25f * 0.8f);
}

}  // namespace
}  // namespace vantorium::test
