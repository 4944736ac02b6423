#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp.h"
#include "fx_seq_rig.h"
#include "modules/sequencing.h"

namespace vantorium::test {
namespace {

using modules::groove_hash;
using modules::topo_index;
using modules::topo_map;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Clock periods used below: 10 samples high, 100 low, longer than a 2 ms pulse.
constexpr int HIGH = 10;
constexpr int LOW = 100;

// The outputs seen while a clock pulse is high (its last high sample) and
// then while it is low (its last low sample).
struct Seen {
    float high, low;
};
Seen clock_once(Rig& r, std::string_view out, std::string_view clock = "clock") {
    r.feed(clock, 10.0f);
    r.run(HIGH);
    const float h = r.out(out);
    r.feed(clock, 0.0f);
    r.run(LOW);
    return {h, r.out(out)};
}

// --- TOPO -------------------------------------------------------------------

TEST(TopoMap, GrooveHashAndNodeValues) {
    EXPECT_EQ(groove_hash(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(groove_hash(1, 0, 0), 53706.0f / 65535.0f);
    EXPECT_FLOAT_EQ(groove_hash(12, 8, 1), 58589.0f / 65535.0f);

    const auto& m = topo_map();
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
    EXPECT_EQ(&topo_map(), &m);
}

TEST(TopoMap, LevelInterpolatesBetweenTheFourSurroundingNodes) {
    const auto& m = topo_map();
    const std::size_t s = 5, hat = 2;
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 0.5f, 0.5f, s), m[topo_index(2, 2, hat, s)]);
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 1.0f, 1.0f, s), m[topo_index(4, 4, hat, s)]);
    EXPECT_FLOAT_EQ(modules::topo_level(m, hat, 0.125f, 0.0f, s),
                    0.5f * (m[topo_index(0, 0, hat, s)] + m[topo_index(1, 0, hat, s)]));
    const float quad = 0.25f * (m[topo_index(1, 2, hat, s)] + m[topo_index(2, 2, hat, s)] +
                                m[topo_index(1, 3, hat, s)] + m[topo_index(2, 3, hat, s)]);
    EXPECT_NEAR(modules::topo_level(m, hat, 0.375f, 0.625f, s), quad, 1e-6f);
}

// Clocks TOPO through `steps` steps; per step, which outputs were high while
// the clock was, and that all were low between clocks.
std::vector<std::array<bool, 4>> topo_run(Rig& r, int steps) {
    std::vector<std::array<bool, 4>> hits;
    for (int i = 0; i < steps; ++i) {
        r.feed("clock", 10.0f);
        r.run(HIGH);
        std::array<bool, 4> h{};
        const char* outs[] = {"bd", "sd", "hh", "accent"};
        for (std::size_t k = 0; k < 4; ++k) h[k] = r.out(outs[k]) == 10.0f;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(r.lights()[k], h[k] ? 1.0f : 0.0f);
        hits.push_back(h);
        r.feed("clock", 0.0f);
        r.run(LOW);
        for (const char* o : outs) EXPECT_EQ(r.out(o), 0.0f) << o;
    }
    return hits;
}

TEST(Topo, FillsSetTheLevelThresholdOfEachLane) {
    const auto& m = topo_map();
    for (float fill : {0.0f, 0.5f, 1.0f}) {
        Rig r("topo");
        r.set("x", 0.0f);
        r.set("y", 0.0f);
        for (const char* f : {"fill_bd", "fill_sd", "fill_hh"}) r.set(f, fill);
        const auto hits = topo_run(r, 64);
        for (std::size_t s = 0; s < hits.size(); ++s) {
            bool accent = false;
            for (std::size_t v = 0; v < 3; ++v) {
                const float lvl = m[topo_index(0, 0, v, s % 32)];
                const bool hit = lvl > 1.0f - fill;
                EXPECT_EQ(hits[s][v], hit) << "fill " << fill << " step " << s << " lane " << v;
                accent = accent || (hit && lvl > 0.9f);
            }
            EXPECT_EQ(hits[s][3], accent) << "fill " << fill << " step " << s;
        }
    }
}

