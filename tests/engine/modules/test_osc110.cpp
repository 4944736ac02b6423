/*
 * Checks the osc110 oscillator by driving it through ModuleRig and comparing its output voltages
 * with values worked out from pitch and sample rate. Each case builds a new rig, so phase starts
 * at 0, then sets knobs and inputs before it steps or records. Frequency is read from sine
 * crossings over a second or from the phase after a known number of samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

namespace {

constexpr float C4 = 261.6256f;

// Coarse and fine count in semitones, so coarse 12 doubles hz and fine 1 multiplies it by
// 2^(1/12). The fm knob scales fm_in before it joins voct.
struct Tuning {
    float coarse, fine, fm_knob, voct, fm_in;
    double hz;
};

TEST(Osc110, PitchFromKnobsVoctAndExponentialFm) {
    const Tuning cases[] = {
        {0, 0, 0, 0, 0, C4},
        {12, 0, 0, 0, 0, 2 * C4},
        {0, 0, 0, 1, 0, 2 * C4},
        {-24, 0, 0, 0, 0, C4 / 4},
        {0, 1, 0, 0, 0, C4 * std::pow(2.0, 1.0 / 12)},
        {0, 0, 1, 0, 1, 2 * C4},            // FM adds to the pitch voltage
        {0, 0, 0.5f, 0.25f, 1.5f, 2 * C4},  // 0.25 + 1.5 × 0.5 = 1 V
    };
    for (const Tuning& c : cases) {
        ModuleRig rig("osc110");
        rig.set("coarse", c.coarse);
        rig.set("fine", c.fine);
        rig.set("fm", c.fm_knob);
        rig.plug("voct", c.voct);
        rig.plug("fm", c.fm_in);
        const double hz = crossing_hz(rig.record("sin", 48000), 48000.0f);
        // The relative tolerance of 1e-4 is about a sixth of a cent.
        EXPECT_NEAR(hz, c.hz, c.hz * 1e-4) << c.coarse << " " << c.fine << " " << c.voct;
    }
}

// The first sample's phase is one increment: sine = 5 sin(2π f / sr), with f
// held to 0.05 Hz .. 0.45 sr.
TEST(Osc110, FrequencyIsHeldBetweenLimits) {
    struct Case {
        float voct, sr;
        double hz;
    };
    // Unlimited, 10 V would ask for C4 × 1024, about 267900 Hz, but 0.45 × 48000 holds it at
    // 21600.
    const Case cases[] = {
        {0.0f, 48000.0f, C4},
        {10.0f, 48000.0f, 21600.0},
        {-20.0f, 48000.0f, 0.05},
        {7.0f, 44100.0f, 19845.0},
    };
    for (const Case& c : cases) {
        ModuleRig rig("osc110", c.sr);
        rig.plug("voct", c.voct);
        rig.step();
        // At 0.05 Hz the expected sine is only about 3.3e-5 V, so a tolerance above that could not
        // tell the lower limit from a stopped phase.
        EXPECT_NEAR(rig.out("sin"), 5.0 * std::sin(TWO_PI * c.hz / c.sr), 2e-5) << c.voct;
    }
}

TEST(Osc110, SyncEdgeRestartsThePhase) {
    ModuleRig rig("osc110");
    rig.run(100);
    rig.plug("sync", 5.0f);
    rig.step();
    EXPECT_NEAR(rig.out("sin"), 5.0 * std::sin(TWO_PI * C4 / 48000.0), 2e-5);
    // Held high it does not fire again.
    rig.run(10);
    // Eleven increments are the sync sample plus these ten; a repeated restart would leave just
    // one.
    EXPECT_NEAR(rig.out("sin"), 5.0 * std::sin(TWO_PI * 11 * C4 / 48000.0), 1e-4);
}

TEST(Osc110, PulseWidthFollowsKnobAndCvWithinLimits) {
    struct Case {
        float pw, pwm, pwm_in, duty;
    };
    // The CV adds a tenth of its volts times the pwm knob: 0.5 + 1 × 2 × 0.1 = 0.7. The last two
    // cases reach 1.45 and -0.5, held at 0.95 and 0.05.
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, 0.5f},   {0.25f, 0.0f, 0.0f, 0.25f}, {0.5f, 1.0f, 2.0f, 0.7f},
        {0.95f, 1.0f, 5.0f, 0.95f}, {0.5f, 1.0f, -10.0f, 0.05f},
    };
    for (const Case& c : cases) {
        ModuleRig rig("osc110");
        rig.set("pw", c.pw);
        rig.set("pwm", c.pwm);
        rig.plug("pwm", c.pwm_in);
        const auto sq = rig.record("sqr", 48000);
        const double high = static_cast<double>(std::count_if(sq.begin(), sq.end(), [](float v) { return v > 0; }));
        EXPECT_NEAR(high / sq.size(), c.duty, 0.01) << c.pw << " " << c.pwm_in;
        EXPECT_LE(*std::max_element(sq.begin(), sq.end()), 10.0f);
    }
}

TEST(Osc110, TriangleSettlesNearFiveVoltsAndIsLimitedToSix) {
    ModuleRig rig("osc110");
    rig.plug("voct", -2.0f);
    // Starting from 0, the first half period overshoots into the limit.
    const auto first = rig.record("tri", 400);
    EXPECT_FLOAT_EQ(*std::max_element(first.begin(), first.end()), 6.0f);
    rig.run(96000);
    // At -2 V a period is about 734 samples, so 2000 contain both peaks.
    const auto settled = rig.record("tri", 2000);
    EXPECT_NEAR(*std::max_element(settled.begin(), settled.end()), 5.0f, 0.1f);
    EXPECT_NEAR(*std::min_element(settled.begin(), settled.end()), -5.0f, 0.1f);
}

TEST(Osc110, SawAndSineSpanFiveVolts) {
    ModuleRig rig("osc110");
    rig.plug("voct", -3.0f);  // slow enough that the band-limiting barely shows
    const auto saw = rig.record("saw", 2000);
    EXPECT_NEAR(*std::max_element(saw.begin(), saw.end()), 5.0f, 0.05f);
    EXPECT_NEAR(*std::min_element(saw.begin(), saw.end()), -5.0f, 0.05f);
    // This continues from where the saw recording stopped, but 2000 samples exceed the period of
    // about 1468, so the starting phase does not matter.
    const auto sine = rig.record("sin", 2000);
    EXPECT_NEAR(*std::max_element(sine.begin(), sine.end()), 5.0f, 1e-3f);
}

}  // namespace

}  // namespace vantorium::test
