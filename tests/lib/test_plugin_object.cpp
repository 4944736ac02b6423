// The plug-in object through the framework's instance: the macro parameters,
// activation, the transport messages, note timing, macro automation, and the
// saved state with its restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "formats/json_text.h"
#include "lib/texts.h"
#include "plugin_rig.h"
#include "saved_states.h"
#include "support/probe_types.h"

namespace vantorium::test {
namespace {

using fw::NoteKind;

std::string studio_name(StudioShared& shared) { return shared.lock_studio()->name; }

// The first module of the type in the studio.
std::uint16_t module_of_type(const Studio& studio, std::string_view type) {
    for (const std::uint16_t id : studio.module_ids())
        if (studio.module_info(id)->type_id == type) return id;
    ADD_FAILURE() << "no module " << type;
    return 0;
}

// The plug-in document inside a saved container: three levels decoded.
nlohmann::json document_in(const std::string& container) {
    const auto outer = json_io::parse(container);
    EXPECT_TRUE(outer.has_value());
    const auto literal = (*outer)["fields"][std::string(plugin_text::STUDIO_FIELD)].get<std::string>();
    const auto text = json_io::parse(literal);
    EXPECT_TRUE(text.has_value() && text->is_string());
    const auto document = json_io::parse(text->get<std::string>());
    EXPECT_TRUE(document.has_value());
    return *document;
}

// A container holding this plug-in document text as its "vantorium" field.
std::string container_with(const std::string& document) {
    std::string literal;
    json_io::append_quoted(literal, document);
    nlohmann::json c = {{"fields", {{std::string(plugin_text::STUDIO_FIELD), literal}}}, {"params", nlohmann::json::object()}};
    return c.dump();
}

// A saved state whose studio is named `name`.
std::string state_named(const std::string& name) {
    PluginRig source;
    source.shared().lock_studio()->name = name;
    return source.inst.save_state();
}

}  // namespace

// ---------------------------------------------------------------- parameters

TEST(MacroParams, EightMacrosAtHalfShownAsFiftyPercentWithStableIds) {
    PluginRig rig;
    const auto slots = rig.inst.params();
    ASSERT_EQ(slots.size(), 8u);
    // Hosts keep automation by these numbers: they must never change.
    constexpr std::uint32_t HOST_IDS[] = {1708745158, 1691967539, 1675189920, 1792633253,
                                          1775855634, 1759078015, 1742300396, 1859743729};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots[i].id, "macro" + std::to_string(i + 1));
        EXPECT_EQ(slots[i].param->desc().name, "Macro " + std::to_string(i + 1));
        EXPECT_EQ(slots[i].group, "");
        EXPECT_EQ(slots[i].host_id, HOST_IDS[i]);
        EXPECT_EQ(slots[i].param->value(), 0.5f);
        EXPECT_EQ(slots[i].param->to_text(slots[i].param->value()), "50 %");
    }
}

TEST(MacroParams, ValueTextsRoundToTheNearestPercent) {
    PluginRig rig;
    const fw::FloatParam& macro = *rig.inst.params()[4].param;
    struct Case {
        float value;
        const char* text;
    };
    // 0.53 × 100 is 52.999996 in floats: cut off, it would read 52 %.
    const Case cases[] = {{0.29f, "29 %"},  {0.53f, "53 %"},  {0.996f, "100 %"},
                          {0.994f, "99 %"}, {0.004f, "0 %"},  {0.006f, "1 %"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(macro.to_text(c.value), c.text);
    }
}

TEST(MacroParams, TextEntryReadsPercentAndRefusesWhatIsNoFiniteNumber) {
    PluginRig rig;
    const fw::FloatParam& macro = *rig.inst.params()[2].param;
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"25%", 0.25f}, {"25", 0.25f},  {"25 %", 0.25f}, {"25 % %  ", 0.25f}, {"250", 1.0f}, {"-5", 0.0f},
        {"nan", {}},    {"inf", {}},    {"-inf", {}},    {"", {}},            {"abc", {}},   {"25x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(macro.from_text(c.text), c.value);
    }
}

// ---------------------------------------------------------------- activation

