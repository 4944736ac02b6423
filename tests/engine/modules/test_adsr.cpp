#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "module_rig.h"
#include "support/sample_digest.h"

using vantorium::test::ModuleRig;
using vantorium::test::SampleDigest;

namespace {

constexpr double DT = 1.0 / 48000.0;

double coef(double t) { return 1.0 - std::exp(-DT / t); }

// Runs with the gate at the given level until the envelope first reaches 10 V;
// returns the number of samples, counting the first as 1.
int samples_to_peak(ModuleRig& rig) {
    for (int n = 1; n <= 48000 * 20; ++n) {
        rig.step();
        if (rig.out("env") >= 10.0f) return n;
    }
    return -1;
}

TEST(Adsr, AttackReachesExactlyTenVoltsAfterAboutTheAttackTime) {
    struct Case {
        float attack;
        int sample, tolerance;
    };
    // 1.0 is reached where (1 - c)^n <= 1 - 1/1.2, c = 1 - exp(-dt / (attack / 1.79));
    // over long attacks the 32-bit level rounds its tiny steps by a few samples.
    const Case cases[] = {{0.001f, 49, 0}, {0.01f, 481, 0}, {1.0f, 48047, 48}};
    for (const Case& c : cases) {
        ModuleRig rig("adsr");
        rig.set("attack", c.attack);
        rig.plug("gate", 10.0f);
        EXPECT_NEAR(samples_to_peak(rig), c.sample, c.tolerance) << c.attack;
        EXPECT_EQ(rig.out("env"), 10.0f);
        EXPECT_EQ(rig.out("inv"), -10.0f);
        EXPECT_EQ(rig.lights()[0], 1.0f);
    }
}

TEST(Adsr, DecaysToSustainWhileHeldAndReleasesToExactlyZero) {
    ModuleRig rig("adsr");
    rig.plug("gate", 10.0f);
    ASSERT_GT(samples_to_peak(rig), 0);
    rig.run(12000);  // the decay time, 0.25 s: 99 % of the way to 6 V
    EXPECT_NEAR(rig.out("env"), 6.04f, 0.01f);
    rig.run(48000 * 5);
    EXPECT_NEAR(rig.out("env"), 6.0f, 2e-3f);  // 32-bit steps stall within 0.1 mV
    rig.set("sustain", 0.2f);  // followed along the decay curve
    rig.run(48000 * 5);
    EXPECT_NEAR(rig.out("env"), 2.0f, 2e-3f);

    rig.plug("gate", 0.0f);
    rig.run(19200);  // the release time, 0.4 s: 1 % left
    EXPECT_NEAR(rig.out("env"), 0.02f, 0.002f);
    rig.run(48000 * 2);
    EXPECT_EQ(rig.out("env"), 0.0f);
    EXPECT_EQ(rig.out("inv"), 0.0f);
}

TEST(Adsr, RetriggerCountsOnlyUnderAHeldGate) {
    ModuleRig rig("adsr");
    rig.plug("retrig", 10.0f);
    rig.run(100);
    EXPECT_EQ(rig.out("env"), 0.0f);

    rig.plug("retrig", 0.0f);
    rig.plug("gate", 10.0f);
    rig.run(48000 * 10);
    const double level = rig.out("env") / 10.0;
    ASSERT_NEAR(level, 0.6, 2e-4);
    rig.plug("retrig", 10.0f);
    rig.step();
    // The attack restarts from the present level, not from 0.
    EXPECT_NEAR(rig.out("env"), 10.0 * (level + (1.2 - level) * coef(0.01 / 1.79)), 1e-4);
}

TEST(Adsr, GateEdgesMidSegmentContinueFromThePresentLevel) {
    ModuleRig rig("adsr");
    rig.set("attack", 1.0f);
    rig.plug("gate", 10.0f);
    rig.run(4800);
    const double partial = rig.out("env") / 10.0;
    EXPECT_GT(partial, 0.05);
    EXPECT_LT(partial, 0.5);
    rig.plug("gate", 0.0f);  // shorter than the attack: release from the partial level
    rig.step();
    EXPECT_NEAR(rig.out("env"), 10.0 * partial * (1.0 - coef(0.4 / 4.6)), 1e-4);
    rig.run(4800);
    const double released = rig.out("env") / 10.0;
    rig.plug("gate", 10.0f);  // a new attack from where the release got to
    rig.step();
    EXPECT_NEAR(rig.out("env"), 10.0 * (released + (1.2 - released) * coef(1.0 / 1.79)), 1e-4);
}

// Every output and light value, bit for bit, through gates held for seconds,
// short pulses, a gate toggling at audio rate, retriggers under a held gate
// and without one, NaN at the gate, knobs gliding on every sample as the
// engine smooths them and knobs jumping. Recorded before the envelope was
// computed ahead; a change that keeps the results keeps this
// (VANTORIUM_GOLDEN_PRINT=1 prints it).
TEST(Adsr, EveryPathComputesWhatItDidBefore) {
    ModuleRig rig("adsr");
    SampleDigest digest;
    constexpr std::size_t N = 48000 * 6;
    for (std::size_t j = 0; j < N; ++j) {
        const std::size_t second = j / 48000, at = j % 48000;
        float gate = 0.0f;
        switch (second) {
            case 0: gate = at < 30000 ? 10.0f : 0.0f; break;                    // held, then released
            case 1: gate = (at / 700) % 3 == 0 ? 10.0f : 0.0f; break;           // short pulses
            case 2: gate = (at % 7) < 3 ? 10.0f : 0.0f; break;                  // audio rate
            case 3: gate = 5.0f * std::sin(0.0144f * static_cast<float>(at)); break;  // a sine crossing both levels
            case 4: gate = at % 997 == 3 ? std::numeric_limits<float>::quiet_NaN() : 10.0f; break;
            default: gate = at < 24000 ? 10.0f : 0.0f; break;
        }
        rig.plug("gate", gate);
        rig.plug("retrig", (second == 1 || second == 5) && at % 1500 < 40 ? 10.0f : 0.0f);
        // Knobs glide for a while in each second and jump at its middle.
        const float glide = at < 6000 ? static_cast<float>(at) / 6000.0f : 1.0f;
        const float pick = static_cast<float>(second % 3);
        rig.set("attack", 0.001f + 0.02f * pick + 0.01f * glide + (at > 24000 ? 0.3f : 0.0f));
        rig.set("decay", 0.05f + 0.2f * glide);
        rig.set("sustain", at > 36000 ? 0.1f : 0.2f + 0.6f * glide);
        rig.set("release", 0.002f + 0.05f * pick + 0.1f * glide);
        rig.step();
        digest.mix_in(rig.out("env"));
        digest.mix_in(rig.out("inv"));
        digest.mix_in(rig.lights()[0]);
    }
    constexpr std::uint64_t RECORDED = 0x136bb4de6a7767e2ull;
    if (std::getenv("VANTORIUM_GOLDEN_PRINT")) {
        std::printf("    constexpr std::uint64_t RECORDED = 0x%016llxull;\n", static_cast<unsigned long long>(digest.h));
        return;
    }
    EXPECT_EQ(digest.h, RECORDED);
}

}  // namespace
