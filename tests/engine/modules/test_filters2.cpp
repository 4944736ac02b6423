#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "module_rig.h"
#include "reference.h"

using vantorium::test::cplx;
using vantorium::test::ModuleRig;
using vantorium::test::ref_fast_tanh;
using vantorium::test::SR;
using vantorium::test::svf_response;
using vantorium::test::tone_gain;

namespace {

// The output for an impulse of `amp` volts at sample 0.
std::vector<float> impulse_response(ModuleRig& r, float amp, std::size_t n) {
    std::vector<float> out;
    for (std::size_t i = 0; i < n; ++i) {
        r.plug("in", i == 0 ? amp : 0.0f);
        r.step();
        out.push_back(r.out("out"));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- SCREAMER

TEST(Screamer, WithoutPeaksItIsAPlainHighPassIntoLowPass) {
    for (double f : {30.0, 200.0, 1000.0, 5000.0}) {
        SCOPED_TRACE(f);
        ModuleRig r("screamer");
        r.set("lp_res", 0.0f);
        r.set("drive", 0.0f);
        // Input to 0.2 x, output 5 x fast_tanh(1.2 x): a small-signal gain of 1.2.
        const cplx want = 1.2 * svf_response(f, 40, 2, SR).hp * svf_response(f, 2000, 2, SR).lp;
        EXPECT_NEAR(std::abs(tone_gain(r, "in", "out", f)), std::abs(want), 0.003);
    }
}

TEST(Screamer, NegativeCvAmountTurnsAPositiveCvDown) {
    ModuleRig a("screamer"), b("screamer");
    a.set("cv_amt", -1.0f);
    a.plug("lp_cv", 1.0f);
    b.set("lp_cut", 1000.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = 4.0f * std::sin(0.05f * static_cast<float>(i));
        a.plug("in", x);
        b.plug("in", x);
        a.step();
        b.step();
        ASSERT_EQ(a.out("out"), b.out("out")) << i;
    }
}

TEST(Screamer, PeaksAreClippedFeedbackThatOnlyScreamsWhenLoud) {
    ModuleRig calm("screamer"), wild("screamer");
    calm.set("lp_res", 0.0f);
    wild.set("lp_res", 1.0f);
    wild.set("hp_res", 1.0f);
    // Small signals see the band feedback 0.4 x fast_tanh(2 bp) as 0.8 more
    // damping: 0.05 + 0.8 against 2 at the cutoff, a gain of about 2.35.
    const double g_calm = std::abs(tone_gain(calm, "in", "out", 2000));
    const double g_wild = std::abs(tone_gain(wild, "in", "out", 2000));
    EXPECT_NEAR(g_wild / g_calm, 2.0 / 0.85, 0.15);
    // Loud square input: the clip holds the output inside 5 V.
    for (int i = 0; i < 48000; ++i) {
        wild.plug("in", (i / 24) % 2 ? 10.0f : -10.0f);
        wild.step();
        ASSERT_LE(std::fabs(wild.out("out")), 5.0f + 1e-5f) << i;
    }
}

// ---------------------------------------------------------------- COMB

TEST(Comb, EchoArrivesOneSampleAfterTheReadDelay) {
    struct Case {
        float freq, voct;
        std::size_t delay;  // sr / f, limited to 12 kHz and 16 Hz
    };
    const Case cases[] = {
        {480.0f, 0.0f, 100},
        {220.0f, 6.0f, 4},     // 14.08 kHz asked, 12 kHz played
        {20.0f, -1.0f, 3000},  // 10 Hz asked, 16 Hz played
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        ModuleRig r("comb");
        r.set("freq", c.freq);
        r.set("feedback", 0.0f);
        r.set("blend", 1.0f);
        r.plug("voct", c.voct);
        const auto y = impulse_response(r, 1.0f, c.delay + 10);
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], i == c.delay + 1 ? 5.0 * ref_fast_tanh(0.2) : 0.0, 1e-6) << i;
    }
}

TEST(Comb, FeedbackRecirculatesThroughTheDampingAndTheSaturator) {
    ModuleRig r("comb");
    r.set("freq", 480.0f);
    r.set("feedback", -0.5f);
    r.set("damp", 0.0f);
    r.set("blend", 1.0f);
    const auto y = impulse_response(r, 1.0f, 300);
    const double first = 5.0 * ref_fast_tanh(0.2);
    EXPECT_NEAR(y[101], first, 1e-6);
    // lp follows y exactly with no damping, and feeds back at -0.5.
    EXPECT_NEAR(y[202], 5.0 * ref_fast_tanh(0.2 * -0.5 * first), 1e-5);

    // Damping: the lp keeps 0.95 x damp of its last value.
    ModuleRig d("comb");
    d.set("freq", 480.0f);
    d.set("feedback", 0.5f);
    d.set("damp", 1.0f);
    d.set("blend", 1.0f);
    const auto z = impulse_response(d, 1.0f, 300);
    EXPECT_NEAR(z[202], 5.0 * ref_fast_tanh(0.2 * 0.5 * 0.05 * first), 1e-5);
}

TEST(Comb, MixZeroPassesTheInput) {
    ModuleRig r("comb");
    r.set("blend", 0.0f);
    for (int i = 0; i < 1000; ++i) {
        const float x = 3.0f * std::sin(0.01f * static_cast<float>(i * i));
        r.plug("in", x);
        r.step();
        ASSERT_EQ(r.out("out"), x);
    }
}

// ---------------------------------------------------------------- VOWEL

TEST(Vowel, FormantsFollowTheVowelPositionShiftAndCv) {
    struct Case {
        float vowel, cv, shift;
        double f1, f2, f3;  // expected formants in Hz
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 730, 1090, 2440},    // A
        {0.25f, 0.0f, 0.0f, 530, 1840, 2480},   // E exactly
        {0.5f, 0.0f, 0.0f, 270, 2290, 3010},    // I
        {0.0f, 10.0f, 0.0f, 300, 870, 2240},    // 10 V sweeps the whole range: U
        {0.625f, 0.0f, 0.0f, 420, 1565, 2710},  // halfway from I to O
        {0.75f, 0.0f, 12.0f, 1140, 1680, 4820}, // O an octave up
    };
    const double q = 0.5 - 0.45 * 0.6;
    const double gains[] = {1.0, 0.7, 0.4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vowel);
        const double fcs[] = {c.f1, c.f2, c.f3};
        for (double f : {c.f1, c.f2, 0.5 * (c.f1 + c.f2)}) {
            ModuleRig r("vowel");
            r.set("vowel", c.vowel);
            r.set("shift", c.shift);
            r.plug("vowel_cv", c.cv);
            cplx want = 0.0;
            for (int j = 0; j < 3; ++j) want += 1.5 * gains[j] * svf_response(f, fcs[j], q, SR).bp;
            EXPECT_NEAR(std::abs(tone_gain(r, "in", "out", f)), std::abs(want), 0.01 * std::abs(want)) << f;
        }
    }
}

