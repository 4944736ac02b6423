#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"
#include "support/probe_types.h"

using namespace vantorium;

namespace {

// Output k of the probe: 0 = in0, 1 = param0, 2 = samples, 3 = connected mask,
// 4 = host audio left, 5 = MIDI count, 6 = in1 + in2 + in3.
// A probe with "audio" puts (in0, in1) on the stereo mix, so a sink probe shows
// what reaches its inputs.
struct EngineRig {
    explicit EngineRig(float sr = 48000.0f) : pair(Engine::create(sr, modules::registry())) {}
    std::pair<EngineHandle, Engine> pair;
    EngineHandle& h() { return pair.first; }
    Engine& e() { return pair.second; }

    // Runs n samples and returns the left channel.
    std::vector<float> run(std::size_t n) {
        std::vector<float> l(n), r(n);
        e().process_no_input(l, r);
        return l;
    }
};

const std::string PLAIN_PROBE = test::probe_type("t.plain");
const std::string SINK = test::probe_type("t.sink", "audio");

// A probe whose p0 spans -3.4e38..3.4e38.
const std::string WIDE = "t.wide";
void install_wide_probe() {
    if (modules::is_user_type(WIDE)) return;
    test::install_probe_services();
    ModuleDef d = test::probe_def(WIDE);
    d.params[0].min = -3.4e38f;
    d.params[0].max = 3.4e38f;
    ASSERT_TRUE(modules::register_user_type(std::move(d)));
}

std::uint16_t add(EngineRig& rig, const std::string& type) {
    auto s = rig.h().add_module(type);
    EXPECT_TRUE(s.has_value());
    return s.value_or(0);
}

}  // namespace

TEST(Engine, EmptyEngineWritesZeros) {
    EngineRig rig;
    std::vector<float> l(64, 9.0f), r(64, 9.0f);
    rig.e().process_no_input(l, r);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
}

TEST(Engine, EveryCableDelaysOneSampleInEitherInsertionOrder) {
    for (bool sink_first : {true, false}) {
        SCOPED_TRACE(sink_first);
        EngineRig rig;
        std::uint16_t src = 0, sink = 0;
        if (sink_first) {
            sink = add(rig, SINK);
            src = add(rig, PLAIN_PROBE);
        } else {
            src = add(rig, PLAIN_PROBE);
            sink = add(rig, SINK);
        }
        // src out2 counts samples 0, 1, 2, ...; the sink hears it one sample late.
        ASSERT_TRUE(rig.h().connect(src, 2, sink, 0, 0));
        const auto l = rig.run(5);
        const std::vector<float> want = {0, 0, 1, 2, 3};
        EXPECT_EQ(l, want);
    }
}

TEST(Engine, SelfPatchedModuleSeesItsOwnPreviousSample) {
    EngineRig rig;
    const auto s = add(rig, SINK);
    // out2 (sample count) into in1 (right channel of the mix): previous sample's count.
    ASSERT_TRUE(rig.h().connect(s, 2, s, 1, 0));
    std::vector<float> l(4), r(4);
    rig.e().process_no_input(l, r);
    const std::vector<float> want = {0, 0, 1, 2};
    EXPECT_EQ(r, want);
}

TEST(Engine, ComputesTheShorterLengthAndLeavesTheRest) {
    EngineRig rig;
    const auto src = add(rig, PLAIN_PROBE);
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(src, 2, sink, 0, 0));
    std::vector<float> l(64, -7.0f), r(32, -7.0f);
    rig.e().process_no_input(l, r);
    EXPECT_EQ(l[31], 30.0f);
    for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ(l[i], -7.0f);
}