TEST(Activation, SilenceBeforeTheFirstActivation) {
    PluginRig rig;
    fw::ProcessContext context;
    rig.out[0].assign(rig.out[0].size(), 1.0f);
    rig.out[1].assign(rig.out[1].size(), 1.0f);
    float* channels[2] = {rig.out[0].data(), rig.out[1].data()};
    fw::AudioBuffer buffer{channels, 128, 0};
    EXPECT_EQ(rig.plugin().process(buffer, context), fw::ProcessStatus::Normal);
    for (const auto& channel : rig.out)
        for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(channel[i], 0.0f);
    EXPECT_EQ(rig.shared().peak_left.load(), 0.0f);
}

TEST(Activation, SizesTheBuffersAndSetsTheMeterFall) {
    struct Case {
        double rate;
        std::uint32_t max_block;
        std::size_t length;
    };
    for (const Case c : {Case{44100.0, 32, 64}, Case{48000.0, 512, 512}}) {
        PluginRig rig(INSTRUMENT, c.max_block);
        ASSERT_TRUE(rig.activate(c.rate, c.max_block));
        const Plugin& p = rig.plugin();
        for (const auto* buffer : {&p.in_left, &p.in_right, &p.out_left, &p.out_right}) EXPECT_EQ(buffer->size(), c.length);
        EXPECT_EQ(p.sample_rate, static_cast<float>(c.rate));
        EXPECT_EQ(p.meter_fall, std::exp(-1.0f / (0.25f * static_cast<float>(c.rate))));
        EXPECT_TRUE(rig.shared().active.load());
    }
    PluginRig rig;
    ASSERT_TRUE(rig.activate(44100.0));
    EXPECT_NEAR(rig.plugin().meter_fall, 0.9999093f, 1e-7f);
    rig.inst.deactivate();
    EXPECT_FALSE(rig.shared().active.load());
    EXPECT_TRUE(rig.plugin().audio_engine.has_value());  // deactivation keeps the engine
}

TEST(Activation, ReactivatingAtANewRateKeepsTheStudio) {
    PluginRig rig;
    ASSERT_TRUE(rig.activate(48000.0));
    const std::string before = rig.shared().lock_studio()->plugin_document(nullptr);
    ASSERT_TRUE(rig.activate(96000.0));
    EXPECT_EQ(rig.shared().lock_studio()->plugin_document(nullptr), before);
    EXPECT_EQ(rig.plugin().audio_engine->ctx.sr, 96000.0f);
    rig.run(256, {}, {note(NoteKind::NoteOn, 0, 60, 0.8)});
    EXPECT_GT(rig.rms(256), 1e-4);
}

// Rates a host runs build every module and sound; others are refused, and
// the studio and the engine that plays stay as they were.
TEST(Activation, RatesOutsideWhatHostsRunAreRefusedAndTheStudioStays) {
    struct Case {
        double rate;
        bool taken;
    };
    const Case cases[] = {{1000.0, true},    {2e6, true},      {999.0, false}, {2000001.0, false},
                          {1234.5678, true}, {1234567.8, true},
                          {1e8, false},      {1e12, false},    {0.5, false}};
    PluginRig rig;
    ASSERT_TRUE(rig.activate(48000.0));
    const std::string before = rig.shared().lock_studio()->plugin_document(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(rig.activate(44100.0));
        EXPECT_EQ(rig.activate(c.rate), c.taken);
        {
            const auto held = rig.shared().lock_studio();
            EXPECT_EQ(held->plugin_document(nullptr), before);
            for (const std::uint16_t id : held->module_ids()) EXPECT_FALSE(held->handle().slot(id)->silent) << id;
        }
        if (!c.taken) {
            EXPECT_EQ(rig.plugin().audio_engine->ctx.sr, 44100.0f);
            ASSERT_TRUE(rig.activate(44100.0));
        }
        rig.run(512, {}, {note(NoteKind::NoteOn, 0, 60, 0.8)});
        rig.run(512);
        EXPECT_GT(rig.rms(512), 1e-4);
        rig.run(512, {}, {note(NoteKind::NoteOff, 0, 60, 0.0)});
    }
}

