/*
 * Compares the module's noise and held voltages with a reference generator started from the same
 * seed. The two must draw in step: one draw per sample for the noise, plus a second on a clocked
 * sample when "in" is unpatched. A single extra or missing draw shifts every later expected value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/dsp.h"
#include "module_rig.h"

using vantorium::test::ModuleRig;
using vantorium::test::RefXorshift;

TEST(Alea, NoiseFollowsTheSeededSequence) {
    ModuleRig r("alea");
    r.step();
    EXPECT_FLOAT_EQ(r.out("white"), 5.0f * 0.0593369f);

    // One draw per sample feeds both noises; pink is the same sample filtered.
    ModuleRig a("alea");
    RefXorshift ref{0x12345678u};
    vantorium::dsp::Pink pink;
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        a.step();
        const float w = ref.unit() * 2.0f - 1.0f;
        ASSERT_EQ(a.out("white"), 5.0f * w) << i;
        ASSERT_EQ(a.out("pink"), 5.0f * pink.process(w)) << i;
        lo = std::min(lo, a.out("white"));
        hi = std::max(hi, a.out("white"));
    }
    // A draw lies in [0, 1), so w lies in [-1, 1): -5 V can occur, +5 V cannot.
    EXPECT_LT(hi, 5.0f);
    EXPECT_GE(lo, -5.0f);
    EXPECT_LT(lo, -4.99f);
}

TEST(Alea, ClockTakesARandomVoltageAsTheSecondDrawOfItsSample) {
    ModuleRig r("alea");
    r.set("range", 10.0f);
    r.run(100);
    EXPECT_EQ(r.out("sh"), 0.0f);  // no clock yet

    RefXorshift ref{0x12345678u};
    // Skips the noise draws of the 100 samples already run.
    for (int i = 0; i < 100; ++i) ref.unit();
    for (int k = 0; k < 50; ++k) {
        r.pulse("clock");
        ref.unit();  // the sample's noise
        const float want = ref.unit() * 10.0f;
        ASSERT_NEAR(r.out("sh"), want, 1e-5f) << k;  // slide 0 jumps; out + (held - out) rounds
        ASSERT_GE(want, 0.0f);
        r.run(9);
        // Unclocked samples use one draw each; skipping these would spoil the next round's
        // expected voltage.
        for (int i = 0; i < 9; ++i) ref.unit();
        ASSERT_NEAR(r.out("sh"), want, 1e-5f) << k;
    }
}

TEST(Alea, PatchedSampleInputIsCopiedWithoutADraw) {
    ModuleRig r("alea");
    r.plug("in", -3.25f);
    r.pulse("clock");
    EXPECT_EQ(r.out("sh"), -3.25f);
    r.plug("in", 7.0f);
    r.run(10);
    EXPECT_EQ(r.out("sh"), -3.25f);  // held between clocks
    r.pulse("clock");
    EXPECT_EQ(r.out("sh"), 7.0f);
    // Noise kept its one draw per sample: sample 12 is the 12th draw.
    RefXorshift ref{0x12345678u};
    float w = 0.0f;
    for (int i = 0; i < 12; ++i) w = ref.unit() * 2.0f - 1.0f;
    EXPECT_EQ(r.out("white"), 5.0f * w);
}

TEST(Alea, SlideCoversAbout95PercentInItsTime) {
    ModuleRig r("alea");
    r.set("slew", 0.3f);
    r.plug("in", 10.0f);
    r.pulse("clock");
    EXPECT_LT(r.out("sh"), 0.01f);
    // The pulse already ran one sample, giving 14400 in total, or 0.3 s at 48 kHz; the expected
    // level is about 9.50 V.
    r.run(14400 - 1);
    EXPECT_NEAR(r.out("sh"), 10.0f * (1.0f - std::exp(-3.0f)), 0.01f);
}
