/*
 * Tests the effect and utility modules by turning knobs, plugging voltages and stepping a rig
 * sample by sample, then comparing outputs and lights with values worked out by hand. Many of
 * these modules carry state, such as delay lines, DC trackers, envelopes, held samples or a loop
 * buffer, so the number of steps before a check is part of the expected value. Time constants are
 * written as sample counts at 48 kHz. Frequency shifts are judged by spectral energy, everything
 * else directly on the samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "module_rig.h"
#include "output_writes.h"
#include "support/numbers.h"

namespace vantorium::test {
namespace {

// Energy of a signal at one frequency: a Hann-windowed single-bin DFT.
double energy_at(const std::vector<float>& x, double hz, double sr) {
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The window fades both ends to zero, which keeps a strong tone from leaking into the bin
        // of another frequency.
        const double w = 0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(i) / n);
        const double a = 2.0 * PI * hz * static_cast<double>(i) / sr;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
    }
    // Summing the squares of both parts makes the result independent of the tone's phase.
    return re * re + im * im;
}

// Takes a ratio of energies, hence the factor 10: a ratio of 10000 is 40 dB, or 100 to 1 in
// amplitude.
double db(double ratio) { return 10.0 * std::log10(ratio); }

// An output skipped on some path would keep whatever its buffer held before, so each type is
// checked for writing all of them.
TEST(EffectsOutputs, EveryTypeWritesEveryOutputOnEveryCall) {
    for (const char* type :
         {"spring", "drive", "ring", "skew", "crush", "looper", "duck", "quadvca", "fade", "mult", "adder"})
        expect_writes_every_output(type);
}

// --- SPRING -----------------------------------------------------------------

struct SpringTail {
    float decay;
    // True demands energy above 1e-4 in the second half of the second, false demands less than
    // 1e-12.
    bool rings_on;
};

class SpringDecay : public ::testing::TestWithParam<SpringTail> {};

// An impulse reaches the wet output only after the first tap's 43.7 ms; with
// no decay nothing is left half a second later, with decay the tank rings on.
TEST_P(SpringDecay, ImpulseArrivesAfterTheFirstTapAndRingsOnlyWithFeedback) {
    ModuleRig r("spring");
    r.set("decay", GetParam().decay);
    r.plug("in", 5.0f);
    r.step();
    r.plug("in", 0.0f);
    // 48000 × 0.0437 is 2097.6, cut to 2097, less one for the interpolation: sample 2096 is the
    // first that may be non-zero.
    const int first_tap = static_cast<int>(48000 * 0.0437) - 1;  // Hermite's earliest neighbour
    double early = 0.0, arrival = 0.0, late = 0.0;
    for (int n = 1; n < 48000; ++n) {
        r.step();
        const double w = r.out("wet");
        // Three separate windows are summed: samples 1 to 2095 must be exactly silent, 2096 to
        // 4095 hold the arrival, and 24000 onwards the tail. What lies between the last two is
        // left out of the verdict.
        if (n < first_tap) early += w * w;
        else if (n < first_tap + 2000) arrival += w * w;
        else if (n >= 24000) late += w * w;
    }
    EXPECT_EQ(early, 0.0);
    EXPECT_GT(arrival, 1e-4);
    if (GetParam().rings_on)
        EXPECT_GT(late, 1e-4);
    else
        EXPECT_LT(late, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Decay, SpringDecay, ::testing::Values(SpringTail{0.0f, false}, SpringTail{0.95f, true}));

TEST(Spring, MixBlendsDryAndWet) {
    ModuleRig r("spring");
    r.set("blend", 0.25f);
    r.plug("in", 2.0f);
    r.step();
    // The wet signal is still 0 on the first sample, so the output is the dry share alone, 2 ×
    // 0.75 = 1.5 V.
    EXPECT_FLOAT_EQ(r.out("out"), 2.0f * 0.75f + r.out("wet") * 0.25f);
    EXPECT_EQ(r.out("wet"), 0.0f);  // nothing has come through the tank yet
}

// --- DRIVE ------------------------------------------------------------------

struct Shape {
    // A float like any knob value, so the table can also probe how a setting between two modes is
    // rounded.
    float mode;
    float x;  // the driven signal, input * 0.2 * gain
    float y;  // the shaper's output
};

class DriveShape : public ::testing::TestWithParam<Shape> {};

// After 20 samples the tone filter (at 16 kHz) has settled and the DC tracker
// has taken y (1 - 0.9992^20) away.
TEST_P(DriveShape, ShapesByModeBeforeDcTrackerAndTone) {
    const Shape c = GetParam();
    ModuleRig r("drive");
    r.set("mode", c.mode);
    r.set("tone", 16000.0f);
    r.set("level", 1.0f);
    // Undoes the input scaling of 0.2 and the gain of 4, so that the shaper sees exactly x: for x
    // = 0.5 the rig gets 0.625 V.
    r.plug("in", c.x / (0.2f * 4.0f));
    r.run(20);
    // After 20 samples the tracker leaves 0.9992^20, about 0.984, of a constant signal. A shaped
    // value of 0.5 is therefore expected as 5 × 0.5 × 0.984, about 2.46 V.
    const double expected = 5.0 * c.y * std::pow(0.9992, 20);
    EXPECT_NEAR(r.out("out"), expected, 2e-3 * std::fabs(expected) + 1e-4);
}

// The diode curve is lopsided: negative input follows -0.6 (1 - e^0.8x), so -0.5 gives -0.198 and
// -20 reaches -0.6. The last row relies on this: at -20 a mode cut down to 2 would give -0.6,
// while rounding up to 3 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Modes, DriveShape,
    ::testing::Values(Shape{0, 0.5f, 0.46581197f},                         // warm: fast_tanh
                      Shape{1, 0.5f, 0.5f}, Shape{1, 3.0f, 1.0f},          // hard clip
                      Shape{2, 0.5f, 0.52763345f}, Shape{2, 20.0f, 1.0f},  // diode: 1 - e^-1.5x
                      Shape{2, -20.0f, -0.6f}, Shape{2, -0.5f, -0.19780402f},
                      Shape{3, 0.5f, 0.94658120f}, Shape{3, -0.1f, -0.36997047f},  // fuzz
                      Shape{2.6f, -20.0f, -1.0f}));                       // 2.6 rounds to fuzz

// 10 V is one octave, so the gain goes from 4 to 8 and x from 0.2 to 0.4, still below the point
// where the hard clip would hide the change.
TEST(Drive, DriveCvScalesTheGainByATenthOfAnOctavePerVolt) {
    ModuleRig r("drive");
    r.set("mode", 1.0f);
    r.set("tone", 16000.0f);
    r.set("level", 1.0f);
    r.plug("in", 0.25f);  // x = 0.2 at gain 4
    r.plug("drive_cv", 10.0f);
    r.run(20);
    EXPECT_NEAR(r.out("out"), 5.0 * 0.4 * std::pow(0.9992, 20), 1e-3);
}

TEST(Drive, LightHoldsThePeakWithSlowReleaseAndNeverExceedsOne) {
    ModuleRig r("drive");
    r.set("mode", 2.0f);
    r.plug("in", -100.0f);
    r.run(30000);  // the DC tracker settles near -0.6
    // The shaper jumps from -0.6 to 1 while the tracker still sits near -0.6, a difference of 1.6.
    // After 200 samples about 1.36 of it remains, enough to show that the light is capped at 1
    // while the output is not.
    r.plug("in", 100.0f);
    r.run(200);
    EXPECT_GT(r.out("out"), 5.0f * 0.8f * 1.2f);  // y - dc well above 1
    EXPECT_EQ(r.lights()[0], 1.0f);

    ModuleRig q("drive");
    q.set("mode", 1.0f);
    q.plug("in", 0.3125f);  // x = 0.25
    q.run(200);
    const float peak = q.lights()[0];
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 0.25f);
    // With the input gone the signal is only minus the tracked DC, about 0.04 in size. That stays
    // below the falling light, so the release runs undisturbed: 0.9995^1000 is about 0.61.
    q.plug("in", 0.0f);
    q.run(1000);
    EXPECT_NEAR(q.lights()[0] / peak, std::pow(0.9995, 1000), 1e-3);
}

// --- RING -------------------------------------------------------------------

TEST(Ring, BiasBlendsFromRingToAmplitudeModulation) {
    // The wet signal is x (0.2 y + bias) / (1 + bias), and blend mixes it with dry x. For the row
    // with both at 0.5 the wet part is 3 × 0.9 / 1.5 = 1.8 V, and half of it plus half of 3 V
    // makes 2.4 V.
    struct Case {
        float bias, blend, expected;
    };
    // x = 3 V, y = 2 V (0.4 after scaling).
    const Case cases[] = {
        {0.0f, 1.0f, 3.0f * 0.4f},                 // x * y * 0.2
        {1.0f, 1.0f, 3.0f * 1.4f / 2.0f},          // x * (0.2 y + 1) / 2
        {0.5f, 0.5f, 1.5f + 0.5f * 3.0f * 0.9f / 1.5f},
        {0.0f, 0.0f, 3.0f},                        // dry
    };
    for (const Case& c : cases) {
        ModuleRig r("ring");
        r.set("bias", c.bias);
        r.set("blend", c.blend);
        r.plug("x", 3.0f);
        r.plug("y", 2.0f);
        r.step();
        EXPECT_FLOAT_EQ(r.out("out"), c.expected) << "bias " << c.bias << " blend " << c.blend;
    }
}

// --- SKEW -------------------------------------------------------------------

struct ShiftCase {
    // Both knobs are in Hz and the CV adds 50 Hz per volt. The three are summed, so 0 + 10 + 1.8 ×
    // 50 gives a shift of 100 Hz.
    float shift, fine, cv;
    double up_hz, down_hz;  // where a 1 kHz sine should land on each output
};

class SkewShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(SkewShift, MovesA1kHzSineByTheShiftOnUpAndAgainstItOnDown) {
    const ShiftCase c = GetParam();
    ModuleRig r("skew");
    r.set("shift", c.shift);
    r.set("fine", c.fine);
    r.plug("shift_cv", c.cv);
    const double sr = r.ctx.sr;
    std::vector<float> up, down;
    for (int i = 0; i < 2 * 48000; ++i) {
        r.plug("in", 5.0f * static_cast<float>(std::sin(2.0 * PI * 1000.0 * i / sr)));
        r.step();
        // The first second is dropped to let the start-up transient die away. The second that is
        // kept makes the bins 1 Hz apart, so the whole-number target frequencies fall exactly on
        // bins.
        if (i >= 48000) {
            up.push_back(r.out("up"));
            down.push_back(r.out("down"));
        }
    }
    // Each output is compared with itself at the mirrored frequency, so its level does not matter.
    // Swapped outputs or a wrong sign of the shift would turn the ratio upside down and fail.
    EXPECT_GT(db(energy_at(up, c.up_hz, sr) / energy_at(up, c.down_hz, sr)), 40.0);
    EXPECT_GT(db(energy_at(down, c.down_hz, sr) / energy_at(down, c.up_hz, sr)), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Shifts, SkewShift,
                         ::testing::Values(ShiftCase{100.0f, 0.0f, 0.0f, 1100.0, 900.0},
                                           ShiftCase{-100.0f, 0.0f, 0.0f, 900.0, 1100.0},
                                           ShiftCase{0.0f, 10.0f, 1.8f, 1100.0, 900.0},    // 10 Hz + 90 Hz of CV
                                           ShiftCase{400.0f, 0.0f, 0.0f, 1400.0, 600.0}));

TEST(Skew, NoShiftGivesTheSameSignalOnBothOutputs) {
    ModuleRig r("skew");
    r.set("shift", 0.0f);
    for (int i = 0; i < 500; ++i) {
        r.plug("in", static_cast<float>(std::sin(0.05 * i) * 3.0));
        r.step();
        ASSERT_EQ(r.out("up"), r.out("down")) << i;
    }
    // Two silent outputs would also be equal, so this makes sure the loop compared a real signal.
    EXPECT_NE(r.out("up"), 0.0f);
    r.set("blend", 0.0f);
    r.plug("in", 1.25f);
    r.step();
    EXPECT_EQ(r.out("up"), 1.25f);
}

// --- CRUSH ------------------------------------------------------------------

TEST(Crush, QuantisesToTwoToTheBitsMinusOneLevelsPerFiveVolts) {
    struct Case {
        float bits, in, held;
    };
    // The held value is round(0.2 × in × L) / L × 5 with L = 2^(bits - 1). At one bit L is 1, so
    // 2.4 V gives 0.48 and falls to 0, while 2.6 V gives 0.52 and jumps to 5 V. At 16 bits -6553.6
    // rounds to -6554.
    const Case cases[] = {
        {1.0f, 2.4f, 0.0f}, {1.0f, 2.6f, 5.0f}, {1.0f, -7.0f, -5.0f},
        {8.0f, 1.0f, 26.0f / 128.0f * 5.0f},  // round(0.2 * 128 = 25.6)
        {16.0f, -1.0f, -6554.0f / 32768.0f * 5.0f},
    };
    for (const Case& c : cases) {
        ModuleRig r("crush");
        r.set("bits", c.bits);
        r.set("rate", 48000.0f);  // at the sample rate: a new sample every sample
        r.plug("in", c.in);
        r.step();
        EXPECT_FLOAT_EQ(r.out("out"), c.held) << "bits " << c.bits << " in " << c.in;
    }
}

TEST(Crush, RateHoldsEachSampleForSrOverRateSamples) {
    ModuleRig r("crush");
    r.set("bits", 16.0f);
    int changes = 0;
    float last = 0.0f;
    for (int i = 0; i < 4800; ++i) {
        // The ramp climbs 0.004 V between two takes, far more than a 16-bit step of about 0.00015
        // V, so each take shows up as a change and 4800 / 4 = 1200 can be counted.
        r.plug("in", static_cast<float>(i) * 0.001f);
        r.step();
        if (r.out("out") != last) {
            ++changes;
            EXPECT_EQ(i % 4, 3) << "12 kHz at 48 kHz takes every fourth sample";
        }
        last = r.out("out");
    }
    EXPECT_EQ(changes, 1200);

    // One volt of CV doubles the rate.
    ModuleRig c("crush");
    c.set("bits", 16.0f);
    c.plug("rate_cv", 1.0f);
    c.plug("in", 1.0f);
    // At 24 kHz a new sample is due on every second step, so the first step still shows the
    // initial 0.
    c.step();
    EXPECT_EQ(c.out("out"), 0.0f);
    c.step();
    EXPECT_NE(c.out("out"), 0.0f);
}

// --- LOOPER -----------------------------------------------------------------

// Records `n` samples whose values are their running number plus one.
void record_pass(ModuleRig& r, int n, int& written) {
    r.set("rec", 1.0f);
    for (int i = 0; i < n; ++i) {
        r.plug("in", static_cast<float>(++written));
        r.step();
    }
    r.set("rec", 0.0f);
    r.plug("in", 0.0f);
}

TEST(Looper, PassesOf64SamplesOrFewerCommitNothingAndTheNextPassAppends) {
    ModuleRig r("looper");
    int written = 0;
    record_pass(r, 64, written);
    r.run(10);
    EXPECT_EQ(r.out("wet"), 0.0f);
    EXPECT_EQ(r.lights()[1], 0.0f);

    record_pass(r, 36, written);  // w goes on from 64 to 100
    // The first sample after the pass commits and plays the loop from its start.
    for (int k = 0; k < 250; ++k) {
        r.step();
        ASSERT_EQ(r.out("wet"), static_cast<float>(k % 100 + 1)) << k;
    }
    // The light shows the position to be read next. The last of the 250 steps read position 49, so
    // it stands at 50 of 100.
    EXPECT_FLOAT_EQ(r.lights()[1], 50.0f / 100.0f);

    ModuleRig s("looper");
    written = 0;
    // One sample more than the 64 that are discarded: the 65 steps read the whole loop and the
    // next one starts over at 1.
    record_pass(s, 65, written);
    s.run(65);
    EXPECT_EQ(s.out("wet"), 65.0f);
    s.step();
    EXPECT_EQ(s.out("wet"), 1.0f);
}

struct Window {
    // Start and size are fractions of the loop length. Speed is the number of loop samples moved
    // per output sample, and a negative one plays backwards.
    float start, size, speed;
    std::vector<std::pair<int, float>> reads;  // (sample after commit, value read); buf[i] holds i + 1
};

class LooperWindow : public ::testing::TestWithParam<Window> {};

// A 400-sample loop played through a window [start * 400, start * 400 + size)
// that may run past the loop's end and wraps around through the loop's start.
TEST_P(LooperWindow, PlaysInsideTheWindowAndWrapsAroundTheLoop) {
    const Window& c = GetParam();
    ModuleRig r("looper");
    r.set("start", c.start);
    r.set("size", c.size);
    r.set("speed", c.speed);
    int written = 0;
    record_pass(r, 400, written);
    int k = 0;
    for (const auto& [at, value] : c.reads) {
        // The step counter is kept from one entry to the next and only goes forward, so the reads
        // of a window must be listed in rising order.
        for (; k <= at; ++k) r.step();
        EXPECT_FLOAT_EQ(r.out("wet"), value) << "sample " << at;
    }
}

// A position outside the window is moved by whole window lengths until it fits. For [100, 300)
// position 0 becomes 200 and reads 201. At half speed it reaches 300 after 200 samples and wraps
// to 100, which reads 101.
INSTANTIATE_TEST_SUITE_P(
    Windows, LooperWindow,
    ::testing::Values(
        // [350, 450): play starts at 0, which the window holds as 400.
        Window{0.875f, 0.25f, 1.0f, {{0, 1}, {49, 50}, {50, 351}, {99, 400}, {100, 1}}},
        // Backwards over the whole loop.
        Window{0.0f, 1.0f, -1.0f, {{0, 1}, {1, 400}, {2, 399}, {400, 1}}},
        // A window of 4 samples is raised to 64.
        Window{0.0f, 0.01f, 1.0f, {{0, 1}, {63, 64}, {64, 1}}},
        // [100, 300) at half speed, interpolating between neighbours.
        Window{0.25f, 0.5f, 0.5f, {{0, 201}, {1, 201.5f}, {2, 202}, {200, 101}, {399, 200.5f}, {400, 201}}}));

TEST(Looper, PlayPositionLightRunsPastOneWhenTheWindowCrossesTheEnd) {
    ModuleRig r("looper");
    r.set("start", 0.875f);
    r.set("size", 0.25f);
    int written = 0;
    record_pass(r, 400, written);
    r.step();
    // The commit step reads position 400, which is the loop's first sample, and moves on to 401.
    // The light divides that unwrapped position by the loop length.
    EXPECT_FLOAT_EQ(r.lights()[1], 401.0f / 400.0f);
}

TEST(Looper, OverdubMixesTheInputIntoTheScaledLoop) {
    ModuleRig r("looper");
    r.set("overdub", 0.5f);
    int written = 0;
    record_pass(r, 100, written);  // buf[i] = i + 1
    r.step();                 // commits, reads position 0
    r.set("rec", 1.0f);
    r.plug("in", 10.0f);
    // Position 0 was read by the commit step, so these 100 steps cover positions 1 to 99 and then
    // 0, and each is overdubbed exactly once.
    for (int k = 1; k <= 100; ++k) {
        r.step();
        ASSERT_EQ(r.out("wet"), static_cast<float>(k % 100 + 1)) << "a read sees the value before its overdub";
    }
    r.set("rec", 0.0f);
    // The second round finds input plus half the old value: position 1 held 2 and now reads 10 +
    // 0.5 × 2 = 11.
    for (int k = 1; k <= 100; ++k) {
        r.step();
        ASSERT_EQ(r.out("wet"), 10.0f + 0.5f * static_cast<float>(k % 100 + 1)) << k;
    }
}

TEST(Looper, GatesToggleRecordingAndClearEmptiesTheLoop) {
    ModuleRig r("looper");
    // A constant input makes the recorded loop read 3 V at any position, so the checks need not
    // follow the play position.
    r.plug("in", 3.0f);
    r.pulse("rec_gate");
    r.run(99);  // record 100 samples
    EXPECT_EQ(r.lights()[0], 1.0f);
    r.pulse("rec_gate");
    r.run(9);  // stop: commits 100
    EXPECT_EQ(r.lights()[0], 0.0f);
    EXPECT_EQ(r.out("wet"), 3.0f);

    r.pulse("rec_gate");  // overdub...
    r.pulse("clear");     // ...cleared: no loop, not recording
    EXPECT_EQ(r.out("wet"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);
    EXPECT_EQ(r.lights()[1], 0.0f);
    // The input is still at 3 V here, so a silent wet output shows that clearing also ended the
    // recording.
    r.run(100);
    EXPECT_EQ(r.out("wet"), 0.0f);

    // With the Record knob on, a new first pass starts from the buffer's start.
    r.set("rec", 1.0f);
    r.plug("in", 7.0f);
    // 80 samples exceed the 64-sample minimum, so the single step after the knob goes off commits
    // the pass and reads its first sample.
    r.run(80);
    r.set("rec", 0.0f);
    r.step();
    EXPECT_EQ(r.out("wet"), 7.0f);
}

TEST(Looper, APassLongerThanTheBufferCommitsExactlyTheBuffer) {
    ModuleRig r("looper", 100.0f);  // 1600 samples of buffer
    int written = 0;
    record_pass(r, 2000, written);
    r.step();
    // The start still holds 1 and not 1601, so the 400 samples beyond the buffer's end did not
    // wrap round and overwrite it.
    EXPECT_EQ(r.out("wet"), 1.0f);
    r.run(1599);
    EXPECT_EQ(r.out("wet"), 1600.0f);
    r.step();
    EXPECT_EQ(r.out("wet"), 1.0f);
    EXPECT_FLOAT_EQ(r.lights()[1], 1.0f / 1600.0f);
}

TEST(Looper, PlayPositionStaysFiniteWhateverTheSpeedCv) {
    ModuleRig r("looper");
    int written = 0;
    record_pass(r, 200, written);
    // The play position carries over from sample to sample, so one bad increment could spoil every
    // later read. One rig therefore takes all the values in turn and must still be finite after
    // the CV returns to 0.
    for (float cv : {NaN, INF, -INF, 1e30f, -1e30f, NaN}) {
        r.plug("speed_cv", cv);
        r.run(3);
        EXPECT_TRUE(std::isfinite(r.lights()[1])) << cv;
        EXPECT_TRUE(std::isfinite(r.out("wet"))) << cv;
    }
    r.plug("speed_cv", 0.0f);
    r.run(3);
    EXPECT_TRUE(std::isfinite(r.out("wet")));
}

// --- DUCK -------------------------------------------------------------------

struct DuckCase {
    // The input is in volts, with 5 V as 0 dB, while threshold and makeup are in dB. The reduction
    // is the excess over the threshold times 1 - 1 / ratio.
    float in, threshold, ratio, makeup;
    float gr_db;  // settled gain reduction
};

class DuckSettles : public ::testing::TestWithParam<DuckCase> {};

TEST_P(DuckSettles, SteadyInputSettlesAtTheReductionOfThresholdAndRatio) {
    const DuckCase c = GetParam();
    ModuleRig r("duck");
    r.set("threshold", c.threshold);
    r.set("ratio", c.ratio);
    r.set("makeup", c.makeup);
    r.plug("in", c.in);
    r.run(48000);
    const float gain = std::pow(10.0f, (c.makeup - c.gr_db) / 20.0f);
    // The output gives 0.5 V per dB up to 10 V, and the light is full at 12 dB. A reduction of 9
    // dB shows as 4.5 V and 0.75; 38 dB hits both caps, though the gain itself still follows all
    // 38.
    EXPECT_NEAR(r.out("gr"), std::min(c.gr_db * 0.5f, 10.0f), 1e-3f);
    EXPECT_NEAR(r.out("out"), c.in * gain, 1e-3f);
    EXPECT_NEAR(r.lights()[0], std::min(c.gr_db / 12.0f, 1.0f), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DuckSettles,
    ::testing::Values(DuckCase{5.0f, -12.0f, 4.0f, 0.0f, 9.0f},        // env 1 = 0 dB: 12 over, 3/4 of it
                      DuckCase{-5.0f, -12.0f, 4.0f, 0.0f, 9.0f},       // the detector rectifies
                      DuckCase{5.0f, -12.0f, 1.0f, 6.0f, 0.0f},        // ratio 1: makeup alone
                      DuckCase{1.2559432f, -12.0f, 4.0f, 0.0f, 0.0f},  // exactly at -12 dB
                      DuckCase{5.0f, -40.0f, 20.0f, 0.0f, 38.0f}));    // 40 over * 0.95, capped light

TEST(Duck, AttacksAndReleasesWithTheirTimeConstants) {
    ModuleRig r("duck");
    r.plug("in", 5.0f);
    r.run(240);  // 5 ms: env = 1 - 1/e
    // The envelope is smoothed before it is turned into dB: 0.632 is -3.98 dB, 8.02 above the
    // threshold. Three quarters of that at 0.5 V per dB is about 3.01 V. The release check works
    // the same way from 1/e, or -8.69 dB, and gives about 1.24 V.
    EXPECT_NEAR(r.out("gr"), 0.5 * (20.0 * std::log10(1.0 - std::exp(-1.0)) + 12.0) * 0.75, 0.02);
    r.run(48000);
    r.plug("in", 0.0f);
    r.run(9600);  // 200 ms: env = 1/e
    EXPECT_NEAR(r.out("gr"), 0.5 * (-20.0 * std::log10(std::exp(1.0)) + 12.0) * 0.75, 0.02);
}

TEST(Duck, APatchedSidechainDetectsInsteadOfTheInput) {
    ModuleRig r("duck");
    r.plug("in", 5.0f);
    // Being patched is what counts, not the voltage: at 0 V the sidechain still replaces the loud
    // input, and no reduction happens.
    r.plug("side", 0.0f);  // patched but silent
    r.run(4800);
    EXPECT_EQ(r.out("gr"), 0.0f);
    EXPECT_FLOAT_EQ(r.out("out"), 5.0f);
    r.plug("in", 0.5f);
    r.plug("side", 5.0f);
    r.run(48000);
    EXPECT_NEAR(r.out("gr"), 4.5f, 1e-3f);
    EXPECT_NEAR(r.out("out"), 0.5f * std::pow(10.0f, -9.0f / 20.0f), 1e-4f);
}

// --- QUAD-VCA ---------------------------------------------------------------

TEST(QuadVca, ResponseBendsTheCvFromLinearToFourthPower) {
    // The CV is divided by 10 and held within 0 to 1, then response blends that value with its
    // fourth power and level scales the result. For 5 V at response 0.5 this is the mean of 0.5
    // and 0.0625, or 0.28125.
    struct Case {
        bool patched;
        float cv, response, level, gain;
    };
    const Case cases[] = {
        {false, 0.0f, 1.0f, 0.8f, 0.8f},     // unpatched: the level alone
        {false, 0.0f, 0.0f, 0.8f, 0.8f},
        {true, 5.0f, 1.0f, 1.0f, 0.0625f},   // 0.5^4
        {true, 5.0f, 0.0f, 0.6f, 0.3f},
        {true, 5.0f, 0.5f, 1.0f, 0.28125f},  // half of each
        {true, -3.0f, 0.0f, 1.0f, 0.0f},     // negative CV closes
        {true, 15.0f, 0.5f, 0.5f, 0.5f},     // above 10 V: fully open
    };
    for (const Case& c : cases) {
        ModuleRig r("quadvca");
        r.set("response", c.response);
        r.set("l3", c.level);
        if (c.patched) r.plug("c3", c.cv);
        r.plug("i3", 4.0f);
        // Channel 1 has no CV and passes its 1 V at full gain, so the mix must show both channels
        // added while unused channel 2 stays at 0.
        r.plug("i1", 1.0f);
        r.step();
        EXPECT_FLOAT_EQ(r.out("o3"), 4.0f * c.gain) << c.cv << " " << c.response;
        EXPECT_FLOAT_EQ(r.out("mix"), 1.0f + 4.0f * c.gain);
        EXPECT_FLOAT_EQ(r.lights()[2], c.gain);
        EXPECT_EQ(r.lights()[0], 1.0f);
        EXPECT_EQ(r.out("o2"), 0.0f);
    }
}

// --- FADE -------------------------------------------------------------------

TEST(Fade, CrossfadesLinearlyOrAtEqualPower) {
    struct Case {
        float pos, power, cv, ga, gb;
    };
    // The position is the knob plus a tenth of the CV, held within 0 to 1, so 2.5 V moves it to
    // 0.25. The linear gains sum to 1, the equal-power ones in their squares.
    const Case cases[] = {
        {0.5f, 1.0f, 0.0f, 0.70710678f, 0.70710678f},
        {0.5f, 0.0f, 0.0f, 0.5f, 0.5f},
        {0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 2.5f, 0.75f, 0.25f},  // CV adds a tenth of its voltage
        {0.5f, 1.0f, 30.0f, 0.0f, 1.0f},   // clamped to B
        {0.5f, 0.0f, -30.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ModuleRig r("fade");
        r.set("pos", c.pos);
        r.set("power", c.power);
        r.plug("cv", c.cv);
        // Inputs of different size and sign make exchanged gains visible: at 0.25 linear the
        // output is 1.5 - 0.75 = 0.75 V.
        r.plug("a", 2.0f);
        r.plug("b", -3.0f);
        r.step();
        EXPECT_NEAR(r.out("out"), 2.0f * c.ga - 3.0f * c.gb, 1e-6f) << c.pos << " " << c.power << " " << c.cv;
    }
}

// --- MULT and ADDER ---------------------------------------------------------

TEST(Mult, BFollowsAUntilPatched) {
    ModuleRig r("mult");
    r.plug("a", 1.5f);
    r.step();
    for (const char* id : {"a1", "a2", "a3", "b1", "b2", "b3"}) EXPECT_EQ(r.out(id), 1.5f) << id;
    // Plugging 0 V must silence the second group, since the copy from the first depends on the
    // patch and not on the voltage.
    r.plug("b", 0.0f);
    r.step();
    for (const char* id : {"a1", "a2", "a3"}) EXPECT_EQ(r.out(id), 1.5f) << id;
    for (const char* id : {"b1", "b2", "b3"}) EXPECT_EQ(r.out(id), 0.0f) << id;
}

TEST(Adder, AddsRoundedOctavesAndSumsTheOutputs) {
    ModuleRig r("adder");
    // The octave knobs round to whole volts: 1.5 becomes 2, -1.5 becomes -2 and 0.4 becomes 0. The
    // fourth input is left open, so its output is the bare 3 V, and the sum is 2.25 - 1.5 - 1 + 3
    // = 2.75 V.
    r.set("o1", 1.5f);
    r.set("o2", -1.5f);
    r.set("o3", 0.4f);
    r.set("o4", 3.0f);
    r.plug("i1", 0.25f);
    r.plug("i2", 0.5f);
    r.plug("i3", -1.0f);
    r.step();
    EXPECT_EQ(r.out("s1"), 2.25f);
    EXPECT_EQ(r.out("s2"), -1.5f);
    EXPECT_EQ(r.out("s3"), -1.0f);
    EXPECT_EQ(r.out("s4"), 3.0f);
    EXPECT_EQ(r.out("sum"), 2.75f);
}

}  // namespace
}  // namespace vantorium::test
