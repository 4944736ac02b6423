// Note ids as hosts give them, through both bindings' C ABIs, into a studio
// of one probe that echoes every message the engine gets and counts them
// (the count is its audio output): a note off names its note alone whatever
// ids the host repeats, VST3's by its id alone when it carries another
// pitch; an id from before a re-activation names no note; a note's pressure
// keeps it held for a later end by wildcard; and what a host ends while a
// restore keeps the blocks silent reaches the engine as sent, key for key,
// an All Notes Off as itself. The held notes' index, driven directly, stays
// as small as the notes it holds however often it is cleared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/held_notes.h"
#include "lib/texts.h"
#include "plugin_rig.h"
#include "support/probe_types.h"

namespace hc = host::clap;
namespace hv = host::vst3;

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::note_ids {
namespace {

constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 256;
constexpr std::uint32_t AT = 10;  // every event's sample

// One event as a host sends it; a key or a channel of -1 is a wildcard (as
// CLAP's, and as the VST3 binding reads a note off's -1).
// A Pressure is CLAP's pressure expression, VST3's poly pressure event (which
// the test host sends with no id); a Controller is controller `key` at
// `value` (0 to 127): CLAP's MIDI message, VST3's mapped parameter.
struct Sent {
    enum Kind { On, Off, Pressure, Choke, Controller } kind;
    int channel = 0;
    int key = 60;
    std::int32_t id = -1;
    int value = 0;
};

// A message the engine got, as the probe's echo came back: "off 0:60",
// "cc 0:123".
std::string heard(const char* kind, int channel, int number) {
    return std::string(kind) + " " + std::to_string(channel) + ":" + std::to_string(number);
}

// One instrument, activated and processing, whose studio is the probe.
class IdHost {
public:
    virtual ~IdHost() = default;
    // One block with these events; what the engine echoed in it.
    virtual std::vector<std::string> block(const std::vector<Sent>& events = {}) = 0;
    virtual void reactivate() = 0;
    // The messages the engine got since activation, by the block's last sample.
    virtual float count() const = 0;
    virtual const char* name() const = 0;
    bool vst3() const { return std::string_view(name()) == "VST3"; }
    StudioShared& shared() { return *object_->shared; }
    Plugin& object() { return *object_; }

protected:
    // Before activation.
    void build(Plugin& object) {
        object_ = &object;
        const std::string echo = probe_type("note_id_echo", "midi audio");
        const auto held = object.shared->lock_studio();
        held->clear();
        const auto id = held->add_module(echo, std::nullopt);
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(held->connect(*id, 5, *id, 0).has_value());
    }

private:
    Plugin* object_ = nullptr;
};

class ClapIdHost final : public IdHost {
public:
    ClapIdHost() {
        pl_ = hc::Plugin::create(clap_factory(), &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
        build(dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p))->plugin()));
        start();
    }
    ~ClapIdHost() override {
        stop();
        pl_.destroy();
    }
    std::vector<std::string> block(const std::vector<Sent>& events) override {
        hc::InEvents in;
        for (const Sent& e : events) {
            const auto channel = static_cast<std::int16_t>(e.channel), key = static_cast<std::int16_t>(e.key);
            switch (e.kind) {
                case Sent::On: in.note(AT, hc::NOTE_ON, channel, key, 0.8, e.id); break;
                case Sent::Off: in.note(AT, hc::NOTE_OFF, channel, key, 0.0, e.id); break;
                case Sent::Choke: in.note(AT, hc::NOTE_CHOKE, channel, key, 0.0, e.id); break;
                case Sent::Pressure: in.pressure(AT, channel, key, e.value / 127.0, e.id); break;
                case Sent::Controller:
                    in.midi(AT, static_cast<std::uint8_t>(0xB0 | e.channel), static_cast<std::uint8_t>(e.key),
                            static_cast<std::uint8_t>(e.value));
                    break;
            }
        }
        hc::OutEvents out;
        hc::run(pl_, BLOCK, audio_, &in, &out);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < out.items.size(); ++i) {
            if (out.header(i).type == hc::MIDI) {
                const auto& m = out.as<hc::midi_t>(i);
                const char* kind = (m.data[0] & 0xF0) == 0xA0 ? "pressure" : (m.data[0] & 0xF0) == 0xB0 ? "cc" : "midi";
                got.push_back(heard(kind, m.data[0] & 0x0F, m.data[1]));
            } else {
                const auto& n = out.as<hc::note_t>(i);
                got.push_back(heard(out.header(i).type == hc::NOTE_ON ? "on" : "off", n.channel, n.key));
            }
        }
        return got;
    }
    void reactivate() override {
        stop();
        start();
    }
    float count() const override { return audio_.out[0][BLOCK - 1]; }
    const char* name() const override { return "CLAP"; }