TEST(Activation, AppliesARestoreThatCameBeforeItAndSchedulesNoTask) {
    PluginRig rig;
    ASSERT_TRUE(rig.inst.load_state(state_named("restored first")));
    ASSERT_TRUE(rig.activate());
    EXPECT_EQ(studio_name(rig.shared()), "restored first");
    EXPECT_EQ(rig.plugin().seen_restore, rig.shared().restore_count());
    EXPECT_FALSE(rig.shared().has_pending_state());
}

// Until activation nothing runs the studio's engine: edits must still land
// however many there are, not stop at the command ring's length.
TEST(Activation, EditsBeforeActivationNeverFillTheCommandRing) {
    PluginRig rig;
    const std::uint16_t filter = module_of_type(*rig.shared().lock_studio(), "echelle");
    for (int i = 0; i < 2 * static_cast<int>(COMMAND_QUEUE_LEN); ++i) {
        const auto held = rig.shared().lock_studio();
        ASSERT_TRUE(held->set_param_named(filter, "cutoff", 200.0f + static_cast<float>(i % 1000)).has_value())
            << i;
    }
    ASSERT_TRUE(rig.activate());
    const auto held = rig.shared().lock_studio();
    EXPECT_EQ(held->handle().param_named(module_of_type(*held, "echelle"), "cutoff"),
              200.0f + static_cast<float>((2 * COMMAND_QUEUE_LEN - 1) % 1000));
    rig.run(512, {}, {note(NoteKind::NoteOn, 0, 60, 0.8)});
    EXPECT_GT(rig.rms(512), 1e-4);
}

// ---------------------------------------------------------------- transport

TEST(Transport, StartAndClocksAt120BpmThenStop) {
    PluginRig rig;
    ASSERT_TRUE(rig.activate());
    Plugin& p = rig.plugin();
    // 120 BPM at 48 kHz: 1/24000 beat per sample, a tick every 1000 samples.
    const std::uint32_t count = p.transport_clock(playing_at(0.0), 4096);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(p.clock_events[0].offset, 0u);
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::START));
    for (std::uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(p.clock_events[1 + k].msg, MidiMsg::one(midi::CLOCK));
        EXPECT_NEAR(p.clock_events[1 + k].offset, 1000.0 * k, 1.0);
    }
    // The next block starts at sample 4096: its first tick is sample 5000.
    ASSERT_EQ(p.transport_clock(playing_at(4096.0 / 24000.0), 4096), 4u);
    EXPECT_NEAR(p.clock_events[0].offset, 904.0, 1.0);
    EXPECT_EQ(rig.shared().host_tempo.load(), 120.0f);
    EXPECT_EQ(rig.shared().host_playing.load(), 1u);

    fw::Transport stopped = playing_at(1.0);
    stopped.playing = false;
    ASSERT_EQ(p.transport_clock(stopped, 4096), 1u);
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::STOP));
    EXPECT_EQ(rig.shared().host_playing.load(), 0u);
    // A reset forgets the playing state: a playing host gets Start again.
    p.transport_clock(playing_at(2.01), 64);
    rig.inst.reset();
    EXPECT_EQ(p.transport_clock(playing_at(2.01), 64), 1u);  // the next tick is 760 samples on
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::START));
}

TEST(Transport, UnusableTemposGiveTheEngine120) {
    struct Case {
        double tempo;
        std::uint32_t messages;  // Start included
    };
    for (const Case c : {Case{0.0, 1}, Case{1.0, 2}, Case{std::numeric_limits<double>::quiet_NaN(), 1},
                         Case{std::numeric_limits<double>::infinity(), 1}, Case{90.0, 2}}) {
        SCOPED_TRACE(c.tempo);
        PluginRig rig;
        ASSERT_TRUE(rig.activate());
        rig.run(512, playing_at(0.0, c.tempo));
        const auto& host = rig.plugin().audio_engine->ctx.host;
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(host->bpm, c.tempo == 90.0 ? 90.0f : 120.0f);
        EXPECT_EQ(rig.plugin().transport_clock(playing_at(0.0, c.tempo), 512), c.messages - 1);  // Start sent before
    }
}

