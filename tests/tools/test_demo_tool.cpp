// The demo racks through the built vantorium-tool: "studio demo", render of a
// studio document or a demo with every macro at 0.5, the host audio input, the
// demos whose sound their descriptions promise, and ten seconds of every demo
// played as a user would try it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "formats/json_text.h"
#include "modules/patch_io.h"
#include "playable/demo_racks.h"
#include "support/dft.h"
#include "tool_cli_fixture.h"
#include "wav_bytes.h"
#include "wav_read.h"

using namespace vantorium;
using vantorium::test::Outcome;

namespace {

class DemoTool : public test::ToolCli {};

Studio demo_studio(const DemoRack& demo) {
    Studio s = std::move(
        Studio::create(INITIAL_SAMPLE_RATE, demo.is_effect ? StudioKind::Effect : StudioKind::Instrument).first);
    EXPECT_TRUE(load_demo(s, demo));
    return s;
}

// A figure of the render's JSON line.
double figure(const std::string& out, const std::string& key) {
    const auto at = out.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + key.size() + 3);
}

// The test signal for the effects, 10 s of 32-bit float at 48 kHz, stereo or
// mono: a noise burst decaying over the first second (independent noise per
// side), then a 440 Hz tone from 2 s to 8 s.
std::string test_signal(std::uint16_t channels = 2) {
    constexpr std::uint32_t rate = 48000;
    std::vector<float> frames;
    std::uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;  // the classic LCG: the same file every run
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    for (std::uint32_t i = 0; i < 10 * rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float burst = t < 1.0 ? static_cast<float>(0.8 * std::exp(-5.0 * t)) : 0.0f;
        const float tone = t >= 2.0 && t < 8.0 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * t)) : 0.0f;
        for (std::uint16_t c = 0; c < channels; ++c) frames.push_back(burst * noise() + tone);
    }
    using namespace vantorium::test;
    return riff({chunk("fmt ", fmt_body(3, channels, rate, 32)), chunk("data", float32(frames))});
}

std::string midi_line(double seconds, int status, int a, int b) {
    char line[48];
    std::snprintf(line, sizeof line, "%.3f %02x %02x %02x\n", seconds, status, a, b);
    return line;
}

// An instrument's phrase around its lowest note: a minor-seventh chord held
// for three seconds (the arpeggio plays it), then four notes, with the mod
// wheel half up for the second half.
std::string phrase(int low) {
    std::string text = "# held chord, then a short line\n";
    for (const int n : {0, 3, 7, 10}) text += midi_line(0.25, 0x90, low + n, 100);
    for (const int n : {0, 3, 7, 10}) text += midi_line(3.5, 0x80, low + n, 0);
    text += midi_line(3.75, 0xB0, 1, 64);
    double t = 4.0;
    for (const int n : {12, 7, 5, 3}) {
        text += midi_line(t, 0x90, low + n, 90);
        text += midi_line(t + 0.45, 0x80, low + n, 0);
        t += 0.75;
    }
    return text;
}

// The kit's four drums from its lowest note (kick, snare, tom, hat: C1, D1,
// F1, F#1 from 36) in turn every quarter second for 8 s.
std::string drum_phrase(int low) {
    std::string text;
    const int notes[] = {low, low + 2, low + 5, low + 6};
    for (int step = 0; step < 32; ++step) {
        const double t = 0.25 + step * 0.25;
        text += midi_line(t, 0x90, notes[step % 4], 110);
        text += midi_line(t + 0.1, 0x80, notes[step % 4], 0);
    }
    return text;
}

// The magnitude spectrum of a mono stretch, summed over Hann windows of
// SPECTRUM_SIZE frames half a window apart; bin k is k x rate / SPECTRUM_SIZE.
constexpr std::size_t SPECTRUM_SIZE = 2048;

std::vector<double> spectrum(std::span<const float> x) {
    std::vector<double> summed(SPECTRUM_SIZE / 2);
    std::vector<std::complex<double>> frame(SPECTRUM_SIZE);
    for (std::size_t at = 0; at + SPECTRUM_SIZE <= x.size(); at += SPECTRUM_SIZE / 2) {
        for (std::size_t i = 0; i < SPECTRUM_SIZE; ++i)
            frame[i] = x[at + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / SPECTRUM_SIZE));
        test::dft(frame);
        for (std::size_t k = 0; k < summed.size(); ++k) summed[k] += std::abs(frame[k]);
    }
    return summed;
}