TEST(Engine, ZeroLengthCallAppliesCommandsAndMidiButNoSample) {
    EngineRig rig;
    auto [tx, rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    rig.e().set_midi_in(std::move(rx));
    const auto a = add(rig, test::probe_type("t.hostmidi", "audio hostin"));
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 5, sink, 0, 0));
    ASSERT_TRUE(tx.try_push(MidiMsg::three(0x90, 60, 100)));
    std::vector<float> none;
    rig.e().process_no_input(none, none);
    const auto l = rig.run(3);
    // The message reached the module in the zero-length call; the first sample
    // of the next call is the first one computed (cable delay gives 0 first).
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[1], 1.0f);
}

TEST(Engine, MidiBatchesOf256) {
    EngineRig rig;
    auto [tx, rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    rig.e().set_midi_in(std::move(rx));
    const auto a = add(rig, PLAIN_PROBE);
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 5, sink, 0, 0));
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(tx.try_push(MidiMsg::three(0xB0, 1, static_cast<std::uint8_t>(i))));
    EXPECT_EQ(rig.run(2)[1], 256.0f);
    EXPECT_EQ(rig.run(2)[1], 300.0f);
}

TEST(Engine, MidiOutEchoAndDropWhenFull) {
    EngineRig rig;
    auto [in_tx, in_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    auto [out_tx, out_rx] = make_ring<MidiMsg>(4);
    rig.e().set_midi_in(std::move(in_rx));
    rig.e().set_midi_out(std::move(out_tx));
    add(rig, test::probe_type("t.echo", "midi"));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(in_tx.try_push(MidiMsg::three(0x90, static_cast<std::uint8_t>(i), 1)));
    rig.run(1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out_rx.pop()->data[1], i);
    EXPECT_FALSE(out_rx.pop());  // the last two were dropped, not kept for later
    rig.run(1);
    EXPECT_FALSE(out_rx.pop());
}

TEST(Engine, HostInputShorterThanTheBlockReadsZero) {
    EngineRig rig;
    const auto a = add(rig, test::probe_type("t.hostin", "hostin"));
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 4, sink, 0, 0));
    std::vector<float> in_l = {1, 2, 3}, in_r = {};
    std::vector<float> l(6), r(6);
    rig.e().process(l, r, Engine::HostInput{in_l, in_r});
    const std::vector<float> want = {0, 1, 2, 3, 0, 0};
    EXPECT_EQ(l, want);
}

TEST(Engine, SmoothingAndStepParameters) {
    struct Case { float sr; float one_step; };
    for (const Case c : {Case{48000.0f, 0.0051948f}, Case{44100.0f, 0.0056529f}}) {
        SCOPED_TRACE(c.sr);
        EngineRig rig(c.sr);
        const auto a = add(rig, PLAIN_PROBE);
        const auto sink = add(rig, SINK);
        ASSERT_TRUE(rig.h().connect(a, 1, sink, 0, 0));
        rig.run(1);
        ASSERT_TRUE(rig.h().set_param(a, 0, 1.0f));
        const auto l = rig.run(193);
        // Output 1 is the smoothed value, heard one sample later.
        EXPECT_NEAR(l[1], c.one_step, 1e-6f);
        const float expect192 = 1.0f - std::pow(1.0f - c.one_step, 192.0f);
        EXPECT_NEAR(l[192], expect192, 1e-4f);
        if (c.sr == 48000.0f) {
            EXPECT_NEAR(l[192], 0.632f, 0.001f);
        }
    }
    // A Step parameter jumps at once, by command and by the direct path.
    EngineRig rig;
    const auto s = add(rig, test::probe_type("t.stepper", "", 2, 4, 8));
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(s, 7, sink, 0, 0));
    ASSERT_TRUE(rig.h().set_param(s, 1, 3.0f));
    auto l = rig.run(2);
    EXPECT_EQ(l[1], 3.0f);
    rig.e().set_param(s, 1, 5.0f);
    l = rig.run(2);
    EXPECT_EQ(l[1], 5.0f);
}

