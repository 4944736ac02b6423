// The test product linked into this program and driven through the same C
// ABI a host uses: no allocation on the audio path, transport translation,
// and editor gestures reaching each kind of host.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "framework/clap/binding.h"
#include "framework/instance.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "product/test_product.h"
#include "support/alloc_counter.h"

// Every test here creates a plug-in instance through the CLAP entry or the VST3 factory, drives it
// with the host-side wrappers and then checks either what the host received or what the C++
// objects behind the ABI recorded. Those objects, TestPlugin and fw::Instance, belong to the
// created instance, so references to them end with destroy() or release(). The allocation tests
// run inside an AllocScope and copy its counts out before it closes. A VST3 test holds its own
// factory reference and gives it back last, after the plug-in's interfaces.
extern "C" void* GetPluginFactory();

namespace fw = vantorium::fw;
namespace hc = host::clap;
namespace hv = host::vst3;
using vantorium::test::AllocScope;
using vantorium::test_product::TestPlugin;

namespace {

// The host side and the framework declare the CLAP structs separately, so this cast holds only
// while both layouts match the ABI field for field.
const hc::entry_t* clap_entry_here() { return reinterpret_cast<const hc::entry_t*>(&fw::clap::entry()); }

const hc::factory_t* clap_factory() {
    return static_cast<const hc::factory_t*>(clap_entry_here()->get_factory("clap.plugin-factory"));
}

// The cast to a reference throws std::bad_cast if the handle belongs to some other plug-in class,
// so a wrong id fails the test instead of reading a wrong object.
TestPlugin& test_plugin(const hc::plugin_t* p) {
    auto* inst = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(p));
    return dynamic_cast<TestPlugin&>(inst->plugin());
}

// A static_cast from void* adjusts nothing: the argument must be the component interface pointer
// itself, not the processor or controller one.
fw::Instance& vst3_instance(void* component) {
    return *fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(component));
}

using FixedOut = hc::FixedOutEvents;

// Sixteen characters, the length of a VST3 class id; the terminating zero makes the array 17 bytes
// long but is not part of the id.
const unsigned char SYNTH_CID[] = "VantoriumTestSyn";

}  // namespace

TEST(RealTime, ClapProcessAllocatesNothing) {
    ASSERT_TRUE(clap_entry_here()->init("here"));
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    ASSERT_TRUE(pl.p);
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 256));
    ASSERT_TRUE(pl.p->start_processing(pl.p));
    const std::uint32_t gain = pl.param_id(0);

    hc::InEvents in;
    in.note(3, hc::NOTE_ON, 0, 60, 0.8);
    in.param(50, gain, 0.3);
    in.param(51, gain, 0.4);
    // A raw control change on channel 0: controller 7, value 100. The VST3 test below sends the
    // same value as a parameter change.
    in.midi(60, 0xB0, 7, 100);
    in.note(200, hc::NOTE_OFF, 0, 60, 0.0);
    hc::note_expression_t x{};
    // The header fields are size, time, space id, type and flags. The size must cover the whole
    // event, not just the header.
    x.header = {sizeof x, 70, 0, hc::NOTE_EXPRESSION, 0};
    x.expression_id = 6;
    x.key = 60;
    x.value = 0.5;
    in.add(x);
    const hc::transport_t tr = hc::playing_transport(120.0, 2.0);
    hc::Audio audio(0, 2, 256);
    FixedOut out;
    hc::run(pl, 256, audio, &in, nullptr, &tr);  // first block outside the count

    // Work that must reach the audio thread without it allocating: a restore
    // (schedules the background task) and an editor gesture.
    ASSERT_TRUE(pl.load("{\"fields\":{\"label\":\"x\"}}"));
    // The gesture is made before counting starts, so queueing it may allocate; sending its events
    // falls into the counted blocks.
    auto gui = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl.p))->gui_context();
    gui->begin_set_parameter("tune");
    gui->set_parameter_normalized("tune", 0.75f);
    gui->end_set_parameter("tune");

    // The block is described once and reused, so the counted loop holds nothing but calls into the
    // plug-in. Each pass replays the same input events.
    hc::process_t pr{};
    pr.frames_count = 256;
    pr.transport = &tr;
    pr.audio_outputs = &audio.out_buf;
    pr.audio_outputs_count = 1;
    pr.in_events = &in.list;
    pr.out_events = &out.list;
    vantorium::test::AllocCounts counts;
    {
        AllocScope scope;
        for (int i = 0; i < 20; ++i) pl.p->process(pl.p, &pr);
        // CLAP forbids flush to run at the same time as process; one thread makes both calls here,
        // so the order alone satisfies that.
        pl.params->flush(pl.p, &in.list, &out.list);
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    // The gesture accounts for three events (begin, value, end), so more than three means that
    // other output was written under the count too.
    ASSERT_GT(out.count, 3u);
    EXPECT_EQ(out.at(0).type, hc::GESTURE_BEGIN);  // gestures go out first
    // Sample 100 lies between the note on at 3 and the note off at 200, so a plug-in that stayed
    // silent cannot pass.
    EXPECT_NE(audio.out[0][100], 0.0f);

    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
    clap_entry_here()->deinit();
}