TEST(Transport, WithoutAPositionTheBeatRunsOnByItself) {
    PluginRig rig;
    ASSERT_TRUE(rig.activate());
    fw::Transport t;
    t.playing = true;
    t.tempo = 120.0;
    rig.run(480, t);
    rig.run(480, t);
    // Two blocks of 480 samples at 120 BPM: 2 × 480 / 24000 beats.
    EXPECT_NEAR(rig.plugin().own_beat, 0.04, 1e-6);
    EXPECT_EQ(rig.plugin().transport_clock(t, 480), 0u);
    t.pos_beats = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(rig.plugin().transport_clock(t, 480), 0u);
}

TEST(Transport, TheStandaloneProgramsEngineGetsNoTransportButTheRackGetsClocks) {
    PluginRig rig(INSTRUMENT, 2048);
    ASSERT_TRUE(rig.activate(48000.0, 2048));
    RUNNING_STANDALONE.store(true);
    rig.run(2048, playing_at(0.0));
    RUNNING_STANDALONE.store(false);
    EXPECT_FALSE(rig.plugin().audio_engine->ctx.host.has_value());
    EXPECT_EQ(rig.plugin().clock_events[0].msg, MidiMsg::one(midi::START));
    EXPECT_EQ(rig.plugin().clock_events[3].offset, 2000u);
    rig.run(64, playing_at(0.1));
    EXPECT_TRUE(rig.plugin().audio_engine->ctx.host.has_value());
}

// ---------------------------------------------------------------- notes and MIDI

TEST(Notes, EventsTakeEffectAtTheirSampleAndChannelMidiReturns) {
    const std::string echo = probe_type("plugin_echo", "midi audio");
    PluginRig rig;
    ASSERT_TRUE(rig.shared().lock_studio()->add_module(echo, std::nullopt).has_value());
    ASSERT_TRUE(rig.activate());
    fw::NoteEvent bend = note(NoteKind::PitchBend, 200, -1, 0.5, 3);
    rig.run(256, playing_at(0.0),
            {note(NoteKind::NoteOn, 10, 60, 0.001), note(NoteKind::NoteOff, 10, 61, 0.0), bend,
             note(NoteKind::Choke, 100, 60, 0.0)});
    // The echo comes back at the start of the sub-block that heard it; the
    // rack's Start and Clock stay inside, and so does the note cut the choke
    // ended key 60 with, which no host is sent.
    const auto& out = rig.sink.events;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, NoteKind::NoteOn);
    EXPECT_EQ(out[0].time, 10u);
    EXPECT_EQ(out[0].to_midi()->at(2), 1);  // velocity 0.001 is at least 1
    EXPECT_EQ(out[1].kind, NoteKind::NoteOff);
    EXPECT_EQ(out[1].time, 10u);
    EXPECT_EQ(out[2].kind, NoteKind::PitchBend);
    EXPECT_EQ(out[2].time, 200u);
    EXPECT_EQ(out[2].channel, 3);
    EXPECT_EQ(out[2].to_midi(), (std::array<std::uint8_t, 3>{0xE3, 0x00, 0x40}));  // 8192
}