// Chaos adds 0.35 (bipolar() + jitter * 0.5); jitter takes three draws at
// every step 0 before the step's own three, which are drawn even at chaos 0.
TEST(Topo, ChaosDrawsInTheirOrderFromSeed808) {
    Rig r("topo");
    r.set("x", 0.3f);
    r.set("y", 0.8f);
    auto hits = topo_run(r, 40);
    r.set("chaos", 0.7f);
    const auto more = topo_run(r, 40);
    hits.insert(hits.end(), more.begin(), more.end());
    const auto& m = topo_map();
    dsp::Rng rng(808);
    std::array<float, 3> jitter{};
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const std::size_t s = i % 32;
        const float chaos = i < 40 ? 0.0f : 0.7f;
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
    Rig r("topo");
    r.set("x", 0.0f);
    r.set("y", 0.0f);
    r.set("fill_bd", 1.0f);
    topo_run(r, 3);  // step 2 played
    r.feed("reset", 10.0f);
    const auto hits = topo_run(r, 2);  // reset held high: step 0, then 1
    EXPECT_TRUE(hits[0][0]);   // kick on step 0
    EXPECT_FALSE(hits[1][0]);  // node (0, 0) has no odd kicks

    // Ten volts of X and Y CV go to the far corner; nonsense voltages stay on the map.
    const auto& m = topo_map();
    for (float cv : {10.0f, 1e30f, INF, -INF, NaN}) {
        Rig q("topo");
        q.set("fill_bd", 1.0f);
        q.feed("x_cv", cv);
        q.feed("y_cv", cv);
        const auto h = topo_run(q, 2);
        if (cv >= 10.0f) {
            EXPECT_EQ(h[1][0], m[topo_index(4, 4, 0, 1)] > 0.0f);
        } else if (cv == -INF) {
            EXPECT_FALSE(h[1][0]);
        }
    }
}

// --- STAGE-8 ----------------------------------------------------------------

struct StageClock {
    int stage;
    bool gate_high, gate_low;  // gate while the clock is high, then low
};

// The defaults over two cycles of 11 clocks.
TEST(Stage8, DefaultsPlayPulsesAndGateModesStageByStage) {
    const StageClock cycle[] = {
        {0, true, false}, {1, true, false}, {2, true, false}, {2, true, false},   // stage 3: two pulses, ratchet
        {3, true, false}, {4, true, true},  {5, true, false},                     // stage 5: hold
        {6, true, false}, {6, true, false}, {6, true, false}, {7, false, false},  // three ratchets, then rest
    };
    const float notes[] = {0, 3, 7, 10, 12, 10, 7, 5};
    Rig r("stage8");
    for (int lap = 0; lap < 2; ++lap)
        for (std::size_t i = 0; i < std::size(cycle); ++i) {
            const StageClock& c = cycle[i];
            r.feed("clock", 10.0f);
            r.step();
            const bool eoc = r.out("eoc") == 10.0f;
            r.run(HIGH - 1);
            const bool gh = r.out("gate") == 10.0f;
            r.feed("clock", 0.0f);
            r.run(LOW);
            const bool gl = r.out("gate") == 10.0f;
            const std::string where = "lap " + std::to_string(lap) + " stage " + std::to_string(c.stage);
            EXPECT_EQ(r.lights()[0], static_cast<float>(c.stage)) << where;
            EXPECT_EQ(gh, c.gate_high) << where;
            EXPECT_EQ(gl, c.gate_low) << where;
            EXPECT_EQ(eoc, lap == 1 && i == 0) << where;  // only on the wrap, not the first clock
            EXPECT_FLOAT_EQ(r.out("cv"), notes[c.stage] / 12.0f - 1.0f) << where;
        }
}