TEST(RealTime, Vst3ProcessAllocatesNothing) {
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, SYNTH_CID);
    ASSERT_TRUE(pl.component && pl.processor && pl.controller);
    ASSERT_TRUE(pl.start(48000.0, 256));
    const std::uint32_t gain = pl.param_id(0);
    std::uint32_t cc7 = 0;
    void* mapping = nullptr;
    // VST3 delivers MIDI controllers as parameter changes, so the host first asks which parameter
    // stands for controller 7 on bus 0, channel 0. The query hands out a counted reference,
    // released at the end of the test.
    hv::vt<hv::unknown_vt>(pl.component).query(pl.component, hv::MIDI_MAPPING.b, &mapping);
    ASSERT_TRUE(mapping);
    ASSERT_EQ(hv::vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 0, 7, &cc7), hv::OK);

    hv::Block block(0, 2, 256);
    hv::EventList events, out;
    events.note_on(3, 0, 60, 0.8f);
    events.note_off(200, 0, 60, 0.0f);
    // This list belongs to the test but grows in the same process, so without the reserve its own
    // reallocation would be counted against the plug-in.
    out.events.reserve(512);
    hv::ValueQueue qg(gain), qc(cc7);
    qg.points = {{50, 0.3}, {51, 0.4}};
    // Parameter values are normalised to 0-1, so MIDI value 100 becomes 100 / 127, about 0.787.
    qc.points = {{60, 100 / 127.0}};
    hv::ParamChanges changes;
    changes.queues = {&qg, &qc};
    // Bit 1 says playing, bit 9 that the musical position is valid and bit 10 that the tempo is.
    block.context.state = 2 | (1u << 9) | (1u << 10);
    block.context.sample_rate = 48000.0;
    block.context.tempo = 120.0;
    block.context.project_time_music = 2.0;
    block.data.in_changes = &changes;
    block.data.in_events = &events;
    block.data.out_events = &out;
    block.data.context = &block.context;
    block.run(pl);
    ASSERT_EQ(pl.load("{\"fields\":{\"label\":\"x\"}}"), hv::OK);

    vantorium::test::AllocCounts counts;
    {
        AllocScope scope;
        // A passing EXPECT_EQ does not allocate, but a failing one builds its message on the heap:
        // if the counts fail as well, look at this check first.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(block.run(pl), hv::OK);
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_GT(out.events.size(), 20u);
    EXPECT_NE(block.out[0][100], 0.0f);

    hv::vt<hv::unknown_vt>(mapping).release(mapping);
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

TEST(Transport, ClapTransportReachesThePlugin) {
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    ASSERT_TRUE(pl.p->activate(pl.p, 44100.0, 1, 64));
    TestPlugin& tp = test_plugin(pl.p);
    hc::Audio audio(0, 2, 64);

    hc::transport_t tr{};
    tr.flags = hc::TR_TEMPO | hc::TR_BEATS | hc::TR_SECONDS | hc::TR_PLAYING;
    tr.tempo = 97.5;
    // CLAP positions are fixed point with 31 fractional bits: 3 << 31 is three beats and 1 << 30
    // is 2^30 / 2^31, one half. The operands must be 64-bit, as 3 << 31 does not fit in 32 bits.
    // The sum converts to a double exactly, so the check can use plain equality.
    tr.song_pos_beats = (std::int64_t{3} << 31) + (std::int64_t{1} << 30);  // 3.5 beats
    tr.song_pos_seconds = std::int64_t{2} << 31;
    hc::run(pl, 64, audio, nullptr, nullptr, &tr);
    EXPECT_TRUE(tp.last_transport.playing);
    EXPECT_EQ(tp.last_transport.tempo, 97.5);
    EXPECT_EQ(tp.last_transport.pos_beats, 3.5);
    EXPECT_EQ(tp.last_transport.pos_seconds, 2.0);
    // CLAP's transport event has no sample position, so the field must stay empty and not be
    // worked out from the seconds.
    EXPECT_FALSE(tp.last_transport.pos_samples);
    EXPECT_EQ(tp.last_transport.sample_rate, 44100.0);

    // Tempo and seconds keep their old numbers in the struct; only their flags are gone. The
    // checks below thus show that the flags decide, not the values.
    tr.flags = hc::TR_BEATS;  // stopped, no tempo
    hc::run(pl, 64, audio, nullptr, nullptr, &tr);
    EXPECT_FALSE(tp.last_transport.playing);
    EXPECT_FALSE(tp.last_transport.tempo);
    EXPECT_FALSE(tp.last_transport.pos_seconds);

    // The block before this one had a beat position, so an empty one now also shows that nothing
    // is carried over from block to block.
    hc::run(pl, 64, audio, nullptr, nullptr, nullptr);  // no transport at all
    EXPECT_FALSE(tp.last_transport.pos_beats);
    EXPECT_FALSE(tp.last_transport.playing);
    pl.destroy();
}

TEST(Transport, Vst3ContextReachesThePlugin) {
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, SYNTH_CID);
    ASSERT_TRUE(pl.start(48000.0, 64));
    auto& tp = dynamic_cast<TestPlugin&>(vst3_instance(pl.component).plugin());
    hv::Block block(0, 2, 64);
    block.data.context = &block.context;
    block.context.state = 2 | (1u << 10);  // playing, tempo valid, no musical time
    // Differs from the 48000 given to start(), so the check below tells which of the two rates the
    // plug-in is given.
    block.context.sample_rate = 96000.0;
    // The sample position has no validity bit in VST3, so it must arrive although the state does
    // not mention it.
    block.context.project_time_samples = 12345;
    block.context.tempo = 133.0;
    // Set but not flagged valid: it must not show up as a beat position until bit 9 is set for the
    // second block.
    block.context.project_time_music = 99.0;
    block.run(pl);
    EXPECT_TRUE(tp.last_transport.playing);
    EXPECT_EQ(tp.last_transport.tempo, 133.0);
    EXPECT_FALSE(tp.last_transport.pos_beats);
    EXPECT_EQ(tp.last_transport.pos_samples, 12345);
    EXPECT_EQ(tp.last_transport.sample_rate, 96000.0);

    block.context.state = 1u << 9;  // stopped, musical time valid
    block.run(pl);
    EXPECT_FALSE(tp.last_transport.playing);
    EXPECT_FALSE(tp.last_transport.tempo);
    EXPECT_EQ(tp.last_transport.pos_beats, 99.0);
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

// Every note expression type the binding maps reaches the plug-in as its own
// kind, at its time, with its note id and its value clamped to 0-1; a type
// beyond brightness is dropped.
TEST(Notes, Vst3NoteExpressionsReachThePluginAsTheirKinds) {
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, SYNTH_CID);
    ASSERT_TRUE(pl.start(48000.0, 64));
    auto& tp = dynamic_cast<TestPlugin&>(vst3_instance(pl.component).plugin());
    struct Case {
        std::uint32_t type_id;
        double value;
        fw::NoteKind kind;
        double heard;
    };
    // The rows with 1.5 and -0.5 test the clamp and are heard as 1.0 and 0.0. All the values are
    // exact in binary, so they can be compared without a tolerance.
    const Case cases[] = {
        {0, 0.25, fw::NoteKind::Volume, 0.25},     {1, 0.0, fw::NoteKind::Pan, 0.0},
        {2, 0.75, fw::NoteKind::Tuning, 0.75},     {3, 1.5, fw::NoteKind::Vibrato, 1.0},
        {4, -0.5, fw::NoteKind::Expression, 0.0},  {5, 0.625, fw::NoteKind::Brightness, 0.625},
    };
    hv::EventList events;
    // Event i gets time 4 * i and note id 100 + i, so the third is at 8 with id 102; a swapped or
    // shifted event shows in either field.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        events.note_expression(static_cast<std::int32_t>(4 * i), cases[i].type_id, static_cast<std::int32_t>(100 + i),
                               cases[i].value);
    events.note_expression(40, 6, 200, 0.5);  // no type of the binding's
    hv::Block block(0, 2, 64);
    block.data.in_events = &events;
    ASSERT_EQ(block.run(pl), hv::OK);

    // An exact count shows that the type 6 event was dropped, and it guards the indexing below.
    ASSERT_EQ(tp.heard_count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].type_id);
        const fw::NoteEvent& e = tp.heard[i];
        EXPECT_EQ(e.kind, cases[i].kind);
        EXPECT_EQ(e.time, 4 * i);
        EXPECT_EQ(e.note_id, static_cast<std::int32_t>(100 + i));
        EXPECT_EQ(e.value, cases[i].heard);
    }
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

