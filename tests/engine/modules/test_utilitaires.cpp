#include <gtest/gtest.h>

#include <string>

#include "module_rig.h"
#include "modules/euclid.h"

using vantorium::modules::euclid_hit;
using vantorium::test::ModuleRig;

// ---------------------------------------------------------------- ATTEN

TEST(Attenu, UnpatchedInputsAreFiveVoltsAndTheSumAddsAllThree) {
    ModuleRig r("attenu");
    r.step();
    for (const char* j : {"s1", "s2", "s3"}) EXPECT_EQ(r.out(j), 5.0f) << j;
    EXPECT_EQ(r.out("sum"), 15.0f);

    r.set("a1", -1.0f);
    r.set("o1", 5.0f);
    r.plug("i2", 2.0f);  // patched: the cable replaces the 5 V
    r.set("a2", 0.5f);
    r.set("o2", -1.0f);
    r.plug("i3", 0.0f);  // patched at 0 V
    r.set("o3", 0.25f);
    r.step();
    EXPECT_EQ(r.out("s1"), 0.0f);
    EXPECT_EQ(r.out("s2"), 0.0f);
    EXPECT_EQ(r.out("s3"), 0.25f);
    EXPECT_EQ(r.out("sum"), 0.25f);
}

// ---------------------------------------------------------------- LOGIC

TEST(Logique, GatesFollowTheDetectorsWithHysteresis) {
    struct Case {
        float a, b;
        bool ha, hb;  // detector states after this sample
    };
    // 1 V sets a detector high, 0.1 V or less sets it low again.
    const Case cases[] = {
        {0, 0, false, false}, {1, 0, true, false}, {0.5f, 1, true, true},
        {0.1f, 0.5f, false, true}, {0.99f, 0.11f, false, true}, {0, 0.1f, false, false},
    };
    ModuleRig r("logique");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        r.plug("a", c.a);
        r.plug("b", c.b);
        r.step();
        EXPECT_EQ(r.out("and"), c.ha && c.hb ? 10.0f : 0.0f);
        EXPECT_EQ(r.out("or"), c.ha || c.hb ? 10.0f : 0.0f);
        EXPECT_EQ(r.out("xor"), c.ha != c.hb ? 10.0f : 0.0f);
        EXPECT_EQ(r.out("not"), c.ha ? 0.0f : 10.0f);
    }
}

TEST(Logique, ComparatorIsStrictlyAboveTheThreshold) {
    ModuleRig r("logique");
    r.step();
    EXPECT_EQ(r.out("comp"), 0.0f);  // 0 V against 0 V
    EXPECT_EQ(r.out("not"), 10.0f);
    r.set("threshold", -2.0f);
    r.plug("in", -1.99f);
    r.step();
    EXPECT_EQ(r.out("comp"), 10.0f);
    r.plug("in", -2.0f);
    r.step();
    EXPECT_EQ(r.out("comp"), 0.0f);
}

// ---------------------------------------------------------------- DIVIDER

TEST(Diviseur, OutputsAreSquaresHighForTheFirstHalfRoundedUp) {
    const char* const jacks[] = {"d2", "d3", "d4", "d5", "d6", "d8", "d16"};
    const int divs[] = {2, 3, 4, 5, 6, 8, 16};
    ModuleRig r("diviseur");
    r.run(10);
    for (const char* j : jacks) EXPECT_EQ(r.out(j), 0.0f) << j;  // nothing before a clock
    // 1500 clocks run past the counter's wrap at 720 without a jump.
    for (int c = 0; c < 1500; ++c) {
        r.pulse("clock");
        r.step();
        for (int k = 0; k < 7; ++k) {
            const int n = divs[k];
            ASSERT_EQ(r.out(jacks[k]), c % n < (n + 1) / 2 ? 10.0f : 0.0f) << jacks[k] << " clock " << c;
        }
    }
}

TEST(Diviseur, ResetDropsEverythingUntilTheNextClockRestartsIt) {
    ModuleRig r("diviseur");
    for (int c = 0; c < 7; ++c) {
        r.pulse("clock");
        r.step();
    }
    EXPECT_EQ(r.out("d4"), 0.0f);  // count 6
    EXPECT_EQ(r.out("d16"), 10.0f);
    r.pulse("reset");
    r.step();
    for (const char* j : {"d2", "d3", "d4", "d5", "d6", "d8", "d16"}) EXPECT_EQ(r.out(j), 0.0f) << j;
    // Reset and clock in the same sample: the reset is seen first.
    r.plug("reset", 10.0f);
    r.plug("clock", 10.0f);
    r.step();
    for (const char* j : {"d2", "d3", "d4", "d5", "d6", "d8", "d16"}) EXPECT_EQ(r.out(j), 10.0f) << j;
}

