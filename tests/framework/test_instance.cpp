// The host-neutral instance core with a recording plug-in: block cutting,
// in-place input, state, activation, background task and gesture plumbing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/guard.h"
#include "framework/instance.h"
#include "support/captured_stderr.h"

namespace fw = vantorium::fw;
using fw::Instance;
using fw::NoteEvent;
using vantorium::test::CapturedStderr;
using fw::NoteKind;

namespace {

struct Piece {
    std::uint32_t frames;
    float gain;
    fw::Transport transport;
    std::vector<NoteEvent> events;
    std::uint32_t input_channels;
    std::vector<std::vector<float>> audio;  // what the piece found in its buffer
};

struct Record {
    std::vector<Piece> pieces;
    std::vector<std::map<std::string, std::string>> loads;
    std::atomic<int> tasks{0};
    std::atomic<std::thread::id> task_thread{};
    bool schedule = false;
};
Record* g_record = nullptr;

class RecParams final : public fw::Params {
public:
    fw::FloatParam gain{fw::FloatParamSpec{.name = "Gain", .default_value = 0.5f}};
    fw::FloatParam tone{fw::FloatParamSpec{.name = "Tone", .min = -1.0f, .max = 1.0f}};
    std::vector<fw::ParamEntry> param_map() override { return {{"gain", &gain, ""}, {"tone", &tone, ""}}; }
    void load_fields(const std::map<std::string, std::string>& f) override { g_record->loads.push_back(f); }
};

class Exec final : public fw::TaskExecutor {
public:
    void execute(std::uint32_t) override {
        g_record->task_thread.store(std::this_thread::get_id());
        g_record->tasks.fetch_add(1);
    }
};

class Recorder final : public fw::Plugin {
public:
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig&) override { return true; }
    fw::ProcessStatus process(fw::AudioBuffer& buf, fw::ProcessContext& ctx) override {
        Piece p{buf.frames, params_->gain.value(), ctx.transport(), {}, buf.input_channels, {}};
        while (auto e = ctx.next_event()) p.events.push_back(*e);
        for (float* ch : buf.channels) p.audio.emplace_back(ch, ch + buf.frames);
        const float mark = static_cast<float>(g_record->pieces.size() + 1);
        for (float* ch : buf.channels)
            for (std::uint32_t i = 0; i < buf.frames; ++i) ch[i] = mark;
        if (g_record->schedule) ctx.schedule_background_task(3);
        g_record->pieces.push_back(std::move(p));
        return fw::ProcessStatus::Normal;
    }
    std::shared_ptr<fw::TaskExecutor> task_executor() override { return std::make_shared<Exec>(); }

private:
    std::shared_ptr<RecParams> params_ = std::make_shared<RecParams>();
};

constexpr fw::AudioLayout SYNTH_LAYOUT[] = {{0, 2}};
constexpr fw::AudioLayout FX_LAYOUTS[] = {{2, 2}, {1, 2}};

constexpr fw::PluginInfo info(bool sample_accurate, std::span<const fw::AudioLayout> layouts) {
    return fw::PluginInfo{.name = "Recorder",
                          .vendor = "tests",
                          .version = "1.2.3",
                          .url = "",
                          .email = "",
                          .clap_id = "test.recorder",
                          .clap_description = "",
                          .clap_features = {},
                          .vst3_class_id = fw::Vst3ClassId("RecorderRecorder"),
                          .vst3_subcategories = {},
                          .layouts = layouts,
                          .sample_accurate_automation = sample_accurate};
}
constexpr fw::PluginInfo SPLIT_INFO = info(true, SYNTH_LAYOUT);
constexpr fw::PluginInfo WHOLE_INFO = info(false, SYNTH_LAYOUT);
constexpr fw::PluginInfo FX_INFO = info(true, FX_LAYOUTS);

std::unique_ptr<fw::Plugin> make_recorder() { return std::make_unique<Recorder>(); }

NoteEvent note_at(std::uint32_t t, std::int16_t key) {
    NoteEvent e;
    e.time = t;
    e.kind = NoteKind::NoteOn;
    e.channel = 0;
    e.note = key;
    e.value = 1.0;
    return e;
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override { g_record = &rec; }
    void TearDown() override { g_record = nullptr; }

    fw::HostAudio audio(std::uint32_t frames) {
        out.assign(2, std::vector<float>(frames, -7.0f));
        ptrs = {out[0].data(), out[1].data()};
        return fw::HostAudio{frames, ptrs.data(), 2, nullptr, 0};
    }
    Record rec;
    std::vector<std::vector<float>> out;
    std::vector<float*> ptrs;
};