TEST(Gestures, ClapHostGetsThemAsEventsAtTheNextFlush) {
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    const std::uint32_t tune = pl.param_id(1);
    auto gui = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl.p))->gui_context();
    gui->begin_set_parameter("tune");
    gui->set_parameter_normalized("tune", 0.25f);
    gui->end_set_parameter("tune");
    // Begin, set and end each ask the host for a flush of their own. The host only counts the
    // requests, so nothing has been sent yet.
    EXPECT_EQ(host.flush_requests.load(), 3);
    EXPECT_DOUBLE_EQ(pl.value(tune), -6.0);  // already set: -12 + 0.25 * 24

    hc::OutEvents out;
    // The plug-in was never activated, so flush, not process, has to deliver the queued gesture.
    // The input list may be null when the host has nothing to send.
    pl.params->flush(pl.p, nullptr, &out.list);
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.header(0).type, hc::GESTURE_BEGIN);
    EXPECT_EQ(out.as<hc::param_gesture_t>(0).param_id, tune);
    EXPECT_EQ(out.header(1).type, hc::PARAM_VALUE);
    EXPECT_EQ(out.as<hc::param_value_t>(1).param_id, tune);
    EXPECT_DOUBLE_EQ(out.as<hc::param_value_t>(1).value, -6.0);  // CLAP values are plain
    EXPECT_EQ(out.header(2).type, hc::GESTURE_END);
    pl.params->flush(pl.p, nullptr, &out.list);
    EXPECT_EQ(out.items.size(), 3u);  // sent once
    pl.destroy();
}

