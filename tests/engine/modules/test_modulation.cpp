#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "module_rig.h"

using vantorium::test::ModuleRig;
using vantorium::test::RefXorshift;

// ---------------------------------------------------------------- SLOPES

TEST(Slopes, CycleModeRisesFallsAndPulsesAtTheEnd) {
    ModuleRig r("matheo");
    r.set("cycle", 1.0f);
    int eor_high = 0, eoc_high = 0;
    std::uint64_t first_eoc = 0, second_eoc = 0;
    bool eoc_was = false;
    float peak = 0.0f;
    while (second_eoc == 0 && r.samples() < 60000) {
        r.step();
        const bool eoc = r.out("eoc") > 5.0f;
        if (eoc && !eoc_was) (first_eoc == 0 ? first_eoc : second_eoc) = r.samples();
        if (first_eoc == 0) {
            eor_high += r.out("eor") > 5.0f;
            peak = std::max(peak, r.out("out"));
            EXPECT_EQ(r.out("inv"), -r.out("out"));
        } else if (second_eoc == 0) {
            eoc_high += eoc;
        }
        eoc_was = eoc;
    }
    EXPECT_NEAR(static_cast<double>(first_eoc), 4800 + 14400, 3);  // 0.1 s up, 0.3 s down
    EXPECT_NEAR(eor_high, 14400, 2);
    EXPECT_EQ(peak, 10.0f);
    EXPECT_NEAR(static_cast<double>(second_eoc - first_eoc), 19200, 3);
    EXPECT_EQ(eoc_high, 96);  // 2 ms
}

TEST(Slopes, RiseCvHalvesTheRiseTimePerVolt) {
    struct Case {
        float cv;
        float sr;
        int samples;  // until End rise goes high
    };
    // 0.1 s at 0 V; clamped to 0.5 ms at most and 20 s at least.
    const Case cases[] = {{0, 48000, 4800}, {1, 48000, 2400}, {-1, 48000, 9600}, {20, 48000, 24}, {-10, 100, 2000}};
    for (const Case& c : cases) {
        ModuleRig r("matheo", c.sr);
        r.plug("rise", c.cv);
        r.pulse("trig");
        while (r.out("eor") < 5.0f && r.samples() < 2000000) r.step();
        EXPECT_NEAR(static_cast<double>(r.samples()), c.samples, c.samples / 1000.0 + 1) << c.cv;
    }
}

TEST(Slopes, ShapeBendsTheSlopeAndLevelScalesIt) {
    struct Case {
        float shape, level, volts;  // half-way up the rise, v = 5 V
    };
    const float e_pos = std::exp2(2.5f), e_neg = std::exp2(-2.5f);
    const Case cases[] = {
        {0.0f, 1.0f, 5.0f},
        {1.0f, 1.0f, 10.0f * std::pow(0.5f, e_pos)},
        {-1.0f, 1.0f, 10.0f * std::pow(0.5f, e_neg)},
        {0.0f, -1.0f, -5.0f},
        {0.0f, 0.5f, 2.5f},
    };
    for (const Case& c : cases) {
        ModuleRig r("matheo");
        r.set("rise", 1.0f);
        r.set("shape", c.shape);
        r.set("level", c.level);
        r.pulse("trig");
        r.run(23999);
        EXPECT_NEAR(r.lights()[0], 0.5f, 1e-3);
        EXPECT_NEAR(r.out("out"), c.volts, 0.01f) << c.shape << " " << c.level;
        EXPECT_NEAR(r.out("inv"), -c.volts, 0.01f);
    }
}