TEST(Vowel, MixZeroIsDry) {
    ModuleRig r("vowel");
    r.set("blend", 0.0f);
    r.plug("in", 2.5f);
    r.run(10);
    EXPECT_EQ(r.out("out"), 2.5f);
}

// ---------------------------------------------------------------- PAIR

TEST(Pair, ModesAndSpreadCutoffs) {
    const double lo = 1200 * std::pow(2.0, -7.0 / 24), hi = 1200 * std::pow(2.0, 7.0 / 24);
    const double k = 2 - 1.96 * 0.4;
    for (int mode = 0; mode < 4; ++mode) {
        for (double f : {300.0, 1000.0, 1600.0, 5000.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " f " << f);
            ModuleRig l("pair"), r("pair");
            l.set("mode", static_cast<float>(mode));
            r.set("mode", static_cast<float>(mode) + 0.4f);  // rounded
            auto pick = [&](const vantorium::test::SvfResponse& s) {
                return mode == 0 ? s.lp : mode == 1 ? s.bp : mode == 2 ? s.hp : s.lp + s.hp;
            };
            // Right unplugged: both channels filter the left input.
            EXPECT_NEAR(std::abs(tone_gain(l, "l", "l_out", f)), std::abs(pick(svf_response(f, lo, k, SR))), 0.003);
            EXPECT_NEAR(std::abs(tone_gain(r, "l", "r_out", f)), std::abs(pick(svf_response(f, hi, k, SR))), 0.003);
        }
    }
}

