#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gate_trace.h"
#include "module_rig.h"

using vantorium::test::GateTrace;
using vantorium::test::ModuleRig;

namespace {

// A clock edge, then `gap` - 1 low samples; returns the step light after the edge.
int clock(ModuleRig& r, int gap = 100) {
    r.pulse("clock");
    const int step = static_cast<int>(r.lights()[0]);
    r.run(gap - 1);
    return step;
}

}  // namespace

TEST(Pas8, LengthSetsTheCycleAndEndOfCycleMarksStepOne) {
    struct Case {
        float length;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {3.0f, {0, 1, 2, 0, 1, 2, 0}},
        {1.0f, {0, 0, 0}},
        {8.0f, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
        {3.9f, {0, 1, 2, 0}},  // truncated
        {0.0f, {0, 0}},        // below range: one step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ModuleRig r("pas8");
        r.set("length", c.length);
        for (int want : c.steps) {
            r.pulse("clock");
            EXPECT_EQ(static_cast<int>(r.lights()[0]), want);
            EXPECT_EQ(r.out("eoc"), want == 0 ? 10.0f : 0.0f);
            r.run(99);
        }
    }
}

TEST(Pas8, EndOfCycleIsA2msPulse) {
    ModuleRig r("pas8");
    r.plug("clock", 10.0f);
    const GateTrace t = GateTrace::record(r, "eoc", 500);
    ASSERT_EQ(t.rises.size(), 1u);
    EXPECT_EQ(t.rises[0], 0u);
    EXPECT_EQ(t.highs, std::vector<std::size_t>{96});
}

TEST(Pas8, LoweringTheLengthWrapsTheNextStep) {
    ModuleRig r("pas8");
    for (int i = 0; i < 6; ++i) clock(r);  // step index 5
    r.set("length", 3.0f);
    EXPECT_EQ(clock(r), 0);  // (5 + 1) mod 3
    EXPECT_EQ(clock(r), 1);
}

TEST(Pas8, ResetReturnsToStepOneOnTheNextClock) {
    ModuleRig r("pas8");
    for (int i = 0; i < 4; ++i) clock(r);
    r.pulse("reset");
    EXPECT_EQ(r.lights()[0], 3.0f);  // the step does not move yet
    r.run(10);
    r.pulse("clock");
    EXPECT_EQ(r.lights()[0], 0.0f);
    EXPECT_EQ(r.out("eoc"), 10.0f);
}

TEST(Pas8, GateLengthIsAFractionOfTheMeasuredClockPeriod) {
    struct Case {
        float gatelen;
        int first_gap;  // samples from creation to the first edge
        int gap;        // between the later edges
        std::size_t high;
    };
    const Case cases[] = {
        {0.5f, 12000, 12000, 6000},
        {0.25f, 8000, 8000, 2000},
        // An edge 4 s or more after the last keeps the period it had: 0.25 s.
        {0.5f, 192000, 192000, 6000},
        {0.1f, 192000, 192000, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gatelen);
        SCOPED_TRACE(c.gap);
        ModuleRig r("pas8");
        r.set("gatelen", c.gatelen);
        r.run(c.first_gap - 1);  // since counts the edge's own sample
        GateTrace t;
        for (int k = 0; k < 3; ++k) {
            r.pulse("clock");
            t.feed(r.out("gate"));
            for (int i = 1; i < c.gap; ++i) {
                r.step();
                t.feed(r.out("gate"));
            }
        }
        EXPECT_EQ(t.highs, std::vector<std::size_t>(3, c.high));
    }
}

TEST(Pas8, LongGatesTieAndGateSwitchesSilenceSteps) {
    ModuleRig r("pas8");
    r.set("gatelen", 1.0f);
    r.set("g1", 0.0f);
    r.set("length", 3.0f);
    GateTrace t;
    for (int k = 0; k < 6; ++k) {
        r.pulse("clock");
        t.feed(r.out("gate"));
        for (int i = 1; i < 1000; ++i) {
            r.step();
            t.feed(r.out("gate"));
        }
    }
    // Steps 3 and 1 tie into one 2000-sample gate; step 2 is silent.
    EXPECT_EQ(t.rises, (std::vector<std::size_t>{0, 2000, 5000}));
    EXPECT_EQ(t.highs, (std::vector<std::size_t>{1000, 2000}));
}

TEST(Pas8, PitchIsStepPlusOctaveAndSlides) {
    ModuleRig r("pas8");
    r.set("s0", 12.0f);
    r.set("octave", -1.0f);
    r.set("s1", 7.0f);
    r.pulse("clock");
    EXPECT_EQ(r.out("cv"), 0.0f);
    r.run(10);
    r.set("octave", 0.0f);
    r.pulse("clock");
    EXPECT_FLOAT_EQ(r.out("cv"), 7.0f / 12.0f);  // slide 0 jumps at once

    // Slide 0.3 s: three time constants of 0.1 s, about 95 % of the way.
    ModuleRig s("pas8");
    s.set("s0", 12.0f);
    s.set("slide", 0.3f);
    s.pulse("clock");
    EXPECT_GT(s.out("cv"), 0.0f);
    EXPECT_LT(s.out("cv"), 0.01f);
    s.run(14400 - 1);
    EXPECT_NEAR(s.out("cv"), 1.0f - std::exp(-3.0f), 1e-3);
}
