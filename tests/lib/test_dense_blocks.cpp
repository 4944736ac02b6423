// Note events through both bindings' C ABIs into the instrument: a note off
// or a choke ends the notes it names by key, by wildcard or by note id (VST3's
// by its id alone when a held note has it), and nothing whose key or channel
// is outside MIDI's range; a choke ends its note under the sustain pedal; a
// note that had pressure ends at all notes off; "Kit on Keys" plays a hit at
// the first sample after activation; blocks that carry
// more events than the framework or the ring to the engine hold at once: a
// note off after thousands of MIDI messages, even all at one sample, still
// ends its note, and Macro 1 automated at every sample of a long block ends
// at its last value, in the plug-in and in the next save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abi_plugins.h"
#include "formats/json_text.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/texts.h"
#include "plugin_rig.h"
#include "saved_states.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace vantorium::test {
namespace {

constexpr std::uint32_t LONG_BLOCK = 8192;
constexpr double RATE = 48000.0;
constexpr int KEY = 57;
constexpr std::int32_t HELD_ID = 7;     // the note id the held note starts with
constexpr int QUIET_BLOCKS = 24;        // 4.1 s at 48 kHz
constexpr std::uint32_t LAST = LONG_BLOCK - 1;

// One note event as a host sends it; a key or a channel of -1 is CLAP's
// wildcard. A Message is a MIDI message of no note (CLAP: a mod-wheel
// message; VST3: a poly pressure on channel 1). A Pressure is a note's
// pressure (CLAP: its expression; VST3: a poly pressure event), a Controller
// the controller `key` at `value` (0 to 127; VST3: its mapped parameter).
struct HostNote {
    enum Kind { On, Off, Choke, Message, Pressure, Controller } kind;
    std::uint32_t time = 0;
    int channel = 0;
    int key = KEY;
    std::int32_t id = -1;
    int value = 0;
};

// One dense block as a host sends it: a note on at sample 0, `controllers`
// mod-wheel messages (CC 1) between, a note off at the last sample when
// asked, and `macro_points` of Macro 1 ramping to 1 at the last sample.
struct DenseBlock {
    bool note = false;
    bool note_off = false;
    std::uint32_t controllers = 0;
    std::uint32_t macro_points = 0;

