// How a host ends every sound, through both bindings' C ABIs, with the demos
// musicians play: CLAP's reset and MIDI All Sound Off (CC 120) end every
// voice and tail at their own sample, in their own call, and from there the
// instance plays exactly as a fresh one of the same document would, the
// notes after them included; the save stays byte for byte; restarting
// processing cuts nothing; renders with resets are the same however the
// blocks are paced; and a note off or pedal release sent while a restore
// keeps the blocks silent still ends the note, whether the studio takes the
// document or refuses it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "plugin_rig.h"
#include "support/hostile_documents.h"

namespace hc = host::clap;
namespace hv = host::vst3;

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::host_reset {
namespace {

constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 480;  // 10 ms
constexpr std::uint32_t MAX_BLOCK = 1024;  // the longest block the hosts send
constexpr int KEY = 60;
constexpr double HEARD = 1e-3;    // RMS of a block that sounds (the "keys" note holds at about 0.035)
constexpr float SILENT = 1e-6f;   // peak of a block that is silent
constexpr double TEMPO = 120.0;

// One event as a host sends it: a note, a choke (CLAP's alone), the sustain
// pedal, All Sound Off, or CC 121 (reset all controllers).
struct HostEvent {
    enum Kind { On, Off, Choke, PedalDown, PedalUp, SoundOff, ResetControllers } kind;
    std::uint32_t time = 0;
    int key = KEY;
};

// One instance of the instrument with a demo loaded, activated and
// processing, played in blocks (of 10 ms unless told) through one binding.
class Host {
public:
    virtual ~Host() = default;
    virtual void block(const std::vector<HostEvent>& events = {}, std::uint32_t frames = BLOCK) = 0;
    virtual void restart_processing() = 0;
    virtual std::string save() = 0;
    virtual const float* channel(int c) const = 0;
    virtual const char* name() const = 0;
    std::uint32_t frames() const { return frames_; }
    Plugin& object() { return *object_; }
    StudioShared& shared() { return *object_->shared; }

    double rms() const {
        double s = 0.0;
        for (std::uint32_t i = 0; i < frames_; ++i) s += double{channel(0)[i]} * channel(0)[i];
        return std::sqrt(s / frames_);
    }
    float peak(std::uint32_t from = 0) const {
        float m = 0.0f;
        for (std::uint32_t i = from; i < frames_; ++i) m = std::max(m, std::fabs(channel(0)[i]));
        return m;
    }
    void quiet(int blocks) {
        for (int i = 0; i < blocks; ++i) block();
    }
    // Plays silent blocks until no restore waits; whether that came.
    bool settle() {
        return eventually([&] {
            block();
            return !shared().restore_waiting();
        });
    }

protected:
    // A demo rack, or "clocked": a saw through a VCA that MIDI-CLK's run
    // gate opens, so the rack sounds while it follows a MIDI Start.
    void load(std::string_view demo) {
        const auto held = shared().lock_studio();
        if (demo != "clocked") {
            ASSERT_TRUE(load_demo(*held, *DemoRack::by_id(demo)).has_value());
        } else {
            held->clear();
            const auto clock = held->add_module("midiclk", std::nullopt), osc = held->add_module("osc110", std::nullopt);
            const auto vca = held->add_module("vca", std::nullopt), out = held->add_module("sortie", std::nullopt);
            ASSERT_TRUE(clock && osc && vca && out);
            ASSERT_TRUE(held->connect_named(*clock, "run", *vca, "cv"));
            ASSERT_TRUE(held->connect_named(*osc, "saw", *vca, "in"));
            ASSERT_TRUE(held->connect_named(*vca, "out", *out, "l"));
            ASSERT_TRUE(held->connect_named(*vca, "out", *out, "r"));
        }
        held.publish_macros();
    }
    Plugin* object_ = nullptr;
    std::uint32_t frames_ = BLOCK;
};

// Whether both sides of a's last block from sample `from` on are, bit for
// bit, b's last block.
testing::AssertionResult same(const Host& a, const Host& b, std::uint32_t from = 0) {
    if (a.frames() - from != b.frames()) return testing::AssertionFailure() << "blocks of other lengths";
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < b.frames(); ++i)
            if (std::bit_cast<std::uint32_t>(a.channel(c)[from + i]) != std::bit_cast<std::uint32_t>(b.channel(c)[i]))
                return testing::AssertionFailure() << "side " << c << ", sample " << i << ": " << a.channel(c)[from + i]
                                                   << " where the fresh instance plays " << b.channel(c)[i];
    return testing::AssertionSuccess();
}

// A saved state a host restores before it activates.
struct Restoring {
    std::string state;
};

class ClapHost final : public Host {
public:
    explicit ClapHost(std::string_view demo) {
        create();
        load(demo);
        start_up();
    }
    explicit ClapHost(const Restoring& saved) {
        create();
        EXPECT_TRUE(pl_.load(saved.state));
        start_up();
    }
    ~ClapHost() override {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
    }
    void block(const std::vector<HostEvent>& events = {}, std::uint32_t frames = BLOCK) override {
        hc::InEvents in;
        for (const HostEvent& e : events) {
            const auto key = static_cast<std::int16_t>(e.key);
            switch (e.kind) {
                case HostEvent::On: in.note(e.time, hc::NOTE_ON, 0, key, 0.8); break;
                case HostEvent::Off: in.note(e.time, hc::NOTE_OFF, 0, key, 0.0); break;
                case HostEvent::Choke: in.note(e.time, hc::NOTE_CHOKE, 0, key, 0.0); break;
                case HostEvent::PedalDown: in.midi(e.time, 0xB0, 64, 127); break;
                case HostEvent::PedalUp: in.midi(e.time, 0xB0, 64, 0); break;
                case HostEvent::SoundOff: in.midi(e.time, 0xB0, 120, 0); break;
                case HostEvent::ResetControllers: in.midi(e.time, 0xB0, 121, 0); break;
            }
        }
        frames_ = frames;
        const hc::transport_t transport = hc::playing_transport(TEMPO, beat);
        hc::run(pl_, frames, audio_, &in, nullptr, playing ? &transport : nullptr);
        if (playing) beat += TEMPO / 60.0 * frames / RATE;
    }
    void reset() { pl_.p->reset(pl_.p); }
    void stop() { pl_.p->stop_processing(pl_.p); }
    void start() { EXPECT_TRUE(pl_.p->start_processing(pl_.p)); }
    void restart_processing() override {
        stop();
        start();
    }
    std::string save() override { return pl_.save(); }
    const float* channel(int c) const override { return audio_.out[static_cast<std::size_t>(c)].data(); }
    const char* name() const override { return "CLAP"; }

    // The transport the blocks carry: playing from `beat` on, or none.
    bool playing = false;
    double beat = 0.0;

private:
    void create() {
        pl_ = hc::Plugin::create(clap_factory(), &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
        object_ = &dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p))->plugin());
    }
    void start_up() { EXPECT_TRUE(pl_.p->activate(pl_.p, RATE, 1, MAX_BLOCK) && pl_.p->start_processing(pl_.p)); }

    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_{0, 2, MAX_BLOCK};
};