private:
    void start() { ASSERT_TRUE(pl_.p->activate(pl_.p, RATE, 1, BLOCK) && pl_.p->start_processing(pl_.p)); }
    void stop() {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
    }

    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_{0, 2, BLOCK};
};

class Vst3IdHost final : public IdHost {
public:
    Vst3IdHost() : factory_(GetPluginFactory()) {
        const auto cid = vst3_class(instrument_info());
        pl_ = hv::Plugin::create(factory_, cid.data());
        auto* component = static_cast<fw::vst3::IComponent*>(pl_.component);
        build(dynamic_cast<Plugin&>(fw::vst3::instance_of(component)->plugin()));
        EXPECT_TRUE(pl_.start(RATE, BLOCK));
    }
    ~Vst3IdHost() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    std::vector<std::string> block(const std::vector<Sent>& events) override {
        hv::EventList in, out;
        std::vector<std::unique_ptr<hv::ValueQueue>> queues;
        hv::ParamChanges changes;
        for (const Sent& e : events) {
            const auto channel = static_cast<std::int16_t>(e.channel), key = static_cast<std::int16_t>(e.key);
            switch (e.kind) {
                case Sent::On: in.note_on(AT, channel, key, 0.8f, e.id); break;
                case Sent::Off: in.note_off(AT, channel, key, 0.0f, e.id); break;
                case Sent::Pressure: in.poly_pressure(AT, channel, key, static_cast<float>(e.value / 127.0)); break;
                case Sent::Choke: ADD_FAILURE() << "VST3 has no choke"; break;
                case Sent::Controller:
                    queues.push_back(std::make_unique<hv::ValueQueue>(vst3_controller(pl_, channel, key)));
                    queues.back()->points.emplace_back(AT, e.value / 127.0);
                    changes.queues.push_back(queues.back().get());
                    break;
            }
        }
        block_.data.in_events = &in;
        block_.data.out_events = &out;
        block_.data.in_changes = &changes;
        EXPECT_EQ(block_.run(pl_), hv::OK);
        block_.data.in_events = block_.data.out_events = nullptr;
        block_.data.in_changes = nullptr;
        std::vector<std::string> got;
        for (const hv::event_t& e : out.events) {
            switch (e.type) {
                case 0: got.push_back(heard("on", e.note_on.channel, e.note_on.pitch)); break;
                case 1: got.push_back(heard("off", e.note_off.channel, e.note_off.pitch)); break;
                case 3: got.push_back(heard("pressure", e.poly_pressure.channel, e.poly_pressure.pitch)); break;
                default: got.push_back(heard("cc", e.cc_out.channel, e.cc_out.control)); break;
            }
        }
        return got;
    }
    void reactivate() override {
        pl_.proc().set_processing(pl_.processor, 0);
        pl_.comp().set_active(pl_.component, 0);
        ASSERT_EQ(pl_.comp().set_active(pl_.component, 1), hv::OK);
        pl_.proc().set_processing(pl_.processor, 1);
    }
    float count() const override { return block_.out[0][BLOCK - 1]; }
    const char* name() const override { return "VST3"; }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_{0, 2, static_cast<std::int32_t>(BLOCK)};
};

