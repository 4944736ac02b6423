/*
 * Drives the MIDI modules through a rig that feeds one module messages and voltages, advances it
 * by samples, and exposes its outputs, lights and sent messages. Many tests run a table of cases
 * with a new rig for each case, so held keys, pedal state and clock estimates don't leak from one
 * case to the next. Messages are handed over first and take effect on the outputs in the samples
 * run afterwards, so a check comes after a step or a run. Durations are written as sample counts
 * at 48 kHz, where 2 ms is 96 samples. One test builds a whole engine instead, to cover the order
 * in which settings and messages reach a module in the first block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "module_rig.h"

using vantorium::MidiMsg;
using vantorium::test::ModuleRig;
namespace midi = vantorium::midi;

namespace {

// Both constructors are left implicit on purpose of use in the tables: a braced triple such as
// {ON, 60, 100} and a ready message such as cut(60) can then stand side by side in one vector.
struct Msg {
    Msg(std::uint8_t status, std::uint8_t a, std::uint8_t b) : m(MidiMsg::three(status, a, b)) {}
    Msg(MidiMsg msg) : m(msg) {}
    MidiMsg m;
};

// Hands each message to the module as its own block: one message, then
// enough samples for every pulse it started to end.
void play(ModuleRig& rig, const std::vector<Msg>& msgs, std::size_t gap = 200) {
    // The default gap of 200 samples is about 4.2 ms, more than twice the 96 samples of a 2 ms
    // pulse. A pulse seen after a later message therefore belongs to that message and not to one
    // before it.
    for (const Msg& m : msgs) {
        rig.midi(m.m);
        rig.run(gap);
    }
}

// The low four bits of a status byte hold the channel counted from 0, so these three speak on
// channel 1, while a literal such as 0x92 is a note-on for channel 3.
constexpr std::uint8_t ON = 0x90, OFF = 0x80, CC = 0xB0;
// A host's choke of the key on channel 1: ends it whatever the pedal holds.
Msg cut(std::uint8_t key) { return MidiMsg::note_cut(0, key, 0); }

// One volt per octave with 0 V at note 60: note 72 gives 1 V, note 64 gives 4/12 V, and notes
// below 60 come out negative.
float volts(int note) { return static_cast<float>(note - 60) / 12.0f; }

// ---------------------------------------------------------------- MIDI-CV

TEST(MidiCv, NotePriorityHeldKeysAndRetrigger) {
    struct Case {
        std::string what;
        float priority;
        std::vector<Msg> msgs;
        // Checked even when the gate is expected low, because the pitch output keeps the last note
        // after a release.
        int note;
        bool gate, retrig;  // retrig: the pulse fired by the last message
    };
    // Priority 0 is last, 1 lowest, 2 highest. The pedal rows turn on the difference between a key
    // that is down and one only the pedal holds. With 60 and 64 pressed, the pedal down and 64
    // released, 64 still sounds; the pedal going up drops it and 60 takes over with the gate high
    // but no pulse. The same return to 60 caused by a note-off or a cut does pulse. Pedal values
    // 100 and 127 count as down, 10 and 0 as up.
    const Case cases[] = {
        {"last takes the newest", 0, {{ON, 60, 100}, {ON, 64, 100}}, 64, true, true},
        {"release returns to the held key", 0, {{ON, 60, 100}, {ON, 64, 100}, {OFF, 64, 0}}, 60, true, true},
        {"last release keeps the pitch", 0, {{ON, 60, 100}, {ON, 64, 100}, {OFF, 64, 0}, {OFF, 60, 0}}, 60, false,
         false},
        {"releasing a key that does not sound", 0, {{ON, 60, 100}, {ON, 64, 100}, {OFF, 60, 0}}, 64, true, false},
        {"velocity 0 is a note-off", 0, {{ON, 60, 100}, {ON, 64, 100}, {ON, 64, 0}}, 60, true, true},
        {"a held key played again moves to the newest", 0, {{ON, 60, 100}, {ON, 64, 100}, {ON, 60, 90}}, 60, true,
         true},
        {"lowest", 1, {{ON, 64, 100}, {ON, 60, 100}, {ON, 67, 100}}, 60, true, true},
        {"highest", 2, {{ON, 64, 100}, {ON, 60, 100}, {ON, 67, 100}, {OFF, 67, 0}}, 64, true, true},
        {"all notes off drops the gate, keeps the pitch", 0, {{ON, 60, 100}, {ON, 64, 100}, {CC, 123, 0}}, 64,
         false, false},
        {"pedal holds released keys", 0, {{ON, 60, 100}, {CC, 64, 127}, {OFF, 60, 0}}, 60, true, false},
        {"pedal up releases them at once", 0, {{ON, 60, 100}, {CC, 64, 127}, {OFF, 60, 0}, {CC, 64, 0}}, 60, false,
         false},
        {"pedal up picks the new note without a pulse", 0,
         {{ON, 60, 100}, {ON, 64, 100}, {CC, 64, 100}, {OFF, 64, 0}, {CC, 64, 10}}, 60, true, false},
        {"a key played again under the pedal is held again", 0,
         {{ON, 60, 100}, {CC, 64, 127}, {OFF, 60, 0}, {ON, 60, 100}, {CC, 64, 0}}, 60, true, false},
        {"a cut under the pedal ends its key at once", 0, {{ON, 60, 100}, {CC, 64, 127}, cut(60)}, 60, false, false},
        {"a cut under the pedal leaves the keys the pedal holds", 0,
         {{ON, 60, 100}, {ON, 64, 100}, {CC, 64, 127}, {OFF, 60, 0}, cut(64)}, 60, true, true},
    };
    for (const Case& c : cases) {
        ModuleRig rig("midicv");
        rig.set("priority", c.priority);
        rig.step();  // the module reads its priority from the last sample
        std::vector<Msg> msgs = c.msgs;
        // The last message is held back from play() and followed by a single sample, since its
        // retrigger pulse would be over after the usual gap. Pulses from the earlier messages have
        // ended by then, so a high output can only be its own.
        const Msg last = msgs.back();
        msgs.pop_back();
        play(rig, msgs);
        rig.midi(last.m);
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("voct"), volts(c.note)) << c.what;
        EXPECT_EQ(rig.out("gate"), c.gate ? 10.0f : 0.0f) << c.what;
        EXPECT_EQ(rig.out("retrig"), c.retrig ? 10.0f : 0.0f) << c.what;
        EXPECT_EQ(rig.lights()[0], c.gate ? 1.0f : 0.0f) << c.what;
    }
}

// Keys 40 to 56 are 17 presses. Key 40 is both the oldest and the lowest, so with lowest priority
// the output shows which key was lost: 41 means the oldest went, whereas a refused seventeenth key
// would leave 40 sounding.
TEST(MidiCv, SeventeenthKeyDropsTheOldest) {
    ModuleRig rig("midicv");
    rig.set("priority", 1.0f);  // lowest
    rig.step();
    for (int k = 40; k <= 56; ++k) rig.midi(ON, static_cast<std::uint8_t>(k), 100);
    rig.step();
    EXPECT_FLOAT_EQ(rig.out("voct"), volts(41));
}

// Pitch bend carries its low seven bits first. 0x7F, 0x7F is 127 + 127 * 128 = 16383, or 8191
// above the centre of 8192, which is why full bend up is 8191/8192 and not quite 1. Full bend
// down, 0 and 0, is exactly -1.
TEST(MidiCv, ControllersPressureBendAndTranspose) {
    ModuleRig rig("midicv");
    rig.set("bend", 12.0f);
    rig.set("transpose", -1.0f);
    rig.step();
    play(rig, {{ON, 72, 127}, {0xE0, 0x7F, 0x7F}, {CC, 1, 127}, {0xD0, 64, 0}});
    EXPECT_FLOAT_EQ(rig.out("vel"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("mod"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("at"), 10.0f * 64 / 127);
    const float bend = 8191.0f / 8192.0f;
    EXPECT_FLOAT_EQ(rig.out("bend_out"), 5.0f * bend);
    // Note 72 is 1 V, the transpose of one octave down takes 1 V away, and a bend range of 12
    // semitones adds up to 1 V.
    EXPECT_NEAR(rig.out("voct"), 1.0f - 1.0f + bend, 1e-6f);

    play(rig, {{0xA0, 60, 127}});  // key pressure of another key: ignored
    EXPECT_FLOAT_EQ(rig.out("at"), 10.0f * 64 / 127);
    // Pressure for key 72, the one sounding, replaces the channel pressure of 64 that the previous
    // check found untouched.
    play(rig, {{0xA0, 72, 127}, {0xE0, 0, 0}});
    EXPECT_FLOAT_EQ(rig.out("at"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("bend_out"), -5.0f);
    EXPECT_NEAR(rig.out("voct"), -1.0f, 1e-6f);
}

// The recording begins with the first sample after the note and is longer than the pulse, so
// counting its high samples gives the whole width: 0.002 * 48000 = 96. One sample of tolerance
// allows for rounding in the timer.
TEST(MidiCv, RetriggerPulseLastsTwoMilliseconds) {
    ModuleRig rig("midicv");
    rig.step();
    rig.midi(ON, 60, 100);
    const auto pulse = rig.record("retrig", 200);
    int high = 0;
    for (float v : pulse) high += v > 0.0f;
    EXPECT_NEAR(high, 96, 1);
    EXPECT_NEAR(rig.lights()[1], 1.0f - 8.0f * 200.0f / 48000.0f, 1e-4f);  // activity falls 8 per second
}

// Setting 0 listens to every channel; setting n from 1 to 16 accepts only statuses whose low four
// bits are n - 1. With channel 3, 0x92 passes while its neighbour 0x93, channel 4, does not. Both
// module types run the same table so their filters can't drift apart.
TEST(MidiVoiceTypes, ChannelSettingFiltersChannelMessages) {
    struct Case {
        float channel;
        std::uint8_t status;
        bool heard;
    };
    const Case cases[] = {
        {0, 0x90, true}, {0, 0x9F, true}, {3, 0x92, true}, {3, 0x90, false}, {3, 0x93, false}, {16, 0x9F, true},
    };
    for (const char* type : {"midicv", "midi4"}) {
        for (const Case& c : cases) {
            ModuleRig rig(type);
            rig.set("channel", c.channel);
            rig.step();
            rig.midi(c.status, 70, 100);
            rig.step();
            // The first note on a new MIDI-4 goes to voice 1, so g1 is enough to tell whether it
            // was heard.
            const bool gate = rig.out(std::string(type) == "midicv" ? "gate" : "g1") > 0.0f;
            EXPECT_EQ(gate, c.heard) << type << " channel " << c.channel << " status " << int{c.status};
        }
    }
}

// A module filters by the values its slot has when a message comes: a new
// module by its patch's, before its first sample, and a changed setting acts
// on the very next message.
TEST(MidiCv, SettingsActOnTheNextMessage) {
    ModuleRig rig("midicv");
    rig.set("priority", 1.0f);  // lowest
    // No sample is stepped between setting the priority and these notes, so the result depends on
    // the setting being in force before the module has run at all.
    play(rig, {{ON, 64, 100}, {ON, 60, 100}, {ON, 67, 100}}, 0);
    rig.step();
    EXPECT_FLOAT_EQ(rig.out("voct"), volts(60));
    rig.set("channel", 2.0f);
    // Had this note-off been heard, the lowest key left would be 64 and the pitch would move.
    // Staying at 60 proves that the new channel already applied.
    rig.midi(OFF, 60, 0);  // channel 1: filtered out at once
    rig.step();
    EXPECT_FLOAT_EQ(rig.out("voct"), volts(60));
}

// The first block of a new engine: the messages reach each module with the
// values its insert and the commands before them set, not its constructor's.
TEST(MidiModules, AnEngineFiltersByThePatchFromItsFirstSample) {
    struct Case {
        const char* type;
        std::vector<std::pair<const char*, float>> settings;
        MidiMsg msg;
        bool heard;  // light 1: the gate of MIDI-CV, voice 1 or pad 1; MIDI-CC's activity
    };
    const Case cases[] = {
        {"midicv", {{"channel", 3}}, MidiMsg::three(0x92, 60, 100), true},
        {"midicv", {{"channel", 3}}, MidiMsg::three(0x90, 60, 100), false},
        {"midi4", {{"channel", 16}}, MidiMsg::three(0x9F, 60, 100), true},
        {"midi4", {{"channel", 16}}, MidiMsg::three(0x90, 60, 100), false},
        {"midicc", {{"channel", 3}}, MidiMsg::three(0xB2, 1, 100), true},
        {"midicc", {{"channel", 3}}, MidiMsg::three(0xB0, 1, 100), false},
        // The kit's setting: every channel, pads from note 36.
        {"miditrig", {{"channel", 0}, {"base", 36}}, MidiMsg::three(0x90, 36, 100), true},
        {"miditrig", {{"base", 60}}, MidiMsg::three(0x99, 60, 100), true},
        {"miditrig", {{"base", 60}}, MidiMsg::three(0x99, 36, 100), false},
    };
    for (const Case& c : cases) {
        // Several rows share a type, so the raw message word is added to tell them apart in a
        // failure report.
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.msg.word()));
        auto [handle, engine] = vantorium::Engine::create(48000.0f, vantorium::modules::registry());
        auto [midi_tx, midi_rx] = vantorium::make_ring<MidiMsg>(vantorium::MIDI_QUEUE_LEN);
        // The queue is attached, the module added, its settings sent and the message pushed before
        // the engine processes anything. All of it then lands in the first block, which is the
        // situation under test; processing a block earlier would hide a module that filters by its
        // constructor's values.
        engine.set_midi_in(std::move(midi_rx));
        const auto slot = handle.add_module(c.type);
        ASSERT_TRUE(slot);
        for (const auto& [id, v] : c.settings) ASSERT_TRUE(handle.set_param_named(*slot, id, v));
        ASSERT_TRUE(midi_tx.try_push(c.msg));
        std::vector<float> l(800), r(800);  // one light interval
        engine.process_no_input(l, r);
        // Lights are read through the handle, so it has to poll after the block to pick up what
        // the engine reported.
        handle.poll();
        // The threshold serves both kinds of light. A gate light stays at 1, while an activity
        // light falls by 8 per second and has lost at most 8 * 800 / 48000, about 0.13, by the end
        // of the block.
        EXPECT_EQ(handle.lights(*slot)[0] > 0.5f, c.heard);
    }
}

// Key bytes of 128 or more (from_bytes does not mask them) are not MIDI keys.
TEST(MidiCv, IgnoresNoteMessagesWithKeysAbove127) {
    ModuleRig rig("midicv");
    rig.step();
    rig.midi_raw({0x90, 200, 100});
    rig.step();
    EXPECT_EQ(rig.out("gate"), 0.0f);
    EXPECT_EQ(rig.lights()[1], 0.0f);  // not even counted as activity
    rig.midi(ON, 60, 100);
    // The pedal goes down before the out-of-range note-off and up after it. If that message had
    // marked key 60 as released, lifting the pedal would drop the gate.
    rig.midi(CC, 64, 127);
    rig.midi_raw({0x80, 0xFF, 0});
    rig.midi_raw({0xA0, 0xBC, 0x7F});  // 0xBC & 0x7F would be 60
    rig.midi(CC, 64, 0);
    rig.step();
    EXPECT_EQ(rig.out("gate"), 10.0f);
    EXPECT_EQ(rig.out("at"), 0.0f);
}

// ---------------------------------------------------------------- MIDI-4

struct VoiceState {
    // Also compared when the voice is off: a released voice keeps its pitch, and an unused one
    // rests at its starting pitch.
    int note;
    bool on;
};

void expect_voices(ModuleRig& rig, const std::vector<VoiceState>& want, const std::string& what) {
    // One sample is run here so that the last message, and for the fresh module the starting
    // values, reach the outputs. Callers need not step first.
    rig.step();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_FLOAT_EQ(rig.out("v" + n), volts(want[i].note)) << what << " voice " << n;
        EXPECT_EQ(rig.out("g" + n), want[i].on ? 10.0f : 0.0f) << what << " voice " << n;
    }
}

// Voices that never played start at notes 60, 64, 68 and 72, so these numbers in a row mean an
// untouched voice. A free voice is preferred to stealing, and an unused one to a released one.
// Among released voices the longest released wins: 52 is let go before 50, so 54 goes to voice 3
// although voice 1 is free too. When all four sound, the oldest note-on is taken, and a repeat
// renews its age: after 50, 51, 52, 53 and 50 again, note 55 takes voice 2 from 51.
TEST(Midi4, VoiceAllocationAndStealing) {
    struct Case {
        std::string what;
        std::vector<Msg> msgs;
        std::vector<VoiceState> voices;
    };
    const Case cases[] = {
        {"fresh module", {}, {{60, false}, {64, false}, {68, false}, {72, false}}},
        {"four notes fill the voices in order",
         {{ON, 50, 1}, {ON, 51, 1}, {ON, 52, 1}, {ON, 53, 1}},
         {{50, true}, {51, true}, {52, true}, {53, true}}},
        {"a fifth steals the oldest note-on",
         {{ON, 50, 1}, {ON, 51, 1}, {ON, 52, 1}, {ON, 53, 1}, {ON, 54, 1}},
         {{54, true}, {51, true}, {52, true}, {53, true}}},
        {"a never-used voice beats a released one", {{ON, 50, 1}, {OFF, 50, 0}, {ON, 51, 1}},
         {{50, false}, {51, true}, {68, false}, {72, false}}},
        {"the longest-released free voice is taken",
         {{ON, 50, 1}, {ON, 51, 1}, {ON, 52, 1}, {ON, 53, 1}, {OFF, 52, 0}, {OFF, 50, 0}, {ON, 54, 1}},
         {{50, false}, {51, true}, {54, true}, {53, true}}},
        {"a sounding key played again keeps its voice", {{ON, 50, 1}, {ON, 51, 1}, {ON, 50, 1}},
         {{50, true}, {51, true}, {68, false}, {72, false}}},
        {"stealing after a repeat takes the older note", {{ON, 50, 1}, {ON, 51, 1}, {ON, 52, 1}, {ON, 53, 1},
                                                          {ON, 50, 1}, {ON, 55, 1}},
         {{50, true}, {55, true}, {52, true}, {53, true}}},
        {"the pedal holds released voices", {{ON, 50, 1}, {CC, 64, 127}, {OFF, 50, 0}},
         {{50, true}, {64, false}, {68, false}, {72, false}}},
        {"pedal up releases them", {{ON, 50, 1}, {ON, 51, 1}, {CC, 64, 127}, {OFF, 50, 0}, {CC, 64, 0}},
         {{50, false}, {51, true}, {68, false}, {72, false}}},
        {"a cut under the pedal ends its voice, the pedal keeps the others",
         {{ON, 50, 1}, {ON, 51, 1}, {CC, 64, 127}, {OFF, 51, 0}, cut(50)},
         {{50, false}, {51, true}, {68, false}, {72, false}}},
        {"all notes off", {{ON, 50, 1}, {ON, 51, 1}, {CC, 123, 0}}, {{50, false}, {51, false}, {68, false}, {72, false}}},
        {"keys above 127 are ignored", {{ON, 50, 1}}, {{50, true}, {64, false}, {68, false}, {72, false}}},
    };
    for (const Case& c : cases) {
        ModuleRig rig("midi4");
        rig.step();
        play(rig, c.msgs, 1);
        // These go in as raw bytes so the key keeps its top bit. The note-off is the telling one:
        // masked, it would end voice 1, which must still be on, and a voice taken by the note-on
        // would show as a second gate.
        if (c.what == "keys above 127 are ignored") {
            rig.midi_raw({0x90, 0xB2, 100});  // would be key 50 if masked
            rig.midi_raw({0x80, 0xB2, 0});
        }
        expect_voices(rig, c.voices, c.what);
    }
}

// The bend bytes 0 and 0x20 make 32 * 128 = 4096, half-way from the centre to the bottom. Over a
// range of 24 semitones that is one octave down, set against a transpose of two octaves up.
TEST(Midi4, PitchBendTransposeAndVelocity) {
    ModuleRig rig("midi4");
    rig.set("bend", 24.0f);
    rig.set("transpose", 2.0f);
    rig.step();
    play(rig, {{ON, 60, 127}, {0xE0, 0, 0x20}}, 1);  // bend -0.5
    EXPECT_FLOAT_EQ(rig.out("v1"), 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(rig.out("e1"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("v2"), 4.0f / 12.0f + 1.0f);  // idle voices bend too
    EXPECT_EQ(rig.lights()[0], 1.0f);
    EXPECT_EQ(rig.lights()[1], 0.0f);
}

// ---------------------------------------------------------------- MIDI-CC

TEST(MidiCc, ControllerValuesToVolts) {
    struct Case {
        float bipolar;
        std::uint8_t value;
        float want;
    };
    // The value is scaled by 10/127, and bipolar then subtracts 5. Controller value 64 therefore
    // gives about 0.04 V in bipolar, not 0: the exact centre lies at 63.5.
    const Case cases[] = {{0, 0, 0.0f}, {0, 127, 10.0f}, {1, 0, -5.0f}, {1, 127, 5.0f}, {1, 64, 10.0f * 64 / 127 - 5}};
    for (const Case& c : cases) {
        ModuleRig rig("midicc");
        rig.set("bipolar", c.bipolar);
        rig.set("smooth", 0.0f);
        rig.step();
        rig.midi(CC, 1, c.value);  // CC 1 is on output 1 by default
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("c1"), c.want) << c.bipolar << " " << int{c.value};
        // The message sets the light to 1 and the same sample already takes off one step of the
        // fade.
        EXPECT_EQ(rig.lights()[0], 1.0f - 8.0f / 48000.0f);
    }
}

// A knob value of 0.1 means a time constant of 0.03 s, which is 1440 samples. After exactly one
// time constant the output has covered 1 - 1/e of the way, about 6.32 V of 10.
TEST(MidiCc, SmoothingTimeConstantIsThreeTenthsOfTheKnob) {
    ModuleRig rig("midicc");
    rig.set("smooth", 0.1f);
    rig.step();
    rig.midi(CC, 74, 127);  // output 7 by default
    rig.run(1440);  // 0.03 s
    EXPECT_NEAR(rig.out("c7"), 10.0f * (1.0f - std::exp(-1.0f)), 0.01f);
    // A setting this small counts as no smoothing. By the same rule its time constant would be
    // 5.76 samples, and a filter would still be well above 0 V after one sample; the exact 0 shows
    // that the output jumps.
    rig.set("smooth", 0.0004f);
    rig.midi(CC, 74, 0);
    rig.step();
    EXPECT_EQ(rig.out("c7"), 0.0f);
}

// Unlike note keys, where a byte of 128 or more makes the message ignored, a controller number
// loses its top bit: 200 - 128 = 72. Controller settings are rounded to the nearest whole number,
// not cut off.
TEST(MidiCc, NumberSelectionChannelAndUnmaskedBytes) {
    ModuleRig rig("midicc");
    rig.set("smooth", 0.0f);
    rig.set("cc1", 19.6f);  // rounds to 20
    rig.set("cc2", 72.0f);
    rig.set("channel", 2.0f);
    rig.step();
    rig.midi(0xB1, 20, 127);
    rig.midi(0xB0, 72, 127);           // channel 1: ignored
    rig.midi_raw({0xB1, 200, 127});    // controller numbers are masked: 200 is 72
    rig.step();
    EXPECT_FLOAT_EQ(rig.out("c1"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("c2"), 10.0f);
    EXPECT_FLOAT_EQ(rig.out("c3"), 0.0f);
}

// ---------------------------------------------------------------- MIDI-CLK

// Delivers `count` clocks, one every `interval` samples, each as its own block.
void clocks(ModuleRig& rig, int count, std::size_t interval) {
    for (int i = 0; i < count; ++i) {
        rig.midi_one(midi::CLOCK);
        rig.run(interval);
    }
}

// MIDI sends 24 clocks per quarter note, so 1000 samples per tick is 48000 / 24000 = 2 quarters a
// second, 120 BPM. The output gives 1 V per 30 BPM, hence 4 V. At 300 samples the tempo would call
// for 13.3 V and is held at 10 V. The 200 ticks give the estimate time to settle from its starting
// 120 BPM.
TEST(MidiClk, TempoFollowsASteadyClock) {
    struct Case {
        std::size_t interval;  // samples per tick at 48 kHz
        float volts;
    };
    const Case cases[] = {{1000, 4.0f}, {800, 5.0f}, {400, 10.0f}, {300, 10.0f}};  // 120, 150, 300, 400 BPM
    for (const Case& c : cases) {
        ModuleRig rig("midiclk");
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("tempo"), 4.0f);  // 120 BPM until ticks arrive
        clocks(rig, 200, c.interval);
        EXPECT_NEAR(rig.out("tempo"), c.volts, 0.01f) << c.interval;
    }
    ModuleRig rig("midiclk");
    clocks(rig, 200, 800);
    rig.run(48000);  // a gap of a second or more is not a tempo
    // This single clock closes the long gap. Taken as a tick period, the gap would pull the
    // estimate far down from 5 V.
    clocks(rig, 1, 1);
    EXPECT_NEAR(rig.out("tempo"), 5.0f, 0.01f);
}

TEST(MidiClk, StartWithAClockPulsesStartResetAndTickZero) {
    ModuleRig rig("midiclk");
    rig.set("division", 6.0f);  // whole notes: only tick 0 fires
    rig.midi_one(midi::START);
    rig.midi_one(midi::CLOCK);
    // The first high sample of the clock output is kept by its index, with -1 meaning none yet, so
    // a pulse on sample 0 would still be recorded.
    int start_high = 0, first_clock = -1;
    for (int n = 0; n < 1000; ++n) {
        rig.step();
        EXPECT_EQ(rig.out("reset"), rig.out("start"));
        EXPECT_EQ(rig.out("run"), 10.0f);
        start_high += rig.out("start") > 0.0f;
        if (first_clock < 0 && rig.out("clk") > 0.0f) first_clock = n;
    }
    EXPECT_NEAR(start_high, 96, 1);
    // The tick waits a quarter of the estimated period (20.8 ms at 120 BPM).
    EXPECT_NEAR(first_clock, 250, 1);
    EXPECT_EQ(rig.lights()[1], 1.0f);
}

// Spacing is measured from outside by watching the tempo output, since the module doesn't report
// when it plays a queued tick. The tempo voltage times 12 is the number of ticks per second,
// because 1 V is 30 BPM and a quarter has 24 ticks. At 1 V a tick lasts 1/12 s, so the first limit
// is a quarter of 4000 samples, 1000.
TEST(MidiClk, BurstOfTicksIsSpreadAQuarterPeriodApart) {
    ModuleRig rig("midiclk");
    clocks(rig, 60, 4000);  // 30 BPM: tick period 83.3 ms, tempo 1 V
    ASSERT_NEAR(rig.out("tempo"), 1.0f, 0.01f);
    for (int i = 0; i < 24; ++i) rig.midi_one(midi::CLOCK);
    // Each played tick moves the tempo estimate; find when they were played.
    std::vector<int> played;
    float before = rig.out("tempo");
    float tick_len = 1.0f / (12.0f * before);
    for (int n = 0; n < 48000; ++n) {
        rig.step();
        const float now = rig.out("tempo");
        if (now != before) {
            const int last = played.empty() ? 0 : played.back();
            if (!played.empty()) {
                // The limit uses the period as it stood before this tick, which is why tick_len is
                // updated only after the check. The first tick has no predecessor to be measured
                // against; one sample of slack covers rounding.
                EXPECT_GE((n - last) / 48000.0f, 0.25f * tick_len - 1.0f / 48000.0f);
            }
            played.push_back(n);
            tick_len = 1.0f / (12.0f * now);
            before = now;
        }
    }
    EXPECT_EQ(played.size(), 24u);
}

// The ticks are counted across the whole test, so the steps depend on one another. 240 clocks are
// 40 full groups of six, which puts the start of a new pulse exactly on tick 240. Stopping after
// tick 248 leaves a group half done, so that continuing can be told from starting over.
TEST(MidiClk, DivisionPulseWidthContinueAndStop) {
    ModuleRig rig("midiclk");  // division 2: sixteenth notes, every 6 ticks
    rig.midi_one(midi::START);
    clocks(rig, 240, 1000);  // 120 BPM, estimate settled; ticks 0 to 239
    // Ticks 240 to 245: one pulse, half of six tick periods long.
    int high = 0;
    for (int i = 0; i < 6; ++i) {
        rig.midi_one(midi::CLOCK);
        for (int n = 0; n < 1000; ++n) {
            rig.step();
            high += rig.out("clk") > 0.0f;
        }
    }
    EXPECT_NEAR(high, 3000, 3);
    clocks(rig, 3, 1000);  // ticks 246 to 248

    rig.midi_one(midi::STOP);
    const auto stop = rig.record("stop", 200);
    EXPECT_EQ(rig.out("run"), 0.0f);
    int stop_high = 0;
    for (float v : stop) stop_high += v > 0.0f;
    EXPECT_NEAR(stop_high, 96, 1);

    // Continue: running again, no start pulse, counting on from tick 249.
    rig.midi_one(midi::CONTINUE);
    rig.step();
    EXPECT_EQ(rig.out("run"), 10.0f);
    EXPECT_EQ(rig.out("start"), 0.0f);
    std::vector<int> fired;
    // Starts from the present level, so a pulse already high would not be counted as a new rise.
    float before = rig.out("clk");
    for (int t = 0; t < 12; ++t) {
        rig.midi_one(midi::CLOCK);
        for (int n = 0; n < 1000; ++n) {
            rig.step();
            if (before == 0.0f && rig.out("clk") > 0.0f) fired.push_back(t);
            before = rig.out("clk");
        }
    }
    // Tick 249 is t = 0, so the next multiples of six fall at t = 3 and t = 9. A count reset to
    // zero would have fired at 0 and 6 instead.
    EXPECT_EQ(fired, (std::vector<int>{3, 9}));  // ticks 252 and 258
}

// ---------------------------------------------------------------- MIDI-TRIG

TEST(MidiTrig, PadsMapToGatesHeldAtLeastFiveMilliseconds) {
    ModuleRig rig("miditrig");
    rig.step();
    rig.midi(0x99, 36, 127);
    rig.midi(0x89, 36, 0);  // released at once
    // Note-on and note-off are both in before the first sample, so the recorded width is the
    // minimum hold alone: 0.005 * 48000 = 240 samples.
    const auto g1 = rig.record("g1", 400);
    int high = 0;
    for (float v : g1) high += v > 0.0f;
    EXPECT_NEAR(high, 240, 1);
    EXPECT_FLOAT_EQ(rig.out("vel"), 10.0f);

    struct Case {
        std::uint8_t status, key;
        int gate;  // 1..8, 0: ignored
    };
    // Unless set otherwise, the module listens to channel 10, status 0x99, and the pads start at
    // key 36. Gate number is key - 36 + 1: key 40 opens gate 5, key 43 the last one, and 35 and 44
    // lie just outside.
    const Case cases[] = {
        {0x99, 36, 1}, {0x99, 43, 8}, {0x99, 44, 0}, {0x99, 35, 0}, {0x90, 36, 0}, {0x9A, 40, 0}, {0x99, 40, 5},
    };
    for (const Case& c : cases) {
        ModuleRig pads("miditrig");
        pads.step();
        pads.midi(c.status, c.key, 64);
        pads.step();
        // The other seven gates are checked too, which catches a note that opens more than its own
        // pad.
        for (int g = 1; g <= 8; ++g)
            EXPECT_EQ(pads.out("g" + std::to_string(g)), g == c.gate ? 10.0f : 0.0f)
                << int{c.status} << " " << int{c.key} << " gate " << g;
        if (c.gate) {
            EXPECT_EQ(pads.lights()[c.gate - 1], 1.0f);
        }
    }
}

TEST(MidiTrig, FirstNoteIsRoundedAndChannelZeroFollowsAll) {
    ModuleRig rig("miditrig");
    rig.set("channel", 0.0f);
    rig.set("base", 59.6f);  // 60
    rig.step();
    rig.midi(0x93, 60, 100);
    rig.midi(0x9F, 67, 100);
    rig.midi_raw({0x93, 0xBC, 100});  // not a key: would be 60 with the top bit dropped
    rig.step();
    EXPECT_EQ(rig.out("g1"), 10.0f);
    EXPECT_EQ(rig.out("g8"), 10.0f);
    // The note-off closes only the pad of its key. The 300 samples that follow are longer than the
    // minimum hold of 240, so g1 has no reason left to stay high.
    rig.midi(0x83, 60, 0);
    rig.run(300);
    EXPECT_EQ(rig.out("g1"), 0.0f);
    EXPECT_EQ(rig.out("g8"), 10.0f);
}

// ---------------------------------------------------------------- MIDI-OUT

std::vector<std::uint32_t> words(ModuleRig& rig) {
    // Empties the sent list as it reads it, so each check sees only what was sent since the
    // previous one. Calling it twice in a row gives an empty second result.
    std::vector<std::uint32_t> w;
    for (const MidiMsg& m : rig.sent) w.push_back(m.word());
    rig.sent.clear();
    return w;
}
std::uint32_t w3(std::uint8_t s, std::uint8_t a, std::uint8_t b) { return MidiMsg::three(s, a, b).word(); }
std::uint32_t w1(std::uint8_t s) { return MidiMsg::one(s).word(); }

// With the velocity input unplugged, notes go out at velocity 100.
TEST(MidiOut, NotesFromGateAndPitch) {
    ModuleRig rig("midiout");
    rig.plug("voct", 0.0f);
    rig.plug("gate", 10.0f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w3(0x90, 60, 100)}));
    EXPECT_EQ(rig.lights()[0], 1.0f);

    rig.plug("voct", 1.0f);  // legato: new note first, then the old one off
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w3(0x90, 72, 100), w3(0x80, 60, 0)}));

    rig.plug("gate", 0.0f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w3(0x80, 72, 0)}));
    EXPECT_EQ(rig.lights()[0], 0.0f);

    // From here the messages pile up and are compared as one list at the end, so a stray or lost
    // one anywhere breaks the match. The steps at 0.5 V and 5 V find the gate already high and
    // send nothing, while 0.05 V ends the note and lets the next 10 V start a new one.
    rig.plug("gate", 10.0f);
    rig.step();
    rig.plug("gate", 0.05f);  // low
    rig.step();
    rig.plug("voct", 0.5f);
    rig.plug("gate", 10.0f);
    rig.step();
    rig.plug("gate", 0.5f);   // between thresholds: still high, still sounding
    rig.step();
    rig.plug("gate", 0.05f);
    rig.plug("voct", 0.0f);
    rig.step();
    rig.plug("gate", 10.0f);
    rig.step();
    rig.plug("gate", 5.0f);
    rig.step();
    rig.plug("gate", 0.0f);
    rig.step();
    rig.plug("gate", 10.0f);
    rig.plug("voct", 0.25f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w3(0x90, 72, 100), w3(0x80, 72, 0), w3(0x90, 66, 100), w3(0x80, 66, 0),
                                       w3(0x90, 60, 100), w3(0x80, 60, 0), w3(0x90, 63, 100)}));
}

// The key is rounded to the nearest semitone, so 1.04 V is 12.48 semitones up and still 72, and it
// is held within 0 to 127. A plugged velocity never goes below 1, even at 0 V or less, because a
// note-on with velocity 0 would be read as a note-off.
TEST(MidiOut, KeyAndVelocityFromVolts) {
    struct Case {
        float voct, transpose;
        bool vel_plugged;
        float vel;
        std::uint8_t key, velocity;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, 0.0f, 60, 100}, {0.0f, 0.0f, true, 0.0f, 60, 1}, {0.0f, 0.0f, true, 10.0f, 60, 127},
        {0.0f, 0.0f, true, 5.0f, 60, 64},   {0.0f, -1.0f, true, 20.0f, 48, 127}, {1.04f, 0.0f, false, 0.0f, 72, 100},
        {20.0f, 0.0f, false, 0.0f, 127, 100}, {-20.0f, 0.0f, true, -3.0f, 0, 1},
    };
    for (const Case& c : cases) {
        ModuleRig rig("midiout");
        rig.set("transpose", c.transpose);
        rig.plug("voct", c.voct);
        if (c.vel_plugged) rig.plug("vel", c.vel);
        rig.plug("gate", 10.0f);
        rig.step();
        EXPECT_EQ(words(rig), (std::vector{w3(0x90, c.key, c.velocity)})) << c.voct << " " << c.vel;
    }
}

// A note-off goes to the channel its note-on went to, so a channel change
// while a note sounds leaves nothing hanging on the old channel.
TEST(MidiOut, NoteOffFollowsTheNoteAcrossAChannelChange) {
    ModuleRig rig("midiout");
    rig.plug("gate", 10.0f);
    rig.step();
    // Changing the channel under a steady gate sends nothing by itself. The next legato note goes
    // out on channel 5 as 0x94, and the note-off for 60 still goes to channel 1 as 0x80.
    rig.set("channel", 5.0f);
    rig.step();
    rig.plug("voct", 1.0f);  // legato onto the new channel
    rig.step();
    rig.set("channel", 9.0f);
    rig.plug("gate", 0.0f);
    rig.step();
    rig.plug("gate", 10.0f);
    rig.step();
    rig.set("channel", 16.0f);
    rig.plug("gate", 0.0f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w3(0x90, 60, 100), w3(0x94, 72, 100), w3(0x80, 60, 0), w3(0x84, 72, 0),
                                       w3(0x98, 72, 100), w3(0x88, 72, 0)}));
}

// One controller step is 10/127 V, about 0.079 V, and the ramp climbs 0.288 V in 144 samples, so a
// check during the ramp finds a new value. It ends just under 4 V, well short of the top, where
// the value would stop changing.
TEST(MidiOut, ControllersAtMostEveryThreeMillisecondsAndOnlyOnChange) {
    ModuleRig rig("midiout");
    rig.run(1000);
    EXPECT_TRUE(words(rig).empty());  // unplugged CV inputs send nothing
    rig.set("cc_b", 20.4f);
    rig.plug("cv_a", 10.0f);
    rig.plug("cv_b", 5.0f);
    std::vector<std::size_t> at;
    for (std::size_t n = 0; n < 3000; ++n) {
        if (n >= 1000) rig.plug("cv_a", static_cast<float>(n - 1000) * 0.002f);  // a ramp after a steady part
        rig.step();
        if (rig.sent.empty()) continue;
        if (at.empty()) {
            EXPECT_EQ(words(rig), (std::vector{w3(0xB0, 1, 127), w3(0xB0, 20, 64)}));
        } else {
            EXPECT_EQ(words(rig).size(), 1u) << n;  // only CC A moves
        }
        at.push_back(n);
    }
    ASSERT_GE(at.size(), 10u);
    EXPECT_LT(at[0], 145u);  // the first check after plugging
    EXPECT_GE(at[1], 1000u);  // nothing while the values stay
    // Starts at 2 because the distance from the first send to the second spans the steady part and
    // says nothing about the rate. 3 ms is 144 samples, with one more allowed for rounding.
    for (std::size_t i = 2; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 144u);
        EXPECT_LE(at[i] - at[i - 1], 145u);
    }
}

TEST(MidiOut, ClockPulsesBecomeSpreadMidiClocks) {
    ModuleRig rig("midiout");  // clock in 1: four pulses per quarter, six clocks each
    // Plays one pulse of len samples followed by gap low samples and returns when each clock went
    // out, counted from the pulse's own first sample. The rig is shared by the calls, so each one
    // also sets the period measured by the next, and their order matters.
    auto pulse = [&](std::size_t len, std::size_t gap) {
        std::vector<std::size_t> at;
        for (std::size_t n = 0; n < len + gap; ++n) {
            rig.plug("clock", n < len ? 10.0f : 0.0f);
            rig.step();
            for (const MidiMsg& m : rig.sent) {
                EXPECT_EQ(m, MidiMsg::one(midi::CLOCK));
                at.push_back(n);
            }
            rig.sent.clear();
        }
        return at;
    };
    auto expect_near_each = [](const std::vector<std::size_t>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(static_cast<double>(got[i]), want[i], 1.0) << i;
    };
    // The first pulse spreads over the default 0.125 s, a clock every 1000
    // samples; the timer already runs in the pulse's own sample.
    expect_near_each(pulse(10, 6000), {0, 999, 1999, 2999, 3999, 4999});
    // The next pulse, 6010 samples on, measured that period: every 1001.67 samples.
    expect_near_each(pulse(10, 5990), {0, 1001, 2003, 3004, 4006, 5008});
    // An early pulse flushes the clocks still owed by the previous one.
    const auto early = pulse(10, 2000);
    EXPECT_EQ(early.size(), 3u);
    const auto flush = pulse(10, 0);
    EXPECT_EQ(flush.size(), 4u);  // 3 owed + 1 for this pulse
    EXPECT_TRUE(std::all_of(flush.begin(), flush.end(), [](std::size_t n) { return n == 0; }));
}

// The default period of 0.125 s is 6000 samples, which puts 24 clocks 250 apart and the last at
// 5750. Had the gap of five seconds been taken as the period, the clocks would be about 10000
// samples apart and only two would fit in the window.
TEST(MidiOut, GapOfFourSecondsKeepsThePeriodAndRunSendsStartStop) {
    ModuleRig rig("midiout");
    rig.set("clock_in", 3.0f);  // one pulse per quarter: 24 clocks each
    rig.plug("clock", 10.0f);
    rig.step();
    rig.plug("clock", 0.0f);
    rig.run(48000 * 5);  // then a gap beyond 4 s
    rig.sent.clear();
    rig.plug("clock", 10.0f);
    std::size_t count = 0, last = 0;
    for (std::size_t n = 0; n < 12000; ++n) {
        rig.step();
        if (!rig.sent.empty()) last = n;
        count += rig.sent.size();
        rig.sent.clear();
    }
    EXPECT_EQ(count, 24u);
    EXPECT_NEAR(static_cast<double>(last), 23 * 250.0, 2.0);  // 0.125 s / 24 apart

    // The clock input is still high from before, so there is no new edge and the start message
    // stands alone in the list.
    rig.plug("run", 10.0f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w1(midi::START)}));
    rig.plug("run", 0.0f);
    rig.step();
    EXPECT_EQ(words(rig), (std::vector{w1(midi::STOP)}));
    EXPECT_EQ(rig.lights()[1], 1.0f - 8.0f / 48000.0f);
}

}  // namespace
