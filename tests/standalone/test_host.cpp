// The standalone host in this process: the JACK back end's callbacks driven
// through a JACK-style table of the test's own (with the allocation and lock
// counters around them), re-activation at new period sizes and rates, the
// dummy back end's pace and restores, the program's exit codes for back ends
// and plug-ins that cannot start, and the loaders' failures.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/instance.h"
#include "framework/standalone/backend.h"
#include "framework/standalone/host.h"
#include "framework/standalone/jack_backend.h"
#include "framework/standalone/midi_ports.h"
#include "product/test_product.h"
#include "support/alloc_counter.h"
#include "support/captured_stderr.h"

namespace fw = vantorium::fw;
namespace sa = vantorium::fw::standalone;
namespace tp = vantorium::test_product;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- lock counter
//
// Counts blocking mutex locks on this thread while counting. The sanitizers
// intercept the same function, so they go without it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNTS_LOCKS 1
namespace {
thread_local bool counting_locks = false;
thread_local std::size_t locks_taken = 0;
}  // namespace
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    // Constant-initialised: no guard, which would lock.
    static int (*real)(pthread_mutex_t*) = nullptr;
    if (!real) real = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting_locks) ++locks_taken;
    return real(m);
}
#else
#define COUNTS_LOCKS 0
namespace {
thread_local bool counting_locks = false;
thread_local std::size_t locks_taken = 0;
}  // namespace
#endif

namespace {

// ---------------------------------------------------------------- a JACK-style table

constexpr std::uint32_t MAX_FAKE_FRAMES = 4096;
constexpr std::size_t MAX_FAKE_EVENTS = 64;

struct FakeMidiEvent {
    jack_nframes_t time;
    std::uint8_t bytes[3];
    std::size_t size;
};

// One port: audio samples, or MIDI events in (to the plug-in) and out.
struct FakePort {
    bool midi = false;
    float audio[MAX_FAKE_FRAMES] = {};
    FakeMidiEvent events[MAX_FAKE_EVENTS] = {};
    std::size_t count = 0;
};

void* fake_get_buffer(jack_port_t* port, jack_nframes_t) {
    auto* p = reinterpret_cast<FakePort*>(port);
    return p->midi ? static_cast<void*>(p) : static_cast<void*>(p->audio);
}
std::uint32_t fake_event_count(void* buf) { return static_cast<std::uint32_t>(static_cast<FakePort*>(buf)->count); }
int fake_event_get(jack_midi_event_t* e, void* buf, std::uint32_t i) {
    auto* p = static_cast<FakePort*>(buf);
    if (i >= p->count) return ENODATA;
    e->time = p->events[i].time;
    e->size = p->events[i].size;
    e->buffer = p->events[i].bytes;
    return 0;
}
void fake_clear(void* buf) { static_cast<FakePort*>(buf)->count = 0; }
int fake_write(void* buf, jack_nframes_t t, const jack_midi_data_t* data, std::size_t size) {
    auto* p = static_cast<FakePort*>(buf);
    if (p->count >= MAX_FAKE_EVENTS || size > 3) return ENOBUFS;
    if (p->count > 0 && t < p->events[p->count - 1].time) return EINVAL;  // as JACK: in time order only
    FakeMidiEvent& e = p->events[p->count++];
    e.time = t;
    e.size = size;
    std::memcpy(e.bytes, data, size);
    return 0;
}

sa::JackApi fake_api() {
    sa::JackApi a;
    a.port_get_buffer = &fake_get_buffer;
    a.midi_get_event_count = &fake_event_count;
    a.midi_event_get = &fake_event_get;
    a.midi_clear_buffer = &fake_clear;
    a.midi_event_write = &fake_write;
    return a;
}

jack_port_t* as_port(FakePort& p) { return reinterpret_cast<jack_port_t*>(&p); }

double rms(const float* x, std::uint32_t from, std::uint32_t to) {
    double s = 0.0;
    for (std::uint32_t i = from; i < to; ++i) s += double{x[i]} * x[i];
    return to > from ? std::sqrt(s / (to - from)) : 0.0;
}

// The test product's instrument or effect behind the JACK callbacks.
struct JackRig {
    explicit JackRig(bool effect, std::uint32_t period = 256, double rate = 48000.0)
        : inst(fw::product_plugins()[effect ? 1 : 0]),
          processor(inst, sa::StandaloneTransport(120.0, 4, 4), 2048),
          api(fake_api()) {
        midi_in.midi = midi_out.midi = true;
        ports.outputs[0] = as_port(out[0]);
        ports.outputs[1] = as_port(out[1]);
        ports.output_count = 2;
        if (effect) {
            ports.inputs[0] = as_port(in[0]);
            ports.inputs[1] = as_port(in[1]);
            ports.input_count = 2;
        }
        ports.midi_in = as_port(midi_in);
        ports.midi_out = as_port(midi_out);
        callbacks = std::make_unique<sa::JackCallbacks>(api, ports, processor, events);
        EXPECT_TRUE(processor.configure(rate, period));
    }
    void note(jack_nframes_t t, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
        midi_in.events[midi_in.count++] = FakeMidiEvent{t, {status, key, velocity}, 3};
    }
    tp::TestPlugin& plugin() { return static_cast<tp::TestPlugin&>(inst.plugin()); }