// The engine stops smoothing a parameter once a step leaves it unchanged and
// keeps inputs between samples: a parameter that settled long ago must move
// again when set, and an input whose cable goes must read 0.
TEST(Engine, SettledParameterMovesAgainAndUnpluggedInputReadsZero) {
    EngineRig rig;
    const auto a = add(rig, PLAIN_PROBE);
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 1, sink, 0, 0));
    ASSERT_TRUE(rig.h().set_param(a, 0, 1.0f));
    auto l = rig.run(48000);
    const float settled = l.back();
    EXPECT_NEAR(settled, 1.0f, 1e-5f);  // where a step becomes smaller than half a float step
    EXPECT_EQ(rig.run(100).back(), settled);
    ASSERT_TRUE(rig.h().set_param(a, 0, 0.5f));
    l = rig.run(3);
    const float coef = 1.0f - std::exp(-1.0f / (SMOOTHING_TIME * 48000.0f));
    EXPECT_EQ(l[1], settled + (0.5f - settled) * coef);
    rig.e().set_param(a, 0, 1.0f);
    l = rig.run(2);
    EXPECT_GT(l[1], l[0]);

    ASSERT_TRUE(rig.h().disconnect(sink, 0));
    l = rig.run(3);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[2], 0.0f);
    ASSERT_TRUE(rig.h().connect(a, 1, sink, 0, 0));
    EXPECT_GT(rig.run(3)[2], 0.5f);
}

TEST(Engine, LightsOncePerIntervalAtTheEndOfACall) {
    EngineRig rig;
    const auto a = add(rig, test::probe_type("t.lights", "lights"));
    add(rig, PLAIN_PROBE);  // no lights: never asked
    int calls_with_lights = 0, first = -1;
    for (int call = 1; call <= 26; ++call) {
        rig.run(64);
        rig.h().poll();
        if (rig.h().lights(a)[0] == 0.5f) {
            ++calls_with_lights;
            if (first < 0) first = call;
            EXPECT_EQ(rig.h().lights(a)[1], 0.25f);
            EXPECT_EQ(rig.h().lights(a)[2], 0.0f);
            // Forget it so the next snapshot is visible.
            ASSERT_TRUE(rig.h().remove_module(a));
            rig.run(0);
            ASSERT_EQ(rig.h().add_module("t.lights").value(), a);
        }
    }
    // 800 samples at 48 kHz: every 13th call of 64 (832 samples).
    EXPECT_EQ(first, 13);
    EXPECT_EQ(calls_with_lights, 2);
}

TEST(Engine, DirectSetParamRules) {
    EngineRig rig;
    const auto a = add(rig, test::probe_type("t.direct", "", 2, 4, 8));  // p0 lin 0..1, p1 step 0..8
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 1, sink, 0, 0));
    rig.run(1);
    struct Case { float value; float want_target; };
    // p0's default is 0: NaN and infinities go to the default, others clamp.
    for (const Case c : {Case{NAN, 0.0f}, Case{INFINITY, 0.0f}, Case{5.0f, 1.0f}, Case{-5.0f, 0.0f}}) {
        rig.e().set_param(a, 0, 0.5f);
        rig.run(4000);
        rig.e().set_param(a, 0, c.value);
        const auto l = rig.run(4000);
        EXPECT_NEAR(l.back(), c.want_target, 1e-3f) << c.value;
    }
    // Empty slot, index 40, slot 300: ignored without effect.
    rig.e().set_param(200, 0, 1.0f);
    rig.e().set_param(a, 40, 1.0f);
    rig.e().set_param(300, 0, 1.0f);
    EXPECT_NEAR(rig.run(2).back(), 0.0f, 1e-3f);
}

