/*
 * Drives six sequencing modules (topo, stage8, arp, beats, router and burst) sample by sample at
 * 48 kHz and checks their outputs and lights. Each test builds a ModuleRig, sets knobs, plugs
 * voltages that stay until changed, and runs samples; a gate is high at 10 V. Expected values come
 * from tables, from the groove map itself, or from a second random generator given the module's
 * seed. Those last tests depend on the number and order of draws, so an extra or missing draw in a
 * module shifts all that follows. The helpers leave the clock low, so that the next pulse gives a
 * rising edge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/dsp.h"
#include "gate_trace.h"
#include "module_rig.h"
#include "modules/groove_map.h"
#include "output_writes.h"
#include "support/numbers.h"

namespace vantorium::test {
namespace {

using modules::groove_hash;
using modules::topo_index;
using modules::topo_map;

// Clock periods used below: 10 samples high, 100 low, longer than a 2 ms pulse.
constexpr int HIGH = 10;
// At 48 kHz 2 ms is 96 samples, so a pulse started by the clock is over before the next one.
constexpr int LOW = 100;

// The outputs seen while a clock pulse is high (its last high sample) and
// then while it is low (its last low sample).
struct Seen {
    float high, low;
};
// Runs 110 samples and ends with the clock at 0 V. `out` only picks what is reported; tests that
// read the lights or another output ignore the result.
Seen clock_once(ModuleRig& r, std::string_view out, std::string_view clock = "clock") {
    r.plug(clock, 10.0f);
    r.run(HIGH);
    const float h = r.out(out);
    r.plug(clock, 0.0f);
    r.run(LOW);
    return {h, r.out(out)};
}

TEST(SequencingOutputs, EveryTypeWritesEveryOutputOnEveryCall) {
    for (const char* type : {"topo", "stage8", "arp", "beats", "router", "burst"}) expect_writes_every_output(type);
}

// --- TOPO -------------------------------------------------------------------

TEST(TopoMap, GrooveHashAndNodeValues) {
    EXPECT_EQ(groove_hash(0, 0, 0), 0.0f);
    // The hash is a 16-bit integer scaled to 0..1, hence the fractions of 65535.
    EXPECT_FLOAT_EQ(groove_hash(1, 0, 0), 53706.0f / 65535.0f);
    EXPECT_FLOAT_EQ(groove_hash(12, 8, 1), 58589.0f / 65535.0f);

    const auto& m = topo_map();
    // Node (2, 2), kick lane, steps 0 to 3. The literals are rounded to six decimals, which is why
    // the tolerance is 1e-6 here while the exact values below use FLOAT_EQ.
    const float kick22[] = {1.0f, 0.005287f, 0.360877f, 0.092012f};
    for (std::size_t s = 0; s < 4; ++s) EXPECT_NEAR(m[topo_index(2, 2, 0, s)], kick22[s], 1e-6f) << s;
    EXPECT_NEAR(m[topo_index(2, 2, 2, 0)], 0.915415f, 1e-6f);

    const float kick00[] = {1, 0, 0.15f, 0, 0.15f, 0, 0.15f, 0};
    for (std::size_t s = 0; s < 8; ++s) EXPECT_FLOAT_EQ(m[topo_index(0, 0, 0, s)], kick00[s]) << s;
    for (std::size_t s = 1; s < 32; s += 2) EXPECT_FLOAT_EQ(m[topo_index(0, 0, 2, s)], 0.1f) << s;

    // Ghost snares on step 12 only from x node 3 on.
    EXPECT_FLOAT_EQ(m[topo_index(3, 0, 1, 12)], 0.5f);
    EXPECT_FLOAT_EQ(m[topo_index(4, 4, 1, 28)], 0.5f);
    EXPECT_NE(m[topo_index(2, 4, 1, 12)], 0.5f);
    // The map is one object shared by all calls, so references to it can be kept.
    EXPECT_EQ(&topo_map(), &m);
}

TEST(TopoMap, LevelInterpolatesBetweenTheFourSurroundingNodes) {
    const auto& m = topo_map();
    const std::size_t s = 5, hat = 2;
    // Knob positions 0..1 spread over nodes 0..4, so 0.5 x 4 = 2 falls right on node 2 and no
    // blending takes place.
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 0.5f, 0.5f, s), m[topo_index(2, 2, hat, s)]);
    // The far edge: 1.0 x 4 = 4 is the last node, and there is no node 5 to blend with.
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 1.0f, 1.0f, s), m[topo_index(4, 4, hat, s)]);
    // 0.125 x 4 = 0.5, halfway between x nodes 0 and 1, while y stays on node 0.
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 0.125f, 0.0f, s),
                    0.5f * (m[topo_index(0, 0, hat, s)] + m[topo_index(1, 0, hat, s)]));
    const float quad = 0.25f * (m[topo_index(1, 2, hat, s)] + m[topo_index(2, 2, hat, s)] +
                                m[topo_index(1, 3, hat, s)] + m[topo_index(2, 3, hat, s)]);
    // 0.375 x 4 = 1.5 and 0.625 x 4 = 2.5: the middle of the square of x nodes 1 and 2 and y nodes
    // 2 and 3, each weighing a quarter.
    EXPECT_NEAR(modules::topo_level(m, hat, 0.375f, 0.625f, s), quad, 1e-6f);
}

// Clocks TOPO through `steps` steps; per step, which outputs were high while
// the clock was, and that all were low between clocks.
std::vector<std::array<bool, 4>> topo_run(ModuleRig& r, int steps) {
    std::vector<std::array<bool, 4>> hits;
    // The module keeps its step between calls, so a second run goes on where the first stopped.
    for (int i = 0; i < steps; ++i) {
        r.plug("clock", 10.0f);
        r.run(HIGH);
        std::array<bool, 4> h{};
        const char* outs[] = {"bd", "sd", "hh", "accent"};
        for (std::size_t k = 0; k < 4; ++k) h[k] = r.out(outs[k]) == 10.0f;
        // Lights 0 to 2 follow the three lanes; the accent, output 3, is not compared with a
        // light.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(r.lights()[k], h[k] ? 1.0f : 0.0f);
        hits.push_back(h);
        r.plug("clock", 0.0f);
        r.run(LOW);
        for (const char* o : outs) EXPECT_EQ(r.out(o), 0.0f) << o;
    }
    return hits;
}

TEST(Topo, FillsSetTheLevelThresholdOfEachLane) {
    const auto& m = topo_map();
    for (float fill : {0.0f, 0.5f, 1.0f}) {
        ModuleRig r("topo");
        r.set("x", 0.0f);
        r.set("y", 0.0f);
        for (const char* f : {"fill_bd", "fill_sd", "fill_hh"}) r.set(f, fill);
        const auto hits = topo_run(r, 64);
        for (std::size_t s = 0; s < hits.size(); ++s) {
            bool accent = false;
            for (std::size_t v = 0; v < 3; ++v) {
                const float lvl = m[topo_index(0, 0, v, s % 32)];
                // The comparison is strict. At fill 0 the threshold is 1, and even the kick's
                // level of 1.0 on step 0 stays silent; at fill 0.5 that kick plays but the 0.15 on
                // step 2 does not; at fill 1 the threshold is 0, so 0.15 plays and a level of 0
                // still does not.
                const bool hit = lvl > 1.0f - fill;
                EXPECT_EQ(hits[s][v], hit) << "fill " << fill << " step " << s << " lane " << v;
                // An accent needs a lane that plays on this step with a level above 0.9; a loud
                // step kept out by the fill gives none.
                accent = accent || (hit && lvl > 0.9f);
            }
            EXPECT_EQ(hits[s][3], accent) << "fill " << fill << " step " << s;
        }
    }
}

// Chaos adds 0.35 (bipolar() + jitter * 0.5); jitter takes three draws at
// every step 0 before the step's own three, which are drawn even at chaos 0.
TEST(Topo, ChaosDrawsInTheirOrderFromSeed808) {
    ModuleRig r("topo");
    r.set("x", 0.3f);
    r.set("y", 0.8f);
    auto hits = topo_run(r, 40);
    // Turned up in the middle of the second lap, at step 40, without a new module. If the draws
    // were skipped while chaos was 0, the sequence would be out of place from here on.
    r.set("chaos", 0.7f);
    const auto more = topo_run(r, 40);
    hits.insert(hits.end(), more.begin(), more.end());
    const auto& m = topo_map();
    dsp::Rng rng(808);
    std::array<float, 3> jitter{};
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const std::size_t s = i % 32;
        const float chaos = i < 40 ? 0.0f : 0.7f;
        // Steps 0, 32 and 64 start a lap, so over the 80 steps the generator gives 9 jitter draws
        // and 240 lane draws, in this order.
        if (s == 0)
            for (float& j : jitter) j = rng.bipolar();
        for (std::size_t v = 0; v < 3; ++v) {
            const float lvl =
                modules::topo_level(m, v, 0.3f, 0.8f, s) + chaos * 0.35f * (rng.bipolar() + jitter[v] * 0.5f);
            EXPECT_EQ(hits[i][v], lvl > 0.5f) << "step " << i << " lane " << v;
        }
    }
}

TEST(Topo, ResetWithAClockPlaysStepZeroAndCvMovesOnTheMap) {
    ModuleRig r("topo");
    r.set("x", 0.0f);
    r.set("y", 0.0f);
    r.set("fill_bd", 1.0f);
    topo_run(r, 3);  // step 2 played
    // The reset and the next clock rise on the same sample, and that clock must play step 0, not
    // step 1. Only the rising edge of reset counts: were its level to hold the sequence, the
    // second clock would play step 0 again.
    r.plug("reset", 10.0f);
    const auto hits = topo_run(r, 2);  // reset held high: step 0, then 1
    EXPECT_TRUE(hits[0][0]);   // kick on step 0
    EXPECT_FALSE(hits[1][0]);  // node (0, 0) has no odd kicks

    // Ten volts of X and Y CV go to the far corner; nonsense voltages stay on the map.
    const auto& m = topo_map();
    for (float cv : {10.0f, 1e30f, INF, -INF, NaN}) {
        ModuleRig q("topo");
        q.set("fill_bd", 1.0f);
        q.plug("x_cv", cv);
        q.plug("y_cv", cv);
        const auto h = topo_run(q, 2);
        // Positive infinity takes this branch too. NaN fails both comparisons, so for it only the
        // checks inside topo_run apply.
        if (cv >= 10.0f) {
            EXPECT_EQ(h[1][0], m[topo_index(4, 4, 0, 1)] > 0.0f);
        } else if (cv == -INF) {
            // Minus infinity ends at node (0, 0), whose kick level on step 1 is 0, silent even at
            // full fill.
            EXPECT_FALSE(h[1][0]);
        }
    }
}

// --- STAGE-8 ----------------------------------------------------------------

struct StageClock {
    // Stages count from 0 here and in the light, while the remarks beside the table count them
    // from 1.
    int stage;
    // The two readings tell the gate modes apart: high then low for a pulse or ratchet, high twice
    // for hold, low twice for rest.
    bool gate_high, gate_low;  // gate while the clock is high, then low
};

// The defaults over two cycles of 11 clocks.
TEST(Stage8, DefaultsPlayPulsesAndGateModesStageByStage) {
    const StageClock cycle[] = {
        {0, true, false}, {1, true, false}, {2, true, false}, {2, true, false},   // stage 3: two pulses, ratchet
        {3, true, false}, {4, true, true},  {5, true, false},                     // stage 5: hold
        {6, true, false}, {6, true, false}, {6, true, false}, {7, false, false},  // three ratchets, then rest
    };
    // Semitones, one per stage, indexed by stage and not by clock, so a stage with several pulses
    // repeats its note.
    const float notes[] = {0, 3, 7, 10, 12, 10, 7, 5};
    ModuleRig r("stage8");
    for (int lap = 0; lap < 2; ++lap)
        for (std::size_t i = 0; i < std::size(cycle); ++i) {
            const StageClock& c = cycle[i];
            r.plug("clock", 10.0f);
            // eoc is read on the sample of the rising edge itself; the run after it completes the
            // 10 high samples before the gate is read.
            r.step();
            const bool eoc = r.out("eoc") == 10.0f;
            r.run(HIGH - 1);
            const bool gh = r.out("gate") == 10.0f;
            r.plug("clock", 0.0f);
            r.run(LOW);
            const bool gl = r.out("gate") == 10.0f;
            const std::string where = "lap " + std::to_string(lap) + " stage " + std::to_string(c.stage);
            EXPECT_EQ(r.lights()[0], static_cast<float>(c.stage)) << where;
            EXPECT_EQ(gh, c.gate_high) << where;
            EXPECT_EQ(gl, c.gate_low) << where;
            EXPECT_EQ(eoc, lap == 1 && i == 0) << where;  // only on the wrap, not the first clock
            // One volt per octave with the octave knob at -1 by default: stage 4, at 12 semitones,
            // gives 12 / 12 - 1 = 0 V.
            EXPECT_FLOAT_EQ(r.out("cv"), notes[c.stage] / 12.0f - 1.0f) << where;
        }
}

TEST(Stage8, EndPulseLastsTwoMillisecondsAndOnlyOnWrap) {
    ModuleRig r("stage8");
    r.set("length", 2.0f);
    int high = 0;
    // Each clock takes 200 samples, one high and 199 low, so a pulse of 96 samples ends well
    // inside it.
    for (int clocks = 0; clocks < 3; ++clocks) {
        r.plug("clock", 10.0f);
        r.step();
        r.plug("clock", 0.0f);
        for (int i = 0; i < 199; ++i) {
            high += r.out("eoc") == 10.0f;
            r.step();
        }
    }
    // Clocks 1 and 2 play stages 0 and 1; clock 3 wraps.
    EXPECT_GE(high, 95);
    // 0.002 s x 48000 = 96 samples; one less is accepted for rounding.
    EXPECT_LE(high, 96);
    // After a reset, stage 0 follows without a wrap, so the clock that plays it must not raise
    // eoc.
    r.pulse("reset");
    r.run(1);
    r.pulse("clock");
    r.run(1);
    EXPECT_EQ(r.out("eoc"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);
}

TEST(Stage8, ShortenedLengthLetsTheStageFinishThenWraps) {
    ModuleRig r("stage8");
    for (int i = 0; i < 8; ++i) clock_once(r, "gate");  // into stage 6, first of 3 pulses
    ASSERT_EQ(r.lights()[0], 6.0f);
    // The new length is shorter than the current stage's index. The stage keeps its two remaining
    // pulses, and only the clock after them goes to stage 0.
    r.set("length", 3.0f);
    clock_once(r, "gate");
    clock_once(r, "gate");
    EXPECT_EQ(r.lights()[0], 6.0f);
    clock_once(r, "gate");
    EXPECT_EQ(r.lights()[0], 0.0f);
    // With length 3 the cycle is stages 0, 1, 2, and stage 2 lasts two clocks.
    for (int stage : {1, 2, 2, 0}) {
        clock_once(r, "gate");
        EXPECT_EQ(r.lights()[0], static_cast<float>(stage));
    }
}

TEST(Stage8, GlideAndTranspose) {
    ModuleRig r("stage8");
    r.plug("transpose", 2.0f);
    clock_once(r, "cv");
    EXPECT_FLOAT_EQ(r.out("cv"), 1.0f);  // 0 st, octave -1, +2 V
    r.plug("clock", 10.0f);
    r.step();
    // Stage 1 is 3 semitones: 3 / 12 - 1 + 2 = 1.25 V.
    EXPECT_FLOAT_EQ(r.out("cv"), 1.25f);  // glide off: in one sample

    ModuleRig g("stage8");
    g.set("glide", 0.1f);
    g.set("n0", 12.0f);
    g.set("octave", 0.0f);
    g.plug("clock", 10.0f);
    g.run(1440);  // 0.03 s: the time constant of 0.3 x glide
    // The pitch rises from 0 V towards 12 semitones, 1 V, and after one time constant has covered
    // 1 - 1/e, about 0.632 of the way.
    EXPECT_NEAR(g.out("cv"), 1.0 - std::exp(-1.0), 1e-3);
}

// --- ARP --------------------------------------------------------------------

// Clocks once and returns the pitch played, relative to the root.
float arp_clock(ModuleRig& r) {
    // The caller must have 1 V on root. The pitch is read at the end of the low half, so it has to
    // hold after the clock falls.
    clock_once(r, "cv");
    return r.out("cv") - 1.0f;  // root at 1 V
}

struct ArpOrder {
    // Floats, since they go straight to the knobs and may lie between two choices: 2.4 counts as
    // mode 2, 1.4 as one octave.
    float mode, octaves;
    std::vector<int> positions;  // chord positions, three per octave
};

class ArpModes : public ::testing::TestWithParam<ArpOrder> {};

// The default chord is minor: 0, 3, 7 semitones.
TEST_P(ArpModes, PlaysTheTriadPositionsInModeOrder) {
    const ArpOrder& c = GetParam();
    ModuleRig r("arp");
    r.set("mode", c.mode);
    r.set("octaves", c.octaves);
    r.plug("root", 1.0f);
    const float triad[] = {0.0f, 3.0f, 7.0f};
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
        const int i = c.positions[k];
        // Position i is note i % 3 of the chord, i / 3 octaves up: position 4 gives 3 / 12 + 1 =
        // 1.25 V.
        EXPECT_NEAR(arp_clock(r), triad[i % 3] / 12.0f + static_cast<float>(i / 3), 1e-6f) << "clock " << k;
    }
}

// Two octaves hold 3 x 2 = 6 positions, so the seventh clock going up is back at 0. Up-down over
// four octaves turns at position 11 and goes on with 10.
INSTANTIATE_TEST_SUITE_P(
    Orders, ArpModes,
    ::testing::Values(ArpOrder{0, 2, {0, 1, 2, 3, 4, 5, 0, 1}},                // up over two octaves
                      ArpOrder{1, 2, {5, 4, 3, 2, 1, 0, 5}},                   // down starts at the top
                      ArpOrder{2, 1, {0, 1, 2, 1, 0, 1, 2, 1}},                // up-down, ends not repeated
                      ArpOrder{2, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 9}},
                      ArpOrder{2.4f, 1.4f, {0, 1, 2, 1, 0}}));                 // controls are rounded

TEST(Arp, RandomModeDrawsFromSeed64) {
    ModuleRig r("arp");
    r.set("mode", 3.0f);
    r.set("octaves", 3.0f);
    r.set("chord", 0.0f);  // major: 0, 4, 7
    r.plug("root", 1.0f);
    RefXorshift rng{64};
    const float triad[] = {0.0f, 4.0f, 7.0f};
    for (int k = 0; k < 30; ++k) {
        // One draw per clock over 3 notes x 3 octaves: a draw of 0.5 gives 4.5, so position 4, the
        // major third one octave up. The remainder keeps the index below 9.
        const int i = static_cast<int>(rng.unit() * 9.0f) % 9;
        EXPECT_NEAR(arp_clock(r), triad[i % 3] / 12.0f + static_cast<float>(i / 3), 1e-6f) << k;
    }
}

TEST(Arp, ChordCvPicksTheRowAndStaysInTheTable) {
    struct Case {
        float chord, cv;
        float second, third;  // semitones of positions 1 and 2
    };
    // The CV adds 0.8 row per volt to the knob and the sum is rounded and held within 0..7: knob 3
    // with -10 V gives 3 - 8 = -5, so row 0. NaN gives row 0 as well, whatever the knob says, and
    // the infinities go to the two ends.
    const Case cases[] = {
        {0, 0.0f, 4, 7},  {0, 2.5f, 4, 7},  // 2: 7th
        {0, 6.0f, 2, 7},                    // round(4.8) = 5: sus2
        {0, 10.0f, 3, 6}, {7, 0.0f, 3, 6},  // clamped to 7: diminished
        {6, 0.0f, 5, 7},  {3, -10.0f, 4, 7},
        {1, NaN, 4, 7},   {1, INF, 3, 6},   {1, -INF, 4, 7},
    };
    for (const Case& c : cases) {
        ModuleRig r("arp");
        r.set("chord", c.chord);
        r.plug("chord_cv", c.cv);
        r.plug("root", 1.0f);
        EXPECT_NEAR(arp_clock(r), 0.0f, 1e-6f);
        EXPECT_NEAR(arp_clock(r), c.second / 12.0f, 1e-6f) << c.chord << " " << c.cv;
        EXPECT_NEAR(arp_clock(r), c.third / 12.0f, 1e-6f) << c.chord << " " << c.cv;
    }
}

TEST(Arp, ResetRestartsAndOctaveChangesWrapUpMode) {
    ModuleRig r("arp");
    r.plug("root", 1.0f);
    for (int k = 0; k < 5; ++k) arp_clock(r);  // position 4
    r.set("octaves", 1.0f);
    EXPECT_NEAR(arp_clock(r), 7.0f / 12.0f, 1e-6f);  // (4 + 1) mod 3 = 2
    r.pulse("reset");
    r.step();
    EXPECT_EQ(r.out("gate"), 0.0f);
    // The reset itself plays nothing; it is the next clock that plays position 0.
    EXPECT_NEAR(arp_clock(r), 0.0f, 1e-6f);
}

// Gate length is a fraction of the measured clock period; periods outside
// 5 ms to 4 s are not taken.
TEST(Arp, GateFollowsTheMeasuredClockPeriod) {
    ModuleRig r("arp");
    r.set("gatelen", 0.25f);
    EXPECT_EQ(r.lights()[0], 0.0f);  // no clock yet
    // The pulse takes one sample and the recording the other period - 1, so clocks made this way
    // in a row are exactly `period` samples apart.
    auto gate_run = [&](std::size_t period) {
        r.pulse("clock");
        GateTrace t = GateTrace::record(r, "gate", period - 1);
        return t;
    };
    r.run(4799);
    // A period needs two clocks to be measured, so these settle it before the gate is judged.
    for (int k = 0; k < 3; ++k) gate_run(4800);  // 0.1 s clocks
    r.pulse("clock");
    EXPECT_EQ(r.lights()[0], 1.0f);
    const GateTrace t = GateTrace::record(r, "gate", 4799);
    ASSERT_EQ(t.highs.size(), 1u);
    // A quarter of 4800 samples is 1200.
    EXPECT_NEAR(static_cast<double>(t.highs[0]), 1200.0 - 1.0, 1.0);  // 0.025 s, this pulse's sample aside
    EXPECT_EQ(r.lights()[0], 0.0f);

    // A clock 2 ms after the last keeps the 0.1 s period.
    r.pulse("clock");
    // The pulse's sample and these 95 put the next clock 96 samples after the last. Taken as the
    // period, that would give a gate of only 24 samples.
    r.run(95);
    const GateTrace fast = gate_run(4800);
    ASSERT_EQ(fast.highs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(fast.highs[0]), 1199.0, 1.0);

    // So does one after 5 s of silence.
    r.run(240000);
    // The gap since the last clock is 4800 + 240000 samples, 5.1 s, past the 4 s limit. Taken as
    // the period, it would keep the gate high through the whole recording.
    const GateTrace slow = gate_run(4800);
    ASSERT_EQ(slow.highs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(slow.highs[0]), 1199.0, 1.0);
}

// --- BEATS ------------------------------------------------------------------

TEST(Beats, DefaultPatternsOverTwoLoops) {
    ModuleRig r("beats");
    for (int s = 0; s < 32; ++s) {
        // Counted from 1 for the patterns, while the light shows the step from 0.
        const int n = s % 16 + 1;  // step number 1 to 16
        const bool a = n == 1 || n == 5 || n == 9 || n == 13 || n == 16;
        const bool b = n == 5 || n == 13;
        r.plug("clock", 10.0f);
        r.run(HIGH);
        EXPECT_EQ(r.out("a"), a ? 10.0f : 0.0f) << n;
        EXPECT_EQ(r.out("b"), b ? 10.0f : 0.0f) << n;
        EXPECT_EQ(r.lights()[0], static_cast<float>(n - 1));
        r.plug("clock", 0.0f);
        r.run(LOW);
        EXPECT_EQ(r.out("a"), 0.0f);
        EXPECT_EQ(r.out("b"), 0.0f);
    }
}

TEST(Beats, ResetSilencesUntilTheNextClockAndShortensTheLoop) {
    ModuleRig r("beats");
    // Lane a starts with step 1 on and step 2 off. The laps below need both to sound, which a1,
    // counted from 0, provides by turning on step 2.
    r.set("a1", 1.0f);
    r.plug("clock", 10.0f);
    r.run(HIGH);
    ASSERT_EQ(r.out("a"), 10.0f);
    r.plug("reset", 10.0f);  // while the clock is still high
    r.step();
    EXPECT_EQ(r.out("a"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);
    r.plug("reset", 0.0f);
    r.plug("clock", 0.0f);
    r.run(LOW);
    // Resets every second clock: steps 1 and 2 over and over.
    for (int lap = 0; lap < 3; ++lap) {
        // Step 3 of lane a is off by default, so if a reset were missed, the first clock of the
        // next lap would play it and read 0 V.
        EXPECT_EQ(clock_once(r, "a").high, 10.0f);
        EXPECT_EQ(clock_once(r, "a").high, 10.0f);
        r.pulse("reset");
    r.run(1);
    }
}

// --- ROUTER -----------------------------------------------------------------

// Inputs carry 1, 2, 3, 4 V; returns the selected position as seen on `out`.
int router_sel(ModuleRig& r) {
    // Input k + 1 carries k + 1 volts, so the voltage names the position: 3 V means position 2. An
    // output at 0 V gives -1, which matches no position and fails the checks below.
    const int sel = static_cast<int>(r.out("out")) - 1;
    const char* outs[] = {"o1", "o2", "o3", "o4"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.out(outs[k]), k == sel ? 1.0f : 0.0f) << k;
    const auto l = r.lights();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l[k], k == sel ? 1.0f : 0.0f) << k;
    return sel;
}

ModuleRig router() {
    ModuleRig r("router");
    r.plug("i1", 1.0f);
    r.plug("i2", 2.0f);
    r.plug("i3", 3.0f);
    r.plug("i4", 4.0f);
    return r;
}

TEST(Router, ClocksStepThroughThePositionsFromOne) {
    ModuleRig r = router();
    r.set("steps", 3.0f);
    r.step();
    EXPECT_EQ(router_sel(r), 0);
    // The first clock moves on to position 1, since position 0 is already selected before any
    // clock.
    for (int want : {1, 2, 0, 1, 2, 0}) {
        clock_once(r, "out");
        EXPECT_EQ(router_sel(r), want);
    }
    r.set("steps", 4.0f);
    for (int i = 0; i < 3; ++i) clock_once(r, "out");
    ASSERT_EQ(router_sel(r), 3);
    r.set("steps", 2.0f);
    // The smaller number of steps takes effect on the next sample, without waiting for a clock.
    r.step();
    EXPECT_EQ(router_sel(r), 1);  // 3 mod 2
    r.pulse("reset");
    r.run(1);
    EXPECT_EQ(router_sel(r), 0);
}

TEST(Router, SelectCvCutsTenVoltsIntoEqualZones) {
    struct Case {
        float steps, cv;
        int sel;
    };
    // The zone is the whole part of cv x steps / 10, held within the steps: 2.49 V of 4 steps is
    // 0.996, so 0, and 2.5 V is exactly 1. 10 V would be 4 and is held at 3. NaN and negative
    // voltages give 0.
    const Case cases[] = {
        {4, 5.0f, 2},  {4, 2.49f, 0}, {4, 2.5f, 1}, {4, 10.0f, 3},   {4, 1e30f, 3}, {3, 9.99f, 2},
        {2, 4.9f, 0},  {4, -3.0f, 0}, {4, NaN, 0},  {4, -INF, 0},    {4, INF, 3},
    };
    for (const Case& c : cases) {
        ModuleRig r = router();
        r.set("steps", c.steps);
        r.plug("select", c.cv);
        clock_once(r, "out");  // the clock still moves pos underneath
        EXPECT_EQ(router_sel(r), c.sel) << c.cv;
    }
    ModuleRig r = router();
    // A cable at 0 V still overrides the clocked position: being plugged decides, not the voltage.
    // Once it is pulled out, the position the clock reached underneath, 1, shows again.
    r.plug("select", 0.0f);
    clock_once(r, "out");
    EXPECT_EQ(router_sel(r), 0);
    r.unplug("select");
    r.step();
    EXPECT_EQ(router_sel(r), 1);
}

TEST(Router, RandomPicksFromSeedFour) {
    ModuleRig r = router();
    r.set("random", 1.0f);
    r.set("steps", 3.0f);
    dsp::Rng rng(4);
    for (int i = 0; i < 40; ++i) {
        clock_once(r, "out");
        // One draw per clock, scaled by the steps: 0.7 x 3 = 2.1 gives position 2. The same
        // position may come twice in a row.
        EXPECT_EQ(router_sel(r), static_cast<int>(rng.unit() * 3.0f) % 3) << i;
    }
}

// --- BURST ------------------------------------------------------------------

struct Gates {
    std::vector<int> starts;    // samples at which out rose
    std::vector<int> lengths;   // high samples of each gate
    std::vector<int> eob;       // samples at which eob rose
    int eob_high = 0;
};

// The caller plugs trig at 10 V beforehand; it is dropped after the first sample, so sample 0 is
// the trigger and the times count from it. The previous levels start at 0, so a gate already high
// on entry is noted as starting at 0.
Gates watch_burst(ModuleRig& r, int samples) {
    Gates g;
    float out = 0.0f, eob = 0.0f, light = 0.0f;
    for (int n = 0; n < samples; ++n) {
        r.step();
        if (r.out("out") == 10.0f) {
            if (out == 0.0f) {
                g.starts.push_back(n);
                g.lengths.push_back(0);
            }
            ++g.lengths.back();
        }
        // The light looks one sample ahead: it shows the phase as advanced.
        if (n > 0) {
            EXPECT_EQ(light, r.out("out") == 10.0f ? 1.0f : 0.0f) << n;
        }
        light = r.lights()[0];
        if (r.out("eob") == 10.0f && eob == 0.0f) g.eob.push_back(n);
        g.eob_high += r.out("eob") == 10.0f;
        out = r.out("out");
        eob = r.out("eob");
        r.plug("trig", 0.0f);
    }
    return g;
}

TEST(Burst, FourGatesAt16HzThenAnEndPulse) {
    ModuleRig r("burst");
    r.plug("trig", 10.0f);
    // Four gates of 3000 samples end at 12000; the other 8000 samples would show a fifth gate or a
    // second end pulse.
    const Gates g = watch_burst(r, 20000);
    ASSERT_EQ(g.starts.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.starts[k], 3000 * static_cast<int>(k), 2) << k;  // every 62.5 ms
        EXPECT_NEAR(g.lengths[k], 1500, 2) << k;                       // 31.25 ms high
    }
    ASSERT_EQ(g.eob.size(), 1u);
    EXPECT_NEAR(g.eob[0], 12000, 4);
    EXPECT_GE(g.eob_high, 95);
    EXPECT_LE(g.eob_high, 96);
}

TEST(Burst, AccelShortensEachGateUpToTheCeiling) {
    ModuleRig r("burst");
    r.set("count", 16.0f);
    r.set("rate", 100.0f);
    r.set("accel", 1.0f);
    r.plug("trig", 10.0f);
    const Gates g = watch_burst(r, 10000);
    ASSERT_EQ(g.starts.size(), 16u);
    for (std::size_t k = 0; k + 1 < g.starts.size(); ++k) {
        // Each gate runs 2^0.15 times as fast as the one before: gate 13 is at about 386 Hz, and
        // gate 14 would be at 429 Hz but is held at 400, which is 120 samples.
        const double hz = std::min(400.0, 100.0 * std::pow(2.0, 0.15 * static_cast<double>(k)));
        EXPECT_NEAR(g.starts[k + 1] - g.starts[k], 48000.0 / hz, 1.5) << k;
    }
    EXPECT_NEAR(g.starts[15] - g.starts[14], 120, 1);  // 400 Hz from gate 14 on, not 429
}

TEST(Burst, CountCvAddsGatesWithinOneTo32) {
    struct Case {
        float cv;
        std::size_t gates;
    };
    // The CV adds 1.6 gates per volt to the default 4, rounded and held within 1..32: 0.3 V gives
    // 4.48, so 4, and 0.32 V gives 4.51, so 5. NaN falls to 1.
    const Case cases[] = {{10.0f, 20}, {0.3f, 4}, {0.32f, 5}, {100.0f, 32}, {-10.0f, 1}, {NaN, 1}, {INF, 32}};
    for (const Case& c : cases) {
        ModuleRig r("burst");
        r.set("rate", 100.0f);
        r.plug("count_cv", c.cv);
        r.plug("trig", 10.0f);
        // At 100 Hz a gate takes 480 samples, so even 32 of them, 15360 samples, fit in the run.
        EXPECT_EQ(watch_burst(r, 20000).starts.size(), c.gates) << c.cv;
    }
}

TEST(Burst, RetriggerRestartsWithoutEndPulse) {
    ModuleRig r("burst");
    r.plug("trig", 10.0f);
    Gates first = watch_burst(r, 4000);  // second gate running
    ASSERT_EQ(first.starts.size(), 2u);
    EXPECT_TRUE(first.eob.empty());
    // Sample 4000 falls inside the second gate, which lasts from 3000 to 4500. The burst starts
    // over with all four gates; had the old one gone on, its end pulse would come 8000 samples
    // into the second recording.
    r.plug("trig", 10.0f);
    const Gates g = watch_burst(r, 20000);
    ASSERT_EQ(g.starts.size(), 4u);
    EXPECT_EQ(g.starts[0], 0);
    ASSERT_EQ(g.eob.size(), 1u);
    EXPECT_NEAR(g.eob[0], 12000, 4);
}

}  // namespace
}  // namespace vantorium::test