// The spectral centroid in Hz: the frequency the magnitudes balance on.
double centroid(const std::vector<double>& s, double rate) {
    double moment = 0.0, total = 0.0;
    for (std::size_t k = 1; k < s.size(); ++k) {
        moment += static_cast<double>(k) * s[k];
        total += s[k];
    }
    return moment / total * rate / SPECTRUM_SIZE;
}

// How far apart two sounds' spectral shapes are: the RMS, over third-octave
// bands from 100 Hz to 10 kHz, of the difference of their band levels in dB,
// each taken from its own mean level so that loudness alone counts for nothing.
double shape_distance(const std::vector<double>& a, const std::vector<double>& b, double rate) {
    auto bands = [&](const std::vector<double>& s) {
        std::vector<double> db;
        for (double low = 100.0; low < 10000.0; low *= std::cbrt(2.0)) {
            double power = 1e-30;
            for (std::size_t k = 1; k < s.size(); ++k) {
                const double f = static_cast<double>(k) * rate / SPECTRUM_SIZE;
                if (f >= low && f < low * std::cbrt(2.0)) power += s[k] * s[k];
            }
            db.push_back(10.0 * std::log10(power));
        }
        const double mean = std::accumulate(db.begin(), db.end(), 0.0) / static_cast<double>(db.size());
        for (double& v : db) v -= mean;
        return db;
    };
    const std::vector<double> x = bands(a), y = bands(b);
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST_F(DemoTool, StudioDemoPrintsTheDemoInANewStudio) {
    for (const char* id : {"pad", "fx-shimmer"}) {
        const Outcome r = run(std::string("studio demo ") + id);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, json_io::compact(demo_studio(*DemoRack::by_id(id)).write_json()));  // no line break after it
    }
    const test::Refusal cases[] = {
        {"studio demo FX-DUB", 1, "unknown demo rack: FX-DUB\n"},
        {"studio demo", 2, "vantorium-tool studio demo: give one demo id\n"},
        {"studio demo acid pad", 2, "vantorium-tool studio demo: give one demo id\n"},
    };
    expect_refusals(cases);
}