TEST_F(InstanceTest, CutsTheBlockAtEveryChangeAndRebasesEvents) {
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    ASSERT_TRUE(inst.activate(48000.0, 1, 512));
    const fw::ParamSlot& gain = *inst.param_by_id("gain");

    fw::Transport t;
    t.playing = true;
    t.tempo = 120.0;
    t.pos_beats = 1.0;
    t.pos_seconds = 2.0;
    t.pos_samples = 1000;
    t.sample_rate = 48000.0;
    inst.begin_block(audio(512), t, nullptr);
    inst.add_event(note_at(300, 3));
    inst.add_event(note_at(5, 1));
    inst.add_event(note_at(100, 2));
    inst.add_event(note_at(700, 4));  // past the end
    inst.add_change(100, gain, 0.25f);
    inst.add_change(100, gain, 0.75f);  // same point: the later one holds
    inst.add_change(40, gain, 0.1f);
    inst.add_change(512, gain, 0.9f);  // at the end: from the next block on
    EXPECT_EQ(inst.end_block(), fw::ProcessStatus::Normal);

    ASSERT_EQ(rec.pieces.size(), 3u);
    const Piece &a = rec.pieces[0], &b = rec.pieces[1], &c = rec.pieces[2];
    EXPECT_EQ(a.frames, 40u);
    EXPECT_EQ(b.frames, 60u);
    EXPECT_EQ(c.frames, 412u);
    EXPECT_FLOAT_EQ(a.gain, 0.5f);
    EXPECT_FLOAT_EQ(b.gain, 0.1f);
    EXPECT_FLOAT_EQ(c.gain, 0.75f);
    EXPECT_FLOAT_EQ(inst.param_by_id("gain")->param->value(), 0.9f);

    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].time, 5u);
    EXPECT_TRUE(b.events.empty());
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(c.events[0].time, 0u);  // the event at the cut opens the later piece
    EXPECT_EQ(c.events[0].note, 2);
    EXPECT_EQ(c.events[1].time, 200u);
    EXPECT_EQ(c.events[2].time, 411u);  // clamped to the block's last sample
    EXPECT_EQ(c.events[2].note, 4);

    // 100 samples at 48 kHz and 120 BPM: 1/480 s, 1/240 beat.
    EXPECT_DOUBLE_EQ(*c.transport.pos_beats, 1.0 + 100.0 / 24000.0);
    EXPECT_DOUBLE_EQ(*c.transport.pos_seconds, 2.0 + 100.0 / 48000.0);
    EXPECT_EQ(*c.transport.pos_samples, 1100);
    EXPECT_EQ(*b.transport.pos_samples, 1040);

    // Each piece wrote into its own stretch of the host buffer.
    EXPECT_EQ(out[1][39], 1.0f);
    EXPECT_EQ(out[1][40], 2.0f);
    EXPECT_EQ(out[0][99], 2.0f);
    EXPECT_EQ(out[0][100], 3.0f);
    EXPECT_EQ(out[0][511], 3.0f);
}

TEST_F(InstanceTest, StoppedTransportDoesNotMoveAndPlainBlocksStayWhole) {
    Instance inst(fw::PluginType{&WHOLE_INFO, &make_recorder});
    ASSERT_TRUE(inst.activate(48000.0, 1, 256));
    fw::Transport t;
    t.pos_beats = 4.0;
    t.tempo = 90.0;
    inst.begin_block(audio(256), t, nullptr);
    inst.add_change(10, *inst.param_by_id("gain"), 0.2f);
    inst.add_change(20, *inst.param_by_id("gain"), 0.3f);
    inst.end_block();
    ASSERT_EQ(rec.pieces.size(), 1u);
    EXPECT_EQ(rec.pieces[0].frames, 256u);
    EXPECT_FLOAT_EQ(rec.pieces[0].gain, 0.3f);
    EXPECT_EQ(*rec.pieces[0].transport.pos_beats, 4.0);
}

TEST_F(InstanceTest, WithoutFramesOutputOrActivationOnlyChangesApply) {
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    const fw::ParamSlot& gain = *inst.param_by_id("gain");

    inst.begin_block(audio(64), fw::Transport{}, nullptr);  // not active yet: silence
    inst.add_change(3, gain, 0.2f);
    inst.end_block();
    EXPECT_TRUE(rec.pieces.empty());
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_FLOAT_EQ(gain.param->value(), 0.2f);

    ASSERT_TRUE(inst.activate(44100.0, 1, 64));
    inst.begin_block(audio(0), fw::Transport{}, nullptr);
    inst.add_change(0, gain, 0.3f);
    inst.add_event(note_at(0, 1));
    EXPECT_EQ(inst.end_block(), fw::ProcessStatus::Normal);
    EXPECT_FLOAT_EQ(gain.param->value(), 0.3f);

    float* missing[2] = {out[0].data(), nullptr};
    inst.begin_block(fw::HostAudio{64, missing, 2, nullptr, 0}, fw::Transport{}, nullptr);
    inst.add_change(9, gain, 0.4f);
    EXPECT_EQ(inst.end_block(), fw::ProcessStatus::Error);
    EXPECT_FLOAT_EQ(gain.param->value(), 0.4f);
    EXPECT_TRUE(rec.pieces.empty());
}