std::vector<std::unique_ptr<IdHost>> both_hosts() {
    std::vector<std::unique_ptr<IdHost>> hosts;
    hosts.push_back(std::make_unique<ClapIdHost>());
    hosts.push_back(std::make_unique<Vst3IdHost>());
    return hosts;
}

using Heard = std::vector<std::string>;
using enum Sent::Kind;

// Blocks in turn, each with what the engine must get from it: through CLAP,
// and through VST3 where its note off by id differs (none: as CLAP).
struct Step {
    std::vector<Sent> events;
    Heard clap;
    std::optional<Heard> vst3 = std::nullopt;
    bool reactivate_first = false;
};

void play(IdHost& host, const std::vector<Step>& steps) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].reactivate_first) host.reactivate();
        const Heard& want = host.vst3() && steps[s].vst3 ? *steps[s].vst3 : steps[s].clap;
        EXPECT_EQ(host.block(steps[s].events), want) << "block " << s;
    }
}

// Two held notes, keys 60 and 67 on channel 0, with the ids a host gives
// them; each note off ends its own note alone. VST3's note off that carries
// a held note's id and another pitch ends that note (by the id alone), and
// when every note has that id, every one of them; CLAP's names its key, held
// or not. An id from before a re-activation names no note after it: a note
// off of that id and its old key leaves the note that holds the key now.
TEST(NoteIds, EachNoteOffEndsTheNotesItNamesWhateverIdsTheHostGives) {
    const auto held = [](std::int32_t first, std::int32_t second) {
        return Step{{{On, 0, 60, first}, {On, 0, 67, second}}, {"on 0:60", "on 0:67"}};
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"unique ids",
         {held(1, 2), {{{Off, 0, 60, 1}}, {"off 0:60"}}, {{{Off, 0, 67, 2}}, {"off 0:67"}}}},
        {"no ids (-1)",
         {held(-1, -1), {{{Off, 0, 60, -1}}, {"off 0:60"}}, {{{Off, 0, 67, -1}}, {"off 0:67"}}}},
        {"one id for every note",
         {held(0, 0), {{{Off, 0, 60, 0}}, {"off 0:60"}}, {{{Off, 0, 67, 0}}, {"off 0:67"}}}},
        {"one id for every note, the second released first",
         {held(7, 7), {{{Off, 0, 67, 7}}, {"off 0:67"}}, {{{Off, 0, 60, 7}}, {"off 0:60"}}}},
        {"a note off with its note's id and another pitch",
         {held(1, 2),
          {{{Off, 0, 62, 1}}, {"off 0:62"}, Heard{"off 0:60"}},
          {{{Off, -1, -1, -1}}, {"off 0:60", "off 0:67"}, Heard{"off 0:67"}}}},
        {"one id for every note, a note off with it and another pitch",
         {held(0, 0),
          {{{Off, 0, 62, 0}}, {"off 0:62"}, Heard{"off 0:60", "off 0:67"}},
          {{{Off, -1, -1, -1}}, {"off 0:60", "off 0:67"}, Heard{}}}},
        {"an id from before a re-activation",
         {held(5, 6),
          {{{On, 0, 60, 9}}, {"on 0:60"}, std::nullopt, true},
          {{{Off, 0, 60, 5}}, {}},
          {{{Off, 0, 67, 6}}, {"off 0:67"}},
          {{{Off, 0, 60, 9}}, {"off 0:60"}}}},
    };
    for (const Case& c : cases) {
        for (auto& host : both_hosts()) {
            SCOPED_TRACE(std::string(host->name()) + ": " + c.what);
            play(*host, c.steps);
        }
    }
}