// The pedal, All Sound Off and CC 121 reach VST3 as the mapped controller
// parameters of CC 64, CC 120 and CC 121 on the first channel.
class Vst3Host final : public Host {
public:
    explicit Vst3Host(std::string_view demo) : factory_(GetPluginFactory()) {
        const auto cid = vst3_class(instrument_info());
        pl_ = hv::Plugin::create(factory_, cid.data());
        object_ = &dynamic_cast<Plugin&>(fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(pl_.component))->plugin());
        load(demo);
        EXPECT_TRUE(pl_.start(RATE, MAX_BLOCK));
        void* mapping = nullptr;
        hv::vt<hv::unknown_vt>(pl_.component).query(pl_.component, hv::MIDI_MAPPING.b, &mapping);
        const auto& m = hv::vt<hv::midi_mapping_vt>(mapping);
        m.get_midi_controller_assignment(mapping, 0, 0, 64, &pedal_);
        m.get_midi_controller_assignment(mapping, 0, 0, 120, &sound_off_);
        m.get_midi_controller_assignment(mapping, 0, 0, 121, &reset_controllers_);
        hv::vt<hv::unknown_vt>(mapping).release(mapping);
    }
    ~Vst3Host() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    void block(const std::vector<HostEvent>& events = {}, std::uint32_t frames = BLOCK) override {
        hv::EventList in;
        hv::ValueQueue pedal(pedal_), sound_off(sound_off_), reset_controllers(reset_controllers_);
        for (const HostEvent& e : events) {
            const auto time = static_cast<std::int32_t>(e.time);
            const auto key = static_cast<std::int16_t>(e.key);
            switch (e.kind) {
                case HostEvent::On: in.note_on(time, 0, key, 0.8f); break;
                case HostEvent::Off: in.note_off(time, 0, key, 0.0f); break;
                case HostEvent::Choke: ADD_FAILURE() << "VST3 has no choke"; break;
                case HostEvent::PedalDown: pedal.points.emplace_back(time, 1.0); break;
                case HostEvent::PedalUp: pedal.points.emplace_back(time, 0.0); break;
                // The value hosts send, which the parameter already reads.
                case HostEvent::SoundOff: sound_off.points.emplace_back(time, 0.0); break;
                case HostEvent::ResetControllers: reset_controllers.points.emplace_back(time, 0.0); break;
            }
        }
        hv::ParamChanges changes;
        for (hv::ValueQueue* q : {&pedal, &sound_off, &reset_controllers})
            if (!q->points.empty()) changes.queues.push_back(q);
        frames_ = frames;
        block_.data.samples = static_cast<std::int32_t>(frames);
        block_.data.in_events = &in;
        block_.data.in_changes = &changes;
        EXPECT_EQ(block_.run(pl_), hv::OK);
        block_.data.in_events = nullptr;
        block_.data.in_changes = nullptr;
    }
    void restart_processing() override {
        pl_.proc().set_processing(pl_.processor, 0);
        pl_.proc().set_processing(pl_.processor, 1);
    }
    std::string save() override { return pl_.save(); }
    const float* channel(int c) const override { return block_.out[static_cast<std::size_t>(c)].data(); }
    const char* name() const override { return "VST3"; }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_{0, 2, static_cast<std::int32_t>(MAX_BLOCK)};
    std::uint32_t pedal_ = 0, sound_off_ = 0, reset_controllers_ = 0;
};