    fw::Instance inst;
    sa::PeriodProcessor processor;
    sa::BackendEvents events;
    sa::JackApi api;
    FakePort out[2], in[2], midi_in, midi_out;
    sa::JackPorts ports;
    std::unique_ptr<sa::JackCallbacks> callbacks;
};

TEST(JackCallbacks, PeriodsPlayMidiAtItsOffsetsWithoutAllocatingOrLocking) {
    JackRig rig(false);
    rig.callbacks->process(256);  // the first period after activation may settle things
    std::size_t allocs = 0, frees = 0;
    rig.note(100, 0x90, 69, 127);
    rig.note(100, 0xC0, 5, 0);  // program change: two bytes on the wire
    {
        vantorium::test::AllocScope scope;
        counting_locks = true;
        locks_taken = 0;
        rig.callbacks->process(256);
        counting_locks = false;
        allocs = scope.counts().allocs;
        frees = scope.counts().frees;
    }
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks_taken, 0u) << "the audio callback took a lock";
    if (COUNTS_LOCKS) {
        // The counter sees a lock when there is one.
        std::mutex m;
        counting_locks = true;
        { std::lock_guard lock(m); }
        counting_locks = false;
        EXPECT_EQ(locks_taken, 1u);
    } else {
        std::cout << "(locks not counted under the sanitizers)\n";
    }

    // Silent up to the note, sounding from just after it (a sine starts at 0).
    EXPECT_EQ(rms(rig.out[0].audio, 0, 100), 0.0);
    EXPECT_GT(rms(rig.out[0].audio, 101, 256), 0.2);
    EXPECT_EQ(std::memcmp(rig.out[0].audio, rig.out[1].audio, 256 * sizeof(float)), 0);
    // The product echoes what it gets: on the MIDI output at the same time.
    ASSERT_EQ(rig.midi_out.count, 2u);
    EXPECT_EQ(rig.midi_out.events[0].time, 100u);
    EXPECT_EQ(rig.midi_out.events[0].size, 3u);
    EXPECT_EQ(rig.midi_out.events[0].bytes[0], 0x90);
    EXPECT_EQ(rig.midi_out.events[1].size, 2u);
    EXPECT_EQ(rig.midi_out.events[1].bytes[0], 0xC0);

    // The standalone transport reached the plug-in, one period on.
    const fw::Transport& t = rig.plugin().last_transport;
    EXPECT_TRUE(t.playing);
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.pos_samples, 256);

    // Note off: silence from there on.
    rig.midi_in.count = 0;
    rig.note(10, 0x80, 69, 0);
    rig.callbacks->process(256);
    EXPECT_EQ(rms(rig.out[0].audio, 11, 256), 0.0);
}

TEST(JackCallbacks, SystemAndBrokenMessagesAreDropped) {
    JackRig rig(false);
    rig.midi_in.events[rig.midi_in.count++] = FakeMidiEvent{0, {0xF8, 0, 0}, 1};   // clock
    rig.midi_in.events[rig.midi_in.count++] = FakeMidiEvent{1, {0x90, 200, 1}, 3};  // data byte too large
    rig.midi_in.events[rig.midi_in.count++] = FakeMidiEvent{2, {0x90, 60, 0}, 2};   // cut short
    rig.midi_in.events[rig.midi_in.count++] = FakeMidiEvent{900, {0x90, 60, 90}, 3};  // past the period: its last sample
    rig.callbacks->process(256);
    ASSERT_EQ(rig.midi_out.count, 1u);
    EXPECT_EQ(rig.midi_out.events[0].time, 255u);
}

TEST(JackCallbacks, EffectInputsReachThePluginInPlace) {
    JackRig rig(true);
    for (std::uint32_t i = 0; i < 256; ++i) {
        rig.in[0].audio[i] = 0.5f;
        rig.in[1].audio[i] = -0.25f;
    }
    rig.callbacks->process(256);
    // The effect's default gain is 0.5.
    EXPECT_FLOAT_EQ(rig.out[0].audio[17], 0.25f);
    EXPECT_FLOAT_EQ(rig.out[1].audio[17], -0.125f);
}