TEST(Slopes, IdleSlewsTowardTheInputAndATriggerInTheFallRisesAgain) {
    ModuleRig r("matheo");
    r.set("rise", 1.0f);
    r.set("shape", 1.0f);  // the curve bends only rises and falls, not the follower
    r.plug("in", 4.0f);
    r.run(19100);
    EXPECT_LT(r.out("out"), 4.0f);
    r.run(200);  // 4 V at 10 V per second: 0.4 s = 19200 samples
    EXPECT_EQ(r.out("out"), 4.0f);
    r.plug("in", -2.0f);
    r.run(8600);  // 6 V down at 10 V per 0.3 s: 8640 samples
    EXPECT_GT(r.out("out"), -2.0f);
    r.run(100);
    EXPECT_EQ(r.out("out"), -2.0f);
    EXPECT_EQ(r.out("eor"), 0.0f);

    // Unpatched, the level stays; a trigger rises from it through 10 V, then falls.
    r.unplug("in");
    r.run(1000);
    EXPECT_EQ(r.out("out"), -2.0f);
    r.set("rise", 0.1f);
    r.set("shape", 0.0f);
    r.pulse("trig");
    r.run(5800);  // 12 V at 10 V per 0.1 s = 5760 samples
    EXPECT_EQ(r.out("eor"), 10.0f);
    EXPECT_EQ(r.lights()[1], 1.0f);
    r.run(2400);  // 0.05 s into the 0.3 s fall: about 8.3 V
    const float falling = r.out("out");
    EXPECT_NEAR(falling, 10.0f - 10.0f * 2440.0f / 14400.0f, 0.05f);
    r.pulse("trig");
    EXPECT_NEAR(r.out("out"), falling + 10.0f / 4800.0f, 1e-3);
    EXPECT_EQ(r.out("eor"), 0.0f);
}

// ---------------------------------------------------------------- DICE

namespace {
// The first four draws from DICE's seed, which fill memory row 0 positions 0 to 3.
constexpr float ROW0[] = {0.45009923f, 0.9438355f, 0.9579258f, 0.51604563f};
}  // namespace

TEST(Dice, DejaVuReplaysTheInitialMemoryFromColumnOne) {
    ModuleRig r("billes");
    r.set("dejavu", 1.0f);
    r.set("length", 4.0f);
    r.set("spread", 1.0f);
    r.set("steps", 0.5f);  // no quantiser, no slew
    r.plug("clock", 0.0f);
    const int order[] = {1, 2, 3, 0, 1, 2, 3, 0, 1};
    for (int col : order) {
        r.pulse("clock");
        EXPECT_NEAR(r.out("x1"), ROW0[col] * 5.0f, 1e-5) << col;
        r.run(10);
    }
}

TEST(Dice, FreshStepsDrawAfterTheSixtyFourMemoryDraws) {
    ModuleRig r("billes");
    r.set("spread", 1.0f);
    r.set("steps", 0.5f);
    r.plug("clock", 0.0f);
    RefXorshift ref{0x32791C88};  // the generator's state once the memory is filled
    for (int step = 0; step < 6; ++step) {
        ref.unit();  // the deja-vu coin
        const float x1 = ref.unit(), x2 = ref.unit(), x3 = ref.unit(), coin = ref.unit();
        ref.unit();  // the slow Y target
        r.pulse("clock");
        EXPECT_NEAR(r.out("x1"), x1 * 5.0f, 1e-5) << step;
        EXPECT_NEAR(r.out("x2"), x2 * 5.0f, 1e-5) << step;
        EXPECT_NEAR(r.out("x3"), x3 * 5.0f, 1e-5) << step;
        const bool t2 = coin >= 0.5f;
        EXPECT_EQ(r.out("t2"), t2 ? 10.0f : 0.0f) << step;
        EXPECT_EQ(r.out("t1"), t2 ? 0.0f : 10.0f) << step;
        EXPECT_EQ(r.lights()[t2 ? 1 : 0], 1.0f);
        // A clocked T gate drops on the sample after the clock falls.
        r.step();
        EXPECT_EQ(r.out(t2 ? "t2" : "t1"), 10.0f);
        r.step();
        EXPECT_EQ(r.out("t1") + r.out("t2"), 0.0f);
    }
}

TEST(Dice, StepsQuantiseOrSlewTheRandomVoltages) {
    struct Case {
        float steps;
        int wait;  // samples after the clock
        float volts;
    };
    const float v = ROW0[1] * 5.0f;  // column 1 of row 0, at spread 1
    const Case cases[] = {
        {0.5f, 0, v},
        {1.0f, 0, std::round(v * 12.0f) / 12.0f},
        {0.95f, 0, std::round(v * 12.0f) / 12.0f},
        {0.7f, 0, std::round(v * 8.4f) / 8.4f},
        {0.6f, 0, std::round(v * 10.2f) / 10.2f},
        {0.0f, 4800, v * (1.0f - std::exp(-1.0f))},         // slew of 0.1 s
        {0.25f, 2400, v * (1.0f - std::exp(-1.0f))},        // slew of 0.05 s
    };
    for (const Case& c : cases) {
        ModuleRig r("billes");
        r.set("dejavu", 1.0f);
        r.set("spread", 1.0f);
        r.set("steps", c.steps);
        r.plug("clock", 0.0f);
        r.pulse("clock");
        r.run(c.wait);
        EXPECT_NEAR(r.out("x1"), c.volts, 2e-3) << c.steps;
    }
}

