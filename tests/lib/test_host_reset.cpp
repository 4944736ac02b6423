// How a host ends every sound, through both bindings' C ABIs, with the demos
// musicians play: CLAP's reset silences a held note and every echo and
// reverb tail, saves the same and plays on as a fresh instance would; MIDI
// All Sound Off (CC 120) silences from its sample, pedal or not; restarting
// processing cuts nothing; and a note off or pedal release sent while a
// restore keeps the blocks silent still ends the note, whether the studio
// takes the document or refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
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
constexpr int KEY = 60;
constexpr double HEARD = 1e-3;    // RMS of a block that sounds (the "keys" note holds at about 0.035)
constexpr float SILENT = 1e-6f;   // peak of a block that is silent

// One event as a host sends it: a note, a choke (CLAP's alone), the sustain
// pedal, or All Sound Off.
struct HostEvent {
    enum Kind { On, Off, Choke, PedalDown, PedalUp, SoundOff } kind;
    std::uint32_t time = 0;
    int key = KEY;
};

// One instance of the instrument with a demo loaded, activated and
// processing, played in blocks of 10 ms through one binding.
class Host {
public:
    virtual ~Host() = default;
    virtual void block(const std::vector<HostEvent>& events = {}) = 0;
    virtual void restart_processing() = 0;
    virtual std::string save() = 0;
    virtual const std::vector<float>& left() const = 0;
    virtual const char* name() const = 0;
    Plugin& object() { return *object_; }
    StudioShared& shared() { return *object_->shared; }

    double rms() const {
        double s = 0.0;
        for (const float x : left()) s += double{x} * x;
        return std::sqrt(s / BLOCK);
    }
    float peak(std::uint32_t from = 0) const {
        float m = 0.0f;
        for (std::uint32_t i = from; i < BLOCK; ++i) m = std::max(m, std::fabs(left()[i]));
        return m;
    }
    void quiet(int blocks) {
        for (int i = 0; i < blocks; ++i) block();
    }
    // Plays silent blocks until no reset or restore waits; whether that came.
    bool settle() {
        return eventually([&] {
            block();
            return !shared().reset_waiting() && !shared().restore_waiting();
        });
    }

protected:
    void load(std::string_view demo) {
        const auto held = shared().lock_studio();
        ASSERT_TRUE(load_demo(*held, *DemoRack::by_id(demo)).has_value());
        held.publish_macros();
    }
    Plugin* object_ = nullptr;
};

// A saved state a host restores before it activates.
struct Restoring {
    std::string state;
};

class ClapHost final : public Host {
public:
    explicit ClapHost(std::string_view demo) {
        create();
        load(demo);
        start();
    }
    explicit ClapHost(const Restoring& saved) {
        create();
        EXPECT_TRUE(pl_.load(saved.state));
        start();
    }
    ~ClapHost() override {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
    }
    void block(const std::vector<HostEvent>& events = {}) override {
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
            }
        }
        hc::run(pl_, BLOCK, audio_, &in, nullptr);
    }
    void reset() { pl_.p->reset(pl_.p); }
    void restart_processing() override {
        pl_.p->stop_processing(pl_.p);
        pl_.p->start_processing(pl_.p);
    }
    std::string save() override { return pl_.save(); }
    const std::vector<float>& left() const override { return audio_.out[0]; }
    const char* name() const override { return "CLAP"; }

private:
    void create() {
        pl_ = hc::Plugin::create(clap_factory(), &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
        object_ = &dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p))->plugin());
    }
    void start() { EXPECT_TRUE(pl_.p->activate(pl_.p, RATE, 1, BLOCK) && pl_.p->start_processing(pl_.p)); }

    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_{0, 2, BLOCK};
};

// The pedal and All Sound Off reach VST3 as the mapped controller
// parameters of CC 64 and CC 120 on the first channel.
class Vst3Host final : public Host {
public:
    explicit Vst3Host(std::string_view demo) : factory_(GetPluginFactory()) {
        const auto cid = vst3_class(instrument_info());
        pl_ = hv::Plugin::create(factory_, cid.data());
        object_ = &dynamic_cast<Plugin&>(fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(pl_.component))->plugin());
        load(demo);
        EXPECT_TRUE(pl_.start(RATE, BLOCK));
        void* mapping = nullptr;
        hv::vt<hv::unknown_vt>(pl_.component).query(pl_.component, hv::MIDI_MAPPING.b, &mapping);
        const auto& m = hv::vt<hv::midi_mapping_vt>(mapping);
        m.get_midi_controller_assignment(mapping, 0, 0, 64, &pedal_);
        m.get_midi_controller_assignment(mapping, 0, 0, 120, &sound_off_);
        hv::vt<hv::unknown_vt>(mapping).release(mapping);
    }
    ~Vst3Host() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    void block(const std::vector<HostEvent>& events = {}) override {
        hv::EventList in;
        hv::ValueQueue pedal(pedal_), sound_off(sound_off_);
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
            }
        }
        hv::ParamChanges changes;
        for (hv::ValueQueue* q : {&pedal, &sound_off})
            if (!q->points.empty()) changes.queues.push_back(q);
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
    const std::vector<float>& left() const override { return block_.out[0]; }
    const char* name() const override { return "VST3"; }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_{0, 2, static_cast<std::int32_t>(BLOCK)};
    std::uint32_t pedal_ = 0, sound_off_ = 0;
};