TEST(Gestures, Vst3HostGetsThemThroughItsComponentHandler) {
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, SYNTH_CID);
    hv::Handler handler;
    ASSERT_EQ(pl.ctrl().set_component_handler(pl.controller, &handler), hv::OK);
    // One reference is the test's own and one the plug-in's. The handler lives on the stack, so
    // the plug-in must drop its reference before the test returns.
    EXPECT_EQ(handler.refs, 2u);
    const std::uint32_t tune = pl.param_id(1);
    auto gui = vst3_instance(pl.component).gui_context();
    gui->begin_set_parameter("tune");
    gui->set_parameter_normalized("tune", 0.25f);
    gui->end_set_parameter("tune");
    const std::string id = std::to_string(tune);
    // Unlike the CLAP events, these calls arrive at once, without a flush, and carry the
    // normalised 0.25 instead of the plain -6.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin " + id, "perform " + id + " 0.250000", "end " + id}));
    EXPECT_DOUBLE_EQ(pl.ctrl().get_param_normalized(pl.controller, tune), 0.25);
    pl.release();
    EXPECT_EQ(handler.refs, 1u);  // the plug-in let go of it
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

// Hosts reset on the audio thread (CLAP start_processing and reset, VST3
// setProcessing): none of it may touch the heap.
TEST(RealTime, ResetAndProcessingSwitchesAllocateNothing) {
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 256));
    TestPlugin& tp = test_plugin(pl.p);
    vantorium::test::AllocCounts clap_counts;
    {
        AllocScope scope;
        ASSERT_TRUE(pl.p->start_processing(pl.p));
        pl.p->reset(pl.p);
        pl.p->stop_processing(pl.p);
        ASSERT_TRUE(pl.p->start_processing(pl.p));
        clap_counts = scope.counts();
    }
    EXPECT_EQ(clap_counts.allocs + clap_counts.frees, 0u);
    // Two starts and one explicit reset make three; neither activate nor stop_processing adds one.
    EXPECT_EQ(tp.resets, 3u);
    pl.p->stop_processing(pl.p);
    pl.destroy();

    void* factory = GetPluginFactory();
    auto v = hv::Plugin::create(factory, SYNTH_CID);
    // The set-up is done step by step so that the first set_processing call falls inside the
    // counted scope. VST3 wants the setup made before the component is activated, and activation
    // before processing.
    hv::setup_t setup{0, 0, 256, 48000.0};
    ASSERT_EQ(v.comp().initialize(v.component, nullptr), hv::OK);
    ASSERT_EQ(v.proc().setup_processing(v.processor, &setup), hv::OK);
    ASSERT_EQ(v.comp().set_active(v.component, 1), hv::OK);
    auto& vtp = dynamic_cast<TestPlugin&>(vst3_instance(v.component).plugin());
    vantorium::test::AllocCounts vst3_counts;
    {
        AllocScope scope;
        EXPECT_EQ(v.proc().set_processing(v.processor, 1), hv::OK);
        EXPECT_EQ(v.proc().set_processing(v.processor, 0), hv::OK);
        EXPECT_EQ(v.proc().set_processing(v.processor, 1), hv::OK);
        vst3_counts = scope.counts();
    }
    EXPECT_EQ(vst3_counts.allocs + vst3_counts.frees, 0u);
    // Only switching processing on resets: on, off, on gives two.
    EXPECT_EQ(vtp.resets, 2u);
    v.stop();
    v.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