TEST_F(InstanceTest, MainInputIsPlacedInTheOutputChannels) {
    Instance inst(fw::PluginType{&FX_INFO, &make_recorder});
    ASSERT_TRUE(inst.select_layout(1));  // mono in, stereo out
    ASSERT_TRUE(inst.activate(48000.0, 1, 64));
    EXPECT_FALSE(inst.select_layout(0));  // not while active

    std::vector<float> in0(8), in1(8, 9.0f);
    for (int i = 0; i < 8; ++i) in0[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    const float* ins[2] = {in0.data(), in1.data()};
    fw::HostAudio a = audio(8);
    a.inputs = ins;
    a.input_channels = 2;  // the host sends more than the layout takes
    inst.begin_block(a, fw::Transport{}, nullptr);
    inst.end_block();
    ASSERT_EQ(rec.pieces.size(), 1u);
    EXPECT_EQ(rec.pieces[0].input_channels, 1u);
    EXPECT_EQ(rec.pieces[0].audio[0], in0);
    EXPECT_EQ(rec.pieces[0].audio[1], std::vector<float>(8, 0.0f));

    // The host may hand the same buffer in and out.
    inst.deactivate();
    ASSERT_TRUE(inst.select_layout(0));
    ASSERT_TRUE(inst.activate(48000.0, 1, 64));
    a = audio(8);
    out[0] = in0;
    out[1] = in0;
    const float* same[2] = {out[0].data(), out[1].data()};
    a.inputs = same;
    a.input_channels = 2;
    inst.begin_block(a, fw::Transport{}, nullptr);
    inst.end_block();
    EXPECT_EQ(rec.pieces[1].audio[1], in0);
}

// Any aliasing of the host's buffers: every piece still finds the input the
// host gave, and channels the layout does not feed start silent. Buffers a to
// d; the inputs hold 1..8 (a) and 11..18 (b).
TEST_F(InstanceTest, MainInputSurvivesAnyAliasingOfTheHostBuffers) {
    struct Case {
        const char* what;
        std::size_t layout;
        std::vector<int> ins, outs;  // buffer indices
    };
    const Case cases[] = {
        {"separate", 0, {0, 1}, {2, 3}},
        {"in place", 0, {0, 1}, {0, 1}},
        {"swapped", 0, {0, 1}, {1, 0}},
        {"input 1 is output 0", 0, {0, 1}, {1, 2}},
        {"input 0 is output 1", 0, {0, 1}, {2, 0}},
        {"mono: input 0 is the silent output 1", 1, {0}, {2, 0}},
    };
    std::vector<float> first(8), second(8);
    for (int i = 0; i < 8; ++i) {
        first[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        second[static_cast<std::size_t>(i)] = static_cast<float>(i + 11);
    }
    for (const Case& c : cases) {
        rec.pieces.clear();
        Instance inst(fw::PluginType{&FX_INFO, &make_recorder});
        ASSERT_TRUE(inst.select_layout(c.layout));
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        std::vector<std::vector<float>> buf(4, std::vector<float>(8, -3.0f));
        buf[0] = first;
        buf[1] = second;
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (int i : c.ins) ins.push_back(buf[static_cast<std::size_t>(i)].data());
        for (int i : c.outs) outs.push_back(buf[static_cast<std::size_t>(i)].data());
        inst.begin_block(fw::HostAudio{8, outs.data(), 2, ins.data(), static_cast<std::uint32_t>(ins.size())},
                         fw::Transport{}, nullptr);
        inst.end_block();
        ASSERT_EQ(rec.pieces.size(), 1u) << c.what;
        EXPECT_EQ(rec.pieces[0].audio[0], first) << c.what;
        EXPECT_EQ(rec.pieces[0].audio[1], c.layout == 0 ? second : std::vector<float>(8, 0.0f)) << c.what;
    }
}

// A plug-in with many parameters, two of whose id texts hash to one host id.
constexpr const char* CLASH_A = "p310418";
constexpr const char* CLASH_B = "p329296";
constexpr std::size_t MANY = 3000;

class ManyParams final : public fw::Params {
public:
    explicit ManyParams(std::size_t n = MANY) : count(n) {
        for (std::size_t i = 0; i < count; ++i) {
            ids.push_back(i == 0 ? CLASH_A : i == 1 ? CLASH_B : "q" + std::to_string(i));
            params.push_back(std::make_unique<fw::FloatParam>(fw::FloatParamSpec{.name = ids.back()}));
        }
    }
    std::vector<fw::ParamEntry> param_map() override {
        std::vector<fw::ParamEntry> m;
        for (std::size_t i = 0; i < count; ++i) m.push_back({ids[i], params[i].get(), ""});
        m.push_back({"q7", params[7].get(), ""});  // a repeat: left out
        return m;
    }
    std::size_t count;
    std::vector<std::string> ids;
    std::vector<std::unique_ptr<fw::FloatParam>> params;
};

class ManyPlugin final : public fw::Plugin {
public:
    explicit ManyPlugin(std::size_t n = MANY) : params_(std::make_shared<ManyParams>(n)) {}
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig&) override { return true; }
    fw::ProcessStatus process(fw::AudioBuffer&, fw::ProcessContext&) override { return fw::ProcessStatus::Normal; }
    std::shared_ptr<ManyParams> params_;
};

TEST(ParamLookup, EveryIdIsFoundByHostIdAndByTextAcrossHashClashes) {
    Instance inst(fw::PluginType{&SPLIT_INFO, [] { return std::unique_ptr<fw::Plugin>(new ManyPlugin); }});
    const auto slots = inst.params();
    ASSERT_EQ(slots.size(), MANY);
    ASSERT_EQ(fw::hash_param_id(CLASH_A), fw::hash_param_id(CLASH_B));
    // The first keeps its hash; the second moves on to the next free id.
    EXPECT_EQ(inst.param_by_id(CLASH_A)->host_id, fw::hash_param_id(CLASH_A));
    EXPECT_EQ(inst.param_by_id(CLASH_B)->host_id, fw::hash_param_id(CLASH_A) + 1);
    for (const fw::ParamSlot& s : slots) {
        ASSERT_EQ(inst.param_by_host_id(s.host_id), &s) << s.id;
        ASSERT_EQ(inst.param_by_id(s.id), &s) << s.id;
    }
    EXPECT_EQ(inst.param_by_id("q3000"), nullptr);
    EXPECT_EQ(inst.param_by_id(""), nullptr);
    EXPECT_EQ(inst.param_by_host_id(fw::hash_param_id(CLASH_A) + 2), nullptr);
    EXPECT_EQ(inst.param_by_host_id(fw::RESERVED_PARAM_IDS), nullptr);
}

TEST(ParamLookup, IdTableTakesDistinctIdsUpToItsSize) {
    fw::IdTable t(3);
    EXPECT_TRUE(t.insert(7, 70));
    EXPECT_FALSE(t.insert(7, 71));  // repeated
    EXPECT_TRUE(t.insert(8, 80));
    EXPECT_TRUE(t.insert(0xFFFFFFFFu, 1));
    EXPECT_FALSE(t.insert(9, 90));  // full
    EXPECT_EQ(t.find(7), 70u);
    EXPECT_EQ(t.find(0xFFFFFFFFu), 1u);
    EXPECT_FALSE(t.find(9));
    EXPECT_FALSE(fw::IdTable().find(0));
}

TEST_F(InstanceTest, StateLoadsWholeOrNotAtAll) {
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    inst.param_by_id("tone")->param->set_value(-0.5f);
    const std::string saved = inst.save_state();
    EXPECT_EQ(saved, "{\"fields\":{},\"params\":{\"gain\":{\"f32\":0.5},\"tone\":{\"f32\":-0.5}},\"version\":\"1.2.3\"}");

    inst.param_by_id("gain")->param->set_value(0.8f);
    for (const char* bad : {"{\"params\":{\"gain\":{\"f32\":0.1}}", "{\"params\":{\"gain\":{\"f32\":0.1}},\"fields\":7}"}) {
        EXPECT_FALSE(inst.load_state(bad)) << bad;
        EXPECT_FLOAT_EQ(inst.param_by_id("gain")->param->value(), 0.8f);
    }
    EXPECT_TRUE(rec.loads.empty());

    ASSERT_TRUE(inst.load_state("{\"params\":{\"gain\":{\"f32\":7},\"nope\":{\"f32\":1}},\"fields\":{\"k\":\"v\"}}"));
    EXPECT_FLOAT_EQ(inst.param_by_id("gain")->param->value(), 1.0f);  // clamped to the range
    EXPECT_FLOAT_EQ(inst.param_by_id("tone")->param->value(), -0.5f);
    ASSERT_EQ(rec.loads.size(), 1u);
    EXPECT_EQ(rec.loads[0].at("k"), "v");
    ASSERT_TRUE(inst.load_state(saved));
    EXPECT_FLOAT_EQ(inst.param_by_id("gain")->param->value(), 0.5f);
}

TEST_F(InstanceTest, ActivationRefusesUnusableSettings) {
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    struct Case {
        double rate;
        std::uint32_t max;
    };
    for (Case c : {Case{0.0, 512}, Case{-48000.0, 512}, Case{NAN, 512}, Case{INFINITY, 512}, Case{48000.0, 0},
                   Case{48000.0, Instance::MAX_BLOCK + 1}}) {
        EXPECT_FALSE(inst.activate(c.rate, 1, c.max)) << c.rate << " " << c.max;
        EXPECT_FALSE(inst.active());
    }
    EXPECT_TRUE(inst.activate(192000.0, 1, Instance::MAX_BLOCK));
}

TEST_F(InstanceTest, BackgroundTaskRunsOnTheWorkerThread) {
    rec.schedule = true;
    {
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        inst.begin_block(audio(64), fw::Transport{}, nullptr);
        inst.end_block();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (rec.tasks.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(rec.tasks.load(), 1);
        EXPECT_NE(rec.task_thread.load(), std::this_thread::get_id());
        EXPECT_FALSE(inst.schedule_background_task(32));
    }
    // The instance joined its worker: nothing runs after it is gone.
    const int after = rec.tasks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rec.tasks.load(), after);
}

TEST_F(InstanceTest, GuiGesturesSetTheValueAndReachTheSink) {
    struct Sink final : fw::GestureSink {
        std::vector<std::string> calls;
        void begin_gesture(const fw::ParamSlot& s) override { calls.push_back("begin " + s.id); }
        void perform_edit(const fw::ParamSlot& s, float v) override { calls.push_back("set " + s.id + " " + std::to_string(v)); }
        void end_gesture(const fw::ParamSlot& s) override { calls.push_back("end " + s.id); }
    } sink;
    std::shared_ptr<fw::GuiContext> gui;
    {
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        inst.set_gesture_sink(&sink);
        gui = inst.gui_context();
        gui->begin_set_parameter("tone");
        gui->begin_set_parameter("tone");  // already open: not sent twice
        gui->set_parameter_normalized("tone", 0.75f);
        gui->end_set_parameter("tone");
        gui->end_set_parameter("tone");  // not open: not sent
        gui->set_parameter_normalized("missing", 0.5f);
        EXPECT_FLOAT_EQ(inst.param_by_id("tone")->param->value(), 0.5f);
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin tone", "set tone 0.750000", "end tone"}));

        // A closing window ends what the editor left open, and only that.
        sink.calls.clear();
        gui->begin_set_parameter("gain");
        gui->begin_set_parameter("tone");
        gui->end_set_parameter("tone");
        inst.end_open_gestures();
        inst.end_open_gestures();
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin gain", "begin tone", "end tone", "end gain"}));
    }
    // An editor that outlives its instance talks to nobody.
    gui->begin_set_parameter("tone");
    gui->set_parameter_normalized("tone", 0.1f);
    EXPECT_EQ(sink.calls.size(), 4u);
}

TEST_F(InstanceTest, FrameRequestsComeDueOnce) {
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    const auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(inst.take_frame_request(now));
    inst.gui_context()->request_frame(1000);
    inst.gui_context()->request_frame(5000);  // the earlier wish holds
    EXPECT_FALSE(inst.take_frame_request(now));
    // The request reads the clock itself, later than `now`: leave it slack, well short of the 5 s wish.
    EXPECT_TRUE(inst.take_frame_request(now + std::chrono::seconds(3)));
    EXPECT_FALSE(inst.take_frame_request(now + std::chrono::seconds(10)));
    inst.gui_context()->request_frame();
    EXPECT_TRUE(inst.take_frame_request(std::chrono::steady_clock::now()));
}

// Hosts keep automation by these ids in their projects: they must never move.
TEST(ParamIds, HostIdsArePinned) {
    EXPECT_EQ(fw::hash_param_id("gain"), 458499838u);
    EXPECT_EQ(fw::hash_param_id("macro1"), 1708745158u);
}

// ---------------------------------------------------------------- dense blocks

constexpr std::uint32_t DENSE = 100000;

// What the recorder heard in one block, flattened, with times from the block's start.
struct Heard {
    std::uint32_t time;
    NoteEvent event;
};
std::vector<Heard> heard_in_block(const Record& rec) {
    std::vector<Heard> all;
    std::uint32_t start = 0;
    for (const Piece& p : rec.pieces) {
        for (const NoteEvent& e : p.events) all.push_back({start + e.time, e});
        start += p.frames;
    }
    return all;
}

NoteEvent tagged(std::uint32_t t, std::uint32_t id, NoteKind kind = NoteKind::NoteOn) {
    NoteEvent e = note_at(t, static_cast<std::int16_t>(id % 128));
    e.kind = kind;
    e.note_id = static_cast<std::int32_t>(id);
    return e;
}

NoteEvent controller(std::uint32_t t, NoteKind kind, int channel, int number, double value) {
    return NoteEvent::from_host(t, kind, channel, number, -1, value).value();
}

// Notes are never thinned: however many a block brings, each reaches the
// plug-in once, in the order sent among equal times, and at its own time
// while the block can still play it; a flood at one sample, the last one
// too, is heard at that sample. One sent out of order past what the buffer
// holds is taken at the first sample still to play.
TEST_F(InstanceTest, EveryNoteOfADenseBlockArrivesOnceInTimeOrder) {
    using TimeOf = std::uint32_t (*)(std::uint32_t i, std::uint32_t frames, std::uint32_t count);
    const TimeOf spread = [](std::uint32_t i, std::uint32_t f, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::uint64_t{i} * f / n);
    };
    const TimeOf backwards = [](std::uint32_t i, std::uint32_t f, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::uint64_t{n - 1 - i} * f / n);
    };
    struct Case {
        const char* what;
        std::uint32_t frames;
        std::uint32_t count;
        TimeOf time;
        bool on_time;  // every note at the time it was sent
    };
    const Case cases[] = {
        {"spread over 8192 frames", 8192, DENSE, spread, true},
        {"1562 a sample in 64 frames", 64, DENSE, spread, true},
        {"all at sample 3", 64, DENSE, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 3u; }, true},
        {"all at the last sample", 64, DENSE, [](std::uint32_t, std::uint32_t f, std::uint32_t) { return f - 1; }, true},
        {"4000 in reverse, within the buffer", 512, 4000,
         [](std::uint32_t i, std::uint32_t, std::uint32_t n) { return (n - 1 - i) / 8; }, true},
        {"backwards in 64 frames, past the buffer", 64, DENSE, backwards, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.pieces.clear();
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, c.frames));
        inst.begin_block(audio(c.frames), fw::Transport{}, nullptr);
        for (std::uint32_t i = 0; i < c.count; ++i) inst.add_event(tagged(c.time(i, c.frames, c.count), i));
        inst.end_block();

        const auto heard = heard_in_block(rec);
        ASSERT_EQ(heard.size(), c.count);
        // Sorted by time, stably: the expected order of the ids.
        std::vector<std::uint32_t> ids(c.count);
        std::iota(ids.begin(), ids.end(), 0u);
        std::stable_sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return c.time(a, c.frames, c.count) < c.time(b, c.frames, c.count);
        });
        for (std::uint32_t k = 0; k < c.count; ++k) {
            const std::uint32_t sent = c.time(c.on_time ? ids[k] : heard[k].event.note_id, c.frames, c.count);
            if (c.on_time) {
                ASSERT_EQ(heard[k].event.note_id, static_cast<std::int32_t>(ids[k])) << k;
                ASSERT_EQ(heard[k].time, sent) << k;
            }
            ASSERT_GE(heard[k].time, sent) << k;
            if (k > 0) {
                ASSERT_GE(heard[k].time, heard[k - 1].time) << k;
            }
        }
    }
}