// A note off, a choke or a note's pressure that names its notes by wildcard
// or by note id reaches the engine as one message for each held note it
// names, each note ended once; one with a channel and a key goes as sent,
// unless its id says another note holds that key now. VST3's note off names
// its note by the id alone when a held note has it. The engine's echo shows
// what it got, but for a choke's note cuts, which no host is sent. Held: key
// 60 on channel 0 (id 7), 62 on 0 (id 8), 60 on 1 (id 9).
TEST(Notes, WildcardsAndIdsBecomeAMessageForEachNoteTheyName) {
    const std::string echo = probe_type("plugin_echo", "midi audio");
    using B = std::array<std::uint8_t, 3>;
    const auto ev = [](NoteKind kind, int channel, int key, std::int32_t id, double value = 0.0) {
        return fw::NoteEvent::from_host(5, kind, channel, key, id, value).value();
    };
    const auto by_id = [&](int channel, int key, std::int32_t id) {
        fw::NoteEvent e = ev(NoteKind::NoteOff, channel, key, id);
        e.by_id = true;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<fw::NoteEvent> events;
        std::vector<B> engine_got;
    };
    const Case cases[] = {
        {"a note off by id", {ev(NoteKind::NoteOff, -1, -1, 8)}, {{0x80, 62, 0}}},
        {"every key of channel 0", {ev(NoteKind::NoteOff, 0, -1, -1)}, {{0x80, 60, 0}, {0x80, 62, 0}}},
        {"key 60 of every channel", {ev(NoteKind::NoteOff, -1, 60, -1)}, {{0x80, 60, 0}, {0x81, 60, 0}}},
        {"a choke of every note, then a note off of every note",
         {ev(NoteKind::Choke, -1, -1, -1), ev(NoteKind::NoteOff, -1, -1, -1)},
         {}},
        {"an id no note has", {ev(NoteKind::NoteOff, -1, -1, 99)}, {}},
        {"a key that a note of another id holds", {ev(NoteKind::NoteOff, 0, 60, 8)}, {}},
        {"a key no note holds", {ev(NoteKind::NoteOff, 0, 61, -1)}, {{0x80, 61, 0}}},
        {"a note off, then every note",
         {ev(NoteKind::NoteOff, 0, 60, 7), ev(NoteKind::NoteOff, -1, -1, -1)},
         {{0x80, 60, 0}, {0x80, 62, 0}, {0x81, 60, 0}}},
        {"a pressure by id", {ev(NoteKind::PolyPressure, -1, -1, 9, 1.0)}, {{0xA1, 60, 127}}},
        {"a note off by its id alone, of another key and channel", {by_id(2, 61, 8)}, {{0x80, 62, 0}}},
        {"a note off by an id no note has", {by_id(2, 61, 99)}, {{0x82, 61, 0}}},
        {"a note off by an id no note has, of a key a note of another id holds", {by_id(0, 60, 99)}, {}},
        {"a note off by its id alone, twice", {by_id(2, 61, 9), by_id(2, 61, 9)}, {{0x81, 60, 0}, {0x82, 61, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginRig rig;
        ASSERT_TRUE(rig.shared().lock_studio()->add_module(echo, std::nullopt).has_value());
        ASSERT_TRUE(rig.activate());
        rig.run(256, {}, {ev(NoteKind::NoteOn, 0, 60, 7, 1.0), ev(NoteKind::NoteOn, 0, 62, 8, 1.0),
                          ev(NoteKind::NoteOn, 1, 60, 9, 1.0)});
        ASSERT_EQ(rig.sink.events.size(), 3u);
        rig.sink.events.clear();
        rig.run(256, {}, c.events);
        std::vector<B> got;
        for (const fw::NoteEvent& e : rig.sink.events) got.push_back(*e.to_midi());
        EXPECT_EQ(got, c.engine_got);
    }
}

// The held notes' index by id against a plain table, through long runs of
// holds (a held key taking a new id included) and releases that keep many
// notes held, hundreds of them of one id: a VST3 note off by id names the
// note of its id on its own key alone, else exactly the notes of its id, or,
// when none has it, its own key, unless a note of another id holds that key.
// Its key is a random one, or 0 on channel 0, which the runs never hold.
TEST(HeldNotesById, AnIdNamesExactlyTheNotesThatHaveItThroughHoldsAndReleases) {
    using Note = std::pair<int, int>;  // channel, key
    std::mt19937 rng(53);
    for (const std::int32_t ids : {8, 5000}) {
        SCOPED_TRACE(ids);
        HeldNotes notes;
        std::map<Note, std::int32_t> held;
        std::map<std::int32_t, std::set<Note>> of_id;
        const auto random_id = [&] { return static_cast<std::int32_t>(rng() % (ids + 1)) - 1; };  // -1: none
        for (int step = 0; step < 8000; ++step) {
            const Note n{static_cast<int>(rng() % 16), 1 + static_cast<int>(rng() % 127)};
            if (const auto was = held.find(n); was != held.end()) {
                of_id[was->second].erase(n);
                held.erase(was);
            }
            if (rng() % 3 != 0) {
                const std::int32_t id = random_id();
                notes.hold(n.first, n.second, id);
                held[n] = id;
                of_id[id].insert(n);
            } else {
                notes.release(n.first, n.second);
            }
            const Note at =
                rng() % 2 ? Note{0, 0} : Note{static_cast<int>(rng() % 16), 1 + static_cast<int>(rng() % 127)};
            fw::NoteEvent off;
            off.kind = NoteKind::NoteOff;
            off.channel = static_cast<std::int16_t>(at.first);
            off.note = static_cast<std::int16_t>(at.second);
            off.note_id = std::max(random_id(), 0);
            off.by_id = true;
            std::vector<Note> named;
            notes.each_named(off, [&](int c, int k) { named.push_back({c, k}); });
            std::sort(named.begin(), named.end());
            const std::set<Note>& have = of_id[off.note_id];
            const auto holder = held.find(at);
            std::vector<Note> want;
            if (holder != held.end() && holder->second == off.note_id) want = {at};
            else if (!have.empty()) want.assign(have.begin(), have.end());
            else if (holder == held.end() || holder->second < 0) want = {at};
            ASSERT_EQ(named, want) << "step " << step << ", id " << off.note_id;
        }
        EXPECT_GT(held.size(), 700u) << "the index stayed full";
    }
}

// More messages at one sample than the ring to the engine holds, or the
// framework's note buffer: the engine gets every one of them, all before
// that sample is computed. A probe's output 5 counts the messages it got,
// and its audio output is that count, one sample late. The controllers
// leave out All Sound Off (CC 120), which resets the studio.
TEST(Notes, EveryMessageOfAFloodAtOneSampleReachesTheEngineThere) {
    const std::string counter = probe_type("plugin_midi_count", "audio");
    for (const std::uint32_t count : {2047u, 2048u, 4097u, 100000u}) {
        SCOPED_TRACE(count);
        PluginRig rig;
        {
            const auto held = rig.shared().lock_studio();
            const std::uint16_t id = held->add_module(counter, std::nullopt).value();
            ASSERT_TRUE(held->connect(id, 5, id, 0).has_value());
        }
        ASSERT_TRUE(rig.activate());
        std::vector<fw::NoteEvent> flood;
        for (std::uint32_t i = 0; i < count; ++i)
            flood.push_back(note(NoteKind::ControlChange, 300, static_cast<int>(i % 120), 0.5));
        rig.run(512, {}, flood);
        EXPECT_EQ(rig.out[0][300], 0.0f);
        EXPECT_EQ(rig.out[0][301], static_cast<float>(count));  // one sample late, through the cable
    }
}

TEST(Notes, InstrumentPlaysAndDecays) {
    PluginRig rig;
    ASSERT_TRUE(rig.activate());
    rig.run(512, {}, {note(NoteKind::NoteOn, 0, 57, 0.9)});
    for (int i = 0; i < 20; ++i) rig.run(512);
    const double held = rig.rms(512);
    EXPECT_GT(held, 1e-3);
    rig.run(512, {}, {note(NoteKind::NoteOff, 0, 57, 0.0)});
    for (int i = 0; i < 400; ++i) rig.run(512);  // over four seconds: envelope, echo and reverb die away
    EXPECT_LT(rig.rms(512), held / 100.0);
    EXPECT_GE(rig.shared().peak_left.load(), 0.0f);
}

// ---------------------------------------------------------------- macros

// Macro 1 drives the effect's output volume; an automation point at sample
// 100 cuts the block there, so the output follows the reference up to it.
TEST(Macros, AutomationInsideABlockCutsTheBlockThere) {
    auto rig_with_macro = [] {
        auto rig = std::make_unique<PluginRig>(EFFECT);
        {
            const auto held = rig->shared().lock_studio();
            const std::uint16_t out = module_of_type(*held, "sortie");
            held->assign_macro(out, "volume", KnobMacro{0, 0.0f, 1.0f});
            held.publish_macros();
        }
        EXPECT_TRUE(rig->activate());
        for (std::size_t i = 0; i < 512; ++i) rig->in[0][i] = rig->in[1][i] = 0.5f * std::sin(0.05f * i);
        return rig;
    };
    auto reference = rig_with_macro();
    auto automated = rig_with_macro();
    for (int b = 0; b < 4; ++b) {
        reference->run(512);
        automated->run(512);
    }
    reference->run(512);
    automated->run(512, {}, {}, {{0, 100, 0.0f}});
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(automated->out[0][i], reference->out[0][i]) << i;
    EXPECT_NE(automated->out[0][101], reference->out[0][101]);
    EXPECT_EQ(automated->shared().macro_values()[0], 0.0f);
}

// ---------------------------------------------------------------- state

TEST(State, ARestoredInstanceHoldsTheSameStudio) {
    PluginRig source(EFFECT);
    {
        const auto held = source.shared().lock_studio();
        held->name = "round trip";
        ASSERT_TRUE(held->add_rack("studio126").has_value());
        held.set_view(nlohmann::json{{"zoom", 2.0}});
    }
    source.inst.params()[4].param->set_value(0.125f);
    const std::string saved = source.inst.save_state();
    const auto container = json_io::parse(saved);
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ((*container)["version"], "1.0.2");
    EXPECT_EQ((*container)["params"]["macro5"]["f32"], 0.125);

    PluginRig copy(EFFECT);
    ASSERT_TRUE(copy.inst.load_state(saved));
    EXPECT_EQ(copy.inst.params()[4].param->value(), 0.125f);
    ASSERT_TRUE(copy.activate());
    EXPECT_EQ(document_in(copy.inst.save_state()), document_in(saved));
}

TEST(State, SaveRightAfterARestoreGivesItBackAndOnlyTheLastRestoreApplies) {
    PluginRig rig;
    const std::string first = state_named("first"), second = state_named("second");
    ASSERT_TRUE(rig.inst.load_state(first));
    ASSERT_TRUE(rig.inst.load_state(second));
    EXPECT_EQ(document_in(rig.inst.save_state()), document_in(second));
    ASSERT_TRUE(rig.activate());
    EXPECT_EQ(studio_name(rig.shared()), "second");
}

TEST(State, ARestoreWhileProcessingReachesTheStudioWithoutAnEditor) {
    PluginRig rig;
    ASSERT_TRUE(rig.activate());
    rig.run(256);
    ASSERT_TRUE(rig.inst.load_state(state_named("while playing")));
    rig.run(256);  // schedules the background task
    EXPECT_TRUE(eventually([&] { return !rig.shared().has_pending_state(); }));
    EXPECT_EQ(studio_name(rig.shared()), "while playing");
    rig.run(256);
    EXPECT_EQ(rig.plugin().seen_restore, rig.shared().restore_count());
}

// A block while a restore waits for the background task (the studio busy
// past the 400 ms the host's restore waits) plays silence, not the studio
// the restore replaces; once the task has applied it, the restored one.
TEST(State, ABlockWhileARestoreWaitsForTheTaskIsSilentNotTheOldStudio) {
    PluginRig rig;
    ASSERT_TRUE(rig.inst.load_state(probes_state({{0.5f, false}}, 0.0f)));
    ASSERT_TRUE(rig.activate());
    rig.run(256);
    ASSERT_EQ(rig.out[0][255], 0.5f) << "the old studio sounds";
    {
        const auto busy = rig.shared().lock_studio();
        ASSERT_TRUE(rig.inst.load_state(probes_state({{0.25f, false}}, 0.0f)));
        ASSERT_TRUE(rig.shared().restore_waiting());
        rig.run(256);
        for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(rig.out[0][i], 0.0f) << i;
    }
    EXPECT_TRUE(eventually([&] {
        rig.run(256);
        return rig.out[0][255] == 0.25f;
    }));
}

TEST(State, OtherFieldsAndBadLiteralsLeaveTheStudioAlone) {
    PluginRig rig;
    const std::string before = studio_name(rig.shared());
    for (const std::string& text :
         {std::string(R"({"fields":{"other":"\"x\""}})"), std::string(R"({"fields":{"vantorium":"{\"format\":1}"}})"),
          std::string(R"({"fields":{"vantorium":"\"a\" \"b\""}})")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(rig.inst.load_state(text));
        EXPECT_FALSE(rig.shared().has_pending_state());
    }
    EXPECT_EQ(studio_name(rig.shared()), before);
    // An empty document object is read at once, and refused: it holds no patch.
    ASSERT_TRUE(rig.inst.load_state(container_with("{}")));
    EXPECT_FALSE(rig.shared().has_pending_state());
    EXPECT_FALSE(rig.shared().restore_waiting());
    EXPECT_EQ(studio_name(rig.shared()), before);
}

}  // namespace vantorium::test
