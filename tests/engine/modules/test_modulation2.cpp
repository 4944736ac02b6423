#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/dsp.h"
#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

namespace {

const char* const QUAD_OUTS[] = {"o1", "o2", "o3", "o4"};

// Rising edges of an output across n samples, counting a high first sample.
int count_rises(ModuleRig& r, const char* jack, std::size_t n) {
    int rises = 0;
    bool was_high = false;
    for (std::size_t i = 0; i < n; ++i) {
        r.step();
        const bool high = r.out(jack) > 5.0f;
        if (high && !was_high) ++rises;
        was_high = high;
    }
    return rises;
}

}  // namespace

// ---------------------------------------------------------------- QUARTET

TEST(Quartet, QuadratureSinesAreEachAQuarterCycleAhead) {
    ModuleRig r("quartet");
    r.set("mode", 1);
    r.set("r1", 0.5f);
    for (int n : {1000, 10000, 30000}) {
        while (r.samples() < static_cast<std::uint64_t>(n)) r.step();
        const double master = n * 0.5 / 48000.0;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(r.out(QUAD_OUTS[k]), 5.0 * std::sin(2 * PI * (master + k * 0.25)), 2e-3)
                << "sample " << n << " output " << k + 1;
    }
    EXPECT_NEAR(r.lights()[1], 0.5f + r.out("o2") * 0.1f, 1e-6);
}

TEST(Quartet, DividedOutputsStayContinuousAcrossTheTwelveCycleWrap) {
    ModuleRig r("quartet", 1000.0f);
    r.set("mode", 2);
    r.set("r1", 1.0f);
    double worst = 0.0;
    for (int n = 1; n <= 13500; ++n) {
        r.step();
        const double t = n / 1000.0;
        for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::fabs(r.out(QUAD_OUTS[k]) - 5.0 * std::sin(2 * PI * t / (k + 1))));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(Quartet, FreeModeRunsFourRatesAndRateCvScalesThemAll) {
    ModuleRig r("quartet", 1000.0f);
    const float rates[] = {0.5f, 0.7f, 1.1f, 1.7f};  // the defaults
    r.run(770);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.out(QUAD_OUTS[k]), 5.0 * std::sin(2 * PI * rates[k] * 0.77), 1e-3) << k;

    ModuleRig fast("quartet", 1000.0f);
    fast.plug("rate_cv", 1.0f);  // one octave up
    fast.run(770);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(fast.out(QUAD_OUTS[k]), 5.0 * std::sin(2 * PI * 2 * rates[k] * 0.77), 1e-3) << k;
}

TEST(Quartet, ShapesAtKnownPhases) {
    struct Case {
        int shape;
        int samples;  // at 10 Hz and 1000 Hz sample rate: phase = samples / 100
        float volts;
    };
    const Case cases[] = {
        {0, 10, 5.0f * std::sin(0.2f * static_cast<float>(PI))}, {1, 10, -3.0f}, {2, 10, -4.0f}, {3, 10, 5.0f},
        {0, 70, 5.0f * std::sin(1.4f * static_cast<float>(PI))}, {1, 70, 1.0f},  {2, 70, 2.0f},  {3, 70, -5.0f},
    };
    for (const Case& c : cases) {
        ModuleRig r("quartet", 1000.0f);
        r.set("shape", static_cast<float>(c.shape));
        r.set("r1", 10.0f);
        r.run(c.samples);
        EXPECT_NEAR(r.out("o1"), c.volts, 1e-3) << "shape " << c.shape << " at " << c.samples;
    }
}

TEST(Quartet, ResetRestartsFreePhasesAndTheMaster) {
    ModuleRig r("quartet");
    r.run(5000);
    r.pulse("reset");  // the phase restarts at 0 and advances within the same sample
    EXPECT_NEAR(r.out("o1"), 5.0 * std::sin(2 * PI * 0.5 / 48000.0), 1e-4);
    EXPECT_NEAR(r.out("o4"), 5.0 * std::sin(2 * PI * 1.7 / 48000.0), 1e-4);

    r.set("mode", 1);
    r.run(3000);
    r.pulse("reset");
    EXPECT_NEAR(r.out("o2"), 5.0 * std::sin(2 * PI * (0.5 / 48000.0 + 0.25)), 1e-4);
}