// A user control may span the whole float range: smoothing between its ends
// must not overflow, on the command path or the direct one.
TEST(Engine, SmoothingAcrossTheWholeFloatRangeStaysFinite) {
    install_wide_probe();
    EngineRig rig;
    const auto a = add(rig, WIDE);
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 1, sink, 0, 0));
    rig.run(1);
    const float top = 3.4e38f;
    for (int round = 0; round < 3; ++round) {
        const float target = round % 2 == 0 ? top : -top;
        if (round == 1)
            rig.e().set_param(a, 0, target);
        else
            ASSERT_TRUE(rig.h().set_param(a, 0, target));
        const auto l = rig.run(4800);
        for (float v : l) ASSERT_TRUE(std::isfinite(v)) << round;
        EXPECT_NEAR(l.back() / target, 1.0f, 1e-3f) << round;  // settled on the far end
    }
}

namespace {

// Two ways a module leaves: through the handle, which unplugs its cables
// first, or as a bare removal command, after which the engine itself finds
// and unplugs every input that read the slot.
enum class Removal { ThroughTheHandle, BareCommand };
constexpr Removal REMOVALS[] = {Removal::ThroughTheHandle, Removal::BareCommand};

void remove(EngineRig& rig, std::uint16_t slot, Removal way) {
    const bool sent = way == Removal::ThroughTheHandle ? rig.h().remove_module(slot).has_value()
                                                       : rig.h().send(Command::remove(slot)).has_value();
    ASSERT_TRUE(sent);
}

}  // namespace

TEST(Engine, RemovingAModuleUnplugsEveryInputItFed) {
    for (const Removal way : REMOVALS) {
        SCOPED_TRACE(static_cast<int>(way));
        EngineRig rig;
        const auto src = add(rig, PLAIN_PROBE);
        const auto b = add(rig, SINK);
        const auto c = add(rig, SINK);
        ASSERT_TRUE(rig.h().connect(src, 2, b, 0, 0));
        ASSERT_TRUE(rig.h().connect(src, 2, b, 1, 0));
        ASSERT_TRUE(rig.h().connect(src, 2, c, 0, 0));
        const auto probe = add(rig, PLAIN_PROBE);  // watches b's connected mask via b's out3
        const auto watch = add(rig, SINK);
        (void)probe;
        ASSERT_TRUE(rig.h().connect(b, 3, watch, 0, 0));
        std::vector<float> l(10), r(10);
        rig.e().process_no_input(l, r);
        EXPECT_GT(l[9], 0.0f);
        remove(rig, src, way);
        if (way == Removal::ThroughTheHandle) {
            EXPECT_EQ(rig.h().cables().size(), 1u);  // only b -> watch is left
        }
        rig.e().process_no_input(l, r);
        // b and c no longer hear anything; the watch sees b's mask go to 0 one sample later.
        EXPECT_EQ(l[1], 0.0f);
        EXPECT_EQ(l[9], 0.0f);
        EXPECT_EQ(r[9], 0.0f);
        rig.h().poll();
    }
}

