#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "module_rig.h"
#include "reference.h"

namespace vantorium::test {

namespace {

void hit(ModuleRig& r, const char* jack) {
    r.plug(jack, 10.0f);
    r.step();
    r.plug(jack, 0.0f);
}

}  // namespace

TEST(Percu, SilentUntilHitAndTheMixIsTheSumOfTheVoices) {
    ModuleRig r("percu");
    for (int i = 0; i < 2000; ++i) {
        r.step();
        for (const char* j : {"mix", "kick", "snare", "hat"}) ASSERT_EQ(r.out(j), 0.0f) << j;
    }
    hit(r, "kick");
    r.run(50);
    hit(r, "snare");
    r.run(50);
    hit(r, "hat");
    for (int i = 0; i < 5000; ++i) {
        r.step();
        ASSERT_NEAR(r.out("mix"), r.out("kick") + r.out("snare") + r.out("hat"), 1e-5) << i;
    }
    EXPECT_NE(r.out("hat"), 0.0f);

    ModuleRig z("percu");
    z.set("level", 0.0f);
    for (const char* j : {"kick", "snare", "hat"}) hit(z, j);
    for (int i = 0; i < 1000; ++i) {
        z.step();
        for (const char* j : {"mix", "kick", "snare", "hat"}) ASSERT_EQ(std::fabs(z.out(j)), 0.0f) << j;
    }
}

TEST(Percu, BassDrumSweepsWithAFixed12msPitchEnvelope) {
    for (float decay : {0.05f, 0.5f, 2.0f}) {
        SCOPED_TRACE(decay);
        ModuleRig r("percu");
        r.set("kdecay", decay);
        hit(r, "kick");
        // Written out from the voice's rules, in double precision.
        const double dt = 1 / 48000.0;
        double ph = 0, env = 1, penv = 1;
        const double kcoef = std::exp(-dt / (decay / 4.6)), pcoef = std::exp(-dt / 0.012);
        for (int i = 0; i < 6000; ++i) {
            if (i > 0) r.step();
            ph = std::fmod(ph + 50 * (1 + 3.5 * penv) * dt, 1.0);
            const double bd = ref_fast_tanh((std::sin(2 * PI * ph) * env + penv * penv * 0.3) * (1 + 3 * 0.3)) * 4.5;
            ASSERT_NEAR(r.out("kick"), bd * 0.8, 2e-3) << i;
            env *= kcoef;
            penv *= pcoef;
        }
    }
}

TEST(Percu, RetriggerRestartsTheKickAndItsDecayIsTakenAtTheHit) {
    ModuleRig a("percu");
    hit(a, "kick");
    const auto first = a.record("kick", 3000);
    hit(a, "kick");  // while it rings
    const auto again = a.record("kick", 3000);
    EXPECT_EQ(first, again);

    ModuleRig b("percu");
    hit(b, "kick");
    b.set("kdecay", 2.0f);  // turned during the hit
    EXPECT_EQ(b.record("kick", 3000), first);

    // 40 dB down over the decay time: 0.5 s.
    ModuleRig c("percu");
    hit(c, "kick");
    c.run(24000 - 1);
    EXPECT_NEAR(c.lights()[0], 0.01f, 2e-4f);
}

TEST(Percu, SnareToneBlendsTwoTonesAgainstNoise) {
    // SN tone 0: only the two tones, 0.9 x 4 of (sin + 0.6 sin at 1.73 times),
    // falling over 0.35 of the snare decay; the tones run from creation.
    ModuleRig r("percu");
    r.set("snappy", 0.0f);
    r.run(99);
    hit(r, "snare");
    const double dt = 1 / 48000.0;
    const double coef = std::exp(-dt / (0.2 * 0.35 / 4.6));
    double env = 1;
    for (int i = 99; i < 3000; ++i) {
        if (i > 99) r.step();
        const double t = (i + 1) * dt;
        const double tone = std::sin(2 * PI * 185 * t) + 0.6 * std::sin(2 * PI * 185 * 1.73 * t);
        ASSERT_NEAR(r.out("snare"), 3.6 * tone * env * 0.8, 2e-3) << i;
        env *= coef;
    }

    // SN tone 1: only the noise, whatever the tone pitch.
    ModuleRig n1("percu"), n2("percu");
    n1.set("snappy", 1.0f);
    n2.set("snappy", 1.0f);
    n2.set("stone", 400.0f);
    hit(n1, "snare");
    hit(n2, "snare");
    const auto a = n1.record("snare", 2000), b = n2.record("snare", 2000);
    EXPECT_EQ(a, b);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.5f);
}

TEST(Percu, HatOscillatorsScaleWithTheTone) {
    // HH tone 4000 at 48 kHz plays METAL itself; 8000 at 96 kHz plays twice
    // METAL at twice the rate: the same phase steps and filter tunings.
    ModuleRig lo("percu", 48000.0f), hi("percu", 96000.0f);
    lo.set("htone", 4000.0f);
    hi.set("htone", 8000.0f);
    lo.set("hdecay", 0.2f);
    hi.set("hdecay", 0.1f);  // the same fall per sample at twice the rate
    hit(lo, "hat");
    hit(hi, "hat");
    float peak = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        lo.step();
        hi.step();
        ASSERT_EQ(lo.out("hat"), hi.out("hat")) << i;
        peak = std::max(peak, std::fabs(lo.out("hat")));
    }
    EXPECT_GT(peak, 0.5f);
    EXPECT_NEAR(lo.lights()[2], std::exp(-4.6f * 4001.0f / 48000.0f / 0.2f), 1e-4);
}

TEST(Percu, HatTone8000PlaysTwiceTheMetalFrequencies) {
    // The 1600 Hz oscillator's fifth harmonic (a square has odd ones only)
    // lies at 8000 Hz; at half speed it would be an absent tenth.
    ModuleRig r("percu");
    r.set("hdecay", 1.0f);
    std::complex<double> line = 0, beside = 0;
    r.plug("hat", 10.0f);
    for (int i = 0; i < 48000; ++i) {
        const float env = i == 0 ? 1.0f : r.lights()[2];  // the envelope this sample's output uses
        r.step();
        r.plug("hat", 0.0f);
        const double y = r.out("hat") / env;  // the steady filtered metal
        line += y * std::polar(1.0, -2 * PI * 8000.0 * i / 48000.0);
        beside += y * std::polar(1.0, -2 * PI * 8010.0 * i / 48000.0);
    }
    EXPECT_GT(std::abs(line), 10 * std::abs(beside));
}

}  // namespace vantorium::test