// ---------------------------------------------------------------- TWIN-AD

TEST(TwinAd, CurveShapesTheLinearLevel) {
    struct Case {
        float curve;
        float volts;  // 10 x shaped(0.5)
    };
    const Case cases[] = {
        {0.0f, 5.0f}, {1.0f, 0.625f}, {-1.0f, 9.375f}, {0.4f, 10.0f * std::pow(0.5f, 2.2f)},
    };
    for (const Case& c : cases) {
        ModuleRig r("twinad");
        r.set("a1", 1.0f);
        r.set("curve", c.curve);
        r.pulse("t1");
        r.run(23999);  // half of the 1 s attack
        EXPECT_NEAR(r.lights()[0], 0.5f, 1e-3) << c.curve;
        EXPECT_NEAR(r.out("e1"), c.volts, 0.02f) << c.curve;
        EXPECT_EQ(r.out("e2"), 0.0f);
    }
}

TEST(TwinAd, LoopingCyclesAtAttackPlusDecayWithA2msEndPulse) {
    ModuleRig r("twinad");
    r.set("loop2", 1.0f);
    std::vector<std::uint64_t> rises;
    std::uint64_t high = 0;
    bool was = false;
    for (int i = 0; i < 48000; ++i) {
        r.step();
        const bool h = r.out("eoc2") > 5.0f;
        if (h && !was) rises.push_back(r.samples());
        high += h;
        was = h;
        ASSERT_EQ(r.out("eoc1"), 0.0f);
    }
    ASSERT_GE(rises.size(), 3u);
    for (std::size_t i = 1; i < rises.size(); ++i) {
        const auto period = rises[i] - rises[i - 1];
        EXPECT_GE(period, 14638u);  // (0.005 + 0.3) s at 48 kHz = 14640 samples
        EXPECT_LE(period, 14644u);
    }
    EXPECT_NEAR(static_cast<double>(high) / rises.size(), 96.0, 1.0);
}

TEST(TwinAd, RetriggerDuringDecayClimbsFromTheCurrentLevel) {
    ModuleRig r("twinad");
    r.set("curve", 0.0f);
    r.set("a1", 0.01f);
    r.set("d1", 1.0f);
    r.pulse("t1");
    r.run(480 + 24000);  // through the attack, half-way down the decay
    const float before = r.out("e1");
    EXPECT_NEAR(before, 5.0f, 0.05f);
    r.pulse("t1");
    EXPECT_NEAR(r.out("e1"), before + 10.0f / 480.0f, 1e-3);
}

// ---------------------------------------------------------------- FOLLOW

TEST(Follow, AttackReleaseAndThresholdGate) {
    ModuleRig r("follow");
    // A +-2 V square rectifies to 4 V after the gain stage of 2.
    int gate_on_at = -1;
    for (int i = 1; i <= 240; ++i) {
        r.plug("in", i % 2 ? 2.0f : -2.0f);
        r.step();
        if (gate_on_at < 0 && r.out("gate") > 5.0f) gate_on_at = i;
    }
    EXPECT_NEAR(r.out("env"), 4.0 * (1.0 - std::exp(-1.0)), 2e-3);  // one attack time
    // 2 V of 4 V is reached after 5 ms x ln 2 = 166.4 samples.
    EXPECT_EQ(gate_on_at, 167);

    const float peak = r.out("env");
    r.plug("in", 0.0f);
    r.run(7200);  // one release time
    EXPECT_NEAR(r.out("env"), peak * std::exp(-1.0), 2e-3);
    EXPECT_EQ(r.out("gate"), 0.0f);
}