    std::uint32_t controller_time(std::uint32_t i) const {
        return 1 + static_cast<std::uint32_t>(std::uint64_t{i} * (LONG_BLOCK - 2) / controllers);
    }
    std::uint32_t macro_time(std::uint32_t i) const {
        return static_cast<std::uint32_t>(std::uint64_t{i} * LONG_BLOCK / macro_points);
    }
    double macro_value(std::uint32_t i) const { return (i + 1.0) / macro_points; }
};

class NoteHost {
public:
    virtual ~NoteHost() = default;
    virtual void dense(const DenseBlock& b) = 0;
    virtual void quiet() = 0;  // a block with no events
    // A block with these notes, in time order. VST3 has no choke: the tests send it none.
    virtual void notes(const std::vector<HostNote>& notes) = 0;
    virtual double macro1() = 0;
    virtual std::string save() = 0;
    virtual bool load(const std::string& state) = 0;
    virtual const std::vector<float>& left() const = 0;
    virtual const char* name() const = 0;
};

// Each host restores `state`, when given, before it activates the plug-in.
class ClapNoteHost final : public NoteHost {
public:
    explicit ClapNoteHost(const std::string& state) {
        const auto* factory = clap_factory();
        pl_ = hc::Plugin::create(factory, &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
        if (!state.empty()) {
            EXPECT_TRUE(pl_.load(state));
        }
        EXPECT_TRUE(pl_.p->activate(pl_.p, RATE, 1, LONG_BLOCK) && pl_.p->start_processing(pl_.p));
    }
    ~ClapNoteHost() override {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
    }
    void dense(const DenseBlock& b) override {
        hc::InEvents in;
        const std::uint32_t macro = pl_.param_id(0);
        // One list in time order: the macro points interleaved with the controllers.
        std::uint32_t m = 0;
        auto macros_until = [&](std::uint32_t t) {
            for (; m < b.macro_points && b.macro_time(m) <= t; ++m) in.param(b.macro_time(m), macro, b.macro_value(m));
        };
        if (b.note) in.note(0, hc::NOTE_ON, 0, KEY, 0.8);
        for (std::uint32_t i = 0; i < b.controllers; ++i) {
            macros_until(b.controller_time(i));
            in.midi(b.controller_time(i), 0xB0, 1, static_cast<std::uint8_t>(i % 128));
        }
        macros_until(LONG_BLOCK - 1);
        if (b.note_off) in.note(LONG_BLOCK - 1, hc::NOTE_OFF, 0, KEY, 0.0);
        hc::run(pl_, LONG_BLOCK, audio_, &in, nullptr);
    }
    void quiet() override { hc::run(pl_, LONG_BLOCK, audio_, nullptr, nullptr); }
    void notes(const std::vector<HostNote>& notes) override {
        hc::InEvents in;
        std::uint32_t messages = 0;
        for (const HostNote& n : notes) {
            const auto channel = static_cast<std::int16_t>(n.channel), key = static_cast<std::int16_t>(n.key);
            switch (n.kind) {
                case HostNote::On: in.note(n.time, hc::NOTE_ON, channel, key, 0.8, n.id); break;
                case HostNote::Off: in.note(n.time, hc::NOTE_OFF, channel, key, 0.0, n.id); break;
                case HostNote::Choke: in.note(n.time, hc::NOTE_CHOKE, channel, key, 0.0, n.id); break;
                case HostNote::Message: in.midi(n.time, 0xB0, 1, static_cast<std::uint8_t>(messages++ % 128)); break;
                case HostNote::Pressure: in.pressure(n.time, channel, key, n.value / 127.0, n.id); break;
                case HostNote::Controller:
                    in.midi(n.time, static_cast<std::uint8_t>(0xB0 | n.channel), static_cast<std::uint8_t>(n.key),
                            static_cast<std::uint8_t>(n.value));
                    break;
            }
        }
        hc::run(pl_, LONG_BLOCK, audio_, &in, nullptr);
    }
    double macro1() override { return pl_.value(pl_.param_id(0)); }
    std::string save() override { return pl_.save(); }
    bool load(const std::string& state) override { return pl_.load(state); }
    const std::vector<float>& left() const override { return audio_.out[0]; }
    const char* name() const override { return "CLAP"; }

private:
    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_{0, 2, LONG_BLOCK};
};

class Vst3NoteHost final : public NoteHost {
public:
    explicit Vst3NoteHost(const std::string& state) : factory_(GetPluginFactory()) {
        const auto cid = vst3_class(instrument_info());
        pl_ = hv::Plugin::create(factory_, cid.data());
        if (!state.empty()) {
            EXPECT_EQ(pl_.load(state), hv::OK);
        }
        EXPECT_TRUE(pl_.start(RATE, LONG_BLOCK));
        mod_wheel_ = vst3_controller(pl_, 0, 1);
    }
    ~Vst3NoteHost() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    // The controllers and the macro in queues of their own, the notes in the event list.
    void dense(const DenseBlock& b) override {
        hv::EventList in;
        if (b.note) in.note_on(0, 0, KEY, 0.8f);
        if (b.note_off) in.note_off(static_cast<std::int32_t>(LONG_BLOCK - 1), 0, KEY, 0.0f);
        hv::ValueQueue cc(mod_wheel_), macro(pl_.param_id(0));
        for (std::uint32_t i = 0; i < b.controllers; ++i)
            cc.points.emplace_back(static_cast<std::int32_t>(b.controller_time(i)), (i % 128) / 127.0);
        for (std::uint32_t i = 0; i < b.macro_points; ++i)
            macro.points.emplace_back(static_cast<std::int32_t>(b.macro_time(i)), b.macro_value(i));
        hv::ParamChanges changes;
        changes.queues = {&cc, &macro};
        block_.data.in_events = &in;
        block_.data.in_changes = &changes;
        EXPECT_EQ(block_.run(pl_), hv::OK);
        block_.data.in_events = nullptr;
        block_.data.in_changes = nullptr;
    }
    void quiet() override { EXPECT_EQ(block_.run(pl_), hv::OK); }
    void notes(const std::vector<HostNote>& notes) override {
        hv::EventList in;
        std::uint32_t pressures = 0;
        std::vector<std::unique_ptr<hv::ValueQueue>> queues;  // one per controller, in the order they come
        hv::ParamChanges changes;
        for (const HostNote& n : notes) {
            const auto time = static_cast<std::int32_t>(n.time);
            const auto channel = static_cast<std::int16_t>(n.channel), key = static_cast<std::int16_t>(n.key);
            switch (n.kind) {
                case HostNote::On: in.note_on(time, channel, key, 0.8f, n.id); break;
                case HostNote::Off: in.note_off(time, channel, key, 0.0f, n.id); break;
                case HostNote::Choke: ADD_FAILURE() << "VST3 has no choke"; break;
                case HostNote::Message: in.poly_pressure(time, 1, static_cast<std::int16_t>(pressures++ % 128), 0.5f); break;
                case HostNote::Pressure:
                    in.poly_pressure(time, channel, key, static_cast<float>(n.value / 127.0));
                    break;
                case HostNote::Controller:
                    queues.push_back(std::make_unique<hv::ValueQueue>(vst3_controller(pl_, channel, key)));
                    queues.back()->points.emplace_back(time, n.value / 127.0);
                    changes.queues.push_back(queues.back().get());
                    break;
            }
        }
        block_.data.in_events = &in;
        block_.data.in_changes = &changes;
        EXPECT_EQ(block_.run(pl_), hv::OK);
        block_.data.in_events = nullptr;
        block_.data.in_changes = nullptr;
    }
    double macro1() override { return pl_.ctrl().get_param_normalized(pl_.controller, pl_.param_id(0)); }
    std::string save() override { return pl_.save(); }
    bool load(const std::string& state) override { return pl_.load(state) == hv::OK; }
    const std::vector<float>& left() const override { return block_.out[0]; }
    const char* name() const override { return "VST3"; }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_{0, 2, static_cast<std::int32_t>(LONG_BLOCK)};
    std::uint32_t mod_wheel_ = 0;
};

std::vector<std::unique_ptr<NoteHost>> both_hosts(const std::string& state = "") {
    std::vector<std::unique_ptr<NoteHost>> hosts;
    hosts.push_back(std::make_unique<ClapNoteHost>(state));
    hosts.push_back(std::make_unique<Vst3NoteHost>(state));
    return hosts;
}

double rms(const std::vector<float>& x) {
    double s = 0.0;
    for (const float v : x) s += double{v} * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

// The starting patch holds a note while its gate is on: 4 s after a block
// that ended it, the output is silent; without the note off it still sounds.
TEST(DenseBlocks, ANoteOffAfterThousandsOfControllersEndsTheNote) {
    for (const std::uint32_t controllers : {4200u, 100000u}) {
        for (const bool note_off : {true, false}) {
            for (auto& host : both_hosts()) {
                SCOPED_TRACE(std::string(host->name()) + ", " + std::to_string(controllers) + " controllers" +
                             (note_off ? "" : ", no note off"));
                host->dense(DenseBlock{.note = true, .note_off = note_off, .controllers = controllers});
                EXPECT_GT(rms(host->left()), 0.01) << "the note sounded";
                for (int i = 0; i < QUIET_BLOCKS; ++i) host->quiet();
                if (note_off) {
                    EXPECT_LT(rms(host->left()), 1e-4);
                } else {
                    EXPECT_GT(rms(host->left()), 0.01);
                }
            }
        }
    }
}

// The held note (KEY on channel 0, id HELD_ID, unless another is given) from
// a block of its own, then a block with `ending`, then 4 s of quiet blocks:
// whether it ended (the output silent) or still sounds.
constexpr HostNote HELD{HostNote::On, 0, 0, KEY, HELD_ID};

void expect_ending(NoteHost& host, const std::vector<HostNote>& ending, bool ends, const HostNote& held = HELD) {
    host.notes({held});
    EXPECT_GT(rms(host.left()), 0.01) << "the note sounded";
    host.notes(ending);
    for (int i = 0; i < QUIET_BLOCKS; ++i) host.quiet();
    if (ends) {
        EXPECT_LT(rms(host.left()), 1e-4) << "ended";
    } else {
        EXPECT_GT(rms(host.left()), 0.01) << "still sounds";
    }
}

// A note off or a choke ends every held note it names: by its key, by its
// note id, by a wildcard key or channel (CLAP's -1), on any of the 16
// channels and at any key; a choke as a note off. One that names another
// note, or a key or channel outside MIDI's range (refused, never folded into
// key or channel 0), leaves it sounding. VST3's note off names its note by
// the id alone when a held note has it, whatever its key and channel; CLAP's
// matches key, channel and id together.
TEST(NoteNames, ANoteOffOrChokeEndsTheNotesItNames) {
    // VST3 has no choke, and no wildcards of its own: some cases are CLAP's alone.
    enum class Vst3 { AsClap, None, Ends };
    struct Case {
        const char* what;
        std::vector<HostNote> ending;
        bool ends;
        Vst3 vst3;
        HostNote held = HELD;
    };
    using enum HostNote::Kind;
    const HostNote high_on_16{On, 0, 15, 100, HELD_ID};  // past the first word of keys, on the last channel
    const Case cases[] = {
        {"nothing", {}, false, Vst3::AsClap},
        {"a note off of its key", {{Off, 10}}, true, Vst3::AsClap},
        {"a note off of its key carrying its id", {{Off, 10, 0, KEY, HELD_ID}}, true, Vst3::AsClap},
        {"a note off of its key carrying another id", {{Off, 10, 0, KEY, HELD_ID + 1}}, false, Vst3::AsClap},
        {"a note off of another key carrying its id", {{Off, 10, 0, KEY + 5, HELD_ID}}, false, Vst3::Ends},
        {"a note off of key 0 carrying its id, the note at key 100 on channel 16", {{Off, 10, 0, 0, HELD_ID}}, false,
         Vst3::Ends, high_on_16},
        {"a note off of its key + 128", {{Off, 10, 0, KEY + 128}}, false, Vst3::AsClap},
        {"a note off of its key on channel 16", {{Off, 10, 16, KEY}}, false, Vst3::AsClap},
        {"a note off of every key and channel carrying its id", {{Off, 10, -1, -1, HELD_ID}}, true, Vst3::AsClap},
        {"a note off of every key and channel carrying another id", {{Off, 10, -1, -1, HELD_ID + 1}}, false,
         Vst3::None},
        {"a note off of every key on its channel", {{Off, 10, 0, -1}}, true, Vst3::None},
        {"a note off of every key on channel 1", {{Off, 10, 1, -1}}, false, Vst3::None},
        {"a note off of its key on every channel", {{Off, 10, -1, KEY}}, true, Vst3::None},
        {"a note off of every key on its channel, the note at key 100 on channel 16", {{Off, 10, 15, -1}}, true,
         Vst3::None, high_on_16},
        {"a note off of its key on every channel, the note at key 100 on channel 16", {{Off, 10, -1, 100}}, true,
         Vst3::None, high_on_16},
        {"a note off of every key and channel, the note at key 100 on channel 16", {{Off, 10, -1, -1}}, true,
         Vst3::None, high_on_16},
        {"a choke of every key and channel", {{Choke, 10, -1, -1}}, true, Vst3::None},
        {"a choke of its key", {{Choke, 10, 0, KEY}}, true, Vst3::None},
        {"a choke of another key", {{Choke, 10, 0, KEY + 1}}, false, Vst3::None},
    };
    for (const Case& c : cases) {
        for (auto& host : both_hosts()) {
            const bool vst3 = std::string_view(host->name()) == "VST3";
            if (vst3 && c.vst3 == Vst3::None) continue;
            SCOPED_TRACE(std::string(host->name()) + ": " + c.what);
            expect_ending(*host, c.ending, vst3 && c.vst3 == Vst3::Ends ? true : c.ends, c.held);
        }
    }
}

// The level 4 s after each block of `blocks` in turn, every one with its
// notes: a note still held (one of the softer voices of a demo at its
// sustain level is near 0.01), or every note ended.
enum class Level { Sounds, Silent };

void expect_levels(NoteHost& host, const std::vector<std::pair<std::vector<HostNote>, Level>>& blocks) {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        host.notes(blocks[b].first);
        for (int i = 0; i < QUIET_BLOCKS; ++i) host.quiet();
        if (blocks[b].second == Level::Sounds) {
            EXPECT_GT(rms(host.left()), 1e-3) << "still sounds after block " << b;
        } else {
            EXPECT_LT(rms(host.left()), 1e-4) << "ended after block " << b;
        }
    }
}

// "Lo-Fi Keys" with the sustain pedal down: a note off leaves the note to the
// pedal, a choke ends it at once as a note off would without the pedal, and
// leaves the notes the pedal holds to the pedal. CLAP's alone: VST3 has no
// choke.
TEST(NoteNames, AChokeEndsItsNoteUnderTheSustainPedal) {
    using enum HostNote::Kind;
    using enum Level;
    const HostNote pedal_down{Controller, 0, 0, 64, -1, 127}, pedal_up{Controller, 0, 0, 64, -1, 0};
    const HostNote other_on{On, 0, 0, KEY + 4}, other_off{Off, 10, 0, KEY + 4};
    struct Case {
        const char* what;
        std::vector<std::pair<std::vector<HostNote>, Level>> blocks;
    };
    const Case cases[] = {
        {"a note off under the pedal", {{{pedal_down, HELD}, Sounds}, {{{Off, 10}}, Sounds}, {{pedal_up}, Silent}}},
        {"a choke under the pedal", {{{pedal_down, HELD}, Sounds}, {{{Choke, 10}}, Silent}}},
        {"a choke by wildcard under the pedal",
         {{{pedal_down, HELD}, Sounds}, {{{Choke, 10, -1, -1, HELD_ID}}, Silent}}},
        {"a choke under the pedal, another note held by it",
         {{{pedal_down, HELD, other_on}, Sounds}, {{other_off, {Choke, 20}}, Sounds}, {{pedal_up}, Silent}}},
    };
    const std::string keys = demo_state("keys");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClapNoteHost host(keys);
        expect_levels(host, c.blocks);
    }
}

// A note that had its pressure ends at all notes off (CC 123), and the
// pressure itself ends nothing: by its key, and on CLAP by a wildcard or its id.
TEST(NoteNames, ANoteThatHadPressureEndsAtAllNotesOff) {
    using enum HostNote::Kind;
    using enum Level;
    const HostNote all_notes_off{Controller, 0, 0, 123, -1, 0};
    struct Case {
        const char* what;
        HostNote pressure;
        bool vst3;
    };
    const Case cases[] = {
        {"pressure of its key", {Pressure, 10, 0, KEY, -1, 90}, true},
        {"pressure of every key on its channel", {Pressure, 10, 0, -1, -1, 90}, false},
        {"pressure of its id", {Pressure, 10, -1, -1, HELD_ID, 90}, false},
    };
    for (const Case& c : cases) {
        for (auto& host : both_hosts()) {
            if (!c.vst3 && std::string_view(host->name()) == "VST3") continue;
            SCOPED_TRACE(std::string(host->name()) + ": " + c.what);
            expect_levels(*host, {{{HELD}, Sounds}, {{c.pressure}, Sounds}, {{all_notes_off}, Silent}});
        }
    }
}

// "Kit on Keys" restored before activation (a new engine): a kick at the
// first sample of the first block sounds, where the drum-pad module once
// filtered it with the channel it is made with.
TEST(NoteNames, KitOnKeysPlaysAHitAtTheFirstSampleAfterActivation) {
    for (auto& host : both_hosts(demo_state("kit"))) {
        SCOPED_TRACE(host->name());
        host->notes({{HostNote::On, 0, 0, 36}, {HostNote::Off, 2400, 0, 36}});
        EXPECT_GT(rms(host->left()), 0.01);
    }
}

// A note on whose key is outside MIDI's range plays nothing, where it once
// played key 0; and the block around it plays on.
TEST(NoteNames, ANoteOnOfAKeyPastMidiPlaysNothing) {
    for (auto& host : both_hosts()) {
        SCOPED_TRACE(host->name());
        host->notes({{HostNote::On, 0, 0, 200}, {HostNote::On, 0, -1, KEY}, {HostNote::On, 0, 16, KEY}});
        EXPECT_EQ(rms(host->left()), 0.0);
        host->notes({{HostNote::On, 0, 0, KEY}});
        EXPECT_GT(rms(host->left()), 0.01);
    }
}

// No note off is lost to a full buffer or ring: not behind 2048 MIDI
// messages at one sample (the ring to the engine holds 2048), nor behind
// 10^5, nor behind 4096 note offs of other keys at the block's last sample
// (the framework's note buffer holds 4096), through both bindings.
TEST(NoteNames, ANoteOffBehindAFloodAtOneSampleEndsTheNote) {
    const auto flood = [](HostNote::Kind kind, std::uint32_t count) {
        std::vector<HostNote> notes;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The note offs: every key but the held one, on every channel in turn.
            const int key = static_cast<int>(i / 16 % 127);
            notes.push_back({kind, LAST, static_cast<int>(i % 16), key < KEY ? key : key + 1});
        }
        notes.push_back({HostNote::Off, LAST});
        return notes;
    };
    for (const auto& [what, ending] :
         {std::pair{"2048 messages", flood(HostNote::Message, 2048)},
          std::pair{"100000 messages", flood(HostNote::Message, 100000)},
          std::pair{"4096 note offs of other keys", flood(HostNote::Off, 4096)}}) {
        for (auto& host : both_hosts()) {
            SCOPED_TRACE(std::string(host->name()) + ": " + what);
            expect_ending(*host, ending, true);
        }
    }
}

