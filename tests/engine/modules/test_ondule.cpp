#include <gtest/gtest.h>

#include <cmath>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

TEST(Ondule, ShapesAtKnownPhases) {
    // At 1024 Hz the 1 Hz phase step 1/1024 is exact: phase = samples / 1024.
    struct Case {
        int samples;
        float sin, tri, saw, sqr;
    };
    const Case cases[] = {
        {128, static_cast<float>(5 * std::sin(PI / 4)), 2.5f, -3.75f, 5.0f},
        {256, 5.0f, 0.0f, -2.5f, 5.0f},
        {512, 0.0f, -5.0f, 0.0f, -5.0f},
        {640, static_cast<float>(5 * std::sin(PI * 1.25)), -2.5f, 1.25f, -5.0f},
        {768, -5.0f, 0.0f, 2.5f, -5.0f},
        {1024, 0.0f, 5.0f, -5.0f, 5.0f},  // wrapped to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        ModuleRig r("ondule", 1024.0f);
        r.run(c.samples);
        EXPECT_NEAR(r.out("sin"), c.sin, 1e-5);
        EXPECT_NEAR(r.out("tri"), c.tri, 1e-5);
        EXPECT_NEAR(r.out("saw"), c.saw, 1e-5);
        EXPECT_EQ(r.out("sqr"), c.sqr);
        EXPECT_NEAR(r.out("uni"), c.sin + 5.0f, 1e-5);
        EXPECT_NEAR(r.lights()[0], 0.5f + 0.1f * c.sin, 1e-6);
    }
}

TEST(Ondule, SawWrapsOncePerPeriod) {
    struct Case {
        float sr, rate, rate_cv;
        double period;  // samples
        double tol;
    };
    const Case cases[] = {
        // Power-of-two rates keep the phase step exact.
        {1024, 1.0f, 0.0f, 1024, 1},
        {1024, 1.0f, 1.0f, 512, 1},          // each volt doubles the rate
        {65536, 50.0f, 10.0f, 65.536, 1},    // 51200 Hz asked, held at 1000 Hz
        // At 48 kHz each float add above phase 0.5 may round by half an ulp,
        // 2^-25, against a step of 1/48000: up to 0.143 % of the period.
        {48000, 1.0f, 0.0f, 48000, 48000.0 * 48000.0 / 33554432.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        ModuleRig r("ondule", c.sr);
        r.set("rate", c.rate);
        r.plug("rate", c.rate_cv);
        float last = -10.0f;
        std::vector<double> wraps;
        const auto n = static_cast<std::size_t>(c.period * 3.5);
        for (std::size_t i = 0; i < n; ++i) {
            r.step();
            const float saw = r.out("saw");
            if (saw < last) wraps.push_back(static_cast<double>(i + 1));  // samples run
            last = saw;
        }
        ASSERT_EQ(wraps.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(wraps[k], c.period * (k + 1), c.tol * (k + 1)) << k;
    }
}

TEST(Ondule, ResetRestartsThePhaseWithinTheSample) {
    ModuleRig r("ondule");
    r.set("rate", 10.0f);
    r.run(1234);
    r.pulse("reset");
    EXPECT_NEAR(r.out("saw"), 5.0 * (2 * 10.0 / 48000 - 1), 1e-5);
    EXPECT_NEAR(r.out("sin"), 5.0 * std::sin(2 * PI * 10.0 / 48000), 1e-5);
}

TEST(Ondule, AmplitudeZeroIsSilent) {
    ModuleRig r("ondule");
    r.set("amp", 0.0f);
    for (int i = 0; i < 20000; i += 1000) {
        r.run(1000);
        for (const char* j : {"sin", "tri", "saw", "sqr", "uni"}) EXPECT_EQ(std::fabs(r.out(j)), 0.0f) << j;
    }
}

}  // namespace vantorium::test