// Notes sent in any order come out in time order, ties in the order sent,
// at every count: the sort's result is where the block reads it whether its
// merge passes are odd or even in number (none up to 16 notes, one up to
// 32, two up to 64, ..., seven up to 2048, eight up to 4096, the buffer
// full), and past the buffer, which is sorted each time it fills.
TEST_F(InstanceTest, NotesSentOutOfOrderComeInTimeOrderAtEveryCount) {
    constexpr std::uint32_t FRAMES = 8192;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t c = 2; c <= 300; ++c) counts.push_back(c);
    for (const std::uint32_t c : {2000u, 4096u, DENSE}) counts.push_back(c);
    for (const std::uint32_t count : counts) {
        SCOPED_TRACE(count);
        // Scattered, about two notes a time: every count has ties.
        const std::uint32_t times = std::min(count / 2 + 1, FRAMES);
        const auto time_of = [&](std::uint32_t i) { return (i * 2654435761u >> 7) % times; };
        rec.pieces.clear();
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, FRAMES));
        inst.begin_block(audio(FRAMES), fw::Transport{}, nullptr);
        for (std::uint32_t i = 0; i < count; ++i) inst.add_event(tagged(time_of(i), i));
        inst.end_block();

        const auto heard = heard_in_block(rec);
        ASSERT_EQ(heard.size(), count);
        std::vector<std::uint32_t> ids(count);
        std::iota(ids.begin(), ids.end(), 0u);
        std::stable_sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return time_of(a) < time_of(b); });
        const bool fits = count <= Instance::MAX_EVENTS;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (k > 0) {
                ASSERT_GE(heard[k].time, heard[k - 1].time) << k;
            }
            if (fits) {
                ASSERT_EQ(heard[k].event.note_id, static_cast<std::int32_t>(ids[k])) << k;
                ASSERT_EQ(heard[k].time, time_of(ids[k])) << k;
            }
        }
    }
}