// Macro 1 drives a probe's knob over its whole range; one point at every
// sample (and more than one) ramps it to 1 at the block's last sample.
TEST(DenseBlocks, Macro1AutomatedAtEverySampleEndsAtItsLastValueAndIsSavedSo) {
    for (const std::uint32_t points : {LONG_BLOCK, 100000u}) {
        for (auto& host : both_hosts()) {
            SCOPED_TRACE(std::string(host->name()) + ", " + std::to_string(points) + " points");
            // The restore is applied by the task the next block schedules: the knob then plays 0.5.
            ASSERT_TRUE(host->load(probes_state({{0.0f, true}}, 0.5f)));
            ASSERT_TRUE(eventually([&] {
                host->quiet();
                return std::fabs(host->left()[LONG_BLOCK - 1] - 0.5f) < 1e-4f;
            }));
            host->dense(DenseBlock{.macro_points = points});
            EXPECT_EQ(host->macro1(), 1.0);
            host->quiet();
            EXPECT_NEAR(host->left()[LONG_BLOCK - 1], 1.0f, 1e-4f) << "the knob followed";

            const nlohmann::json outer = json_io::parse(host->save()).value();
            EXPECT_EQ(outer["params"]["macro1"]["f32"].get<float>(), 1.0f);
            const auto literal = outer["fields"][std::string(plugin_text::STUDIO_FIELD)].get<std::string>();
            const nlohmann::json document = json_io::parse(json_io::parse(literal).value().get<std::string>()).value();
            EXPECT_EQ(document["patch"]["modules"][0]["params"][PROBE_KNOB].get<float>(), 1.0f);
        }
    }
}

}  // namespace
}  // namespace vantorium::test
