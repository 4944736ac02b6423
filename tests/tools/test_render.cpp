// Offline rendering: block splitting at MIDI events, the host transport and the figures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/patch_io.h"
#include "modules/registry.h"
#include "render.h"
#include "support/probe_types.h"

using namespace vantorium;
using namespace vantorium::tool;

namespace {

// Checks offline rendering sample by sample, using small probe modules whose outputs are known in
// advance. A test builds a patch, load() wraps it as the setup step that render() runs on its
// engine, and the sink from Capture collects both channels and the length of each block delivered.
// The tests then compare samples, block lengths and summary figures with values worked out by
// hand. The sink holds a pointer to its Capture, so that object must stay in place and outlive the
// render. The last test needs no engine and feeds text to the MIDI event parser.
struct Capture {
    std::vector<float> left, right;
    std::vector<std::size_t> blocks;
    BlockSink sink() {
        return [this](std::span<const float> l, std::span<const float> r) {
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            blocks.push_back(l.size());
            return true;
        };
    }
};

// Loads `patch`; probe types named in it must be registered.
RackSetup load(Patch patch) {
    // The closure owns its patch, so a temporary may be passed to load(). A failed load is reduced
    // to its message text, while a successful one hands on the list that load_patch returned.
    return [patch = std::move(patch)](EngineHandle& h) -> std::expected<std::vector<std::string>, std::string> {
        auto r = load_patch(h, patch);
        if (!r) return std::unexpected(r.error().message());
        return std::move(*r);
    };
}

class Render : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so in a shared process the same two ids are registered
    // again, and that must succeed too. Registration has to come before load(), because the
    // patches refer to these types by id.
    void SetUp() override {
        test::install_probe_services();
        for (const auto& [id, code] : {std::pair{"rnd_src", "midi beat"}, std::pair{"rnd_out", "audio"}}) {
            auto r = modules::register_user_type(test::probe_def(id, code));
            ASSERT_TRUE(r) << r.error();
        }
    }
};

TEST_F(Render, MidiArrivesAtItsSampleAndSplitsTheBlock) {
    // The source counts received MIDI messages on out5; the output module plays it on the left.
    const Patch patch = Patch::create({PatchModule{0, "rnd_src", {}, {}}, PatchModule{1, "rnd_out", {}, {}}},
                                      {PatchCable{{0, "out5"}, {1, "in0"}, 0}});
    RenderSettings s;
    s.seconds = 300.0 / 48000.0;
    // Times are in seconds, written as a sample index over the rate. Two messages share sample
    // 100, so they must arrive together and cause a single split.
    s.midi = {{100.0 / 48000.0, MidiMsg::three(0x90, 60, 100)}, {100.0 / 48000.0, MidiMsg::three(0x80, 60, 0)},
              {250.0 / 48000.0, MidiMsg::one(0xF8)}};
    Capture out;
    auto fig = render(s, load(patch), out.sink());
    ASSERT_TRUE(fig) << fig.error();
    EXPECT_EQ(fig->frames, 300u);
    EXPECT_TRUE(fig->warnings.empty());
    // Blocks run at 64 samples until an event cuts them short: 64 + 36 reaches sample 100, 64 + 64
    // + 22 reaches sample 250, and the last 50 complete the 300.
    EXPECT_EQ(out.blocks, (std::vector<std::size_t>{64, 36, 64, 64, 22, 50}));
    // One sample of cable delay: the count shows on the sample after delivery.
    ASSERT_EQ(out.left.size(), 300u);
    EXPECT_EQ(out.left[100], 0.0f);
    EXPECT_EQ(out.left[101], 2.0f);
    EXPECT_EQ(out.left[250], 2.0f);
    EXPECT_EQ(out.left[251], 3.0f);
    EXPECT_EQ(fig->peak, 3.0f);
}

TEST_F(Render, TempoGivesAPlayingTransportFromBeatZero) {
    const Patch patch = Patch::create({PatchModule{0, "rnd_src", {}, {}}, PatchModule{1, "rnd_out", {}, {}}},
                                      {PatchCable{{0, "out7"}, {1, "in0"}, 0}});
    RenderSettings s;
    // 0.6 seconds at 48000 Hz is 28800 samples, enough to reach index 24001.
    s.seconds = 0.6;
    s.rate = 48000;
    s.tempo = 120.0f;
    Capture with;
    ASSERT_TRUE(render(s, load(patch), with.sink()));
    // 2 beats per second: beat 1 is reached after 24000 samples, seen one sample later.
    EXPECT_NEAR(with.left[24001], 1.0f, 1e-4f);
    EXPECT_NEAR(with.left[1], 0.0f, 1e-6f);

    s.tempo.reset();
    Capture without;
    ASSERT_TRUE(render(s, load(patch), without.sink()));
    // Without a tempo the probe's beat output reads -1, which tells a missing transport from one
    // standing at beat zero.
    EXPECT_EQ(without.left[100], -1.0f);
}