TEST(Follow, EnvelopeIsCappedAtTenVolts) {
    ModuleRig r("follow");
    r.plug("in", 5.0f);
    r.run(48000);
    EXPECT_NEAR(r.out("env"), 10.0f, 1e-3);  // float steps stall about 1e-4 short
    EXPECT_LE(r.out("env"), 10.0f);
    r.set("gain", 4.0f);
    r.run(4800);
    EXPECT_EQ(r.out("env"), 10.0f);
    EXPECT_EQ(r.lights()[0], 1.0f);
}

// ---------------------------------------------------------------- COIN

TEST(Coin, ChanceOneAlwaysPicksAAndZeroAlwaysB) {
    for (float chance : {0.0f, 1.0f}) {
        ModuleRig r("coin");
        r.set("p1", chance);
        for (int g = 0; g < 20; ++g) {
            r.plug("g1", 5.0f);
            r.run(10);
            EXPECT_EQ(r.out("a1"), chance == 1.0f ? 10.0f : 0.0f);
            EXPECT_EQ(r.out("b1"), chance == 1.0f ? 0.0f : 10.0f);
            r.plug("g1", 0.0f);
            r.run(10);
            EXPECT_EQ(r.out("a1") + r.out("b1"), 0.0f);  // no latch: copies the gate
        }
    }
}

TEST(Coin, DrawsFollowTheSeedGateOneFirstAndGateTwoFollowsGateOne) {
    ModuleRig r("coin");
    RefXorshift ref{5150};
    for (int g = 0; g < 12; ++g) {
        r.plug("g1", 10.0f);
        r.step();
        const bool b1 = ref.unit() >= 0.5f;
        const bool b2 = ref.unit() >= 0.5f;
        EXPECT_EQ(r.out("b1"), b1 ? 10.0f : 0.0f) << g;
        EXPECT_EQ(r.out("a1"), b1 ? 0.0f : 10.0f) << g;
        EXPECT_EQ(r.out("b2"), b2 ? 10.0f : 0.0f) << g;
        EXPECT_EQ(r.out("a2"), b2 ? 0.0f : 10.0f) << g;
        r.plug("g1", 0.0f);
        r.step();
    }
    // A patched Gate 2 stays quiet without its own gates; the Chance CV adds a tenth of its volts.
    r.plug("g2", 0.0f);
    r.plug("p_cv", 10.0f);
    r.set("p1", 0.0f);
    r.pulse("g1");
    EXPECT_EQ(r.out("a1"), 10.0f);
    EXPECT_EQ(r.out("a2") + r.out("b2"), 0.0f);
}

TEST(Coin, LatchHoldsTheChosenSide) {
    ModuleRig r("coin");
    r.set("latch", 1.0f);
    r.step();
    EXPECT_EQ(r.out("a1"), 10.0f);  // both sides start at A
    EXPECT_EQ(r.out("a2"), 10.0f);
    EXPECT_EQ(r.lights()[0], 1.0f);
    r.set("p1", 0.0f);
    r.pulse("g1");
    r.run(100);
    EXPECT_EQ(r.out("a1"), 0.0f);
    EXPECT_EQ(r.out("b1"), 10.0f);
    EXPECT_EQ(r.lights()[1], 1.0f);
}

// ---------------------------------------------------------------- GLIDE

TEST(Glide, LinearSlewTimes) {
    struct Case {
        const char* param;
        float time;
        float from, to;
        int samples;  // at 48 kHz: 10 V per `time`
    };
    const Case cases[] = {
        {"rise1", 1.0f, 0.0f, 10.0f, 48000},
        {"rise1", 1.0f, 0.0f, 5.0f, 24000},
        {"fall1", 2.0f, 10.0f, 0.0f, 96000},
        {"fall1", 0.5f, 3.0f, -2.0f, 12000},
    };
    for (const Case& c : cases) {
        ModuleRig r("glide");
        r.set("rise1", 0.0f);
        r.set("fall1", 0.0f);
        r.plug("i1", c.from);
        r.step();
        ASSERT_EQ(r.out("o1"), c.from);  // a time of 0 follows at once
        r.set(c.param, c.time);
        r.plug("i1", c.to);
        int n = 0;
        while (r.out("o1") != c.to && n < 200000) {
            r.step();
            ++n;
            if (n == c.samples / 2) {
                EXPECT_NEAR(r.out("o1"), 0.5f * (c.from + c.to), 0.02f) << c.param << " " << c.to;
            }
        }
        // Float accumulation of the small steps drifts by a fraction of a percent.
        EXPECT_NEAR(n, c.samples, c.samples / 400) << c.param << " " << c.to;
    }
}