// A studio renders as its patch with every macro at 0.5: the same samples as
// that patch with the knobs moved there first, and not those of the patch as
// saved.
TEST_F(DemoTool, RenderingAStudioSetsEveryMacroToTheMiddle) {
    Studio s = demo_studio(*DemoRack::by_id("acid"));
    const std::string document = file("acid.json", s.plugin_document(nullptr));
    const std::string saved = file("saved.json", to_patch(s.handle()).to_json());
    std::array<float, MACRO_COUNT> middle;
    middle.fill(0.5f);
    s.apply_macros(middle);
    const std::string moved = file("moved.json", to_patch(s.handle()).to_json());
    const std::string notes = file("notes.txt", phrase(36));
    auto render = [&](const std::string& source, const std::string& out) {
        const Outcome r = run("render " + source + " --seconds 2 --midi '" + notes + "' --out '" + path(out) + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return slurp(dir_ / out);
    };
    const std::string from_studio = render("--studio '" + document + "'", "studio.wav");
    EXPECT_EQ(render("--demo acid", "demo.wav"), from_studio);
    EXPECT_EQ(render("--patch '" + moved + "'", "moved.wav"), from_studio);
    EXPECT_NE(render("--patch '" + saved + "'", "saved.wav"), from_studio);

    // --macros puts Macro 1, 2, ... elsewhere, the others staying in the middle.
    std::array<float, MACRO_COUNT> given = middle;
    given[0] = 0.0f;
    given[1] = 1.0f;
    s.apply_macros(given);
    const std::string at_given = file("given.json", to_patch(s.handle()).to_json());
    const std::string from_given = render("--studio '" + document + "' --macros 0,1", "studio-given.wav");
    EXPECT_EQ(render("--patch '" + at_given + "'", "given.wav"), from_given);
    EXPECT_NE(from_given, from_studio);
    EXPECT_EQ(render("--demo acid --macros 0.5", "demo-middle.wav"), from_studio);
    const std::string out = " --seconds 1 --out '" + path("o.wav") + "'";
    const std::string refusal = "vantorium-tool render: --macros takes up to 8 values from 0 to 1, separated by commas\n";
    const test::Refusal cases[] = {
        {"--demo acid --macros 1.5" + out, 2, refusal},
        {"--demo acid --macros 0,,1" + out, 2, refusal},
        {"--demo acid --macros 0,0,0,0,0,0,0,0,0" + out, 2, refusal},
        {"--preset acid --macros 0" + out, 2,
         "vantorium-tool render: --macros sets the macros of a studio: give --studio FILE or --demo ID\n"},
    };
    expect_refusals(cases, "render ");
}

// "Stereo Phaser" on a mono track (the one input reaches both sides): its two
// phasers at their two speeds tell the sides apart, with Macro 1 ("Rate") in
// the middle and at its top.
TEST_F(DemoTool, ThePhaserMakesAMonoTrackStereoOverItsRate) {
    const std::string mono = file("mono.wav", test_signal(1));
    for (const char* rate : {"0.5", "1"}) {
        SCOPED_TRACE(rate);
        const Outcome r = run("render --demo fx-phaser --input '" + mono + "' --macros " + rate +
                              " --seconds 4 --out '" + path("phaser.wav") + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        const auto wav = tool::WavReader::parse(slurp(dir_ / "phaser.wav"));
        ASSERT_TRUE(wav) << wav.error();
        std::vector<float> left(wav->frames()), right(wav->frames());
        wav->read(0, left, right);
        float apart = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) apart = std::max(apart, std::fabs(left[i] - right[i]));
        EXPECT_GT(apart, 0.05f);
    }
}

// "Vowel Lead" as a player tries it, one C4 at a time over its first 0.4 s,
// both as the tool renders a demo (every macro in the middle) and with the
// knobs where the demo loads them: a harder note opens the vowel, each of
// velocities 20, 60, 100 and 127 at least 5 % brighter in centroid than the one
// before, 127 at least 15 % brighter than 20. At velocity 100, Macro 1
// ("Vowel") at 0, 0.5 and 1 gives three vowels. A render repeats bit for bit,
// so equal settings measure 0 dB apart; a hundredth of the knob's travel here
// measures about 1 dB, and 3 dB is a change of the spectrum's shape one hears.
TEST_F(DemoTool, VowelLeadOpensWithVelocityAndItsVowelMacroIsHeard) {
    const std::string loaded = file("loaded.json", to_patch(demo_studio(*DemoRack::by_id("vox")).handle()).to_json());
    auto note = [&](const std::string& source, int velocity) {
        const std::string notes = file("note.txt", midi_line(0.0, 0x90, 60, velocity));
        const Outcome r =
            run("render " + source + " --seconds 0.4 --midi '" + notes + "' --out '" + path("n.wav") + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        const auto wav = tool::WavReader::parse(slurp(dir_ / "n.wav"));
        EXPECT_TRUE(wav) << wav.error();
        if (!wav) return std::vector<double>{};
        std::vector<float> left(wav->frames()), right(wav->frames());
        wav->read(0, left, right);
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = 0.5f * (left[i] + right[i]);
        return spectrum(left);
    };
    constexpr double RATE = 48000.0;
    for (const std::string& source : {std::string("--demo vox"), "--patch '" + loaded + "'"}) {
        SCOPED_TRACE(source);
        std::vector<double> centroids;
        for (const int velocity : {20, 60, 100, 127}) {
            centroids.push_back(centroid(note(source, velocity), RATE));
            if (centroids.size() > 1) {
                EXPECT_GT(centroids.back(), 1.05 * centroids[centroids.size() - 2]) << "velocity " << velocity;
            }
        }
        EXPECT_GT(centroids.back(), 1.15 * centroids.front());
    }
    std::vector<std::vector<double>> vowels;
    for (const char* macro : {"0", "0.5", "1"})
        vowels.push_back(note(std::string("--demo vox --macros ") + macro, 100));
    for (std::size_t a = 0; a < vowels.size(); ++a)
        for (std::size_t b = a + 1; b < vowels.size(); ++b)
            EXPECT_GT(shape_distance(vowels[a], vowels[b], RATE), 3.0)
                << "Macro 1 at " << a * 0.5 << " and " << b * 0.5;
}

TEST_F(DemoTool, RenderRefusesMissingAndWrongFiles) {
    using namespace vantorium::test;
    const std::string out = " --seconds 1 --out '" + path("o.wav") + "'";
    const std::string at44 = file("44.wav", riff({chunk("fmt ", fmt_body(1, 1, 44100, 16)), chunk("data", "")}));
    const std::string pcm24 = file("24.wav", riff({chunk("fmt ", fmt_body(1, 2, 48000, 24)), chunk("data", "")}));
    const std::string text = file("t.wav", "hello");
    const test::Refusal cases[] = {
        {"--demo acid --preset acid" + out, 2,
         "vantorium-tool render: give one of --patch FILE, --preset ID, --studio FILE and --demo ID\n"},
        {"--seconds 1 --out '" + path("o.wav") + "'", 2,
         "vantorium-tool render: give one of --patch FILE, --preset ID, --studio FILE and --demo ID\n"},
        {"--demo acid" + out + " --input", 2, "vantorium-tool render: --input needs a value\n"},
        {"--demo nope" + out, 1, "unknown demo rack: nope\n"},
        {"--studio '" + path("none.json") + "'" + out, 1, "cannot read " + path("none.json") + "\n"},
        {"--studio '" + file("b.json", "[") + "'" + out, 1,
         "unreadable file: EOF while parsing a list at line 1 column 1\n"},
        {"--demo fx-dub --input '" + path("none.wav") + "'" + out, 1, "cannot read " + path("none.wav") + "\n"},
        {"--demo fx-dub --input '" + text + "'" + out, 1, text + ": not a WAV file\n"},
        {"--demo fx-dub --input '" + pcm24 + "'" + out, 1,
         pcm24 + ": WAV samples must be 16-bit PCM or 32-bit float (this file has format 1, 24 bits)\n"},
        {"--demo fx-dub --input '" + at44 + "'" + out, 1,
         at44 + ": the file runs at 44100 Hz and the render at 48000 Hz; nothing is resampled: give --rate 44100 or a "
                "file at 48000 Hz\n"},
    };
    expect_refusals(cases, "render ");
    // At the file's own rate it plays.
    const Outcome r = run("render --demo fx-dub --rate 44100 --input '" + at44 + "'" + out);
    EXPECT_EQ(r.code, 0) << r.err;
}

// "Kit on Keys" plays a kick at the render's first sample as at its second:
// the drum pads follow the rack's channel and first note from the start.
TEST_F(DemoTool, KitOnKeysPlaysAKickAtTheFirstSample) {
    for (const std::string at : {"0", "0.0000209"}) {  // sample 0, sample 1
        SCOPED_TRACE(at);
        const std::string notes = file("kick.txt", at + " 90 24 7f\n" + midi_line(0.1, 0x80, 36, 0));
        const Outcome r =
            run("render --demo kit --seconds 0.5 --midi '" + notes + "' --out '" + path("kick.wav") + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_GT(figure(r.out, "peak"), 0.3) << r.out;
    }
}

// Ten seconds at 48 kHz of each demo from the table: an instrument played with
// a phrase in its range (the kit with its four drums), an effect fed the test
// signal, on a playing transport at 120 BPM. Audible on both sides, finite,
// and the same file bit for bit when rendered again.
class DemoRender : public test::ToolCli, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(DemoRender, IsAudibleFiniteAndRepeatable) {
    const DemoRack& demo = *DemoRack::by_id(GetParam());
    std::string feed;
    if (demo.is_effect) {
        feed = " --input '" + file("signal.wav", test_signal()) + "'";
    } else {
        const int low = demo.recipe().lowest_note;
        ASSERT_GT(low, 0) << demo.id << ": an instrument's recipe gives the .lowest_note it is played from";
        feed = " --midi '" + file("phrase.txt", demo.id == "kit" ? drum_phrase(low) : phrase(low)) + "'";
    }
    auto render = [&](const std::string& out) {
        return run("render --demo " + std::string(demo.id) + " --seconds 10 --rate 48000 --tempo 120" + feed +
                   " --out '" + path(out) + "'");
    };
    const Outcome first = render("a.wav");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    std::printf("%s %s", std::string(demo.id).c_str(), first.out.c_str());  // the levels, for the log
    EXPECT_EQ(figure(first.out, "frames"), 480000.0);
    EXPECT_EQ(figure(first.out, "non_finite"), 0.0);
    EXPECT_GT(figure(first.out, "rms_left"), 0.01);
    EXPECT_GT(figure(first.out, "rms_right"), 0.01);
    EXPECT_LE(figure(first.out, "peak"), 1.0);  // the output module's soft clip holds
    const Outcome second = render("b.wav");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    const std::string a = slurp(dir_ / "a.wav");
    EXPECT_EQ(a.size(), 58u + 480000u * 8u);
    EXPECT_TRUE(a == slurp(dir_ / "b.wav"));  // bit for bit
}

INSTANTIATE_TEST_SUITE_P(EveryDemo, DemoRender, ::testing::ValuesIn([] {
                             std::vector<std::string_view> ids;
                             for (const DemoRack& d : DEMO_RACKS) ids.push_back(d.id);
                             return ids;
                         }()),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                             std::string name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