// The routing entries and outputs of slot r lie between those of slots r - 1
// and r + 1: removing r must unplug only what r fed, never a cable that reads
// the first output of r + 1 or the last of r - 1, nor one into the first input
// of r + 1 or the last of r - 1. At the first and the last slot one side is missing.
TEST(Engine, RemovingAModuleLeavesItsNeighboursCablesAlone) {
    const std::string WIDE16 = test::probe_type("t.plain16", "", 4, 16, 16);  // outputs 8-15 pass inputs 8-15
    constexpr std::uint16_t SOURCE = 64, WATCH = 65, FED = 66;
    constexpr std::uint8_t LAST = 15;
    for (const Removal way : REMOVALS)
        for (const std::uint16_t gone : {std::uint16_t{0}, std::uint16_t{128}, std::uint16_t{255}}) {
            SCOPED_TRACE(testing::Message() << "slot " << gone << ", way " << static_cast<int>(way));
            EngineRig rig;
            for (std::uint16_t s = 0; s < MAX_MODULES; ++s) ASSERT_EQ(add(rig, s == WATCH ? SINK : WIDE16), s);
            EngineHandle& h = rig.h();
            // The module that goes, with cables on both sides at both ends of its jacks.
            ASSERT_TRUE(h.connect(SOURCE, 2, gone, 0, 0));
            ASSERT_TRUE(h.connect(SOURCE, 2, gone, LAST, 0));
            ASSERT_TRUE(h.connect(gone, 0, FED, 0, 0));
            ASSERT_TRUE(h.connect(gone, LAST, FED, LAST, 0));
            // The sample count through each neighbour to the watch: left through
            // r + 1 (input 0 to output 0), right through r - 1 (input 15 to output 15).
            const bool next = std::size_t{gone} + 1 < MAX_MODULES, prev = gone > 0;
            std::vector<HandleCable> kept;
            const auto keep = [&](std::uint16_t from, std::uint8_t out, std::uint16_t to, std::uint8_t in) {
                ASSERT_TRUE(h.connect(from, out, to, in, 0));
                kept.push_back(HandleCable{0, from, to, out, in});
            };
            if (next) keep(SOURCE, 2, gone + 1, 0);
            if (next) keep(gone + 1, 0, WATCH, 0);
            if (prev) keep(SOURCE, 2, gone - 1, LAST);
            if (prev) keep(gone - 1, LAST, WATCH, 1);
            std::vector<float> l(10), r(10);
            rig.e().process_no_input(l, r);

            remove(rig, gone, way);
            if (way == Removal::ThroughTheHandle) {
                EXPECT_EQ(h.cables(), kept);
            }
            l.assign(4, -1.0f);
            r.assign(4, -1.0f);
            rig.e().process_no_input(l, r);
            // Two cables deep, the watch hears the count of samples 8 to 11 two samples late.
            const std::vector<float> heard = {8, 9, 10, 11}, silent(4, 0.0f);
            EXPECT_EQ(l, next ? heard : silent);
            EXPECT_EQ(r, prev ? heard : silent);
            h.poll();
        }
}

TEST(Engine, InsertIntoAnOccupiedSlotKeepsCablesFromIt) {
    EngineRig rig;
    const auto src = add(rig, PLAIN_PROBE);
    const auto sink = add(rig, SINK);
    const auto feeder = add(rig, PLAIN_PROBE);
    ASSERT_TRUE(rig.h().connect(src, 2, sink, 0, 0));
    ASSERT_TRUE(rig.h().connect(feeder, 2, src, 0, 0));
    rig.run(100);
    const int before = test::live_probes.load();
    // A fresh probe straight into slot `src`, as a raw command.
    auto fresh = modules::create(PLAIN_PROBE, 48000.0f);
    ASSERT_TRUE(rig.h().send(Command::insert(src, {}, std::move(fresh))));
    auto l = rig.run(3);
    // The sink still reads slot src: the new module counts from 0 again.
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(l[2], 1.0f);
    rig.h().poll();  // the old module comes back and is destroyed here
    EXPECT_EQ(test::live_probes.load(), before);
}

// A cable moved to another source, or dropped when its slot gets a new
// module, no longer ties it to the old source; the new source's removal
// unplugs it.
TEST(Engine, RemovalUnplugsTheInputsThatReadTheSlotLast) {
    EngineRig rig;
    const auto first = add(rig, PLAIN_PROBE);
    const auto second = add(rig, PLAIN_PROBE);
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(first, 2, sink, 0, 0));
    ASSERT_TRUE(rig.h().connect(second, 2, sink, 0, 0));  // replaces the cable from `first`
    ASSERT_TRUE(rig.h().connect(first, 2, second, 0, 0));
    rig.run(10);
    // A fresh module in `second` starts with no inputs: `first` feeds nothing now.
    ASSERT_TRUE(rig.h().send(Command::insert(second, {}, modules::create(PLAIN_PROBE, 48000.0f))));
    ASSERT_TRUE(rig.h().send(Command::remove(first)));
    auto l = rig.run(3);
    EXPECT_EQ(l[2], 1.0f);  // the sink still hears the new module's sample count
    // Unplugged for good: a module put into the slot afterwards is not heard.
    ASSERT_TRUE(rig.h().send(Command::remove(second)));
    ASSERT_TRUE(rig.h().send(Command::insert(second, {}, modules::create(PLAIN_PROBE, 48000.0f))));
    l = rig.run(3);
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(l[2], 0.0f);
    rig.h().poll();
}