TEST_F(Render, FiguresAndNonFiniteSamples) {
    // Constant 0.5 left and 0.25 right from the first sample on (the cable delays by one).
    Patch steady = Patch::create({PatchModule{0, "rnd_src", {{"p0", 0.5f}}, {}},
                                  PatchModule{1, "rnd_src", {{"p0", 0.25f}}, {}}, PatchModule{2, "rnd_out", {}, {}}},
                                 {PatchCable{{0, "out1"}, {2, "in0"}, 0}, PatchCable{{1, "out1"}, {2, "in1"}, 0}});
    RenderSettings s;
    s.seconds = 0.1;
    Capture out;
    auto fig = render(s, load(steady), out.sink());
    ASSERT_TRUE(fig) << fig.error();
    EXPECT_EQ(fig->frames, 4800u);
    EXPECT_EQ(fig->peak, 0.5f);
    // The first sample is still 0 because of the cable, so 4799 of 4800 samples carry the level
    // and the mean square is scaled by that fraction.
    EXPECT_NEAR(fig->rms_left, 0.5 * std::sqrt(4799.0 / 4800.0), 1e-9);
    EXPECT_NEAR(fig->rms_right, 0.25 * std::sqrt(4799.0 / 4800.0), 1e-9);
    EXPECT_EQ(fig->non_finite, 0u);
    // Cut at 33 characters, before the first RMS value, so the digits of that inexact number do
    // not matter.
    EXPECT_EQ(figures_json(*fig).substr(0, 33), R"({"frames":4800,"peak":0.5,"rms_le)");

    // out6 = in1 + in2 + in3 fed back into in2 and in3 doubles every sample until it overflows.
    Patch runaway = Patch::create(
        {PatchModule{0, "rnd_src", {}, {}}, PatchModule{1, "rnd_out", {}, {}}},
        {PatchCable{{0, "out2"}, {0, "in1"}, 0}, PatchCable{{0, "out6"}, {0, "in2"}, 0},
         PatchCable{{0, "out6"}, {0, "in3"}, 0}, PatchCable{{0, "out6"}, {1, "in0"}, 0}});
    Capture wild;
    fig = render(s, load(runaway), wild.sink());
    ASSERT_TRUE(fig);
    // Starting near 1, some 128 doublings pass the largest 32-bit float, so nearly all of the 4800
    // samples are non-finite. They are counted, yet the peak and the samples handed to the sink
    // must stay finite.
    EXPECT_GT(fig->non_finite, 4000u);
    EXPECT_TRUE(std::isfinite(fig->peak));
    for (float v : wild.left) ASSERT_TRUE(std::isfinite(v));
}

TEST(RenderMidi, ParsesLinesAndRefusesBadOnes) {
    // Mixes what the parser has to tolerate: an empty line, a comment, leading blanks, a tab as
    // separator, a CRLF ending and hex digits in either case.
    auto ok = parse_midi_events("0.5 90 3C 64\n\n# a comment\n  1 f8\r\n2.25\tb0 07 7f\n");
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_EQ(ok->size(), 3u);
    EXPECT_EQ((*ok)[0].msg, MidiMsg::three(0x90, 0x3C, 0x64));
    EXPECT_EQ((*ok)[1].msg, MidiMsg::one(0xF8));
    EXPECT_EQ((*ok)[2].seconds, 2.25);
    for (const char* bad : {"x 90 3c 64", "-1 90 3c 64", "1 90 3c 64 00", "1", "1 3c 64", "1 90 1ff 00", "1 f0 7e",
                            "inf 90 3c 64"}) {
        // A good first line is put before each bad one, so the error must give the number of the
        // failing line and not just 1.
        auto r = parse_midi_events(std::string("0 f8\n") + bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().starts_with("MIDI line 2: ")) << r.error();
    }
}

}  // namespace