// ---------------------------------------------------------------- EUCLID

TEST(Euclide, EuclidHitSpreadsHitsEvenly) {
    struct Case {
        unsigned steps, hits, rot;
        const char* pattern;
    };
    const Case cases[] = {
        {16, 5, 0, "x...x..x..x..x.."},
        {8, 3, 2, ".x..x.x."},
        {8, 3, 0, "x..x..x."},
        {4, 0, 0, "...."},
        {4, 9, 1, "xxxx"},   // hits above steps: every step
        {0, 1, 0, "x"},      // no steps counts as one
        {12, 4, 13, "..x..x..x..x"},  // rotation wraps: one step earlier
    };
    for (const Case& c : cases) {
        std::string got;
        for (unsigned i = 0; i < std::string(c.pattern).size(); ++i) got += euclid_hit(i, c.steps, c.hits, c.rot) ? 'x' : '.';
        EXPECT_EQ(got, c.pattern) << c.steps << " " << c.hits << " " << c.rot;
    }
}

namespace {

// Clocks the rig n times with 10-sample pulses and writes x for each output
// high during the pulse and . otherwise; checks the outputs drop with the clock.
std::string clocked_pattern(ModuleRig& r, const char* jack, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        r.plug("clock", 10.0f);
        r.run(10);
        s += r.out(jack) > 5.0f ? 'x' : '.';
        r.plug("clock", 0.0f);
        r.run(10);
        EXPECT_EQ(r.out(jack), 0.0f);
    }
    return s;
}

}  // namespace

TEST(Euclide, DefaultRhythmsAndTheirComplements) {
    ModuleRig r("euclide");
    r.run(10);
    for (const char* j : {"a", "b", "na", "nb"}) EXPECT_EQ(r.out(j), 0.0f) << j;
    ModuleRig a("euclide"), b("euclide"), na("euclide");
    EXPECT_EQ(clocked_pattern(a, "a", 32), "x...x..x..x..x..x...x..x..x..x..");
    EXPECT_EQ(clocked_pattern(b, "b", 16), ".x..x.x..x..x.x.");
    EXPECT_EQ(clocked_pattern(na, "na", 16), ".xxx.xx.xx.xx.xx");
}

TEST(Euclide, KnobsChangeThePatternAtTheNextClock) {
    struct Case {
        float steps, hits;
        const char* pattern;
    };
    const Case cases[] = {
        {16, 0, "................"},
        {16, 16, "xxxxxxxxxxxxxxxx"},
        {4, 32, "xxxx"},
        {2.9f, 1.7f, "x.x."},  // fractions dropped
        {-3, 1, "xxxx"},       // negatives as 0 steps, counted as 1
    };
    for (const Case& c : cases) {
        ModuleRig r("euclide");
        r.set("steps_a", c.steps);
        r.set("hits_a", c.hits);
        EXPECT_EQ(clocked_pattern(r, "a", static_cast<int>(std::string(c.pattern).size())), c.pattern) << c.steps;
    }
}

TEST(Euclide, StepsChangeReadsTheRunningCountAndResetRestarts) {
    ModuleRig r("euclide");
    clocked_pattern(r, "a", 14);  // next step is 14
    r.set("steps_a", 12);
    r.set("hits_a", 3);  // x...x...x...
    EXPECT_EQ(clocked_pattern(r, "a", 6), "..x...");  // 14 mod 12 = 2 ...
    r.pulse("reset");
    r.step();
    EXPECT_EQ(clocked_pattern(r, "a", 5), "x...x");
    EXPECT_EQ(r.lights()[0], 0.0f);  // clock low
    r.plug("clock", 10.0f);
    r.step();
    EXPECT_EQ(r.lights()[0], 0.0f);  // step 5 is not a hit
    r.plug("clock", 0.0f);
    r.step();
    for (int i = 0; i < 2; ++i) {
        r.pulse("clock");
        r.step();
    }
    r.plug("clock", 10.0f);
    r.step();  // step 8
    EXPECT_EQ(r.lights()[0], 1.0f);
}
