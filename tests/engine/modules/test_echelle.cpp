/*
 * Pins the behaviour of the echelle filter through its voltages alone: settled DC level,
 * self-oscillation, cutoff limits and recovery from non-finite input. Expected values come from
 * closed formulas where there is one. Elsewhere a second rig is fed the same signal and must agree
 * exactly, which works because a rig's output depends only on its own knobs, inputs and past
 * samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "module_rig.h"
#include "reference.h"

using vantorium::test::crossing_hz;
using vantorium::test::ModuleRig;
using vantorium::test::ref_fast_tanhf;

namespace {

TEST(Echelle, SettledDcLevelFromDriveResonanceAndCompensation) {
    struct Case {
        float drive, res, in, want;
    };
    // The input is scaled by 0.2 before the saturation and by 5 after it. In the last row 0.5 V
    // becomes 0.1, the loop passes a third of it, and 0.1 × 5 × 1.7 / 3 gives about 0.283 V.
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, 5.0f * ref_fast_tanhf(1.0f)},  // about 3.9 V
        {0.0f, 0.0f, -5.0f, -5.0f * ref_fast_tanhf(1.0f)},
        {0.0f, 0.0f, 0.5f, 5.0f * ref_fast_tanhf(0.1f)},
        {1.0f, 0.0f, 5.0f, 5.0f / std::sqrt(7.0f)},  // drive ×7 saturates; comp removes its gain
        {0.0f, 0.5f, 0.5f, 0.5f * 0.2f * 5.0f * 1.7f / 3.0f},  // k = 2: loop gain 1/3, comp 1.7
    };
    for (const Case& c : cases) {
        ModuleRig rig("echelle");
        rig.set("drive", c.drive);
        rig.set("res", c.res);
        rig.plug("in", c.in);
        rig.run(9600);
        EXPECT_NEAR(rig.out("lp24"), c.want, 2e-3f) << c.drive << " " << c.res << " " << c.in;
        EXPECT_NEAR(rig.out("lp12"), c.want, 2e-3f) << c.drive << " " << c.res << " " << c.in;
    }
}

TEST(Echelle, SilentUntilExcitedThenSelfOscillatesAtCutoff) {
    ModuleRig rig("echelle");
    rig.set("res", 1.1f);
    // With zero state and zero input the feedback has nothing to amplify, so silence must be
    // exact. The single 1 V sample that follows starts the oscillation, and half a second passes
    // before the pitch is measured.
    const auto quiet = rig.record("lp24", 4800);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float v) { return v == 0.0f; }));
    rig.plug("in", 1.0f);
    rig.step();
    rig.plug("in", 0.0f);
    rig.run(24000);
    const auto ring = rig.record("lp24", 24000);
    EXPECT_NEAR(crossing_hz(ring, 48000.0f), 1000.0, 30.0);
    EXPECT_GT(*std::max_element(ring.begin(), ring.end()), 1.0f);  // sustained, not decaying
}

// A cutoff request beyond the limits plays exactly as the limit itself.
TEST(Echelle, CutoffIsHeldBetweenTenHzAndPointFourFiveSr) {
    struct Case {
        float cutoff, cv_in, held;
    };
    // The CV adds octaves to the knob: log2(1.5) V turns 20 kHz into 30 kHz, above the limit of
    // 0.45 × 48000 = 21600 Hz.
    const Case cases[] = {
        {20000.0f, std::log2(1.5f), 21600.0f},  // asks for 30 kHz
        {20.0f, std::log2(0.1f), 10.0f},        // asks for 2 Hz
    };
    for (const Case& c : cases) {
        ModuleRig asked("echelle"), limit("echelle");
        asked.set("cutoff", c.cutoff);
        asked.set("cv", 1.0f);
        asked.plug("cv", c.cv_in);
        limit.set("cutoff", c.held);
        for (int n = 0; n < 2000; ++n) {
            const float x = 4.0f * std::sin(0.05f * static_cast<float>(n));
            asked.plug("in", x);
            limit.plug("in", x);
            asked.step();
            limit.step();
            ASSERT_EQ(asked.out("lp24"), limit.out("lp24")) << c.held << " sample " << n;
        }
    }
}

TEST(Echelle, NanInputPoisonsOneSampleOnlyAndInfinitySaturates) {
    ModuleRig rig("echelle"), fresh("echelle");
    rig.plug("in", 3.0f);
    rig.run(100);
    rig.plug("in", NAN);
    rig.step();
    EXPECT_TRUE(std::isnan(rig.out("lp24")));
    rig.plug("in", 1.0f);
    // The second rig has not run yet, so an exact match after the NaN shows that nothing of the
    // earlier 3 V is left.
    fresh.plug("in", 1.0f);
    rig.step();
    fresh.step();
    EXPECT_EQ(rig.out("lp24"), fresh.out("lp24"));  // the state was reset to 0

    rig.plug("in", INFINITY);
    const auto out = rig.record("lp24", 1000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    // The saturated stage gives 5 V, multiplied by the resonance compensation 1.28 and divided by
    // the root of the drive gain 2.2: about 4.31 V.
    EXPECT_NEAR(out.back(), 2.5f * 2.0f * 1.0f * (1.0f + 0.35f * 0.8f) / std::sqrt(2.2f), 0.1f);
}

}  // namespace