TEST(JackCallbacks, NewPeriodSizesAndRatesReactivateAndKeepSounding) {
    JackRig rig(false, 256);
    // A period longer than the activation's maximum: silent, and a request for re-activation.
    rig.note(0, 0x90, 60, 100);
    rig.callbacks->process(1024);
    EXPECT_EQ(rms(rig.out[0].audio, 0, 1024), 0.0);
    EXPECT_EQ(rig.processor.take_resize_request(), 1024u);
    EXPECT_EQ(rig.processor.take_resize_request(), 0u);

    // JACK's own notice: re-activated at the new size, sounding again.
    EXPECT_EQ(rig.callbacks->buffer_size(1024), 0);
    EXPECT_EQ(rig.processor.max_frames(), 1024u);
    rig.callbacks->process(1024);
    EXPECT_GT(rms(rig.out[0].audio, 1, 1024), 0.2);

    const std::uint32_t resets = rig.plugin().resets;
    EXPECT_EQ(rig.callbacks->sample_rate(44100), 0);
    EXPECT_EQ(rig.inst.sample_rate(), 44100.0);
    EXPECT_EQ(rig.processor.max_frames(), 1024u);
    EXPECT_EQ(rig.plugin().resets, resets + 1);
    // The same size again changes nothing.
    EXPECT_EQ(rig.callbacks->buffer_size(1024), 0);
    EXPECT_EQ(rig.plugin().resets, resets + 1);

    rig.midi_in.count = 0;
    rig.note(0, 0x90, 60, 100);
    rig.callbacks->process(512);
    EXPECT_GT(rms(rig.out[0].audio, 1, 512), 0.2);
    EXPECT_EQ(rig.plugin().last_transport.sample_rate, 44100.0);
}

// A re-activation the plug-in refuses ends the run with a reason, as a
// server that goes away does; the periods are silent until it ends.
TEST(JackCallbacks, AFailedReactivationEndsTheRunWithItsReason) {
    JackRig rig(false, 256);
    tp::refuse_max_frames.store(1024);
    EXPECT_EQ(rig.callbacks->buffer_size(1024), 0);
    tp::refuse_max_frames.store(0);
    EXPECT_TRUE(rig.events.has_failed());
    EXPECT_STREQ(rig.events.reason(), "the plug-in could not be re-activated at 48000 Hz with periods of 1024 samples");
    rig.note(0, 0x90, 60, 100);
    for (float& x : rig.out[0].audio) x = 1.0f;
    rig.callbacks->process(256);
    EXPECT_EQ(rms(rig.out[0].audio, 0, 256), 0.0);

    // A shut processor refuses too, but the run is ending: no failure.
    JackRig ending(false);
    ending.processor.shut();
    EXPECT_EQ(ending.callbacks->sample_rate(44100), 0);
    EXPECT_FALSE(ending.events.has_failed());
}

TEST(JackCallbacks, ServerShutdownEndsTheRunWithItsReason) {
    JackRig rig(false);
    EXPECT_FALSE(rig.events.has_failed());
    rig.callbacks->shutdown("JACK server has been closed");
    EXPECT_TRUE(rig.callbacks->server_gone());
    EXPECT_TRUE(rig.events.has_failed());
    EXPECT_STREQ(rig.events.reason(), "JACK server has been closed");
    // The first reason stays.
    rig.callbacks->shutdown(nullptr);
    EXPECT_STREQ(rig.events.reason(), "JACK server has been closed");

    sa::BackendEvents none;
    JackRig other(false);
    sa::JackCallbacks cb(other.api, other.ports, other.processor, none);
    cb.shutdown(nullptr);
    EXPECT_STREQ(none.reason(), "the JACK server stopped");
}

TEST(JackCallbacks, AShutProcessorIsSilentAndRefusesConfiguration) {
    JackRig rig(false);
    rig.processor.shut();
    rig.note(0, 0x90, 60, 100);
    for (float& x : rig.out[0].audio) x = 1.0f;
    rig.callbacks->process(256);
    EXPECT_EQ(rms(rig.out[0].audio, 0, 256), 0.0);
    EXPECT_FALSE(rig.processor.configure(48000.0, 512));
}

// ---------------------------------------------------------------- dummy