TEST(Glide, ChannelsAreIndependent) {
    ModuleRig r("glide");
    r.plug("i1", 10.0f);
    r.plug("i2", 10.0f);
    r.run(4800);  // 0.1 s: channel 1 (0.1 s) arrives, channel 2 (0.5 s) is a fifth of the way
    EXPECT_NEAR(r.out("o1"), 10.0f, 0.01f);
    EXPECT_NEAR(r.out("o2"), 2.0f, 0.01f);
}

// The slew is y += clamp_finite(x - y, -step, step): a NaN input falls at the
// fall rate, an infinite one moves at full rate, the state stays finite. The
// module's branches must give exactly those bits for inputs that jump between
// hostile values, zeros of both signs, tiny and huge values, at every time.
TEST(Glide, SlewIsTheFiniteClampBitForBit) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const float values[] = {NaN, -NaN, Inf, -Inf, 0.0f, -0.0f, 1e-30f, -1e-30f, 3e38f, -3e38f, 5.0f, -5.0f, 1e-4f};
    const float times[] = {0.0f, 0.0001f, 0.00011f, 0.1f, 5.0f};
    ModuleRig r("glide");
    RefXorshift rng{12345};
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n) {
        const float u = rng.unit();
        const float x = u < 0.5f ? values[static_cast<std::size_t>(u * 26.0f)] : 20.0f * u - 15.0f;
        const float t = times[n / 4000];
        r.set("rise1", t);
        r.set("fall1", times[4 - n / 4000]);
        r.plug("i1", x);
        r.step();
        const float time = x > y ? t : times[4 - n / 4000];
        const float step = time <= 0.0001f ? 1e9f : 10.0f * r.ctx.dt / time;
        y += vantorium::dsp::clamp_finite(x - y, -step, step);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r.out("o1")), std::bit_cast<std::uint32_t>(y)) << "sample " << n;
        ASSERT_TRUE(std::isfinite(y));
    }
}

// ---------------------------------------------------------------- PULSAR

TEST(Pulsar, InternalClockIsASquareAtTheBeatRate) {
    ModuleRig r("pulsar");
    int high = 0;
    int rises = 0;
    bool was = false;
    for (int i = 0; i < 47990; ++i) {
        r.step();
        const bool h = r.out("clk") > 5.0f;
        high += h;
        rises += h && !was;
        was = h;
    }
    EXPECT_EQ(rises, 2);  // 120 BPM: two beats a second
    EXPECT_NEAR(high, 24000, 2);
}

TEST(Pulsar, RatiosMultiplyOrDivideTheTempo) {
    struct Case {
        float ratio;
        int rises;  // gate cycles started in 3.99 s = 7.98 beats at 120 BPM
    };
    const Case cases[] = {{1, 8}, {2, 16}, {-2, 4}, {0, 8}, {-4, 2}, {16, 128}, {1.4f, 8}, {-1.6f, 4}};
    for (const Case& c : cases) {
        ModuleRig r("pulsar");
        r.set("x1", c.ratio);
        EXPECT_EQ(count_rises(r, "o1", 191520), c.rises) << c.ratio;
    }
}