// More notes at the block's last sample than the buffer holds: the block is
// played up to that sample, and each time the buffer fills the notes go to
// the plug-in there in a piece of no frames, with the parameter change at
// that sample already applied; the rest comes with the last sample's piece.
// None is dropped, so nothing is logged.
TEST_F(InstanceTest, NotesPastTheBufferAtTheLastSampleComeInPiecesOfNoFrames) {
    CapturedStderr err;
    constexpr std::uint32_t COUNT = 3 * Instance::MAX_EVENTS + 5;
    rec.pieces.clear();
    {
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        inst.begin_block(audio(64), fw::Transport{}, nullptr);
        inst.add_change(63, *inst.param_by_id("gain"), 0.75f);
        for (std::uint32_t i = 0; i < COUNT; ++i) inst.add_event(tagged(63, i));
        inst.end_block();
        inst.report_failures();
    }
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected = {
        {63, 0}, {0, Instance::MAX_EVENTS}, {0, Instance::MAX_EVENTS}, {0, Instance::MAX_EVENTS}, {1, 5}};
    ASSERT_EQ(rec.pieces.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(rec.pieces[p].frames, expected[p].first);
        EXPECT_EQ(rec.pieces[p].events.size(), expected[p].second);
        EXPECT_FLOAT_EQ(rec.pieces[p].gain, p == 0 ? 0.5f : 0.75f);
    }
    const auto heard = heard_in_block(rec);
    ASSERT_EQ(heard.size(), COUNT);
    for (std::uint32_t k = 0; k < COUNT; ++k) {
        ASSERT_EQ(heard[k].time, 63u) << k;
        ASSERT_EQ(heard[k].event.note_id, static_cast<std::int32_t>(k)) << k;
    }
    EXPECT_EQ(err.text(), "");
}