std::unique_ptr<Host> host_of(std::string_view binding, std::string_view demo) {
    if (binding == "CLAP") return std::make_unique<ClapHost>(demo);
    return std::make_unique<Vst3Host>(demo);
}

std::vector<std::unique_ptr<Host>> both_hosts(std::string_view demo) {
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(host_of("CLAP", demo));
    hosts.push_back(host_of("VST3", demo));
    return hosts;
}

// ---------------------------------------------------------------- CLAP's reset

// A held "keys" note, and the echo and reverb of a "dub" chord 100 ms after
// its note off: reset() ends them in its own call. The save is the one
// before, byte for byte, also where a removed module left a gap in the ids;
// and from the first sample after it the instance plays, sample for sample,
// as a fresh one restored from that save, which holds no voice or tail: a
// note at the first sample of the first block, and another later. The same for a reset between
// stop_processing and start_processing, and under a playing transport, the
// "arp" demo clocked by it.
TEST(HostReset, ClapResetGivesAFreshStudioFromTheNextSample) {
    struct Case {
        const char* what;
        const char* demo;
        bool note_off = false;  // the tail after the note, rather than the held note
        bool gap = false;       // two VCAs added, the first removed again
        bool stopped = false;   // reset between stop and start processing
        bool playing = false;   // the transport plays throughout
    };
    const Case cases[] = {
        {"a held note", "keys"},
        {"a tail", "dub", true},
        {"a gap in the ids", "keys", false, true},
        {"while stopped", "dub", true, false, true},
        {"a clocked arpeggio", "arp", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClapHost host(c.demo);
        host.playing = c.playing;
        if (c.gap) {
            const auto held = host.shared().lock_studio();
            const auto first = held->add_module("vca", std::nullopt), second = held->add_module("vca", std::nullopt);
            ASSERT_TRUE(first && second);
            held->remove_module(*first);
        }
        host.block({{HostEvent::On, 0}});
        host.quiet(30);
        if (c.note_off) {
            host.block({{HostEvent::Off, 0}});
            host.quiet(10);
        }
        ASSERT_GT(host.rms(), HEARD) << "it sounds before the reset";
        const std::string saved = host.save();

        if (c.stopped) host.stop();
        host.reset();
        if (c.stopped) host.start();
        EXPECT_EQ(host.save(), saved);

        ClapHost fresh(Restoring{saved});
        fresh.playing = c.playing;
        fresh.beat = host.beat;
        for (int i = 0; i < 40; ++i) {
            const std::vector<HostEvent> events = i == 0    ? std::vector<HostEvent>{{HostEvent::On, 0}}
                                                  : i == 20 ? std::vector<HostEvent>{{HostEvent::On, 7, KEY + 7}}
                                                            : std::vector<HostEvent>{};
            host.block(events);
            fresh.block(events);
            ASSERT_TRUE(same(host, fresh)) << "block " << i << " after the reset";
        }
        EXPECT_GT(host.rms(), HEARD) << "the notes after the reset sound";
    }
}

// Hosts that start and stop processing around every block get the light
// reset there: the held note plays on.
TEST(HostReset, RestartingProcessingKeepsTheNoteSounding) {
    for (auto& host : both_hosts("keys")) {
        SCOPED_TRACE(host->name());
        host->block({{HostEvent::On, 0}});
        host->quiet(10);
        for (int i = 0; i < 10; ++i) {
            host->restart_processing();
            host->block();
            ASSERT_GT(host->rms(), HEARD) << "block " << i;
        }
    }
}

// ---------------------------------------------------------------- All Sound Off

// CC 120 amid a held "keys" note (under the pedal too, and with a note on
// at its own sample just before it, which it cuts): from its sample the
// instance plays, sample for sample, as a fresh one started at that sample,
// and so does a note at the same sample after it, or in the block after.
// VST3 hands controllers over first at one time; its All Sound Off is the
// mapped parameter, sent at the 0 it already reads.
TEST(AllSoundOff, FromItsSampleTheStudioPlaysAsAFreshOneThroughBothBindings) {
    struct Case {
        const char* what;
        bool pedal;
        std::vector<HostEvent> with;   // in the CC's block, the CC included
        std::vector<HostEvent> fresh;  // what the fresh instance's first block, from the CC's sample, gets of them
        std::vector<HostEvent> next;   // in the block after, for both
        bool sounds;                   // whether notes after it sound
        bool clap_only = false;
        const char* demo = "keys";
        bool playing = false;          // "arp" clocked by a playing transport (CLAP's test host)
    };
    for (const std::uint32_t AT : {0u, 100u, BLOCK - 1}) {  // the CC's sample in its block
        const Case cases[] = {
            {"a note at its sample", false, {{HostEvent::SoundOff, AT}, {HostEvent::On, AT, KEY + 4}},
             {{HostEvent::On, 0, KEY + 4}}, {}, true},
            {"a note in the block after", false, {{HostEvent::SoundOff, AT}}, {}, {{HostEvent::On, 5, KEY + 4}}, true},
            {"under the pedal", true, {{HostEvent::SoundOff, AT}, {HostEvent::On, AT + 1, KEY + 4}},
             {{HostEvent::On, 1, KEY + 4}}, {{HostEvent::On, 0, KEY}}, true},
            // CLAP's order: a note on at the CC's own sample, before it, is cut by it.
            {"a note on just before it", false, {{HostEvent::On, AT, KEY + 2}, {HostEvent::SoundOff, AT}}, {},
             {{HostEvent::On, 9}}, true, true},
            {"nothing after it", true, {{HostEvent::SoundOff, AT}}, {}, {}, false},
            // Under a playing transport the fresh rack hears Start at the CC's
            // sample and runs on: an arpeggio on the host's beat, and a rack on
            // MIDI-CLK's run gate.
            {"a clocked arpeggio", false, {{HostEvent::SoundOff, AT}, {HostEvent::On, AT, KEY + 4}},
             {{HostEvent::On, 0, KEY + 4}}, {}, true, true, "arp", true},
            {"a rack that runs on MIDI Start", false, {{HostEvent::SoundOff, AT}}, {}, {}, true, true, "clocked", true},
        };
        for (const Case& c : cases) {
            for (auto& host : both_hosts(c.demo)) {
                if (c.clap_only && std::string_view(host->name()) != "CLAP") continue;
                SCOPED_TRACE(std::string(host->name()) + ": " + c.what + " at sample " + std::to_string(AT));
                if (c.playing) dynamic_cast<ClapHost&>(*host).playing = true;
                if (c.pedal) host->block({{HostEvent::PedalDown, 0}});
                host->block({{HostEvent::On, 0}});
                host->quiet(20);
                if (c.pedal) {
                    host->block({{HostEvent::Off, 0}});
                    host->quiet(5);
                }
                ASSERT_GT(host->rms(), HEARD);

                // The fresh instance's sample 0 is the CC's sample.
                const auto fresh = host_of(host->name(), c.demo);
                if (c.playing) {
                    auto& clap = dynamic_cast<ClapHost&>(*fresh);
                    clap.playing = true;
                    clap.beat = dynamic_cast<ClapHost&>(*host).beat + TEMPO / 60.0 * AT / RATE;
                }
                host->block(c.with);
                fresh->block(c.fresh, BLOCK - AT);
                ASSERT_TRUE(same(*host, *fresh, AT)) << "the CC's block";
                for (int i = 0; i < 30; ++i) {
                    const std::vector<HostEvent> events = i == 0 ? c.next : std::vector<HostEvent>{};
                    host->block(events);
                    fresh->block(events);
                    ASSERT_TRUE(same(*host, *fresh)) << "block " << i << " after the CC's";
                }
                if (c.sounds) {
                    EXPECT_GT(host->rms(), HEARD) << "the note after it sounds";
                } else {
                    EXPECT_LT(host->peak(), SILENT) << "nothing sounds on";
                }
            }
        }
    }
}

// ---------------------------------------------------------------- paced renders

// One event list with resets and All Sound Offs in it: idle blocks, then CC
// 121 and CC 120 at one sample, sixteenths of "keys" notes with CC
// 120 in the middle of a block, a CC 120 at a note's own sample and CLAP's
// reset between two blocks, rendered ten times at 64, 256 and 1024 frames
// through both bindings: back to back as an export runs the blocks, paced in
// real time at the real-time priority hosts give the audio thread where the
// system allows it, and back to back with every core kept busy. Every render
// is the same, sample for sample, and every note after a reset sounds.
TEST(HostReset, RendersWithResetsAreTheSameHoweverTheBlocksArePaced) {
    constexpr std::uint32_t STEP = 960;   // samples between notes: sixteenths at 187.5 BPM
    constexpr std::uint32_t IDLE = 4096;  // samples before the first event
    constexpr std::uint32_t NOTES = 32;
    constexpr std::uint32_t LENGTH = IDLE + NOTES * STEP + 4800;
    // Absolute sample times; a reset is CLAP's, before the block that holds its time.
    struct Timed {
        std::uint32_t at;
        HostEvent::Kind kind;
        int key = KEY;
    };
    std::vector<Timed> list = {{IDLE, HostEvent::ResetControllers}, {IDLE, HostEvent::SoundOff}};
    for (std::uint32_t n = 0; n < NOTES; ++n) {
        const std::uint32_t at = IDLE + n * STEP;
        const int key = KEY + static_cast<int>(n % 5) * 2;
        if (n == 9) list.push_back({at, HostEvent::SoundOff});  // at the note's own sample, before it
        list.push_back({at, HostEvent::On, key});
        list.push_back({at + STEP / 2, HostEvent::Off, key});
        if (n == 17 || n == 25) list.push_back({at + STEP / 4 + 13, HostEvent::SoundOff});  // amid a note
    }
    const std::vector<std::uint32_t> resets = {IDLE + 12 * STEP + STEP / 3, IDLE + 21 * STEP};

    enum class Pace { BackToBack, RealTime, BusyCores };
    const auto render = [&](std::string_view binding, std::uint32_t block, Pace pace) {
        const auto host = host_of(binding, "keys");
        auto* clap = dynamic_cast<ClapHost*>(host.get());
        std::atomic<bool> done{false};
        std::vector<std::thread> busy;
        if (pace == Pace::BusyCores)
            for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
                busy.emplace_back([&] {
                    while (!done.load(std::memory_order_relaxed)) {
                    }
                });
        sched_param was{};
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &was);
        if (pace == Pace::RealTime) {
            const sched_param fifo{sched_get_priority_min(SCHED_FIFO) + 10};
            (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);  // refused without the privilege
        }
        std::vector<float> out;
        std::size_t next = 0, next_reset = 0;
        auto deadline = std::chrono::steady_clock::now();
        for (std::uint32_t start = 0; start < LENGTH; start += block) {
            const std::uint32_t frames = std::min(block, LENGTH - start);
            for (; next_reset < resets.size() && resets[next_reset] < start + frames; ++next_reset)
                if (clap) clap->reset();
            std::vector<HostEvent> events;
            for (; next < list.size() && list[next].at < start + frames; ++next)
                events.push_back({list[next].kind, list[next].at - start, list[next].key});
            host->block(events, frames);
            out.insert(out.end(), host->channel(0), host->channel(0) + frames);
            if (pace == Pace::RealTime) {
                deadline += std::chrono::microseconds(frames * 1'000'000ull / static_cast<std::uint64_t>(RATE));
                std::this_thread::sleep_until(deadline);
            }
        }
        pthread_setschedparam(pthread_self(), policy, &was);
        done = true;
        for (std::thread& t : busy) t.join();
        return out;
    };

    for (const std::string_view binding : {"CLAP", "VST3"}) {
        for (const std::uint32_t block : {64u, 256u, 1024u}) {
            SCOPED_TRACE(std::string(binding) + ", blocks of " + std::to_string(block));
            const std::vector<float> first = render(binding, block, Pace::BackToBack);
            // Every note after a reset sounds: each one's first 10 ms.
            for (std::uint32_t n = 0; n < NOTES; ++n) {
                const std::uint32_t at = IDLE + n * STEP;
                float peak = 0.0f;
                for (std::uint32_t i = at; i < at + 480; ++i) peak = std::max(peak, std::fabs(first[i]));
                EXPECT_GT(peak, 1e-3f) << "note " << n;
            }
            // Nine more: five back to back, two in real time, two with the cores busy.
            const Pace paces[] = {Pace::BackToBack, Pace::RealTime,  Pace::BackToBack, Pace::BusyCores, Pace::BackToBack,
                                  Pace::RealTime,   Pace::BackToBack, Pace::BusyCores,  Pace::BackToBack};
            for (std::size_t k = 0; k < std::size(paces); ++k) {
                const std::vector<float> again = render(binding, block, paces[k]);
                ASSERT_EQ(again.size(), first.size());
                const auto differs = std::mismatch(first.begin(), first.end(), again.begin(), [](float a, float b) {
                    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                });
                EXPECT_EQ(differs.first, first.end())
                    << "render " << k + 1 << " differs from sample " << differs.first - first.begin();
            }
        }
    }
}