TEST(Stage8, EndPulseLastsTwoMillisecondsAndOnlyOnWrap) {
    Rig r("stage8");
    r.set("length", 2.0f);
    int high = 0;
    for (int clocks = 0; clocks < 3; ++clocks) {
        r.feed("clock", 10.0f);
        r.step();
        r.feed("clock", 0.0f);
        for (int i = 0; i < 199; ++i) {
            high += r.out("eoc") == 10.0f;
            r.step();
        }
    }
    // Clocks 1 and 2 play stages 0 and 1; clock 3 wraps.
    EXPECT_GE(high, 95);
    EXPECT_LE(high, 96);
    r.pulse("reset", 1, 1);
    r.pulse("clock", 1, 1);
    EXPECT_EQ(r.out("eoc"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);
}

TEST(Stage8, ShortenedLengthLetsTheStageFinishThenWraps) {
    Rig r("stage8");
    for (int i = 0; i < 8; ++i) clock_once(r, "gate");  // into stage 6, first of 3 pulses
    ASSERT_EQ(r.lights()[0], 6.0f);
    r.set("length", 3.0f);
    clock_once(r, "gate");
    clock_once(r, "gate");
    EXPECT_EQ(r.lights()[0], 6.0f);
    clock_once(r, "gate");
    EXPECT_EQ(r.lights()[0], 0.0f);
    for (int stage : {1, 2, 2, 0}) {
        clock_once(r, "gate");
        EXPECT_EQ(r.lights()[0], static_cast<float>(stage));
    }
}

TEST(Stage8, GlideAndTranspose) {
    Rig r("stage8");
    r.feed("transpose", 2.0f);
    clock_once(r, "cv");
    EXPECT_FLOAT_EQ(r.out("cv"), 1.0f);  // 0 st, octave -1, +2 V
    r.feed("clock", 10.0f);
    r.step();
    EXPECT_FLOAT_EQ(r.out("cv"), 1.25f);  // glide off: in one sample

    Rig g("stage8");
    g.set("glide", 0.1f);
    g.set("n0", 12.0f);
    g.set("octave", 0.0f);
    g.feed("clock", 10.0f);
    g.run(1440);  // 0.03 s: the time constant of 0.3 x glide
    EXPECT_NEAR(g.out("cv"), 1.0 - std::exp(-1.0), 1e-3);
}

// --- BEATS ------------------------------------------------------------------

TEST(Beats, DefaultPatternsOverTwoLoops) {
    Rig r("beats");
    for (int s = 0; s < 32; ++s) {
        const int n = s % 16 + 1;  // step number 1 to 16
        const bool a = n == 1 || n == 5 || n == 9 || n == 13 || n == 16;
        const bool b = n == 5 || n == 13;
        r.feed("clock", 10.0f);
        r.run(HIGH);
        EXPECT_EQ(r.out("a"), a ? 10.0f : 0.0f) << n;
        EXPECT_EQ(r.out("b"), b ? 10.0f : 0.0f) << n;
        EXPECT_EQ(r.lights()[0], static_cast<float>(n - 1));
        r.feed("clock", 0.0f);
        r.run(LOW);
        EXPECT_EQ(r.out("a"), 0.0f);
        EXPECT_EQ(r.out("b"), 0.0f);
    }
}

TEST(Beats, ResetSilencesUntilTheNextClockAndShortensTheLoop) {
    Rig r("beats");
    r.set("a1", 1.0f);
    r.feed("clock", 10.0f);
    r.run(HIGH);
    ASSERT_EQ(r.out("a"), 10.0f);
    r.feed("reset", 10.0f);  // while the clock is still high
    r.step();
    EXPECT_EQ(r.out("a"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);
    r.feed("reset", 0.0f);
    r.feed("clock", 0.0f);
    r.run(LOW);
    // Resets every second clock: steps 1 and 2 over and over.
    for (int lap = 0; lap < 3; ++lap) {
        EXPECT_EQ(clock_once(r, "a").high, 10.0f);
        EXPECT_EQ(clock_once(r, "a").high, 10.0f);
        r.pulse("reset", 1, 1);
    }
}

// --- ROUTER -----------------------------------------------------------------

// Inputs carry 1, 2, 3, 4 V; returns the selected position as seen on `out`.
int router_sel(Rig& r) {
    const int sel = static_cast<int>(r.out("out")) - 1;
    const char* outs[] = {"o1", "o2", "o3", "o4"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.out(outs[k]), k == sel ? 1.0f : 0.0f) << k;
    const auto l = r.lights();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l[k], k == sel ? 1.0f : 0.0f) << k;
    return sel;
}

Rig router() {
    Rig r("router");
    r.feed("i1", 1.0f);
    r.feed("i2", 2.0f);
    r.feed("i3", 3.0f);
    r.feed("i4", 4.0f);
    return r;
}

TEST(Router, ClocksStepThroughThePositionsFromOne) {
    Rig r = router();
    r.set("steps", 3.0f);
    r.step();
    EXPECT_EQ(router_sel(r), 0);
    for (int want : {1, 2, 0, 1, 2, 0}) {
        clock_once(r, "out");
        EXPECT_EQ(router_sel(r), want);
    }
    r.set("steps", 4.0f);
    for (int i = 0; i < 3; ++i) clock_once(r, "out");
    ASSERT_EQ(router_sel(r), 3);
    r.set("steps", 2.0f);
    r.step();
    EXPECT_EQ(router_sel(r), 1);  // 3 mod 2
    r.pulse("reset", 1, 1);
    EXPECT_EQ(router_sel(r), 0);
}

TEST(Router, SelectCvCutsTenVoltsIntoEqualZones) {
    struct Case {
        float steps, cv;
        int sel;
    };
    const Case cases[] = {
        {4, 5.0f, 2},  {4, 2.49f, 0}, {4, 2.5f, 1}, {4, 10.0f, 3},   {4, 1e30f, 3}, {3, 9.99f, 2},
        {2, 4.9f, 0},  {4, -3.0f, 0}, {4, NaN, 0},  {4, -INF, 0},    {4, INF, 3},
    };
    for (const Case& c : cases) {
        Rig r = router();
        r.set("steps", c.steps);
        r.feed("select", c.cv);
        clock_once(r, "out");  // the clock still moves pos underneath
        EXPECT_EQ(router_sel(r), c.sel) << c.cv;
    }
    Rig r = router();
    r.feed("select", 0.0f);
    clock_once(r, "out");
    EXPECT_EQ(router_sel(r), 0);
    r.unplug("select");
    r.step();
    EXPECT_EQ(router_sel(r), 1);
}

TEST(Router, RandomPicksFromSeedFour) {
    Rig r = router();
    r.set("random", 1.0f);
    r.set("steps", 3.0f);
    dsp::Rng rng(4);
    for (int i = 0; i < 40; ++i) {
        clock_once(r, "out");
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

Gates watch_burst(Rig& r, int samples) {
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
        r.feed("trig", 0.0f);
    }
    return g;
}

TEST(Burst, FourGatesAt16HzThenAnEndPulse) {
    Rig r("burst");
    r.feed("trig", 10.0f);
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
    Rig r("burst");
    r.set("count", 16.0f);
    r.set("rate", 100.0f);
    r.set("accel", 1.0f);
    r.feed("trig", 10.0f);
    const Gates g = watch_burst(r, 10000);
    ASSERT_EQ(g.starts.size(), 16u);
    for (std::size_t k = 0; k + 1 < g.starts.size(); ++k) {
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
    const Case cases[] = {{10.0f, 20}, {0.3f, 4}, {0.32f, 5}, {100.0f, 32}, {-10.0f, 1}, {NaN, 1}, {INF, 32}};
    for (const Case& c : cases) {
        Rig r("burst");
        r.set("rate", 100.0f);
        r.feed("count_cv", c.cv);
        r.feed("trig", 10.0f);
        EXPECT_EQ(watch_burst(r, 20000).starts.size(), c.gates) << c.cv;
    }
}

TEST(Burst, RetriggerRestartsWithoutEndPulse) {
    Rig r("burst");
    r.feed("trig", 10.0f);
    Gates first = watch_burst(r, 4000);  // second gate running
    ASSERT_EQ(first.starts.size(), 2u);
    EXPECT_TRUE(first.eob.empty());
    r.feed("trig", 10.0f);
    const Gates g = watch_burst(r, 20000);
    ASSERT_EQ(g.starts.size(), 4u);
    EXPECT_EQ(g.starts[0], 0);
    ASSERT_EQ(g.eob.size(), 1u);
    EXPECT_NEAR(g.eob[0], 12000, 4);
}

}  // namespace
}  // namespace vantorium::test