TEST(DummyBackend, RunsAtTheClocksPaceAndAppliesRestores) {
    fw::Instance inst(fw::product_plugins()[0]);
    sa::StandaloneOptions options;
    options.sample_rate = 48000;
    options.period_size = 480;  // 10 ms
    auto backend = sa::create_dummy_backend(*fw::product_plugins()[0].info, 0, options);
    EXPECT_EQ(backend->sample_rate(), 48000.0);
    EXPECT_EQ(backend->period_size(), 480u);
    sa::PeriodProcessor processor(inst, sa::StandaloneTransport(120.0, 4, 4), 2048);
    ASSERT_TRUE(processor.configure(backend->sample_rate(), backend->period_size()));
    sa::BackendEvents events;
    auto& plugin = static_cast<tp::TestPlugin&>(inst.plugin());
    auto* shared = plugin.shared().get();

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(backend->start(processor, events));
    // A restore while running reaches the plug-in through its background task.
    fw::Instance donor(fw::product_plugins()[0]);
    static_cast<tp::TestPlugin&>(donor.plugin()).shared()->label = "restored";
    ASSERT_TRUE(inst.load_state(donor.save_state()));
    for (int i = 0; i < 300 && shared->applied.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    backend->stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    processor.shut();

    EXPECT_GE(shared->applied.load(), 1u);
    {
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(shared->label, "restored");
    }
    // One period per 10 ms; a loaded machine may lag, never run ahead.
    const double expected = elapsed * 100.0;
    const double pieces = plugin.pieces;
    EXPECT_LE(pieces, expected + 2.0);
    EXPECT_GE(pieces, expected * 0.7);
    EXPECT_EQ(*plugin.last_transport.pos_samples, static_cast<std::int64_t>(plugin.pieces - 1) * 480);
}

// ---------------------------------------------------------------- the run's end

// A back end of the test's own, with no periods: it reports a failure when
// told, as it starts or while it is being stopped.
class ScriptedBackend final : public sa::Backend {
public:
    enum class FailAt { Never, Start, Stop };
    static constexpr const char* REASON = "the server went away";

    explicit ScriptedBackend(FailAt at) : at_(at) {}
    std::string_view name() const noexcept override { return "scripted"; }
    double sample_rate() const noexcept override { return 48000.0; }
    std::uint32_t period_size() const noexcept override { return 256; }
    std::expected<void, std::string> start(sa::PeriodProcessor&, sa::BackendEvents& events) override {
        events_ = &events;
        if (at_ == FailAt::Start) events.failed(REASON);
        return {};
    }
    bool stop() noexcept override {
        if (at_ == FailAt::Stop && events_) events_->failed(REASON);
        return true;
    }

private:
    const FailAt at_;
    sa::BackendEvents* events_ = nullptr;
};

// A back end that fails as a stop is asked (the server dies as the user
// presses Ctrl-C) ends the run as failed, with its line, whichever the
// supervisor sees first; a stop alone ends it as finished.
TEST(StandaloneRun, ABackendFailureThatComesWithAStopIsStillTold) {
    using FailAt = ScriptedBackend::FailAt;
    struct Case {
        const char* what;
        FailAt at;
        sa::RunEnd end;
    };
    const Case cases[] = {
        {"a stop alone", FailAt::Never, sa::RunEnd::Finished},
        {"a failure waiting beside the stop", FailAt::Start, sa::RunEnd::BackendFailed},
        {"a failure while the run stops", FailAt::Stop, sa::RunEnd::BackendFailed},
    };
    const fw::PluginType& type = fw::product_plugins()[0];
    const auto options = std::get<sa::StandaloneOptions>(sa::parse_command_line({}, *type.info));
    const std::atomic<bool> stop{true};
    const std::string line = "[vantorium] ERROR: The scripted backend stopped: the server went away\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBackend backend(c.at);
        const vantorium::test::CapturedStderr err;
        EXPECT_EQ(sa::run_backend(backend, type, 0, options, {.window = false, .stop = &stop}), c.end);
        EXPECT_EQ(err.count(line), c.end == sa::RunEnd::Finished ? 0u : 1u) << err.text();
    }
}

// ---------------------------------------------------------------- exit codes

// A back end that opens but cannot start.
class UnstartableBackend final : public sa::Backend {
public:
    static constexpr const char* REASON = "the device is busy";
    std::string_view name() const noexcept override { return "unstartable"; }
    double sample_rate() const noexcept override { return 48000.0; }
    std::uint32_t period_size() const noexcept override { return 256; }
    std::expected<void, std::string> start(sa::PeriodProcessor&, sa::BackendEvents&) override {
        return std::unexpected(std::string(REASON));
    }
    bool stop() noexcept override { return true; }
};

sa::BackendResult make_unstartable(const fw::PluginInfo&, std::size_t, const sa::StandaloneOptions&) {
    return std::make_unique<UnstartableBackend>();
}

