#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

namespace {

// Read before write: an echo comes back time × sr + 1 samples later.
TEST(Echo, DelaysByTimeTimesSrPlusOneAndMixesDryAndWet) {
    ModuleRig rig("echo");
    rig.set("feedback", 0.0f);
    rig.plug("in", 1.0f);
    rig.step();
    EXPECT_FLOAT_EQ(rig.out("out"), 0.65f);  // dry share at mix 0.35
    EXPECT_EQ(rig.out("wet"), 0.0f);
    rig.plug("in", 0.0f);
    const auto wet = rig.record("wet", 20000);
    for (std::size_t j = 0; j < wet.size(); ++j) {
        const std::size_t sample = j + 1;
        ASSERT_EQ(wet[j], sample == 16801 ? 1.0f : 0.0f) << sample;
    }
}

// With a ramp on the tape, the wet output tells the delay the tape is at:
// the sample read at index j is x[j - 1 - t·sr].
double tape_time(ModuleRig& rig, long& j) {
    constexpr float SLOPE = 1e-3f;
    rig.plug("in", SLOPE * static_cast<float>(j));
    rig.step();
    const double t = (static_cast<double>(j) - 1.0 - rig.out("wet") / SLOPE) / SR;
    ++j;
    return t;
}

TEST(Echo, TimeCvGlidesWithAPointOneTwoSecondTimeConstant) {
    ModuleRig rig("echo");
    rig.set("feedback", 0.0f);
    long j = 0;
    double t = 0.0;
    while (j < 48000) t = tape_time(rig, j);
    EXPECT_NEAR(t, 0.35, 1e-5);
    rig.plug("time", 5.0f);  // doubles the time
    while (j < 48000 + 5760) t = tape_time(rig, j);  // one time constant
    EXPECT_NEAR(t, 0.7 - 0.35 * std::exp(-1.0), 5e-4);
    while (j < 48000 * 4) t = tape_time(rig, j);
    EXPECT_NEAR(t, 0.7, 1e-3);
}

TEST(Echo, TimeRequestsAreHeldAtTwoPointOneSeconds) {
    ModuleRig asked("echo"), limit("echo");
    asked.set("time", 2.0f);
    asked.plug("time", 5.0f);  // asks for 4 s
    limit.set("time", 2.1f);
    for (ModuleRig* r : {&asked, &limit}) r->set("feedback", 0.0f);
    for (int n = 0; n < 48000 * 5; ++n) {
        const float x = std::sin(0.01f * static_cast<float>(n));
        asked.plug("in", x);
        limit.plug("in", x);
        asked.step();
        limit.step();
        ASSERT_EQ(asked.out("wet"), limit.out("wet")) << n;
    }
}

TEST(Echo, FeedbackAboveUnityRepeatsBoundedByTheSaturation) {
    auto late_peak = [](float feedback) {
        ModuleRig rig("echo");
        rig.set("feedback", feedback);
        for (int n = 0; n < 4800; ++n) {
            rig.plug("in", 5.0f * std::sin(static_cast<float>(TWO_PI * 440.0 / SR) * static_cast<float>(n)));
            rig.step();
        }
        rig.plug("in", 0.0f);
        rig.run(48000 * 20);
        float peak = 0.0f;
        for (float v : rig.record("wet", 48000)) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    const float hot = late_peak(1.1f);
    EXPECT_GT(hot, 1.0f);
    EXPECT_LE(hot, 5.0f);
    EXPECT_LT(late_peak(0.5f), 1e-3f);
}

// One round trip scales a small tone by feedback × 0.2 × 5 × |tone low-pass| × |1 - 30 Hz low-pass|.
TEST(Echo, RepeatsAreBandLimitedByTheToneControl) {
    const double f = 8000.0;
    const double w = TWO_PI * f / SR;
    const std::complex<double> z1 = std::polar(1.0, -w);
    auto one_pole = [&](double c) { return c / (1.0 - (1.0 - c) * z1); };
    const double a = TWO_PI * 30.0 / SR;
    for (float tone : {16000.0f, 2000.0f, 200.0f}) {
        const double c = 1.0 - std::exp(-TWO_PI * tone / SR);
        const double want = 0.5 * std::abs(one_pole(c) * (1.0 - one_pole(a)));

        ModuleRig rig("echo");
        rig.set("feedback", 0.5f);
        rig.set("tone", tone);
        // Energies over whole periods: sampled peaks would depend on the phase shift.
        double first = 0.0, second = 0.0;
        for (long n = 0; n < 16801 * 2 + 4000; ++n) {
            rig.plug("in", n < 4800 ? 0.1f * std::sin(static_cast<float>(w) * static_cast<float>(n)) : 0.0f);
            rig.step();
            const double v = rig.out("wet");
            if (n >= 16801 + 1000 && n < 16801 + 4000) first += v * v;
            if (n >= 2 * 16801 + 1000 && n < 2 * 16801 + 4000) second += v * v;
        }
        EXPECT_NEAR(std::sqrt(second / first), want, want * 0.01) << tone;
    }
}

}  // namespace

}  // namespace vantorium::test