std::vector<std::unique_ptr<Host>> both_hosts(std::string_view demo) {
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<ClapHost>(demo));
    hosts.push_back(std::make_unique<Vst3Host>(demo));
    return hosts;
}

// ---------------------------------------------------------------- CLAP's reset

// A held "keys" note, and the echo and reverb of a "dub" chord 100 ms after
// its note off: from the first block after reset() all is silent, also once
// the studio has been renewed, and the save is the one before, byte for
// byte, also where a module removed left a gap in the ids. Then a note plays
// sample for sample as in a fresh instance restored from that save: no
// module, cable value or smoothed knob kept anything.
TEST(HostReset, ClapResetSilencesEveryVoiceAndTailAndTheStudioStays) {
    struct Case {
        const char* demo;
        bool note_off;  // the tail after the note, rather than the held note
        bool gap;       // two VCAs added, the first removed again
    };
    for (const Case c : {Case{"keys", false, false}, Case{"dub", true, false}, Case{"keys", false, true}}) {
        SCOPED_TRACE(std::string(c.demo) + (c.gap ? ", a gap in the ids" : ""));
        ClapHost host(c.demo);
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

        {
            // Renewed only once these blocks are over, so that from then on
            // its modules run exactly as long as the fresh instance's.
            const auto busy = host.shared().lock_studio();
            host.reset();
            for (int i = 0; i < 5; ++i) {
                host.block();
                ASSERT_LT(host.peak(), SILENT) << "block " << i << " after the reset";
            }
        }
        ASSERT_TRUE(eventually([&] { return !host.shared().reset_waiting(); }));
        EXPECT_EQ(host.save(), saved);

        ClapHost fresh(Restoring{saved});
        for (int i = 0; i < 40; ++i) {
            const std::vector<HostEvent> events = i == 5 ? std::vector<HostEvent>{{HostEvent::On, 7}} : std::vector<HostEvent>{};
            host.block(events);
            fresh.block(events);
            if (i < 5) {
                ASSERT_LT(host.peak(), SILENT) << "block " << i << " after the renewal";
            }
            for (std::uint32_t s = 0; s < BLOCK; ++s) ASSERT_EQ(host.left()[s], fresh.left()[s]) << "block " << i << ", sample " << s;
        }
        EXPECT_GT(host.rms(), HEARD) << "a note after the reset sounds";
    }
}

// A reset before the engine has run (hosts call reset() right after they
// activate; a VST3 host that sends back, in the first block, the 0 it read of
// the All Sound Off parameter) finds nothing to end: the first block plays
// its note from sample 0, not silence until a renewal.
TEST(HostReset, AResetBeforeTheFirstBlockCostsNoSilence) {
    {
        ClapHost host("keys");
        host.reset();
        host.block({{HostEvent::On, 0}});
        EXPECT_GT(host.peak(), 0.0f) << "CLAP's reset()";
        EXPECT_FALSE(host.shared().reset_waiting());
    }
    for (auto& host : both_hosts("keys")) {
        SCOPED_TRACE(host->name());
        host->block({{HostEvent::SoundOff, 0}, {HostEvent::On, 0}});
        EXPECT_GT(host->peak(), 0.0f);
        EXPECT_FALSE(host->shared().reset_waiting());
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
        EXPECT_FALSE(host->shared().reset_waiting());
    }
}

// ---------------------------------------------------------------- All Sound Off

// CC 120 silences the held "keys" note from its sample, with the pedal
// down holding it too; and again for a second note, whose note on comes at
// the CC's own sample just before it (CLAP's order; VST3 hands controllers
// over first at one time), with the parameter of VST3's mapping already at
// the 0 sent. Each time the next note sounds again.
TEST(AllSoundOff, Cc120SilencesEveryVoiceFromItsSampleThroughBothBindings) {
    for (const bool pedal : {false, true}) {
        for (auto& host : both_hosts("keys")) {
            SCOPED_TRACE(std::string(host->name()) + (pedal ? ", pedal down" : ""));
            if (pedal) host->block({{HostEvent::PedalDown, 0}});
            host->block({{HostEvent::On, 0}});
            host->quiet(20);
            if (pedal) {
                host->block({{HostEvent::Off, 0}});
                host->quiet(5);
            }
            ASSERT_GT(host->rms(), HEARD);
            host->block({{HostEvent::SoundOff, 100}});
            EXPECT_GT(host->peak(), 0.0f) << "up to its sample";
            EXPECT_EQ(host->peak(100), 0.0f) << "from its sample";
            ASSERT_TRUE(host->settle());
            host->quiet(10);
            EXPECT_LT(host->peak(), SILENT);

            host->block({{HostEvent::On, 0}});
            host->quiet(10);
            ASSERT_GT(host->rms(), HEARD) << "the next note sounds";
            host->block({{HostEvent::On, 50, KEY + 4}, {HostEvent::SoundOff, 50}});
            EXPECT_EQ(host->peak(50), 0.0f);
            ASSERT_TRUE(host->settle());
            host->quiet(10);
            EXPECT_LT(host->peak(), SILENT) << "the note on before it is gone too";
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
