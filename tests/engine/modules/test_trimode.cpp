/*
 * Runs the trimode filter sample by sample and compares its outputs with closed-form levels, with
 * each other, or with a second module. A case begins on a new rig, sets parameters and cables, and
 * reads the jacks after stepping. Inputs must be plugged before the step that should see them, and
 * the filter's memory carries over between steps, so transients need time to fade.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "module_rig.h"
#include "reference.h"

using vantorium::test::ModuleRig;
using vantorium::test::ref_fast_tanhf;

namespace {

TEST(Trimode, NotchIsLowPlusHighAndDcGoesToTheLowPass) {
    struct Case {
        float drive, in, dc;
    };
    // The figures follow 5·tanh(g·in/5)/√g, with g = 1 at drive 0 and 6 at drive 1. For -1 V at
    // zero drive that is 5·tanh(-0.2).
    const Case cases[] = {
        {0.0f, 5.0f, 5.0f * ref_fast_tanhf(1.0f)},                   // saturated even at zero drive
        {1.0f, 5.0f, 5.0f * ref_fast_tanhf(6.0f) / std::sqrt(6.0f)},
        {0.0f, -1.0f, 5.0f * ref_fast_tanhf(-0.2f)},
    };
    for (const Case& c : cases) {
        ModuleRig rig("trimode");
        rig.set("drive", c.drive);
        for (int n = 0; n < 9600; ++n) {
            // The sine stirs the filter for 4800 samples, then the constant gets as many to
            // settle. The notch identity is checked throughout, transient included.
            rig.plug("in", n < 4800 ? 3.0f * std::sin(0.3f * static_cast<float>(n)) : c.in);
            rig.step();
            ASSERT_EQ(rig.out("notch"), rig.out("lp") + rig.out("hp")) << n;
        }
        EXPECT_NEAR(rig.out("lp"), c.dc, 1e-4f) << c.drive << " " << c.in;
        EXPECT_NEAR(rig.out("hp"), 0.0f, 1e-4f);
        EXPECT_NEAR(rig.out("bp"), 0.0f, 1e-4f);
    }
}

TEST(Trimode, BandPassPeaksAtHalfWithoutResonance) {
    ModuleRig rig("trimode");
    rig.set("res", 0.0f);
    rig.set("cutoff", 1000.0f);
    const float w = 2.0f * 3.14159265f * 1000.0f / 48000.0f;
    float peak_bp = 0.0f, peak_in = 0.0f;
    for (int n = 0; n < 48000; ++n) {
        rig.plug("in", 0.5f * std::sin(w * static_cast<float>(n)));
        rig.step();
        // The first half second is ignored so the start-up transient can't set the peak. At 48
        // samples a period, sample 12 of each period lands on the crest.
        if (n > 24000) peak_bp = std::max(peak_bp, rig.out("bp"));
    }
    peak_in = 5.0f * ref_fast_tanhf(0.1f);  // the drive stage's output at the sine's crest
    EXPECT_NEAR(peak_bp / peak_in, 0.5f, 0.005f);
}

TEST(Trimode, FrequencyStaysBetweenFiveHzAndPointFourNineSr) {
    struct Case {
        float cv_in, held;
    };
    const Case cases[] = {{100.0f, 0.49f * 48000.0f}, {-100.0f, 5.0f}};
    for (const Case& c : cases) {
        ModuleRig asked("trimode"), limit("trimode");
        asked.set("cv", 1.0f);
        asked.plug("cv", c.cv_in);
        limit.set("cutoff", c.held);
        for (int n = 0; n < 2000; ++n) {
            const float x = 4.0f * std::sin(0.05f * static_cast<float>(n));
            asked.plug("in", x);
            limit.plug("in", x);
            asked.step();
            limit.step();
            ASSERT_EQ(asked.out("bp"), limit.out("bp")) << c.held << " sample " << n;
        }
    }
}

// The saturation bounds finite inputs only: a NaN must not stay in the filter.
TEST(Trimode, RecoversFromANanInput) {
    for (const char* jack : {"in", "cv", "res"}) {
        ModuleRig rig("trimode"), fresh("trimode");
        rig.plug("in", 2.0f);
        rig.run(100);
        rig.plug(jack, NAN);
        rig.step();
        rig.unplug(jack);
        rig.plug("in", 1.0f);
        fresh.plug("in", 1.0f);
        rig.step();
        fresh.step();
        // Exact equality with a new rig means the NaN sample leaves the state as at the start, not
        // as it was after the 100 samples at 2 V.
        EXPECT_EQ(rig.out("lp"), fresh.out("lp")) << jack;
        EXPECT_EQ(rig.out("bp"), fresh.out("bp")) << jack;
    }
}

}  // namespace
