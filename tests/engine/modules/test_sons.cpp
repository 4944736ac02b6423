/*
 * Drives five audio modules (anneau, nuage, plieur, porte and ensemble) through a test rig and
 * compares their outputs and lights with values worked out from formulas. A test sets knobs and
 * input voltages, advances the module with step, run or pulse, then reads the result, so settings
 * must be in place before the sample they are meant to affect. A pulse itself uses up one sample,
 * and the sample counts in several tests allow for it. Module state carries over within a rig, so
 * most table-driven cases build a new one. The helpers at the top measure recorded signals by
 * frequency and by peak level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

namespace {

// Goertzel recurrence: a two-state resonator tuned to f runs over the whole buffer, and the
// magnitude is taken from its last two states. The result is not divided by the length, so it
// grows with the buffer, and only values from equally long recordings can be compared.
double goertzel(const std::vector<float>& x, double f, double sr) {
    const double w = 2 * PI * f / sr;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

// The frequency of the strongest component between lo and hi, in 0.25 Hz steps.
double peak_hz(const std::vector<float>& x, double lo, double hi, double sr) {
    // Starting below zero lets the first frequency win even on a silent buffer, which therefore
    // yields lo. The strict comparison keeps the lowest frequency on a tie. Each step scans the
    // whole buffer, so wide ranges are costly.
    double best = lo, best_mag = -1;
    for (double f = lo; f <= hi; f += 0.25) {
        const double m = goertzel(x, f, sr);
        if (m > best_mag) best_mag = m, best = f;
    }
    return best;
}

// Covers the half-open range from..to without a bounds check, so the caller must keep to within
// the buffer. An empty range gives 0.
float peak_abs(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

// Rings HALO with one impulse on its input and records both outputs.
struct Ring {
    std::vector<float> odd, even;
};
Ring ring(ModuleRig& r, std::size_t n) {
    Ring out;
    // The 5 V lasts for one sample: the loop sets the input back to 0 V right after the first
    // step. The response to that step is recorded as element 0.
    r.plug("in", 5.0f);
    for (std::size_t i = 0; i < n; ++i) {
        r.step();
        r.plug("in", 0.0f);
        out.odd.push_back(r.out("odd"));
        out.even.push_back(r.out("even"));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- HALO

TEST(Halo, ModeFrequenciesFollowPitchAndStructure) {
    const double f0 = 261.6256 / 2;  // one octave below the reference pitch
    struct Case {
        float structure, pitch, voct;
        const char* jack;
        double lo, hi, expect;
    };
    // Mode n is expected at f0 * n^(1 + 0.65 * structure). With structure 0.5, harmonic 3 lands at
    // 130.81 * 3^1.325, about 561 Hz. Twelve semitones or 1 V each double the pitch. In the last
    // row, -24 semitones and -3 V make five octaves down, about 4.1 Hz, which is below the floor.
    // Each lo..hi range must hold the wanted mode as its strongest component.
    const Case cases[] = {
        {0.0f, 0, 0, "odd", 100, 200, f0},
        {0.0f, 0, 0, "even", 150, 500, 2 * f0},  // harmonic 2 goes to Even
        {0.0f, 0, 0, "odd", 300, 500, 3 * f0},
        {1.0f, 0, 0, "even", 150, 500, f0 * std::pow(2.0, 1.65)},
        {0.5f, 0, 0, "odd", 300, 700, f0 * std::pow(3.0, 1.325)},
        {0.0f, 12, 0, "odd", 200, 300, 2 * f0},
        {0.0f, 0, 1.0f, "odd", 200, 300, 2 * f0},
        {0.0f, -24, -3.0f, "odd", 10, 40, 20.0},  // clamped to 20 Hz
    };
    for (const Case& c : cases) {
        ModuleRig r("anneau");
        r.set("damp", 0.0f);
        r.set("structure", c.structure);
        r.set("pitch", c.pitch);
        r.plug("voct", c.voct);
        const Ring out = ring(r, 48000);
        // The string_view makes this a comparison of text; comparing the two const char pointers
        // would test addresses instead.
        const auto& x = std::string_view(c.jack) == "odd" ? out.odd : out.even;
        // The fixed 0.3 Hz covers the 0.25 Hz search grid, and the 0.3 % part scales with pitch.
        // At 130.8 Hz the total allowance is about 0.7 Hz.
        EXPECT_NEAR(peak_hz(x, c.lo, c.hi, 48000), c.expect, c.expect * 0.003 + 0.3)
            << c.jack << " structure " << c.structure << " pitch " << c.pitch << " voct " << c.voct;
    }
}

TEST(Halo, OddAndEvenHarmonicsAreSplit) {
    const double f0 = 261.6256 / 2;
    ModuleRig r("anneau");
    r.set("damp", 0.0f);
    r.set("structure", 0.0f);
    r.set("position", 0.1f);  // strikes near the end, so harmonic 3 sounds strongly too
    const Ring out = ring(r, 48000);
    // Both sides measure the same frequency over equally long recordings, so the unscaled
    // magnitudes cancel out. The factor 0.01 demands at least 40 dB of separation.
    EXPECT_LT(goertzel(out.even, f0, 48000), 0.01 * goertzel(out.odd, f0, 48000));
    EXPECT_LT(goertzel(out.odd, 2 * f0, 48000), 0.01 * goertzel(out.even, 2 * f0, 48000));
    EXPECT_LT(goertzel(out.even, 3 * f0, 48000), 0.01 * goertzel(out.odd, 3 * f0, 48000));
}

TEST(Halo, DampingSetsTheSixtyDecibelTime) {
    struct Case {
        float damp;
        double lag;  // seconds between the two windows
    };
    // The lag grows as damping falls, so that the level drop stays measurable: about 60 dB, 21 dB
    // and 7.5 dB for the three rows.
    const Case cases[] = {{1.0f, 0.04}, {0.5f, 0.2}, {0.0f, 0.8}};
    for (const Case& c : cases) {
        ModuleRig r("anneau");
        r.set("damp", c.damp);
        r.set("bright", 0.0f);  // the lowest mode dominates and rings longest
        r.set("structure", 0.0f);
        const Ring out = ring(r, 48000);
        // The 60 dB time runs exponentially from 8 s at damp 0 to 0.04 s at damp 1. Damp 0.5 gives
        // 8 * sqrt(0.005), about 0.57 s.
        const double t60 = 8.0 * std::pow(0.04 / 8.0, c.damp);
        const auto lag = static_cast<std::size_t>(c.lag * 48000);
        // The first window covers 10 to 20 ms, which skips the strike itself and is longer than
        // one 7.6 ms period of the lowest mode, so it contains a crest. The latest window ends at
        // sample 39360, inside the 48000 recorded.
        const double ratio = peak_abs(out.odd, 480 + lag, 960 + lag) / peak_abs(out.odd, 480, 960);
        // A drop of 60 dB is a factor of 10^-3, hence the -3 per t60. With damp 1 the lag equals
        // t60 and the expected ratio is 0.001.
        const double expect = std::pow(10.0, -3.0 * c.lag / t60);
        EXPECT_NEAR(std::log10(ratio), std::log10(expect), 0.08) << "damp " << c.damp;
    }
}

TEST(Halo, CoefficientsFollowTheControlsEveryThirtyTwoSamples) {
    ModuleRig steady("anneau"), moved("anneau");
    RefXorshift noise{99};
    for (int i = 0; i < 96; ++i) {
        // The knob moves after sample 0, when the first coefficients are already in use. The
        // change must therefore stay inaudible through sample 31 and show from sample 32 on. Both
        // rigs receive identical noise, so the exact comparison isolates the knob.
        if (i == 1) moved.set("pitch", 12.0f);
        const float x = noise.unit() * 4.0f - 2.0f;
        steady.plug("in", x);
        moved.plug("in", x);
        steady.step();
        moved.step();
        if (i < 32)
            ASSERT_EQ(moved.out("odd"), steady.out("odd")) << i;
        else
            EXPECT_NE(moved.out("odd"), steady.out("odd")) << i;
    }
}

TEST(Halo, StrumRingsAndLightsAndANonFiniteSumResets) {
    ModuleRig r("anneau");
    r.run(10);
    EXPECT_EQ(r.out("odd"), 0.0f);
    r.pulse("strum");
    // The light has already decayed by one factor of 0.9998 because the pulse advances one sample.
    // That is also why the check after 2000 more steps uses the power 2001.
    EXPECT_FLOAT_EQ(r.lights()[0], 0.9998f);
    float odd = 0, even = 0;
    for (int i = 0; i < 2000; ++i) {
        r.step();
        odd = std::max(odd, std::fabs(r.out("odd")));
        even = std::max(even, std::fabs(r.out("even")));
    }
    EXPECT_GT(odd, 0.05f);
    EXPECT_GT(even, 0.05f);
    EXPECT_LE(odd, 5.0f);
    EXPECT_NEAR(r.lights()[0], std::pow(0.9998, 2001), 1e-4);

    r.run(48000);  // the excitation filter has settled to 0
    r.plug("in", std::numeric_limits<float>::quiet_NaN());
    r.step();
    EXPECT_EQ(r.out("odd"), 0.0f);
    EXPECT_EQ(r.out("even"), 0.0f);
    r.plug("in", 0.0f);
    r.run(5);
    EXPECT_EQ(r.out("odd"), 0.0f);  // every resonator was cleared
    r.plug("in", 5.0f);
    r.step();
    r.plug("in", 0.0f);
    r.run(100);
    EXPECT_TRUE(std::isfinite(r.out("odd")));
    EXPECT_NE(r.out("odd"), 0.0f);

    // One NaN on the Bright CV poisons the excitation filter; the guard clears it as well.
    r.plug("bright", std::numeric_limits<float>::quiet_NaN());
    r.step();
    EXPECT_EQ(r.out("odd"), 0.0f);
    r.plug("bright", 0.0f);
    // 64 samples span at least one 32-sample coefficient refresh. Without that wait, the strum
    // could still run on coefficients computed from the NaN.
    r.run(64);  // coefficients refreshed with a finite brightness
    r.pulse("strum");
    r.run(200);
    EXPECT_TRUE(std::isfinite(r.out("odd")));
    EXPECT_NE(r.out("odd"), 0.0f);
}

// ---------------------------------------------------------------- GRAINS

namespace {
// Grain window at age a of a grain of length len, with the default texture-free exponent.
double hann(double a, double len) { return 0.5 - 0.5 * std::cos(2 * PI * a / len); }
}  // namespace

TEST(Grains, FastGrainsReadAtRatioSpeedFromFarEnoughBack) {
    ModuleRig r("nuage");
    r.set("pitch", 24.0f);
    r.set("mix", 1.0f);
    r.set("texture", 0.0f);
    r.set("position", 0.0f);
    r.set("density", 0.0f);
    r.set("size", 0.1f);  // 4800 samples
    r.plug("trig", 0.0f);
    // A ramp records its own index: buffer[i] = i / 10000.
    std::int64_t k = 0;
    auto feed = [&] { r.plug("l", static_cast<float>(k++) * 1e-4f); };
    for (int i = 0; i < 30000; ++i) {
        feed();
        r.step();
    }
    feed();
    r.plug("trig", 10.0f);
    r.step();  // written at 30000, so the write index is 30001
    r.plug("trig", 0.0f);
    EXPECT_FLOAT_EQ(r.lights()[0], 3.0f / 32.0f);
    // Pitch 24 means a ratio of 2^(24/12) = 4, so the grain consumes 4 * 4800 buffer samples. It
    // starts that far back plus a margin of 64, at 30001 - 19264 = 10737, which would keep it
    // behind the write index even if that index stood still.
    const double start = 30001 - (4800 * 4 + 64);
    for (int age = 1; age < 4800; ++age) {
        feed();
        r.step();
        if (age % 600 == 0) {
            // Because the buffer holds a ramp, the output level reveals the read position. At age
            // 600 the position is 10737 + 2400, or 1.3137 V. The window gives 0.1464 and the
            // centre pan with its 1.4 gain gives 0.99, so about 0.190 V is expected.
            const double s = (start + 4.0 * age) * 1e-4;
            EXPECT_NEAR(r.out("l"), s * hann(age, 4800) * std::sqrt(0.5) * 1.4, 1e-4) << age;
            EXPECT_NEAR(r.out("r"), r.out("l"), 1e-6);
        }
    }
    feed();
    r.step();
    EXPECT_EQ(r.lights()[0], 0.0f);  // the grain ended at its length
}

TEST(Grains, FreezeHoldsTheBufferAndTheWriteIndex) {
    ModuleRig r("nuage");
    r.set("mix", 1.0f);
    r.set("texture", 0.0f);
    r.set("position", 0.0f);
    r.set("density", 0.0f);
    r.set("size", 0.1f);
    for (int i = 0; i < 30000; ++i) {
        r.plug("l", static_cast<float>(i) * 1e-4f);
        r.step();
    }
    r.plug("freeze", 5.0f);
    // This voltage must not reach the buffer. If recording continued, the grain would read -1 V,
    // or the start position would be 5000 samples later.
    r.plug("l", -1.0f);
    r.run(5000);
    r.pulse("trig");
    const double start = 30000 - (4800 + 64);
    r.plug("l", 0.0f);  // no dry signal
    r.run(2400);
    // Age 2400 is the middle of the 4800-sample window, where its gain is 1 and drops out. At
    // ratio 1 the read position is 25136 + 2400, so the output is about 2.726 V.
    EXPECT_NEAR(r.out("l"), (start + 2400) * 1e-4 * std::sqrt(0.5) * 1.4, 1e-4);
}

// Replays the module's random sequence with a reference generator on the same seed, so an added,
// dropped or reordered draw in the module breaks the expected pan.
TEST(Grains, TextureDrawsSpreadThenPanAfterTheSampleDraw) {
    ModuleRig r("nuage");
    r.set("mix", 1.0f);
    r.set("texture", 1.0f);
    r.set("density", 0.0f);
    r.set("position", 0.0f);
    // A constant input makes the grain's start position irrelevant, so the spread draw cannot
    // change the level that is measured.
    r.plug("l", 1.0f);
    r.plug("trig", 0.0f);
    r.run(20000);  // a full buffer of 1 V behind any start
    r.pulse("trig");
    RefXorshift ref{0xC10D};
    // The count is the 20000 samples of the run plus the one used by the pulse.
    for (int i = 0; i < 20001; ++i) ref.unit();  // one spawn-timer draw per sample
    ref.unit();                                   // spread
    const double pan = ref.unit();
    r.plug("l", 0.0f);
    r.run(1000);
    // Guards the division below. The ratio cancels the window and the level, leaving only the pan:
    // a draw of 0.2 would give sqrt(0.8 / 0.2) = 2.
    ASSERT_GT(r.out("r"), 0.0f);
    EXPECT_NEAR(r.out("l") / r.out("r"), std::sqrt((1 - pan) / pan), 1e-3);  // equal-power pan
}

TEST(Grains, DensitySetsTheMeanStartRate) {
    struct Case {
        float density;
        double seconds, starts;  // rate 0.5 x 2^(7 density) per second
    };
    const Case cases[] = {{0.0f, 400, 200}, {0.5f, 100, 100 * 0.5 * std::pow(2.0, 3.5)}};
    for (const Case& c : cases) {
        // The low sample rate keeps the simulated minutes affordable: 400 s takes 400000 steps.
        ModuleRig r("nuage", 1000.0f);
        r.set("density", c.density);
        r.set("size", 0.02f);  // 20 samples, shorter than any gap
        int starts = 0;
        bool was = false;
        for (int i = 0; i < static_cast<int>(c.seconds * 1000); ++i) {
            r.step();
            const bool on = r.lights()[0] > 0.0f;
            // Counts the light going from dark to lit. This equals the number of starts only while
            // grains do not overlap, since a second grain would merely brighten a light that is
            // already on.
            starts += on && !was;
            was = on;
        }
        EXPECT_NEAR(starts, c.starts, 4) << c.density;
    }
}

TEST(Grains, AtMostThirtyTwoGrainsAndTheLightSaturates) {
    struct Case {
        int triggers;
        float light;
    };
    // Each active grain adds 3/32 to the light, capped at 1. Ten grains give 30/32, while eleven
    // would give 33/32 and hit the cap.
    const Case cases[] = {{1, 3.0f / 32}, {10, 30.0f / 32}, {11, 1.0f}, {40, 1.0f}};
    for (const Case& c : cases) {
        ModuleRig r("nuage");
        r.set("size", 0.5f);
        r.set("density", 0.0f);
        for (int t = 0; t < c.triggers; ++t) {
            r.pulse("trig");
            r.step();
        }
        EXPECT_FLOAT_EQ(r.lights()[0], c.light) << c.triggers;
    }
    // 40 starts within 80 samples: the 8 beyond 32 were dropped, so all end together.
    ModuleRig r("nuage");
    r.set("size", 0.5f);
    r.set("density", 0.0f);
    for (int t = 0; t < 40; ++t) {
        r.pulse("trig");
        r.step();
    }
    // Each trigger takes two samples, so the 32nd grain starts at sample 63 and has ended by
    // sample 24064, where this run stops. A grain from the 33rd trigger, at sample 65, would still
    // be lit.
    r.run(24000 - 80 + 64);
    EXPECT_EQ(r.lights()[0], 0.0f);
}

// ---------------------------------------------------------------- FOLDER

TEST(Folder, FoldsAConstantInputAndTheTrackerRemovesTheOffset) {
    struct Case {
        float fold, sym, cv, cv_in, in, volts;
    };
    // The listed volts match this chain: drive = 0.2 * in * (1 + 9 * fold) + sym, reflected at
    // +-1, multiplied by 1.6, soft-clipped, then scaled by -5 / 0.92. For fold 0.5, sym -0.3 and
    // in -0.7 the drive is -1.07, which reflects to -0.93 and gives +5.034 V. A 10 V CV at full
    // depth moves fold by 1, and the row with cv -1 shows fold held at 0 from below.
    const Case cases[] = {
        {1, 0, 0.5f, 0, 0.5f, -5.1367602f},  {1, 0, 0.5f, 0, 1.0f, 0.0f},
        {1, 0, 0.5f, 0, 1.5f, 5.1367602f},   {1, 0, 0.5f, 0, 2.0f, 0.0f},
        {1, 0.5f, 0.5f, 0, 0.25f, -5.1367602f}, {0, 0, 1, 10, 0.5f, -5.1367602f},
        {0, 0, -1, 10, 0.5f, -0.8630252f},   {0.3f, 0, 0.5f, 0, 0.5f, -2.9182407f},
        {0.5f, -0.3f, 0.5f, 0, -0.7f, 5.0344582f},
    };
    for (const Case& c : cases) {
        ModuleRig r("plieur");
        r.set("fold", c.fold);
        r.set("sym", c.sym);
        r.set("cv", c.cv);
        r.plug("cv", c.cv_in);
        r.plug("in", c.in);
        r.run(3);  // the midpoint has caught up; the tracker has barely moved
        EXPECT_NEAR(r.out("out"), c.volts, 0.02f) << c.fold << " " << c.sym << " " << c.in;
        // One second of constant input lets the tracker absorb the offset, so the output must
        // return to 0 V whatever the fold produced.
        r.run(48000);
        EXPECT_NEAR(r.out("out"), 0.0f, 1e-3);
    }
}

TEST(Folder, GentleSettingsInvertASmallSignal) {
    ModuleRig r("plieur");
    r.set("fold", 0.0f);
    double worst = 0;
    for (int i = 0; i < 48000; ++i) {
        const float x = static_cast<float>(std::sin(2 * PI * 500 * i / 48000.0));
        r.plug("in", x);
        r.step();
        // The first half second is left out while the offset tracker settles.
        if (i < 24000) continue;
        // The limits of +-3 are where the soft-clip formula below reaches exactly +-1. This sine
        // peaks at 0.32, so they do not act here.
        const double c = std::clamp(1.6 * 0.2 * x, -3.0, 3.0);
        const double expect = -5 * c * (27 + c * c) / (27 + 9 * c * c) / 0.92;
        worst = std::max(worst, std::fabs(r.out("out") - expect));
    }
    // The output follows the midpoint of neighbouring samples and so lags by half a sample. For
    // this 1.74 V, 500 Hz signal that alone costs up to about 0.057 V, which takes up most of the
    // allowance.
    EXPECT_LT(worst, 0.06);
}

// ---------------------------------------------------------------- LOWGATE

TEST(Lowgate, VcaModeOpensWithAFourMillisecondTimeConstant) {
    ModuleRig r("porte");
    r.set("mode", 2.0f);
    r.set("offset", 1.0f);
    r.plug("in", 1.0f);
    r.run(192);  // 4 ms
    EXPECT_NEAR(r.lights()[0], 1.0 - std::exp(-1.0), 1e-4);
    // The gain is the cell level raised to 1.4: 0.632^1.4 is about 0.526, applied to a 1 V input.
    EXPECT_NEAR(r.out("out"), 0.5261625f, 1e-4);
    r.run(48000);
    EXPECT_NEAR(r.out("out"), 1.0f, 1e-5);
}

TEST(Lowgate, StrikeDecaysSlowerAsTheCellCloses) {
    struct Case {
        float decay;
        double t, vac;  // vac = 0.35 E / (1 - 0.65 E), E = exp(-1.05 t / decay)
    };
    // The curve depends only on t / decay, so the second and fourth rows share one value. For t /
    // decay = 0.2, E = exp(-0.21) = 0.8106 and the cell is at 0.5996. The relative decay rate
    // falls from 3 / decay when fully open to 1.05 / decay near closed.
    const Case cases[] = {{0.5f, 0.1, 0.5996456}, {0.5f, 0.5, 0.1585395}, {2.0f, 0.5, 0.5383154}, {0.05f, 0.05, 0.1585395}};
    for (const Case& c : cases) {
        ModuleRig r("porte");
        r.set("decay", c.decay);
        r.set("mode", 2.0f);
        r.plug("in", 1.0f);
        r.pulse("strike");
        // One sample is subtracted because the pulse has already used it.
        r.run(static_cast<std::size_t>(c.t * 48000) - 1);
        EXPECT_NEAR(r.lights()[0], c.vac, 2e-3) << c.decay << " " << c.t;
        EXPECT_NEAR(r.out("out"), std::pow(c.vac, 1.4), 3e-3);
    }
}

TEST(Lowgate, FilterFollowsTheCell) {
    struct Case {
        float mode, offset;
        double dc, tone;  // output levels for 1 V DC and a 5 V, 2 kHz sine
        double tol;
    };
    const Case cases[] = {
        {1, 0, 1.0, 0.0, 0.02},  // filter only, closed at 20 Hz: passes DC, blocks the tone
        {1, 1, 1.0, 5.0, 0.25},  // open at about 19.1 kHz
        {0, 0, 0.0, 0.0, 1e-9},  // gate closed: silent
        {0, 1, 1.0, 5.0, 0.25},
    };
    for (const Case& c : cases) {
        ModuleRig r("porte");
        r.set("mode", c.mode);
        r.set("offset", c.offset);
        r.plug("in", 1.0f);
        r.run(24000);
        EXPECT_NEAR(r.out("out"), c.dc, c.tol) << c.mode << " " << c.offset;
        float peak = 0;
        for (int i = 0; i < 24000; ++i) {
            r.plug("in", static_cast<float>(5 * std::sin(2 * PI * 2000 * i / 48000.0)));
            r.step();
            // The first quarter second of the tone is skipped so that the change from DC has died
            // away. At 2 kHz a cycle is 24 samples and its crest falls exactly on one, so the peak
            // is read without sampling error.
            if (i > 12000) peak = std::max(peak, std::fabs(r.out("out")));
        }
        EXPECT_NEAR(peak, c.tone, c.tol) << c.mode << " " << c.offset;
    }
}

// ---------------------------------------------------------------- ENSEMBLE

TEST(Ensemble, NoDepthIsATwelveMillisecondDelay) {
    for (float mix : {0.5f, 1.0f}) {
        ModuleRig r("ensemble");
        r.set("depth", 0.0f);
        r.set("mix", mix);
        r.plug("l", 1.0f);
        r.step();
        EXPECT_FLOAT_EQ(r.out("l"), 1.0f - mix * 0.5f);  // the dry signal
        EXPECT_FLOAT_EQ(r.out("r"), 1.0f - mix * 0.5f);  // right follows left
        r.plug("l", 0.0f);
        for (int i = 1; i <= 700; ++i) {
            r.step();
            // With no depth the three voices read the same point, 576 samples or 12 ms back, so
            // they add up to a single echo of height mix. Every other sample must be silent.
            const float expect = i == 576 ? mix : 0.0f;
            ASSERT_NEAR(r.out("l"), expect, 1e-6) << i;
            ASSERT_NEAR(r.out("r"), expect, 1e-6) << i;
        }
    }
}

TEST(Ensemble, VoicesSweepAroundFifteenAndAHalfMilliseconds) {
    // A quadratic input comes back exactly through the cubic reads, so the sum of the
    // three voices shows the mean delay and the spread of the sweep:
    // mean = base + depth/2; mean square = mean^2 + depth^2/8 for three voices 120 degrees apart.
    struct Case {
        float depth;
    };
    for (const Case c : {Case{0.0f}, Case{0.5f}, Case{1.0f}}) {
        ModuleRig r("ensemble");
        r.set("depth", c.depth);
        r.set("mix", 1.0f);
        r.set("rate", 3.0f);
        const double k = 1e-6;
        const double base = 576, depth = c.depth * 336.0;
        // Full depth is 336 samples, or 7 ms. The delays then sweep from 576 to 912 samples around
        // a mean of 744, which is 15.5 ms.
        const double mean = base + depth / 2, spread = depth * depth / 8;
        double worst = 0;
        for (int n = 0; n < 3000; ++n) {
            r.plug("l", static_cast<float>(k * n * n));
            r.step();
            // The longest delay is 912 samples, so by n = 1000 every voice reads the quadratic
            // itself and not the silence before it.
            if (n < 1000) continue;
            // At mix 1 the output is half the dry signal plus the full wet signal. Removing 1.5 *
            // k * n^2 leaves only the terms that depend on the delays.
            const double m = (r.out("l") - 1.5 * k * n * n) / k;  // = -2 n mean + mean^2 + spread
            worst = std::max(worst, std::fabs(m - (-2.0 * n * mean + mean * mean + spread)));
        }
        // Near n = 3000 a mean delay wrong by 0.05 sample would already exceed this limit at full
        // depth, so it checks the mean as tightly as the spread.
        EXPECT_LT(worst, 200.0) << c.depth;  // spread at depth 1 is 14112
    }
}

TEST(Ensemble, TheRightSideRunsHalfACycleFromTheLeft) {
    ModuleRig r("ensemble");
    r.set("depth", 1.0f);
    r.set("rate", 5.0f);
    double diff = 0;
    // 9600 samples are 0.2 s, one full sweep at 5 Hz. Only the left input is patched, so any
    // difference between the outputs comes from the sweeps.
    for (int i = 0; i < 9600; ++i) {
        r.plug("l", static_cast<float>(std::sin(2 * PI * 1000 * i / 48000.0)));
        r.step();
        diff = std::max(diff, static_cast<double>(std::fabs(r.out("l") - r.out("r"))));
    }
    EXPECT_GT(diff, 0.1);
    r.plug("r", 0.0f);  // a patched right input no longer follows the left
    r.plug("l", 0.0f);
    // 50 ms outlasts the longest delay of 19 ms, so no tone is left in the delay lines to disturb
    // the zero check.
    r.run(2400);
    r.plug("l", 1.0f);
    r.step();
    EXPECT_FLOAT_EQ(r.out("r"), 0.0f);
}

}  // namespace vantorium::test