TEST(Dice, InternalClockGatesBiasAndSpread) {
    struct Case {
        float bias, spread;
        const char* gate;  // the T output every step must take
    };
    const Case cases[] = {{0.0f, 0.0f, "t2"}, {1.0f, 0.0f, "t1"}};
    for (const Case& c : cases) {
        ModuleRig r("billes");
        r.set("bias", c.bias);
        r.set("spread", c.spread);
        std::uint64_t rise = 0;
        int high = 0, rises = 0;
        bool was = false;
        for (int i = 0; i < 4 * 48000 - 2000; ++i) {
            r.step();
            const bool h = r.out(c.gate) > 5.0f;
            ASSERT_EQ(r.out(c.gate[1] == '1' ? "t2" : "t1"), 0.0f);
            ASSERT_EQ(r.out("x1") + r.out("x2") + r.out("x3"), 0.0f);
            if (h && !was) {
                ++rises;
                if (rises == 1) rise = r.samples();
            }
            high += h;
            was = h;
        }
        // 2 Hz: a step every 0.5 s, each gate half a period long.
        EXPECT_NEAR(static_cast<double>(rise), 24000, 20);  // float phase steps drift a little
        EXPECT_EQ(rises, 7);
        EXPECT_EQ(high, 7 * 12000);
    }
}

// ---------------------------------------------------------------- SHIFT

namespace {
std::uint8_t low_byte(ModuleRig& r) {
    const auto l = r.lights();
    unsigned b = 0;
    for (int i = 0; i < 8; ++i) b |= (l[i] != 0.0f ? 1u : 0u) << i;
    return static_cast<std::uint8_t>(b);
}
}  // namespace

TEST(Shift, LockedLoopRotatesTheInitialRegister) {
    ModuleRig r("ruban");
    r.set("change", 0.0f);
    EXPECT_EQ(low_byte(r), 0x69);
    std::uint8_t expect = 0x69;
    for (int clock = 1; clock <= 17; ++clock) {
        r.pulse("clock");
        expect = static_cast<std::uint8_t>((expect << 1) | (expect >> 7));  // bit 7 back into bit 0
        EXPECT_EQ(low_byte(r), expect) << clock;
        EXPECT_NEAR(r.out("cv"), expect / 255.0f * 2.0f, 1e-6);
        EXPECT_EQ(r.out("gate"), (expect & 1) ? 10.0f : 0.0f);
        EXPECT_EQ(r.out("pulse"), r.out("gate"));  // the clock is still high
        r.step();
        EXPECT_EQ(r.out("pulse"), 0.0f);
        EXPECT_EQ(r.out("gate"), (expect & 1) ? 10.0f : 0.0f);
    }
    EXPECT_EQ(expect, 0xD2);  // 17 clocks = two full turns and one step: 0x64D2's low byte
}

TEST(Shift, LengthPicksTheRecirculatedBit) {
    struct Case {
        float length;
        std::uint8_t after_first;  // low byte after one clock from 0xB269
    };
    const Case cases[] = {{16, 0xD3}, {2, 0xD2}, {4, 0xD3}, {1.5f, 0xD2}, {8.9f, 0xD2}, {15.99f, 0xD2}};
    for (const Case& c : cases) {
        ModuleRig r("ruban");
        r.set("change", 0.0f);
        r.set("length", c.length);
        r.pulse("clock");
        EXPECT_EQ(low_byte(r), c.after_first) << c.length;
    }
}

TEST(Shift, MutationFlipsWithEachClocksDrawAndWriteForcesOnes) {
    ModuleRig r("ruban");
    r.set("change", 0.5f);
    RefXorshift ref{0x00702196};
    for (int clock = 0; clock < 24; ++clock) {
        const bool last = r.lights()[7] != 0.0f;  // bit 7 feeds bit 0 at length 8
        r.pulse("clock");
        r.step();
        EXPECT_EQ(r.lights()[0] != 0.0f, last != (ref.unit() < 0.5f)) << clock;
    }
    r.plug("write", 5.0f);
    r.set("range", 5.0f);
    for (int clock = 0; clock < 8; ++clock) {
        r.pulse("clock");
        r.step();
    }
    EXPECT_EQ(low_byte(r), 0xFF);
    EXPECT_FLOAT_EQ(r.out("cv"), 5.0f);
}