// Controller values (the VST3 binding's controller parameters) come queue
// by queue before the notes: however many, they never push a note out of
// its place, each controller's last value is the last the plug-in gets of
// it, and at one time a value goes before a note.
TEST_F(InstanceTest, DenseControllerValuesAreThinnedToTheirLastAndLeaveTheNotesInPlace) {
    rec.pieces.clear();
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    ASSERT_TRUE(inst.activate(48000.0, 1, 8192));
    inst.begin_block(audio(8192), fw::Transport{}, nullptr);
    struct Source {
        NoteKind kind;
        int channel, number;
    };
    const Source sources[] = {{NoteKind::ControlChange, 0, 1}, {NoteKind::PitchBend, 1, -1}, {NoteKind::ChannelPressure, 2, -1}};
    const std::uint32_t per = DENSE / 3;
    // Ramps up to 1 at the last sample; the pitch bend comes backwards, so
    // of its values at the last sample the one sent last is the smallest.
    std::vector<double> last(3);
    for (std::size_t q = 0; q < 3; ++q) {
        const Source& src = sources[q];
        std::uint32_t last_time = 0;
        for (std::uint32_t i = 0; i < per; ++i) {
            const std::uint32_t k = src.kind == NoteKind::PitchBend ? per - 1 - i : i;
            const auto t = static_cast<std::uint32_t>(std::uint64_t{k} * 8192 / per);
            const double v = (k + 1.0) / per;
            inst.add_control(controller(t, src.kind, src.channel, src.number, v));
            if (t >= last_time) {
                last_time = t;
                last[q] = v;
            }
        }
    }
    inst.add_control(controller(8191, NoteKind::ControlChange, 0, 1, 0.25));  // the same time as the ramp's end: it wins
    last[0] = 0.25;
    inst.add_event(tagged(0, 1));
    inst.add_event(tagged(8191, 2, NoteKind::NoteOff));
    inst.end_block();

    const auto heard = heard_in_block(rec);
    ASSERT_FALSE(heard.empty());
    for (std::size_t k = 1; k < heard.size(); ++k) ASSERT_GE(heard[k].time, heard[k - 1].time) << k;
    std::vector<const Heard*> notes;
    for (const Heard& h : heard)
        if (h.event.kind == NoteKind::NoteOn || h.event.kind == NoteKind::NoteOff) notes.push_back(&h);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->time, 0u);
    EXPECT_EQ(notes[1]->time, 8191u);
    EXPECT_EQ(&heard.back(), notes[1]) << "values at the note off's time go before it";
    for (std::size_t q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        const Heard* final = nullptr;
        std::size_t n = 0;
        for (const Heard& h : heard)
            if (h.event.kind == sources[q].kind && h.event.channel == sources[q].channel) {
                final = &h;
                ++n;
            }
        ASSERT_TRUE(final);
        EXPECT_LT(n, per) << "thinned";
        EXPECT_GT(n, 500u) << "evenly, each to its share of the buffer";
        EXPECT_DOUBLE_EQ(final->event.value, last[q]);
        EXPECT_EQ(final->time, 8191u);
    }
}