// A note's pressure goes to the note and keeps it held: an end by wildcard
// afterwards (CLAP's wildcard note off, or its choke, whose note cut the
// echo does not return but the count shows) or VST3's note off by its id
// and another pitch still finds it.
TEST(NoteIds, ANoteThatHadPressureIsEndedByAWildcardAfterwards) {
    struct Case {
        const char* what;
        Sent end;
        Heard clap;
        std::optional<Heard> vst3;
    };
    const Case cases[] = {
        {"a note off of every key and channel", {Off, -1, -1, -1}, {"off 0:60"}, std::nullopt},
        {"a note off of every key on its channel, of its id", {Off, 0, -1, 4}, {"off 0:60"}, std::nullopt},
        {"a note off of its id and another pitch", {Off, 0, 62, 4}, {"off 0:62"}, Heard{"off 0:60"}},
        {"a choke of every key and channel", {Choke, -1, -1, -1}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (auto& host : both_hosts()) {
            if (host->vst3() && c.end.kind == Choke) continue;  // VST3 has none
            SCOPED_TRACE(std::string(host->name()) + ": " + c.what);
            play(*host, {{{{On, 0, 60, 4}}, {"on 0:60"}}, {{{Pressure, 0, 60, 4, 90}}, {"pressure 0:60"}}});
            const float before = host->count();
            play(*host, {{{c.end}, c.clap, c.vst3}});
            EXPECT_EQ(host->count(), before + 1.0f) << "the engine got one ending";
        }
    }
}

// While a restore of the studio's own document waits (the studio busy, as
// the editor holds it), the host ends held notes on both sides of key 64,
// on two channels, and sends an All Notes Off alone on a third; the first
// block that plays once the restore is in gives the engine each of them as
// sent, before anything else.
TEST(NoteIds, WhatAHostEndsWhileARestoreWaitsReachesTheEngineAsSent) {
    for (auto& host : both_hosts()) {
        SCOPED_TRACE(host->name());
        const std::string document = host->shared().save_document(host->object().macro_params->macro_values());
        play(*host, {{{{On, 0, 50}, {On, 0, 100}, {On, 9, 64}, {On, 9, 127}, {On, 3, 63}},
                      {"on 0:50", "on 0:100", "on 9:64", "on 9:127", "on 3:63"}}});
        {
            const auto busy = host->shared().lock_studio();
            host->shared().set_pending_state(document);
            const std::vector<Sent> ends{{Off, 0, 100}, {Off, 0, 50}, {Off, 9, 127}, {Off, 9, 64}, {Controller, 5, 123}};
            EXPECT_EQ(host->block(ends), Heard{}) << "silent";
        }
        Heard got;
        ASSERT_TRUE(eventually([&] {
            const Heard now = host->block();
            got.insert(got.end(), now.begin(), now.end());
            return !got.empty();
        }));
        EXPECT_FALSE(host->shared().restore_waiting());
        EXPECT_EQ(got, (Heard{"off 0:50", "off 0:100", "off 9:64", "off 9:127", "cc 5:123"}));
        EXPECT_EQ(host->block({{Off, -1, -1}}), Heard{"off 3:63"}) << "the note not ended is held, alone";
    }
}

// Many clears (a re-activation's, a reset's), each after holding notes of
// new ids that no note off released: the index keeps only the ids of the
// notes held now, so after more of them than it has places a note is still
// found by its id alone.
TEST(NoteIds, ClearingTheHeldNotesEmptiesTheIdIndex) {
    const auto notes = std::make_unique<HeldNotes>();
    std::int32_t id = 0;
    for (int round = 0; round < 3 * HeldNotes::CHANNELS * HeldNotes::KEYS; ++round) {
        notes->hold(round % HeldNotes::CHANNELS, 1 + round % 100, id++);
        notes->hold(round % HeldNotes::CHANNELS, 101 + round % 20, id++);
        notes->clear();
    }
    notes->hold(3, 60, id);
    fw::NoteEvent off = fw::NoteEvent::from_host(0, fw::NoteKind::NoteOff, 0, 61, id, 0.0).value();
    off.by_id = true;
    std::vector<std::pair<int, int>> named;
    notes->each_named(off, [&](int channel, int key) { named.emplace_back(channel, key); });
    EXPECT_EQ(named, (std::vector<std::pair<int, int>>{{3, 60}}));
}

}  // namespace
}  // namespace vantorium::test::note_ids