namespace {

// Runs `use` on another thread from inside a host callback and says whether
// it finished within two seconds: it could not while a lock of ours that it
// needs is held around the callback. The thread is joined afterwards.
class OtherThread {
public:
    // Blocks the calling callback for up to two seconds. It polls against a deadline and does not
    // join, because a join would never return if the caller held a lock that `use` needs. Whatever
    // `use` refers to must live until finished_in_time() has joined.
    void start(std::function<void()> use) {
        // The thread itself may reach the callback again before thread_ is
        // assigned, so "already started" cannot be read from thread_.
        if (started_.exchange(true)) return;
        thread_ = std::thread([this, use] {
            use();
            done_.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read once, when the wait ends: work that completes later, after the callback has
        // returned and freed a lock, still counts as too late.
        in_time_ = done_.load();
    }
    // Call this after the host callback has returned, and before the object dies, since destroying
    // a joinable std::thread ends the program. It also returns false if start() never ran, so a
    // callback that never came fails the test.
    bool finished_in_time() {
        if (thread_.joinable()) thread_.join();
        return in_time_;
    }

private:
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    // Needs no atomic: the thread that runs start() in full writes it, and in these tests the same
    // thread reads it.
    bool in_time_ = false;
};

}  // namespace

TEST(Gestures, NoLockOfOursIsHeldWhileTheHostRuns) {
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, SYNTH_CID);
    hv::Handler handler;
    ASSERT_EQ(pl.ctrl().set_component_handler(pl.controller, &handler), hv::OK);
    auto gui = vst3_instance(pl.component).gui_context();
    OtherThread vst3_other;
    // The hook runs for every handler call, including the "end" made from the other thread. Only a
    // call that begins with "perform" starts that thread.
    handler.hook = [&](const std::string& call) {
        if (call.rfind("perform", 0) == 0) vst3_other.start([&] { gui->end_set_parameter("tune"); });
    };
    gui->begin_set_parameter("tune");
    gui->set_parameter_normalized("tune", 0.25f);
    // This joins the other thread, so its "end" is already in handler.calls when the checks below
    // read the list: begin, perform, end.
    EXPECT_TRUE(vst3_other.finished_in_time());
    ASSERT_EQ(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls[2].rfind("end", 0), 0u);
    handler.hook = nullptr;
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);

    hc::Host host;
    auto cp = hc::Plugin::create(clap_factory(), &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    auto cgui = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(cp.p))->gui_context();
    OtherThread clap_other;
    // The set on the other thread asks for a flush as well and so enters this callback again;
    // start() then returns at once because it has already been started.
    host.on_flush_request = [&] { clap_other.start([&] { cgui->set_parameter_normalized("gain", 0.1f); }); };
    cgui->begin_set_parameter("gain");
    EXPECT_TRUE(clap_other.finished_in_time());
    // One request from the begin here and one from the set on the other thread.
    EXPECT_EQ(host.flush_requests.load(), 2);
    host.on_flush_request = nullptr;
    cp.destroy();
}