// Parameter changes past what the buffer holds are thinned: every parameter
// still ends the block at the last value sent and moves through the pieces
// in time order, whether they come in order or backwards.
TEST_F(InstanceTest, DenseAutomationEndsAtTheLastValueSent) {
    struct Case {
        const char* what;
        std::uint32_t frames;
        bool backwards;
    };
    for (const Case& c : {Case{"a ramp over 8192 frames", 8192, false}, Case{"a ramp in 64 frames", 64, false},
                          Case{"backwards in 64 frames", 64, true}}) {
        SCOPED_TRACE(c.what);
        rec.pieces.clear();
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, c.frames));
        const fw::ParamSlot& gain = *inst.param_by_id("gain");
        const fw::ParamSlot& tone = *inst.param_by_id("tone");
        inst.begin_block(audio(c.frames), fw::Transport{}, nullptr);
        // Gain ramps from 0 to 1 at the last sample, tone from 0 to -1. Of
        // the values at the last sample the one sent last holds: backwards,
        // the smallest.
        float last = 0.0f;
        std::uint32_t last_time = 0;
        for (std::uint32_t i = 0; i < DENSE; ++i) {
            const std::uint32_t k = c.backwards ? DENSE - 1 - i : i;
            const auto t = static_cast<std::uint32_t>(std::uint64_t{k} * c.frames / DENSE);
            const float v = static_cast<float>(k + 1) / DENSE;
            inst.add_change(t, gain, v);
            inst.add_change(t, tone, -v);
            if (t >= last_time) {
                last_time = t;
                last = v;
            }
        }
        inst.end_block();
        EXPECT_FLOAT_EQ(gain.param->value(), last);
        EXPECT_FLOAT_EQ(tone.param->value(), -last);
        ASSERT_GT(rec.pieces.size(), 1u);
        for (std::size_t k = 1; k < rec.pieces.size(); ++k) ASSERT_GE(rec.pieces[k].gain, rec.pieces[k - 1].gain) << k;
        // The last sample's piece plays the last value.
        EXPECT_EQ(rec.pieces.back().frames, 1u);
        EXPECT_FLOAT_EQ(rec.pieces.back().gain, last);
    }
}

