#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "gate_trace.h"
#include "module_rig.h"
#include "modules/registry.h"

using vantorium::HostTransport;
using vantorium::test::GateTrace;
using vantorium::test::ModuleRig;

namespace {

// Each value within one sample of `want`: float phase accumulation makes
// edge spacing alternate by a sample.
void expect_all_near(const std::vector<std::size_t>& got, double want, const char* what) {
    ASSERT_FALSE(got.empty()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(static_cast<double>(got[i]), want, 1.0) << what << " #" << i;
}

// Advances the host's beat the way the engine does after every sample.
void step_host(ModuleRig& r) {
    r.step();
    HostTransport& h = *r.ctx.host;
    if (h.playing) h.beat += static_cast<double>(h.bpm / 60.0f * r.ctx.dt);
}

}  // namespace

// Records the four gates of a clock together.
struct ClockTrace {
    GateTrace x1, x2, x4, d2;
    void feed(const ModuleRig& r) {
        x1.feed(r.out("x1"));
        x2.feed(r.out("x2"));
        x4.feed(r.out("x4"));
        d2.feed(r.out("d2"));
    }
};

// The slower gates change only on sixteenth boundaries: their rise k is rise
// m * k of x4 and they stay high for the first half of their m sixteenths.
void expect_divided(const GateTrace& g, const GateTrace& x4, std::size_t m, const char* what) {
    ASSERT_FALSE(g.highs.empty()) << what;
    for (std::size_t k = 0; k < g.highs.size() && m * k + m / 2 < x4.rises.size(); ++k) {
        EXPECT_EQ(g.rises[k], x4.rises[m * k]) << what << " #" << k;
        EXPECT_EQ(g.highs[k], x4.rises[m * k + m / 2] - x4.rises[m * k]) << what << " #" << k;
    }
}

TEST(Horloge, FreeRunningAt120BpmDividesABarOfSixteenths) {
    // One sixteenth at 120 BPM is 0.125 s = 6000 samples at 48 kHz.
    ModuleRig r("horloge");
    ClockTrace t;
    for (int i = 0; i < 2 * 96000; ++i) {
        r.step();
        t.feed(r);
    }
    EXPECT_EQ(t.x4.rises.front(), 0u);  // the bar starts high on every output
    EXPECT_EQ(t.d2.rises.front(), 0u);
    EXPECT_EQ(t.x4.rises.size(), 32u);
    expect_all_near(t.x4.periods(), 6000, "sixteenth");
    expect_all_near(t.x4.highs, 3000, "x4 high");
    expect_divided(t.x2, t.x4, 2, "x2");
    expect_divided(t.x1, t.x4, 4, "x1");
    expect_divided(t.d2, t.x4, 8, "d2");
    expect_all_near({t.x1.highs.front()}, 12000, "x1 high");
}

TEST(Horloge, SwingLengthensEvenSixteenthsAndShortensOddOnes) {
    ModuleRig r("horloge");
    r.set("swing", 0.5f);
    ClockTrace t;
    for (int i = 0; i < 96000; ++i) {
        r.step();
        t.feed(r);
    }
    const auto sixteenths = t.x4.periods();
    ASSERT_EQ(sixteenths.size(), 15u);
    // The phase carried past the end of a short odd sixteenth (less than one
    // of its 1/3000 steps) advances the next even one by up to three samples.
    for (std::size_t i = 0; i < sixteenths.size(); i += 2) {
        EXPECT_GE(sixteenths[i], 8997u) << i;
        EXPECT_LE(sixteenths[i], 9001u) << i;
    }
    for (std::size_t i = 1; i < sixteenths.size(); i += 2) EXPECT_NEAR(static_cast<double>(sixteenths[i]), 3000.0, 1.0) << i;
    // Each pair keeps the length of an eighth, less that carry.
    for (std::size_t e : t.x2.periods()) {
        EXPECT_GE(e, 11997u);
        EXPECT_LE(e, 12001u);
    }
    expect_divided(t.x2, t.x4, 2, "x2");
}

TEST(Horloge, RunOffHoldsTheCountAndResetRestartsTheBar) {
    ModuleRig r("horloge");
    r.run(6000 * 5 + 100);  // into the sixth sixteenth: count 5
    r.set("run", 0.0f);
    r.run(10);
    for (const char* j : {"x1", "x2", "x4", "d2"}) EXPECT_EQ(r.out(j), 0.0f) << j;
    EXPECT_EQ(r.lights()[0], 0.0f);

    r.set("run", 1.0f);
    r.step();
    EXPECT_EQ(r.out("x1"), 10.0f);  // count 5: second sixteenth of a quarter
    EXPECT_EQ(r.out("x2"), 0.0f);
    EXPECT_EQ(r.out("d2"), 0.0f);

    r.pulse("reset");
    EXPECT_EQ(r.lights()[0], 1.0f);
    for (const char* j : {"x1", "x2", "x4", "d2"}) EXPECT_EQ(r.out(j), 10.0f) << j;
    // The restarted bar keeps the free-running grid from the reset on.
    const GateTrace t = GateTrace::record(r, "x4", 30000);
    EXPECT_NEAR(static_cast<double>(t.rises[1]), 6000.0 - 1.0, 1.0);
}

TEST(Horloge, HostTransportPlacesTheCount) {
    ModuleRig r("horloge");
    r.ctx.host = HostTransport{1.25, 120.0f, false};
    r.run(5000);
    for (const char* j : {"x1", "x2", "x4", "d2"}) EXPECT_EQ(r.out(j), 0.0f) << j;
    EXPECT_EQ(r.lights()[0], 1.0f);  // stopped: the count stays at 0

    // Beat 1.25 is the sixth sixteenth (count 5) at its very start.
    r.ctx.host->playing = true;
    r.step();
    EXPECT_EQ(r.out("x1"), 10.0f);
    EXPECT_EQ(r.out("x2"), 0.0f);
    EXPECT_EQ(r.out("x4"), 10.0f);
    EXPECT_EQ(r.out("d2"), 0.0f);
    EXPECT_EQ(r.lights()[0], 0.0f);

    // Run off: silent, but the count still follows the host.
    r.set("run", 0.0f);
    r.ctx.host->beat = 2.0;  // count 8
    r.step();
    for (const char* j : {"x1", "x2", "x4", "d2"}) EXPECT_EQ(r.out(j), 0.0f) << j;
    EXPECT_EQ(r.lights()[0], 1.0f);
}

TEST(Horloge, HostTransportIgnoresTheTempoKnobAndAppliesSwing) {
    for (float swing : {0.0f, 0.5f}) {
        SCOPED_TRACE(swing);
        ModuleRig r("horloge");
        r.set("bpm", 300.0f);  // not used with a host
        r.set("swing", swing);
        r.ctx.host = HostTransport{0.0, 120.0f, true};
        GateTrace x2, x4;
        for (std::size_t i = 0; i < 96000; ++i) {
            step_host(r);
            x2.feed(r.out("x2"));
            x4.feed(r.out("x4"));
        }
        expect_all_near(x2.periods(), 12000, "eighth");
        expect_all_near(x2.highs, 6000 * (1 + swing), "even sixteenth");
        EXPECT_EQ(x4.rises.size(), 16u);
    }
}

TEST(Horloge, FollowsTheBeatTheEngineAdvances) {
    // Through a whole engine: the host plays from beat 0 at 120 BPM, so the
    // sixteenth count at sample j is floor(j / 6000); the light marks each
    // quarter's first sixteenth. One snapshot ends every 800-sample call.
    auto [handle, engine] = vantorium::Engine::create(48000.0f, vantorium::modules::registry());
    const auto slot = handle.add_module("horloge");
    ASSERT_TRUE(slot.has_value());
    engine.ctx.host = HostTransport{0.0, 120.0f, true};
    std::vector<float> l(800), r(800);
    for (std::size_t call = 1; call <= 60; ++call) {
        engine.process_no_input(l, r);
        handle.poll();
        const std::size_t last = 800 * call - 1;
        EXPECT_EQ(handle.lights(*slot)[0], (last / 6000) % 4 == 0 ? 1.0f : 0.0f) << "sample " << last;
    }
}