TEST(Pulsar, WavesFollowTheHostBeatPosition) {
    struct Case {
        double beat;
        float ratio, wave, volts;
    };
    const Case cases[] = {
        {2.3, 1, 0, 10.0f}, {2.3, 1, 1, 6.0f}, {2.3, 1, 2, 7.0f}, {2.8, 1, 0, 0.0f},
        {2.8, 1, 1, 4.0f},  {2.8, 1, 2, 2.0f}, {2.3, -2, 2, 8.5f}, {-3.0, 1, 2, 10.0f},
    };
    for (const Case& c : cases) {
        ModuleRig r("pulsar");
        r.ctx.host = HostTransport{c.beat, 90.0f, true};
        r.set("x1", c.ratio);
        r.set("w1", c.wave);
        r.step();
        EXPECT_NEAR(r.out("o1"), c.volts, 1e-4) << c.beat << " wave " << c.wave;
    }
}

TEST(Pulsar, RandomStepsDrawInOutputOrderForEveryNewCycle) {
    ModuleRig r("pulsar");
    for (const char* w : {"w1", "w2", "w3", "w4"}) r.set(w, 3.0f);
    RefXorshift ref{303};
    float u[8];
    for (float& x : u) x = ref.unit() * 10.0f;
    r.step();  // every output starts cycle 0: four draws
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.out(QUAD_OUTS[k]), u[k]) << k;
    r.run(14400);  // 0.3 s: only ratio 2 started a new cycle, at beat 0.5
    EXPECT_FLOAT_EQ(r.out("o2"), u[4]);
    EXPECT_FLOAT_EQ(r.out("o1"), u[0]);
    r.run(14400);  // 0.6 s: beat 1 starts cycles on outputs 1 and 2, in that order
    EXPECT_FLOAT_EQ(r.out("o1"), u[5]);
    EXPECT_FLOAT_EQ(r.out("o2"), u[6]);
    EXPECT_FLOAT_EQ(r.out("o3"), u[2]);
    EXPECT_FLOAT_EQ(r.lights()[3], u[3] * 0.1f);
}

TEST(Pulsar, OutputsOfEveryWaveTakeTheirDraws) {
    ModuleRig r("pulsar");  // waves gate, gate, triangle, random; ratios 1, 2, 1/2, 1/4
    RefXorshift ref{303};
    float u[19];
    for (float& x : u) x = ref.unit() * 10.0f;
    r.step();
    EXPECT_FLOAT_EQ(r.out("o4"), u[3]);
    // Up to beat 4, cycles 1 to 4, 1 to 8 and 1 to 2 of the first three outputs draw 14 values;
    // output 4 starts its second cycle last in the sample of beat 4.
    r.run(2 * 48000 + 4800);
    EXPECT_FLOAT_EQ(r.out("o4"), u[18]);
}

TEST(Pulsar, ExternalClockSetsThePeriodAndHoldsBeforeTheNextBeat) {
    ModuleRig idle("pulsar");
    idle.set("w1", 2);
    idle.plug("clock", 0.0f);  // patched, never clocked
    idle.run(48000);
    EXPECT_NEAR(idle.out("o1"), 10.0f * (1.0f - 0.999f), 1e-4);
    EXPECT_EQ(idle.out("clk"), 0.0f);

    ModuleRig r("pulsar");
    r.set("w1", 2);
    r.plug("clock", 0.0f);
    for (int c = 0; c < 3; ++c) {
        r.pulse("clock");
        r.run(11999);  // clocks 0.25 s apart
    }
    r.pulse("clock");
    r.run(4500);  // 4.375 beats
    EXPECT_NEAR(r.out("o1"), 6.25f, 1e-3);   // saw at 0.375
    EXPECT_EQ(r.out("o2"), 0.0f);            // gate at 0.75 of its cycle
    EXPECT_NEAR(r.out("o3"), 3.75f, 1e-3);   // triangle at 0.1875 of a half-tempo cycle
    EXPECT_EQ(r.out("clk"), 10.0f);

    r.pulse("reset");
    EXPECT_NEAR(r.out("o1"), 10.0f * (1.0f - 4501.0f / 12000.0f), 1e-3);  // the count restarts at 0
}

}  // namespace vantorium::test