// ---------------------------------------------------------------- silent blocks

// The held "keys" note's ending comes while a restore keeps the blocks
// silent: the document waits, as a host's restore leaves it while the
// editor holds the studio, and is then taken, or refused as too big (257
// modules) so that the old studio and its voice stay. Whichever plays afterwards, the note has ended: by its note
// off; by the pedal's release when the note off came under the pedal before
// the silence, even with the pedal pressed again in it; by All Sound Off.
TEST(SilentBlocks, ANoteEndedWhileARestoreWaitsEndsInTheStudioThatPlaysOn) {
    struct Case {
        const char* what;
        bool refused;
        bool pedal;  // pedal down and the note off before the silence
        std::vector<HostEvent> ending;
        bool clap_only = false;
    };
    const std::string too_big = vca_document(257, 0, "too big");
    const Case cases[] = {
        {"taken, a note off", false, false, {{HostEvent::Off, 30}}},
        {"refused, a note off", true, false, {{HostEvent::Off, 30}}},
        {"taken, the pedal's release", false, true, {{HostEvent::PedalUp, 30}}},
        {"refused, the pedal's release", true, true, {{HostEvent::PedalUp, 30}}},
        {"refused, the pedal's release and press", true, true, {{HostEvent::PedalUp, 30}, {HostEvent::PedalDown, 60}}},
        {"refused, All Sound Off", true, false, {{HostEvent::SoundOff, 30}}},
        // The pedal holds the note still down: a choke ends it all the same.
        {"refused, a choke under the pedal", true, true, {{HostEvent::Choke, 30}}, true},
    };
    for (const Case& c : cases) {
        for (auto& host : both_hosts("keys")) {
            if (c.clap_only && std::string_view(host->name()) != "CLAP") continue;
            SCOPED_TRACE(std::string(host->name()) + ": " + c.what);
            const std::string document =
                c.refused ? too_big : host->shared().save_document(host->object().macro_params->macro_values());
            if (c.pedal) host->block({{HostEvent::PedalDown, 0}});
            host->block({{HostEvent::On, 0}});
            host->quiet(20);
            if (c.pedal) host->block({{HostEvent::Off, 0}});
            const double held = host->rms();
            ASSERT_GT(held, HEARD);
            {
                const auto busy = host->shared().lock_studio();
                host->shared().set_pending_state(document);
                host->block(c.ending);
                ASSERT_EQ(host->peak(), 0.0f) << "silent while the restore waits";
            }
            ASSERT_TRUE(host->settle());
            host->quiet(50);
            EXPECT_LT(host->rms(), held / 10.0) << "ended";  // a note that sounds on stays near held / 2
        }
    }
}

}  // namespace
}  // namespace vantorium::test::host_reset