// More parameters than the buffer holds changes, each changed once: nothing
// to thin, so the earlier changes are applied early; every value arrives.
TEST(DenseAutomation, MoreParametersThanTheBufferHoldsAllGetTheirValue) {
    constexpr std::size_t N = Instance::MAX_CHANGES + 904;
    Instance inst(fw::PluginType{&SPLIT_INFO, [] { return std::unique_ptr<fw::Plugin>(new ManyPlugin(N)); }});
    ASSERT_TRUE(inst.activate(48000.0, 1, 8192));
    std::vector<float> l(8192), r(8192);
    float* outs[2] = {l.data(), r.data()};
    inst.begin_block(fw::HostAudio{8192, outs, 2, nullptr, 0}, fw::Transport{}, nullptr);
    const auto slots = inst.params();
    ASSERT_EQ(slots.size(), N);
    for (std::size_t i = 0; i < N; ++i) inst.add_change(static_cast<std::uint32_t>(i), slots[i], 0.75f);
    inst.end_block();
    for (const fw::ParamSlot& s : slots) ASSERT_FLOAT_EQ(s.param->value(), 0.75f) << s.id;
}

// ---------------------------------------------------------------- failures reach the log

class Thrower final : public fw::Plugin {
public:
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig&) override { return true; }
    void reset() override { throw std::runtime_error("reset broke"); }
    fw::ProcessStatus process(fw::AudioBuffer& buf, fw::ProcessContext&) override {
        for (float* ch : buf.channels) std::fill_n(ch, buf.frames, 0.5f);
        throw std::runtime_error("process broke");
    }
    std::shared_ptr<fw::TaskExecutor> task_executor() override { return std::make_shared<Exec>(); }
    std::shared_ptr<RecParams> params_ = std::make_shared<RecParams>();
};

// Failures on the audio thread are flagged there and logged from the
// worker's thread: processing that threw, whose output became silence, is
// said once per instance however often it comes; a reset that threw too.
TEST_F(InstanceTest, ExceptionsOnTheAudioThreadReachTheLogFromAnotherThread) {
    CapturedStderr err;
    const std::string silenced = "the plug-in's processing threw and its output was silenced (logged once per instance): "
                                 "process broke";
    {
        Instance inst(fw::PluginType{&SPLIT_INFO, [] { return std::unique_ptr<fw::Plugin>(new Thrower); }});
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        inst.reset();
        for (int i = 0; i < 5; ++i) {
            inst.begin_block(audio(64), fw::Transport{}, nullptr);
            EXPECT_EQ(inst.end_block(), fw::ProcessStatus::Error);
            EXPECT_EQ(out[0], std::vector<float>(64, 0.0f));
        }
        // Nobody calls the instance on a main thread: the worker writes the lines.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (err.count(silenced) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inst.begin_block(audio(64), fw::Transport{}, nullptr);
        inst.end_block();
        inst.report_failures();
    }
    EXPECT_EQ(err.count(silenced), 1u) << err.text();
    EXPECT_EQ(err.count("ERROR: the plug-in's reset threw: reset broke"), 1u) << err.text();
}

// A host event refused for a key or channel outside MIDI's range is counted
// in its own block and said once: the blocks after it, which refuse nothing,
// add nothing to the count, however often the failures are reported.
TEST_F(InstanceTest, ARefusedNoteIsLoggedOnceNotInEveryLaterBlock) {
    CapturedStderr err;
    {
        Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        for (int block = 0; block < 10; ++block) {
            inst.begin_block(audio(64), fw::Transport{}, nullptr);
            if (block == 0) inst.add_event(NoteEvent::from_host(5, NoteKind::NoteOn, 0, 200, -1, 1.0));
            inst.end_block();
            inst.report_failures();
        }
    }
    EXPECT_EQ(err.count("note events refused: "), 1u) << err.text();
    EXPECT_EQ(err.count("note events refused: 1 named"), 1u) << err.text();
}

// The main thread's failures are logged where they stop: a host entry
// point's guard names the entry, the editor glue the gesture.
TEST_F(InstanceTest, FailuresOnMainThreadsAreLoggedWhereTheyStop) {
    CapturedStderr err;
    EXPECT_EQ(fw::guarded("clap_plugin_params.value_to_text", 7, []() -> int { throw std::length_error("too long"); }), 7);
    EXPECT_EQ(fw::guarded("IEditController::createView", 1, []() -> int { throw 42; }), 1);

    struct Refusing final : fw::GestureSink {
        void begin_gesture(const fw::ParamSlot&) override { throw std::runtime_error("host said no"); }
        void perform_edit(const fw::ParamSlot&, float) override {}
        void end_gesture(const fw::ParamSlot&) override {}
    } sink;
    Instance inst(fw::PluginType{&SPLIT_INFO, &make_recorder});
    inst.set_gesture_sink(&sink);
    inst.gui_context()->begin_set_parameter("gain");
    inst.set_gesture_sink(nullptr);

    EXPECT_EQ(err.count("ERROR: clap_plugin_params.value_to_text failed: too long"), 1u) << err.text();
    EXPECT_EQ(err.count("ERROR: IEditController::createView failed: an exception of no standard type"), 1u) << err.text();
    EXPECT_EQ(err.count("ERROR: the editor's gesture begin failed: host said no"), 1u) << err.text();
}

}  // namespace