// The test product's instrument, but its creation throws or gives nothing.
std::unique_ptr<fw::Plugin> create_throwing() { throw std::runtime_error("no memory for the studio"); }
std::unique_ptr<fw::Plugin> create_nothing() { return nullptr; }

// The program's exit code and its line for a back end that opens but cannot
// start, and for a plug-in that cannot be created: 1, but 0 for a back end
// that "auto" picked and that cannot start (the user named none).
TEST(StandaloneExit, ABackendThatCannotStartOrAPluginThatCannotBeCreated) {
    const fw::PluginType synth = fw::product_plugins()[0];
    const fw::PluginType throwing{synth.info, &create_throwing};
    const fw::PluginType nothing{synth.info, &create_nothing};
    const sa::BackendMakers unstartable{.jack = &make_unstartable, .wasapi = &make_unstartable};
    const std::string cannot_start = "[vantorium] ERROR: the unstartable backend could not start: the device is busy\n";
    const std::string not_created = "[vantorium] ERROR: the plug-in could not be created: ";
    struct Case {
        const char* backend;
        const fw::PluginType* instrument;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"jack", &synth, 1, cannot_start},
        {"wasapi", &synth, 1, cannot_start},
        {"auto", &synth, 0, "[vantorium] INFO: Using the JACK backend\n" + cannot_start},
        {"dummy", &throwing, 1, not_created + "no memory for the studio\n"},
        {"dummy", &nothing, 1, not_created + "plug-in creation failed\n"},
        {"jack", &throwing, 1, not_created + "no memory for the studio\n"},
        {"auto", &nothing, 1, not_created + "plug-in creation failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + (c.instrument == &synth ? "" : ", a plug-in that cannot be created"));
        const char* const argv[] = {"vt", "-b", c.backend, nullptr};
        const char* const envp[] = {nullptr};
        const vantorium::test::CapturedStderr err;
        EXPECT_EQ(sa::standalone_main({c.instrument, &fw::product_plugins()[1], "VT_FX"}, 3, argv, envp, unstartable),
                  c.code);
        EXPECT_EQ(err.count(c.line), 1u) << err.text();
    }
}

// A layout the plug-in refuses ends the run before the back end starts. The
// program checks --audio-layout against the same list first (an unknown one
// lists the layouts), so only a run given a layout of its own meets this.
TEST(StandaloneExit, ALayoutThePluginRefusesEndsTheRunAsFailed) {
    const fw::PluginType& gain = fw::product_plugins()[1];
    const auto options = std::get<sa::StandaloneOptions>(sa::parse_command_line({}, *gain.info));
    const std::atomic<bool> stop{true};
    UnstartableBackend backend;
    const vantorium::test::CapturedStderr err;
    EXPECT_EQ(sa::run_backend(backend, gain, gain.info->layouts.size(), options, {.window = false, .stop = &stop}),
              sa::RunEnd::PluginFailed);
    EXPECT_EQ(err.count("[vantorium] ERROR: the plug-in refused audio layout 3\n"), 1u) << err.text();
    EXPECT_EQ(err.count("could not start"), 0u) << err.text();
}

// ---------------------------------------------------------------- what may be missing

TEST(StandaloneBackends, MissingPiecesFailWithTheirReasons) {
    const auto missing = sa::load_jack_api("libjack-not-there.so.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("the JACK client library could not be loaded (", 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find("libjack-not-there.so.0"), std::string::npos);

    // A library that is not JACK's.
    const auto wrong = sa::load_jack_api("libm.so.6");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "the JACK client library libm.so.6 has no jack_client_open");

    sa::StandaloneOptions options;
    const auto wasapi = sa::create_wasapi_backend(*fw::product_plugins()[0].info, 0, options);
    ASSERT_FALSE(wasapi);
    EXPECT_EQ(wasapi.error(), "WASAPI is only available on Windows");
}

TEST(StandaloneBackends, MidiInputsAreListedFromTheSequencer) {
    const auto ports = sa::list_midi_inputs();
    struct stat st {};
    if (stat("/dev/snd/seq", &st) != 0) {
        EXPECT_TRUE(ports.empty()) << "no sequencer here, yet ports were listed";
        EXPECT_FALSE(sa::midi_input_present({"Midi Through:Midi Through Port-0 14:0", 14, 0}));
        return;
    }
    for (const auto& p : ports) {
        EXPECT_NE(p.name.find(':'), std::string::npos) << p.name;
        EXPECT_TRUE(sa::midi_input_present(p)) << p.name;
    }
}

}  // namespace
