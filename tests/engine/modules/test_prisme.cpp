/*
 * Runs the "prisme" module through a rig and compares its output with closed-form waveforms where
 * one exists, and otherwise with crossing rates, peaks and decay. The sample-exact checks need a
 * fresh rig for each case, because phase is counted from creation: sample n is expected at n times
 * the phase step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

namespace {

// The pitch with nothing plugged into voct; 1 V there doubles it.
constexpr double C4_HZ = 261.6256;
constexpr double C4_STEP = C4_HZ / 48000.0;  // its phase step per sample

TEST(Prisme, FmModelPicksItsRatioFromHarmonicsRounded) {
    struct Case {
        float harm;
        double ratio;
    };
    // The knob is scaled by 7 before rounding, so 0.5 lands exactly on 3.5 and its case pins what
    // that tie selects.
    const Case cases[] = {{0.0f, 0.5}, {0.5f, 3.0}, {1.0f, 7.0}, {0.2f, 1.0}, {0.3f, 1.5}};  // 1.4 rounds to 1, 2.1 to 2
    for (const Case& c : cases) {
        ModuleRig rig("prisme");
        rig.set("model", 1.0f);
        rig.set("harm", c.harm);
        rig.set("timbre", 1.0f);  // index 6
        // Counting starts at 1 because the first step already outputs a phase advanced by one
        // step, not phase 0.
        for (int n = 1; n <= 50; ++n) {
            rig.step();
            const double want = 5.0 * std::sin(TWO_PI * n * C4_STEP + 6.0 * std::sin(TWO_PI * n * C4_STEP * c.ratio));
            ASSERT_NEAR(rig.out("out"), want, 2e-3) << c.harm << " sample " << n;
        }
    }
}

TEST(Prisme, ModelKnobIsTruncated) {
    // 2.9 still folds; at timbre 0 and harm 0 the fold is sin(π/2 · sin(2π t)).
    ModuleRig fold("prisme");
    // Rounding would give 3, the string, whose silence would fail against the folded sine.
    fold.set("model", 2.9f);
    fold.set("timbre", 0.0f);
    fold.set("harm", 0.0f);
    for (int n = 1; n <= 20; ++n) {
        fold.step();
        ASSERT_NEAR(fold.out("out"), 5.0 * std::sin(PI / 2 * std::sin(TWO_PI * n * C4_STEP)), 1e-4) << n;
    }
    // 3 and anything above play the string, which is silent until plucked.
    for (float model : {3.0f, 3.7f, 1e9f}) {
        ModuleRig rig("prisme");
        rig.set("model", model);
        const auto out = rig.record("out", 2000);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) << model;
    }
}

TEST(Prisme, AnalogModelBlendsSawIntoADetunedSquare) {
    struct Case {
        float timbre, harm;
        double hz, peak;
    };
    // Harm 1 raises the square by 7 semitones, 261.63 Hz x 1.4983 = 392.0 Hz; with timbre 0, harm
    // 0.3 must leave the saw's pitch alone.
    const Case cases[] = {
        {0.0f, 0.3f, C4_HZ, 5.0},                                // saw alone
        {1.0f, 1.0f, C4_HZ * std::pow(2.0, 7.0 / 12.0), 4.0},    // square a fifth up, at 0.8
        {1.0f, 0.0f, C4_HZ, 4.0},
    };
    for (const Case& c : cases) {
        ModuleRig rig("prisme");
        rig.set("timbre", c.timbre);
        rig.set("harm", c.harm);
        const auto out = rig.record("out", 48000);
        EXPECT_NEAR(crossing_hz(out, 48000.0f), c.hz, c.hz * 1e-3) << c.timbre << " " << c.harm;
        EXPECT_NEAR(*std::max_element(out.begin(), out.end()), c.peak, 0.1) << c.timbre << " " << c.harm;
    }
}

TEST(Prisme, SubSineIsAnOctaveDownInEveryModel) {
    for (float model : {0.0f, 1.0f, 2.0f, 3.0f}) {
        ModuleRig rig("prisme");
        rig.set("model", model);
        rig.plug("voct", 1.0f);
        rig.step();
        // 1 V doubles the main step to 2 x C4_STEP and the sub halves it again, so its first
        // sample is at phase C4_STEP.
        EXPECT_NEAR(rig.out("sub"), 5.0 * std::sin(PI * 2 * C4_STEP), 1e-4) << model;
        EXPECT_NEAR(crossing_hz(rig.record("sub", 48000), 48000.0f), C4_HZ, C4_HZ * 1e-4) << model;
    }
}

TEST(Prisme, PluckRingsFromTheSameSeedAndLightsFalls) {
    ModuleRig a("prisme"), b("prisme");
    for (ModuleRig* r : {&a, &b}) {
        r->set("model", 3.0f);
        r->run(100);
        // The jack stays high from here on, which must count as a single pluck: a retrigger would
        // lift the light again.
        r->plug("trig", 10.0f);
    }
    a.step();
    b.step();
    EXPECT_FLOAT_EQ(a.lights()[0], 0.9995f);
    const auto ring_a = a.record("out", 4800);
    const auto ring_b = b.record("out", 4800);
    // The rigs are recorded one after the other, so a noise source shared between instances would
    // give them different bursts.
    EXPECT_EQ(ring_a, ring_b);  // each instance repeats the same noise
    EXPECT_GT(*std::max_element(ring_a.begin(), ring_a.end()), 1.0f);
    // One step plus 4800 recorded samples make 4801 decays, leaving about 0.091.
    EXPECT_NEAR(a.lights()[0], std::pow(0.9995, 4801), 1e-4);

    // The string decays once the burst has passed, faster at low harmonics.
    auto tail_peak = [](float harm) {
        ModuleRig r("prisme");
        r.set("model", 3.0f);
        r.set("harm", harm);
        r.plug("trig", 10.0f);
        // Half a second passes before the peak is taken, so only the string's own decay is
        // measured.
        r.run(24000);
        const auto tail = r.record("out", 2000);
        float peak = 0.0f;
        for (float v : tail) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    EXPECT_LT(tail_peak(0.0f), 1e-3f);
    EXPECT_GT(tail_peak(1.0f), 0.1f);
}

}  // namespace

}  // namespace vantorium::test
