#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "module_rig.h"
#include "support/sample_digest.h"

using vantorium::test::ModuleRig;
using vantorium::test::SampleDigest;

namespace {

// An impulse of 5 V on the left (right unpatched: the mono sum is 1.0)
// reaches the tank through the bandwidth filter (0.9995) and the direct paths
// of the four diffusers (0.75² × 0.625²) and of the modulated all-pass (0.7).
constexpr double FIRST = 0.7 * 0.9995 * 0.75 * 0.75 * 0.625 * 0.625;
constexpr float EXACT_PREDELAY = 0.015625f;  // 750 samples at 48 kHz

struct Response {
    std::vector<float> l, r;
};

Response impulse(float predelay, float size, float damp, std::size_t n) {
    ModuleRig rig("brume");
    rig.set("predelay", predelay);
    rig.set("size", size);
    rig.set("damp", damp);
    rig.set("mod", 0.0f);
    rig.set("mix", 1.0f);
    Response out;
    for (std::size_t j = 0; j < n; ++j) {
        rig.plug("l", j == 0 ? 5.0f : 0.0f);
        rig.step();
        out.l.push_back(rig.out("l"));
        out.r.push_back(rig.out("r"));
    }
    return out;
}

std::size_t first_nonzero(const std::vector<float>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return i;
    return v.size();
}

// The earliest taps: the right first delay at T(266) = 429 samples feeds the
// left output, the left first delay at T(353) = 569 the right one.
TEST(Brume, FirstArrivalFollowsThePreDelayAndTheOutputTaps) {
    struct Case {
        float predelay;
        std::size_t pre;
    };
    const Case cases[] = {{0.0f, 1}, {EXACT_PREDELAY, 750}};  // 0 still delays by one sample
    for (const Case& c : cases) {
        const Response run = impulse(c.predelay, 0.6f, 0.4f, 2000);
        ASSERT_EQ(first_nonzero(run.l), c.pre + 429) << c.predelay;
        ASSERT_EQ(first_nonzero(run.r), c.pre + 569) << c.predelay;
        EXPECT_NEAR(run.l[c.pre + 429], 3.0 * FIRST, 1e-6);  // × 0.6 × 5 × mix
        EXPECT_NEAR(run.r[c.pre + 569], 3.0 * FIRST, 1e-6);
    }
}

// The first sound that has gone round the left half once: the left first delay
// (7181 samples), damping, the decay factor, then the left second all-pass's
// own line, tapped at T(187) = 301. Nothing before it depends on size or damping.
TEST(Brume, DecayAndDampingScaleTheFirstPassThroughTheTank) {
    constexpr std::size_t AT = 750 + 7181 + 301;
    struct Case {
        float size, damp;
        double gain;  // decay × (1 - damping) on that path
    };
    const Case cases[] = {{0.0f, 0.0f, 0.2}, {1.0f, 0.0f, 0.99}, {1.0f, 1.0f, 0.99 * 0.1}, {0.5f, 0.5f, 0.595 * 0.55}};
    const Response base = impulse(EXACT_PREDELAY, 0.0f, 0.0f, AT + 1);
    for (const Case& c : cases) {
        const Response run = impulse(EXACT_PREDELAY, c.size, c.damp, AT + 1);
        for (std::size_t j = 0; j < AT; ++j) ASSERT_EQ(run.l[j], base.l[j]) << c.size << " " << j;
        EXPECT_NEAR(run.l[AT] - base.l[AT], -3.0 * FIRST * (c.gain - 0.2), 1e-5) << c.size << " " << c.damp;
    }
}

TEST(Brume, MixZeroPassesTheInputsAndRightFollowsLeft) {
    ModuleRig rig("brume");
    rig.set("mix", 0.0f);
    for (int n = 0; n < 20000; ++n) {
        const float x = 4.0f * std::sin(0.02f * static_cast<float>(n));
        rig.plug("l", x);
        if (n == 10000) rig.plug("r", 0.0f);
        if (n > 10000) rig.plug("r", -x);
        rig.step();
        ASSERT_EQ(rig.out("l"), x) << n;
        ASSERT_EQ(rig.out("r"), n < 10000 ? x : (n == 10000 ? 0.0f : -x)) << n;
    }
}

TEST(Brume, TailRingsLongerWithSize) {
    auto energy_after = [](float size) {
        ModuleRig rig("brume");
        rig.set("size", size);
        rig.set("mix", 1.0f);
        rig.plug("l", 5.0f);
        rig.run(480);
        rig.plug("l", 0.0f);
        rig.run(48000 * 2);
        double e = 0.0;
        for (float v : rig.record("l", 4800)) e += static_cast<double>(v) * v;
        return e;
    };
    const double big = energy_after(1.0f);
    const double small = energy_after(0.0f);
    EXPECT_GT(big, 1e-3);
    EXPECT_LT(small, big * 1e-6);
}

// Every output sample, bit for bit, at rates from far below audio (taps that
// read what the sample itself wrote) to far above it, with every knob moving
// on every sample, input R plugged and unplugged, and bursts of NaN and
// infinity at the inputs. Recorded before the tank was restructured; a change
// that keeps the results keeps these (VANTORIUM_GOLDEN_PRINT=1 prints them).
std::uint64_t rate_digest(float sr) {
    ModuleRig rig("brume", sr);
    const std::size_t n = std::max<std::size_t>(60000, static_cast<std::size_t>(1.2f * sr));
    SampleDigest digest;
    for (std::size_t j = 0; j < n; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(n);
        rig.set("size", 0.5f + 0.5f * std::sin(7.0f * t));
        rig.set("damp", t);
        rig.set("predelay", 0.25f * (1.0f - t) * (j % 5000 < 2500 ? 1.0f : 0.3f));
        rig.set("mix", 0.2f + 0.8f * t);
        rig.set("mod", 1.0f - t);
        float l = 5.0f * std::sin(0.031f * static_cast<float>(j)) * (j % 9000 < 3000 ? 1.0f : 0.0f);
        if (j % 10007 == 5) l = std::numeric_limits<float>::quiet_NaN();
        if (j % 15013 == 7) l = std::numeric_limits<float>::infinity();
        rig.plug("l", l);
        if (j % 20000 < 8000)
            rig.unplug("r");
        else
            rig.plug("r", -2.0f * std::cos(0.017f * static_cast<float>(j)));
        rig.step();
        digest.mix_in(rig.out("l"));
        digest.mix_in(rig.out("r"));
    }
    return digest.h;
}

TEST(Brume, EveryRateComputesWhatItDidBefore) {
    struct Case {
        float sr;
        std::uint64_t digest;
    };
    const Case cases[] = {
#include "brume_rates.inc"
    };
    for (const Case& c : cases) {
        const std::uint64_t d = rate_digest(c.sr);
        if (std::getenv("VANTORIUM_GOLDEN_PRINT")) {
            std::printf("        {%.1ff, 0x%016llxull},\n", static_cast<double>(c.sr), static_cast<unsigned long long>(d));
            continue;
        }
        EXPECT_EQ(d, c.digest) << c.sr;
    }
}

}  // namespace