namespace {

// Three sinks whose audio is 1e8, 1 and -1e8 in turn: in floats their sum in
// slot order is 0, and 1 once the middle one runs last (1e8 + 1 rounds to 1e8).
struct OrderRig {
    EngineRig rig;
    std::uint16_t sources[3] = {}, sinks[3] = {};
    OrderRig() {
        install_wide_probe();
        const float values[3] = {1e8f, 1.0f, -1e8f};
        for (int i = 0; i < 3; ++i) {
            const std::map<std::string, float> p0{{"p0", values[i]}};
            sources[i] = rig.h().add_module_with_params(WIDE, &p0).value();
        }
        for (int i = 0; i < 3; ++i) {
            sinks[i] = add(rig, SINK);
            EXPECT_TRUE(rig.h().connect(sources[i], 1, sinks[i], 0, 0));
        }
    }
    // The middle sink taken out and put back `times` times within one call.
    void reinsert_middle(int times) {
        const std::uint16_t slot = sinks[1];
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(rig.h().send(Command::remove(slot)));
            ASSERT_TRUE(rig.h().send(Command::insert(slot, {}, modules::create(SINK, 48000.0f))));
        }
        ASSERT_TRUE(rig.h().send(Command::connect(sources[1], 1, slot, 0)));
    }
};

}  // namespace

// A slot removed and filled again runs after the others, once, however many
// times that happens within one call, and the call takes no memory for it.
TEST(Engine, ReinsertedSlotRunsLastOnce) {
    for (const int times : {1, 510}) {
        OrderRig o;
        EXPECT_EQ(o.rig.run(3)[2], 0.0f);
        o.reinsert_middle(times);
        std::vector<float> l(2), r(2);
        {
            test::AllocScope scope;
            o.rig.e().process_no_input(l, r);
            EXPECT_EQ(scope.counts().allocs, 0u) << times;
            EXPECT_EQ(scope.counts().frees, 0u) << times;
        }
        EXPECT_EQ(l[1], 1.0f) << times;
        o.rig.h().poll();
    }
}

TEST(Engine, TransportAdvancesWhilePlaying) {
    EngineRig rig;
    rig.e().ctx.host = HostTransport{4.0, 120.0f, true};
    rig.run(48000);
    EXPECT_NEAR(rig.e().ctx.host->beat, 6.0, 1e-3);
    rig.e().ctx.host->playing = false;
    rig.run(480);
    EXPECT_NEAR(rig.e().ctx.host->beat, 6.0, 1e-3);
}

TEST(Engine, SubnormalsFlushInsideProcessOnly) {
    // Host audio of 1e-39 (subnormal) travels hostin probe -> cable -> sink -> mix;
    // the mix's addition reads it as 0 inside the engine.
    EngineRig rig;
    const auto a = add(rig, test::probe_type("t.tinyin", "hostin"));
    const auto sink = add(rig, SINK);
    ASSERT_TRUE(rig.h().connect(a, 4, sink, 0, 0));
    std::vector<float> in_l(4, 1e-39f), in_r(4, 0.0f), l(4, 1.0f), r(4, 1.0f);
    rig.e().process(l, r, Engine::HostInput{in_l, in_r});
    EXPECT_EQ(l[3], 0.0f);
    // Outside the call the caller's mode is back.
    volatile float tiny = 1e-39f;
    EXPECT_NE(tiny * 0.5f, 0.0f);
}