TEST(Pair, RightInputAndCvs) {
    // A patched right input feeds only the right filter.
    ModuleRig r("pair");
    r.plug("r", 0.0f);
    r.plug("l", 1.0f);
    r.run(2000);
    EXPECT_NEAR(r.out("l_out"), 1.0f, 1e-3);
    EXPECT_EQ(r.out("r_out"), 0.0f);

    // 1 V cutoff CV at amount 0.5 is half an octave; 1 V spread CV adds 2.4 semitones.
    ModuleRig c("pair");
    c.plug("cv", 1.0f);
    c.plug("spread_cv", 1.0f);
    const double k = 2 - 1.96 * 0.4;
    const double base = 1200 * std::sqrt(2.0), sp = (7 + 2.4) / 24;
    EXPECT_NEAR(std::abs(tone_gain(c, "l", "r_out", 2000)),
                std::abs(svf_response(2000, base * std::pow(2.0, sp), k, SR).lp), 0.003);
}

// ---------------------------------------------------------------- PHASE

TEST(Phase, SixStagesNotchTheCentreAtFullMix) {
    struct Case {
        float cv, depth;
        double notch;  // Hz
    };
    const Case cases[] = {
        {0.0f, 0.7f, 700},    // the CV replaces the LFO: lfo 0
        {5.0f, 1.0f, 2800},   // lfo 1 at depth 1: two octaves up
        {-2.5f, 1.0f, 350},   // lfo -0.5: one octave down
        {50.0f, 0.5f, 1400},  // lfo clamped to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notch);
        ModuleRig r("phase");
        r.set("feedback", 0.0f);
        r.set("blend", 1.0f);
        r.set("depth", c.depth);
        r.plug("cv", c.cv);
        // Half dry plus half through six all-passes, each -90 degrees at the centre.
        EXPECT_LT(std::abs(tone_gain(r, "in", "out", c.notch)), 0.002);
        ModuleRig low("phase");
        low.set("feedback", 0.0f);
        low.set("blend", 1.0f);
        low.set("depth", c.depth);
        low.plug("cv", c.cv);
        EXPECT_NEAR(std::abs(tone_gain(low, "in", "out", 5)), 1.0, 0.02);
    }
}

TEST(Phase, LightShowsTheInternalLfoEvenUnderCv) {
    ModuleRig r("phase", 1024.0f);  // exact phase steps
    r.set("rate", 1.0f);
    r.plug("cv", 3.0f);
    r.run(256);
    EXPECT_NEAR(r.lights()[0], 1.0f, 1e-6);
    r.run(512);
    EXPECT_NEAR(r.lights()[0], 0.0f, 1e-6);
}

TEST(Phase, FeedbackIsSoftLimitedToFiveVolts) {
    // All-passes pass DC unchanged: v = in + 0.95 x fb, with fb = 5 x
    // fast_tanh(0.2 v) saturated at 5 V; unlimited it would settle at 20 x in.
    ModuleRig r("phase");
    r.set("feedback", 0.95f);
    r.set("blend", 1.0f);
    r.plug("in", 100.0f);
    r.run(48000);
    EXPECT_NEAR(r.out("out"), 50.0f + 0.5f * (100.0f + 0.95f * 5.0f), 1e-3);
}
