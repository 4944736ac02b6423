// The MIDI modules: keyboard to CV (mono and four voices), controllers to CV,
// clock follower, drum notes to gates, and CV back to MIDI.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

using midi::CC_ALL_NOTES_OFF;
using midi::CC_SUSTAIN;
using midi::NOTE_OFF;
// Converts between MIDI messages and control voltages in six modules. In the five that receive,
// midi_in turns a message into state such as held keys, controller values or waiting ticks, and
// process reads that state on each call to write voltages and run down pulses. MIDI-OUT goes the
// other way: process finds edges and changes at its inputs and queues messages, which midi_out
// hands over one at a time. Pitch is 1 V per octave with key 60 at 0 V in both directions.
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t KEY_PRESSURE = 0xA0;
constexpr std::uint8_t CONTROLLER = midi::CONTROL_CHANGE;
constexpr std::uint8_t CHANNEL_PRESSURE = 0xD0;
constexpr std::uint8_t PITCH_BEND = 0xE0;
constexpr std::uint8_t CC_MOD_WHEEL = 1;
constexpr std::size_t KEYS = 128;
constexpr float ACTIVITY_FALL = 8.0f;  // per second

// MIDI data bytes end at 127, so dividing by 127 rather than 128 lets the top value reach exactly
// 1, which becomes a full 10 V at the outputs.
float unit7(std::uint8_t b) noexcept { return static_cast<float>(b) / 127.0f; }

// -1 at the bottom, 0 at the centre, 8191/8192 at the top.
float bend_value(const MidiMsg& m) noexcept {
    // The second data byte holds the upper seven bits. Bytes 0 and 64 give 64 * 128 = 8192, the
    // centre, which becomes 0; the largest value, 16383, becomes 8191.
    const int v = ((int{m.data[2]} << 7) | int{m.data[1]}) - 8192;
    return static_cast<float>(v) / 8192.0f;
}

// A channel message on the module's channel (0: any of the 16).
bool passes_channel(const MidiMsg& m, float setting) noexcept { return m.channel() != 0 && m.on_channel(setting); }

// Note and key-pressure messages carry a key; a key byte of 128 or more is not
// MIDI and is ignored rather than indexing past the 128 keys.
bool bad_key(const MidiMsg& m) noexcept {
    // The kind is tested because the same byte means something else in other messages, such as the
    // low bits of a pitch bend, and is no key there.
    const std::uint8_t k = m.kind();
    return (k == NOTE_ON || k == NOTE_OFF || k == KEY_PRESSURE) && m.data[1] >= KEYS;
}

bool pedal_down(const MidiMsg& m) noexcept { return m.data[2] >= midi::PEDAL_DOWN; }

// Falls in a straight line and stops at 0: at 8 per second, an activity level of 1 is gone after
// 0.125 s.
void fade(float& activity, float dt) noexcept { activity = std::max(activity - ACTIVITY_FALL * dt, 0.0f); }

// Shared by the keyboard and controller modules, whose default of 0 listens to all channels.
// MIDI-TRIG has a row of its own because it starts on channel 10, the General MIDI drum channel.
constexpr ParamInfo CHANNEL_ANY = p("channel", "Channel", 0.0f, 16.0f, 0.0f, "", Curve::Step);
constexpr ParamInfo BEND_RANGE = p("bend", "Bend range", 0.0f, 24.0f, 2.0f, "st", Curve::Step);
constexpr ParamInfo OCTAVE = p("transpose", "Octave", -4.0f, 4.0f, 0.0f, "oct", Curve::Step);

// ---------------------------------------------------------------- MIDI-CV

enum MidiCvParam : std::size_t { MIDICV_P_CHANNEL, MIDICV_P_BEND, MIDICV_P_PRIORITY, MIDICV_P_TRANSPOSE };
enum MidiCvOutput : std::size_t {
    MIDICV_OUT_VOCT,
    MIDICV_OUT_GATE,
    MIDICV_OUT_VEL,
    MIDICV_OUT_AT,
    MIDICV_OUT_MOD,
    MIDICV_OUT_BEND_OUT,
    MIDICV_OUT_RETRIG,
};

constexpr ParamInfo MIDICV_PARAMS[] = {
    CHANNEL_ANY,
    BEND_RANGE,
    p("priority", "Priority", 0.0f, 2.0f, 0.0f, "", Curve::Step),
    OCTAVE,
};
constexpr PortInfo MIDICV_OUTPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),      port("gate", "Gate", PortKind::Gate),
    port("vel", "Velocity", PortKind::Cv),    port("at", "Aftertouch", PortKind::Cv),
    port("mod", "Mod wheel", PortKind::Cv),   port("bend_out", "Bend", PortKind::Cv),
    port("retrig", "Retrig", PortKind::Gate),
};
// The arrays are indexed by enum value, so the enum and the table must keep the same order.
// Checking it at compile time turns a moved or inserted row into a build error instead of swapped
// controls.
static_assert(named_indices(MIDICV_PARAMS, {{MIDICV_P_CHANNEL, "channel"}, {MIDICV_P_BEND, "bend"},
                                            {MIDICV_P_PRIORITY, "priority"}, {MIDICV_P_TRANSPOSE, "transpose"}}));
static_assert(named_indices(MIDICV_OUTPUTS, {{MIDICV_OUT_VOCT, "voct"}, {MIDICV_OUT_GATE, "gate"},
                                             {MIDICV_OUT_VEL, "vel"}, {MIDICV_OUT_AT, "at"}, {MIDICV_OUT_MOD, "mod"},
                                             {MIDICV_OUT_BEND_OUT, "bend_out"}, {MIDICV_OUT_RETRIG, "retrig"}}));

constexpr ModuleInfo MIDICV{
    .type_id = "midicv",
    .name = "MIDI-CV",
    .category = CAT_MIDI,
    .description = "Plays the rack from a MIDI keyboard: pitch (with bend), gate, velocity, aftertouch, mod wheel "
                   "and a retrigger pulse. Sustain pedal supported.",
    .params = MIDICV_PARAMS,
    .inputs = {},
    .outputs = MIDICV_OUTPUTS,
    .hp = 8,
    .lights = 2,
};

// One voice played from a list of keys. held_ keeps the keys that count as down in order of
// arrival, including those held only by the pedal, which sustained_ marks. The gate is n_ > 0,
// while note_ is the key choose picked last; it outlives the final release, so the tail of an
// envelope keeps its pitch.
class MidiCv final : public PlainModule<MidiCv> {
public:
    explicit MidiCv(float /*sr*/) {}
    const ModuleInfo& info() const override { return MIDICV; }

    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS> params) override {
        if (!passes_channel(m, params[MIDICV_P_CHANNEL]) || bad_key(m)) return;
        activity_ = 1.0f;
        const float priority = params[MIDICV_P_PRIORITY];
        const std::uint8_t key = m.data[1];
        if (m.is_note_on()) {
            // Taking out an earlier entry first keeps a key from being listed twice and moves a
            // repeated key to the end, where last-note priority looks.
            forget(key);
            // When 16 keys are held the oldest gives way, which keeps the write below inside
            // held_.
            if (n_ == MAX_HELD) forget_at(0);
            held_[n_++] = key;
            // A key struck again under the pedal is really down once more, so letting the pedal go
            // must not release it.
            sustained_[key] = false;
            vel_ = unit7(m.data[2]);
            retrig_ = TRIG;
            choose(priority);
            return;
        }
        if (m.is_note_off()) {
            // With the pedal down, a release only marks the key, which stays in held_ and keeps
            // the gate open. A note cut bypasses the pedal and removes the key at once.
            if (sustain_ && !m.is_note_cut()) {
                sustained_[key] = true;
                return;
            }
            sustained_[key] = false;
            const std::uint8_t was = note_;
            forget(key);
            choose(priority);
            // Falling back to another held key counts as a new note: with last-note priority,
            // holding 60 and then tapping 64 returns to 60 with a pulse. Releasing a key that was
            // not the one sounding leaves note_ unchanged and gives none.
            if (n_ > 0 && note_ != was) retrig_ = TRIG;
            return;
        }
        switch (m.kind()) {
            case CONTROLLER:
                if (key == CC_MOD_WHEEL) {
                    modw_ = unit7(m.data[2]);
                } else if (key == CC_SUSTAIN) {
                    sustain_ = pedal_down(m);
                    if (!sustain_) {
                        // Only marked keys are released here. Those still pressed carry no mark
                        // and stay in held_, so the gate may remain open.
                        for (std::size_t k = 0; k < KEYS; ++k)
                            if (sustained_[k]) {
                                sustained_[k] = false;
                                forget(static_cast<std::uint8_t>(k));
                            }
                        choose(priority);  // no retrigger when the pedal lets go
                    }
                } else if (key == CC_ALL_NOTES_OFF) {
                    // Emptying the list closes the gate but leaves note_ alone, so the pitch does
                    // not jump. sustain_ also stays, since this message says nothing about the
                    // pedal.
                    n_ = 0;
                    std::fill(std::begin(sustained_), std::end(sustained_), false);
                }
                break;
            case CHANNEL_PRESSURE: at_ = unit7(m.data[1]); break;
            case KEY_PRESSURE:
                // There is a single aftertouch output, so pressure on a held key other than the
                // sounding one is ignored.
                if (key == note_) at_ = unit7(m.data[2]);
                break;
            case PITCH_BEND: bend_ = bend_value(m); break;
            default: break;
        }
    }

    void process(const Ctx& ctx, Io& io) override {
        // The range is in semitones, so a full bend at the default of 2 adds 2 / 12, about 0.17 V.
        // The octave setting needs no such division, as one octave is one volt.
        const float b = bend_ * io.params[MIDICV_P_BEND] / 12.0f;
        float* out = io.outputs;
        out[MIDICV_OUT_VOCT] = (static_cast<float>(note_) - 60.0f) / 12.0f + io.params[MIDICV_P_TRANSPOSE] + b;
        out[MIDICV_OUT_GATE] = gate_volts(n_ > 0);
        out[MIDICV_OUT_VEL] = 10.0f * vel_;
        out[MIDICV_OUT_AT] = 10.0f * at_;
        out[MIDICV_OUT_MOD] = 10.0f * modw_;
        out[MIDICV_OUT_BEND_OUT] = 5.0f * bend_;
        // The pulse is written before it is counted down, so a retrigger set by midi_in is seen at
        // least once, however large dt is.
        out[MIDICV_OUT_RETRIG] = gate_volts(retrig_ > 0.0f);
        retrig_ = countdown(retrig_, ctx.dt);
        fade(activity_, ctx.dt);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = n_ > 0 ? 1.0f : 0.0f;
        out[1] = activity_;
    }

private:
    static constexpr std::size_t MAX_HELD = 16;

    void forget_at(std::size_t i) noexcept {
        // Moves the later keys down by one, which preserves their order of arrival. std::copy
        // allows this overlap because the destination starts before the source. i must be below
        // n_.
        std::copy(held_ + i + 1, held_ + n_, held_ + i);
        --n_;
    }
    void forget(std::uint8_t key) noexcept {
        for (std::size_t i = 0; i < n_; ++i)
            if (held_[i] == key) {
                forget_at(i);
                return;
            }
    }
    // Priority 1 plays the lowest held key, 2 the highest, anything else the last.
    void choose(float priority) noexcept {
        // With no key held the last pitch stays. The check also protects the code below: on an
        // empty list min_element would return the end pointer and n_ - 1 would wrap around.
        if (n_ == 0) return;
        switch (round_cast<int>(priority)) {
            case 1: note_ = *std::min_element(held_, held_ + n_); break;
            case 2: note_ = *std::max_element(held_, held_ + n_); break;
            default: note_ = held_[n_ - 1]; break;
        }
    }

    std::uint8_t held_[MAX_HELD] = {};
    std::size_t n_ = 0;
    bool sustained_[KEYS] = {};
    bool sustain_ = false;
    std::uint8_t note_ = 60;
    float vel_ = 0.0f, at_ = 0.0f, modw_ = 0.0f;
    float bend_ = 0.0f;
    float retrig_ = 0.0f;
    float activity_ = 0.0f;
};

// ---------------------------------------------------------------- MIDI-4

constexpr std::size_t MIDI4_VOICES = 4;
constexpr std::size_t MIDI4_VOICE_JACKS = 3;  // pitch, gate and velocity of each voice in turn

enum Midi4Param : std::size_t { MIDI4_P_CHANNEL, MIDI4_P_BEND, MIDI4_P_TRANSPOSE };
enum Midi4Output : std::size_t { MIDI4_OUT_V1, MIDI4_OUT_G1, MIDI4_OUT_E1 };  // voices 2 to 4 follow

constexpr ParamInfo MIDI4_PARAMS[] = {CHANNEL_ANY, BEND_RANGE, OCTAVE};
constexpr PortInfo MIDI4_OUTPUTS[] = {
    port("v1", "V/OCT 1", PortKind::Cv), port("g1", "Gate 1", PortKind::Gate), port("e1", "Vel 1", PortKind::Cv),
    port("v2", "V/OCT 2", PortKind::Cv), port("g2", "Gate 2", PortKind::Gate), port("e2", "Vel 2", PortKind::Cv),
    port("v3", "V/OCT 3", PortKind::Cv), port("g3", "Gate 3", PortKind::Gate), port("e3", "Vel 3", PortKind::Cv),
    port("v4", "V/OCT 4", PortKind::Cv), port("g4", "Gate 4", PortKind::Gate), port("e4", "Vel 4", PortKind::Cv),
};
static_assert(named_indices(MIDI4_PARAMS, {{MIDI4_P_CHANNEL, "channel"}, {MIDI4_P_BEND, "bend"},
                                           {MIDI4_P_TRANSPOSE, "transpose"}}));
// The numbers after the prefix are the count, the first number in the name and the stride, so v1
// to v4 lie at 0, 3, 6 and 9. process relies on that stride to find the jacks of voice i.
static_assert(named_indices(MIDI4_OUTPUTS, {{MIDI4_OUT_V1, "v", MIDI4_VOICES, 1, MIDI4_VOICE_JACKS},
                                            {MIDI4_OUT_G1, "g", MIDI4_VOICES, 1, MIDI4_VOICE_JACKS},
                                            {MIDI4_OUT_E1, "e", MIDI4_VOICES, 1, MIDI4_VOICE_JACKS}}));

constexpr ModuleInfo MIDI4{
    .type_id = "midi4",
    .name = "MIDI-4",
    .category = CAT_MIDI,
    .description = "Four-voice polyphonic MIDI to CV: each new note takes a free voice (the oldest is stolen). "
                   "Patch four oscillators for chords.",
    .params = MIDI4_PARAMS,
    .inputs = {},
    .outputs = MIDI4_OUTPUTS,
    .hp = 12,
    .lights = 4,
};

// Four voices that share one bend, one pedal and one octave setting. clock_ advances with each
// accepted message and stamps the voices, which gives pick an order of age without measuring time.
// A released voice keeps its note and velocity, so a tail holds its pitch and level until the
// voice is used again.
class Midi4 final : public PlainModule<Midi4> {
public:
    explicit Midi4(float /*sr*/) {
        // Until they are played the voices rest on 60, 64, 68 and 72, which puts their pitches a
        // third of a volt apart.
        for (std::size_t i = 0; i < MIDI4_VOICES; ++i) voices_[i].note = static_cast<std::uint8_t>(60 + 4 * i);
    }
    const ModuleInfo& info() const override { return MIDI4; }

    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS> params) override {
        if (!passes_channel(m, params[MIDI4_P_CHANNEL]) || bad_key(m)) return;
        const std::uint8_t key = m.data[1];
        ++clock_;  // every accepted message counts
        if (m.is_note_on()) {
            Voice& v = pick(key);
            // Replacing the whole voice also clears sustained, so a key struck again under the
            // pedal is not cut when the pedal comes up.
            v = Voice{key, true, unit7(m.data[2]), clock_, false};
        } else if (m.is_note_off()) {
            for (Voice& v : voices_)
                if (v.on && v.note == key) {
                    // A voice held by the pedal stays on, so pick does not count it as free,
                    // though it can still be stolen when all four are sounding.
                    if (sustain_ && !m.is_note_cut()) {
                        v.sustained = true;
                    } else {
                        v.on = false;
                        v.age = clock_;
                        v.sustained = false;
                    }
                }
        } else if (m.kind() == PITCH_BEND) {
            bend_ = bend_value(m);
        } else if (m.kind() == CONTROLLER && key == CC_SUSTAIN) {
            sustain_ = pedal_down(m);
            if (!sustain_)
                for (Voice& v : voices_)
                    if (v.sustained) {
                        v.on = false;
                        v.sustained = false;
                    }
        } else if (m.kind() == CONTROLLER && key == CC_ALL_NOTES_OFF) {
            for (Voice& v : voices_) v.on = false;
        }
    }

    void process(const Ctx&, Io& io) override {
        // Worked out once, because bend and octave shift the four voices alike. Both terms are in
        // volts: the bend is divided by 12 and the octaves are used directly.
        const float b = bend_ * io.params[MIDI4_P_BEND] / 12.0f + io.params[MIDI4_P_TRANSPOSE];
        for (std::size_t i = 0; i < MIDI4_VOICES; ++i) {
            const Voice& v = voices_[i];
            float* jacks = io.outputs + MIDI4_VOICE_JACKS * i;  // voice i's jacks, named as voice 1's
            jacks[MIDI4_OUT_V1] = (static_cast<float>(v.note) - 60.0f) / 12.0f + b;
            jacks[MIDI4_OUT_G1] = gate_volts(v.on);
            jacks[MIDI4_OUT_E1] = 10.0f * v.vel;
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        for (std::size_t i = 0; i < MIDI4_VOICES; ++i) out[i] = voices_[i].on ? 1.0f : 0.0f;
    }

private:
    // age is a reading of clock_, not a duration, so the smaller value is the older one. It holds
    // the moment of the note on, and a note off that ends the voice directly replaces it with the
    // moment of release.
    struct Voice {
        std::uint8_t note = 60;
        bool on = false;
        float vel = 0.0f;
        std::uint32_t age = 0;
        bool sustained = false;
    };

    // The voice already playing the key, else the longest-idle free voice,
    // else the voice with the oldest note-on (stolen).
    Voice& pick(std::uint8_t key) noexcept {
        // Reusing the voice of a key that still sounds keeps one key from occupying two voices.
        for (Voice& v : voices_)
            if (v.on && v.note == key) return v;
        // The strict comparison keeps the earlier voice on a tie. In a new module all ages are 0,
        // so a held chord fills the voices from 1 to 4.
        Voice* best = nullptr;
        for (Voice& v : voices_)
            if (!v.on && (!best || v.age < best->age)) best = &v;
        if (best) return *best;
        // Reached only when all four voices are on, so the ages compared here are note-on times
        // and the smallest belongs to the note struck first.
        best = &voices_[0];
        for (Voice& v : voices_)
            if (v.age < best->age) best = &v;
        return *best;
    }

    Voice voices_[MIDI4_VOICES];
    std::uint32_t clock_ = 0;
    float bend_ = 0.0f;
    bool sustain_ = false;
};

// ---------------------------------------------------------------- MIDI-CC

constexpr std::size_t CC_OUTPUTS = 8;

enum MidiCcParam : std::size_t {
    MIDICC_P_CHANNEL,
    MIDICC_P_CC1,
    // The eight controller selectors occupy 1 to 8, so this is 9. Only the first has a name;
    // process reaches the others as MIDICC_P_CC1 + i.
    MIDICC_P_BIPOLAR = MIDICC_P_CC1 + CC_OUTPUTS,
    MIDICC_P_SMOOTH,
};
enum MidiCcOutput : std::size_t { MIDICC_OUT_C1 };

constexpr ParamInfo MIDICC_PARAMS[] = {
    CHANNEL_ANY,
    p("cc1", "CC 1", 0.0f, 127.0f, 1.0f, "", Curve::Step),
    p("cc2", "CC 2", 0.0f, 127.0f, 2.0f, "", Curve::Step),
    p("cc3", "CC 3", 0.0f, 127.0f, 7.0f, "", Curve::Step),
    p("cc4", "CC 4", 0.0f, 127.0f, 10.0f, "", Curve::Step),
    p("cc5", "CC 5", 0.0f, 127.0f, 11.0f, "", Curve::Step),
    p("cc6", "CC 6", 0.0f, 127.0f, 71.0f, "", Curve::Step),
    p("cc7", "CC 7", 0.0f, 127.0f, 74.0f, "", Curve::Step),
    p("cc8", "CC 8", 0.0f, 127.0f, 73.0f, "", Curve::Step),
    p("bipolar", "\u00b15 V", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("smooth", "Smooth", 0.0f, 0.5f, 0.01f, "s", Curve::Lin),
};
constexpr PortInfo MIDICC_OUTPUTS[] = {
    port("c1", "1", PortKind::Cv), port("c2", "2", PortKind::Cv), port("c3", "3", PortKind::Cv),
    port("c4", "4", PortKind::Cv), port("c5", "5", PortKind::Cv), port("c6", "6", PortKind::Cv),
    port("c7", "7", PortKind::Cv), port("c8", "8", PortKind::Cv),
};
static_assert(named_indices(MIDICC_PARAMS, {{MIDICC_P_CHANNEL, "channel"}, {MIDICC_P_CC1, "cc", CC_OUTPUTS, 1},
                                            {MIDICC_P_BIPOLAR, "bipolar"}, {MIDICC_P_SMOOTH, "smooth"}}));
static_assert(named_indices(MIDICC_OUTPUTS, {{MIDICC_OUT_C1, "c", CC_OUTPUTS, 1}}));

constexpr ModuleInfo MIDICC{
    .type_id = "midicc",
    .name = "MIDI-CC",
    .category = CAT_MIDI,
    .description = "Eight MIDI controllers (knobs, faders, pedals) turned into control voltages. Choose the CC "
                   "number of each output, unipolar or bipolar.",
    .params = MIDICC_PARAMS,
    .inputs = {},
    .outputs = MIDICC_OUTPUTS,
    .hp = 10,
    .lights = 1,
};

// raw_ holds the latest value of each controller number as 0 to 1, and y_ the smoothed voltage of
// each output. Since raw_ does not depend on the selection, an output switched to another number
// glides to that controller's known value without waiting for it to move.
class MidiCc final : public PlainModule<MidiCc> {
public:
    explicit MidiCc(float /*sr*/) {}
    const ModuleInfo& info() const override { return MIDICC; }

    // Every controller number is recorded, selected or not.
    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS> params) override {
        if (m.kind() != CONTROLLER || !m.on_channel(params[MIDICC_P_CHANNEL])) return;
        // The mask keeps the index within the 128 entries even when the byte has its top bit set.
        raw_[m.data[1] & 0x7F] = unit7(m.data[2]);
        activity_ = 1.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float smooth = prm[MIDICC_P_SMOOTH];
        // Below 0.5 ms smoothing is off: a coefficient of 1 puts the output on its target in one
        // call, and no near-zero time reaches tau_coef. Otherwise k is the share of the remaining
        // distance covered per call, so the glide slows as it arrives.
        const float k = smooth < 0.0005f ? 1.0f : dsp::tau_coef(0.3f * smooth, ctx.dt);
        const bool bipolar = prm[MIDICC_P_BIPOLAR] > 0.5f;
        for (std::size_t i = 0; i < CC_OUTPUTS; ++i) {
            const float v = raw_[step_round(prm[MIDICC_P_CC1 + i], KEYS)];
            // Bipolar mode keeps the 10 V span and moves it down by 5 V. A controller at 64 gives
            // about 0.04 V, because the exact middle, 63.5, is not a value MIDI can send.
            const float target = bipolar ? 10.0f * v - 5.0f : 10.0f * v;
            y_[i] += (target - y_[i]) * k;
            io.outputs[MIDICC_OUT_C1 + i] = y_[i];
        }
        fade(activity_, ctx.dt);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = activity_; }

private:
    float raw_[KEYS] = {};
    float y_[CC_OUTPUTS] = {};
    float activity_ = 0.0f;
};

// ---------------------------------------------------------------- MIDI-CLK

constexpr std::uint32_t DIVISIONS[] = {1, 3, 6, 12, 24, 48, 96};  // MIDI ticks per output pulse
constexpr std::size_t DIVISION_COUNT = sizeof(DIVISIONS) / sizeof(DIVISIONS[0]);
constexpr float TICKS_PER_BEAT = 24.0f;

enum MidiClkParam : std::size_t { MIDICLK_P_DIVISION };
enum MidiClkOutput : std::size_t {
    MIDICLK_OUT_CLK,
    MIDICLK_OUT_RUN,
    MIDICLK_OUT_START,
    MIDICLK_OUT_STOP,
    MIDICLK_OUT_RESET,
    MIDICLK_OUT_TEMPO,
};

constexpr ParamInfo MIDICLK_PARAMS[] = {
    p("division", "Division", 0.0f, 6.0f, 2.0f, "", Curve::Step),
};
constexpr PortInfo MIDICLK_OUTPUTS[] = {
    port("clk", "Clock", PortKind::Gate), port("run", "Run", PortKind::Gate),
    port("start", "Start", PortKind::Gate), port("stop", "Stop", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate), port("tempo", "Tempo", PortKind::Cv),
};
static_assert(named_indices(MIDICLK_PARAMS, {{MIDICLK_P_DIVISION, "division"}}));
static_assert(named_indices(MIDICLK_OUTPUTS, {{MIDICLK_OUT_CLK, "clk"}, {MIDICLK_OUT_RUN, "run"},
                                              {MIDICLK_OUT_START, "start"}, {MIDICLK_OUT_STOP, "stop"},
                                              {MIDICLK_OUT_RESET, "reset"}, {MIDICLK_OUT_TEMPO, "tempo"}}));

constexpr ModuleInfo MIDICLK{
    .type_id = "midiclk",
    .name = "MIDI-CLK",
    .category = CAT_MIDI,
    .description = "Follows the MIDI clock of your DAW or drum machine: clock at the chosen division, run gate, "
                   "start, stop and reset pulses, tempo CV.",
    .params = MIDICLK_PARAMS,
    .inputs = {},
    .outputs = MIDICLK_OUTPUTS,
    .hp = 6,
    .lights = 2,
};

// midi_in only counts ticks and sets flags, and process acts on them. Time is the sum of dt, so
// since_ runs from the last tick handled, not from the arrival of a message. running_ feeds just
// the run gate and its light: ticks make clock pulses whether or not the transport runs.
class MidiClk final : public PlainModule<MidiClk> {
public:
    explicit MidiClk(float /*sr*/) {}
    const ModuleInfo& info() const override { return MIDICLK; }

    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS>) override {
        // Compares the whole status byte, since these messages are one byte long and carry no
        // channel. That is why the module has no channel setting.
        switch (m.data[0]) {
            case midi::CLOCK: ++pending_; break;
            case midi::START: starting_ = running_ = true; break;
            // Continue raises the run gate but gives no start pulse and leaves ticks_ alone, so
            // the divider is not restarted.
            case midi::CONTINUE: running_ = true; break;
            case midi::STOP:
                stopping_ = true;
                running_ = false;
                break;
            default: break;
        }
    }

    void process(const Ctx& ctx, Io& io) override {
        const float dt = ctx.dt;
        const std::uint32_t div = DIVISIONS[step_round(io.params[MIDICLK_P_DIVISION], DIVISION_COUNT)];
        since_ += dt;
        // Start has to be handled before the ticks below. With ticks_ back at 0, the next tick
        // taken satisfies ticks_ % div == 0 at each division and so opens the clock gate.
        if (starting_) {
            starting_ = false;
            ticks_ = 0;
            start_ = TRIG;
        }
        if (stopping_) {
            stopping_ = false;
            stop_ = TRIG;
        }
        // Ticks that arrived together are spread out, at least a quarter period apart.
        if (pending_ > 0 && since_ >= 0.25f * tick_len_) {
            // At most one tick is taken per call. The others wait in pending_, so a burst is
            // delayed but its ticks are not lost.
            --pending_;
            // Moves the estimate a tenth of the way to the measured gap, which evens out jitter. A
            // gap of 1 s or more is treated as a pause rather than a tempo and leaves the estimate
            // as it was.
            if (since_ < 1.0f) tick_len_ += (since_ - tick_len_) * 0.1f;
            since_ = 0.0f;
            // The gate lasts half the output period: at 120 BPM a tick is about 20.8 ms, so 6
            // ticks per pulse give 62.5 ms. TRIG is the lower limit, which matters for small
            // divisions at fast tempos.
            if (ticks_ % div == 0) gate_ = std::max(tick_len_ * static_cast<float>(div) * 0.5f, TRIG);
            ++ticks_;
        }
        gate_ = countdown(gate_, dt);
        start_ = countdown(start_, dt);
        stop_ = countdown(stop_, dt);

        float* out = io.outputs;
        out[MIDICLK_OUT_CLK] = gate_volts(gate_ > 0.0f);
        out[MIDICLK_OUT_RUN] = gate_volts(running_);
        out[MIDICLK_OUT_START] = gate_volts(start_ > 0.0f);
        out[MIDICLK_OUT_STOP] = gate_volts(stop_ > 0.0f);
        out[MIDICLK_OUT_RESET] = out[MIDICLK_OUT_START];  // reset is the start pulse
        // 1 V per 30 BPM
        out[MIDICLK_OUT_TEMPO] = dsp::clamp_nan(60.0f / (tick_len_ * TICKS_PER_BEAT) / 30.0f, 0.0f, 10.0f);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = gate_ > 0.0f ? 1.0f : 0.0f;
        out[1] = running_ ? 1.0f : 0.0f;
    }

private:
    std::uint32_t ticks_ = 0;
    std::uint32_t pending_ = 0;
    bool running_ = false;
    float start_ = 0.0f, stop_ = 0.0f;
    float since_ = 0.0f;
    // The tick length at 120 BPM, 0.5 / 24 or about 0.0208 s. The tempo output therefore reads 4 V
    // until ticks have been measured.
    float tick_len_ = 60.0f / 120.0f / TICKS_PER_BEAT;
    float gate_ = 0.0f;
    bool starting_ = false, stopping_ = false;
};

// ---------------------------------------------------------------- MIDI-TRIG

constexpr std::size_t PADS = 8;
constexpr float PAD_HOLD = 0.005f;  // shortest gate of a pad

enum MidiTrigParam : std::size_t { MIDITRIG_P_CHANNEL, MIDITRIG_P_BASE };
enum MidiTrigOutput : std::size_t { MIDITRIG_OUT_G1, MIDITRIG_OUT_VEL = MIDITRIG_OUT_G1 + PADS };

constexpr ParamInfo MIDITRIG_PARAMS[] = {
    p("channel", "Channel", 0.0f, 16.0f, 10.0f, "", Curve::Step),
    p("base", "First note", 0.0f, 120.0f, 36.0f, "", Curve::Step),
};
constexpr PortInfo MIDITRIG_OUTPUTS[] = {
    port("g1", "1", PortKind::Gate), port("g2", "2", PortKind::Gate), port("g3", "3", PortKind::Gate),
    port("g4", "4", PortKind::Gate), port("g5", "5", PortKind::Gate), port("g6", "6", PortKind::Gate),
    port("g7", "7", PortKind::Gate), port("g8", "8", PortKind::Gate), port("vel", "Velocity", PortKind::Cv),
};
static_assert(named_indices(MIDITRIG_PARAMS, {{MIDITRIG_P_CHANNEL, "channel"}, {MIDITRIG_P_BASE, "base"}}));
static_assert(named_indices(MIDITRIG_OUTPUTS, {{MIDITRIG_OUT_G1, "g", PADS, 1}, {MIDITRIG_OUT_VEL, "vel"}}));

constexpr ModuleInfo MIDITRIG{
    .type_id = "miditrig",
    .name = "MIDI-TRIG",
    .category = CAT_MIDI,
    .description = "Drum pads to gates: eight consecutive notes (36 = C1 by default, the General MIDI kick) each "
                   "open their own gate, with velocity.",
    .params = MIDITRIG_PARAMS,
    .inputs = {},
    .outputs = MIDITRIG_OUTPUTS,
    .hp = 10,
    .lights = 8,
};

// Each pad's gate is open while its key is down or its minimum hold time still runs. midi_in sets
// on_ and hold_, and process runs hold_ down. The velocity is shared by the eight pads and stays
// at that of the latest hit.
class MidiTrig final : public PlainModule<MidiTrig> {
public:
    explicit MidiTrig(float /*sr*/) {}
    const ModuleInfo& info() const override { return MIDITRIG; }

    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS> params) override {
        if (!passes_channel(m, params[MIDITRIG_P_CHANNEL]) || bad_key(m)) return;
        // The pads cover the first note and the seven above it: with 36, note 38 gives k = 2, the
        // third gate. Limiting the first note to 120 keeps the last pad within MIDI's 127. The
        // range test below must precede the use of k as an index.
        const int k = int{m.data[1]} - round_clamp(params[MIDITRIG_P_BASE], 0, 120);
        if (k < 0 || k >= static_cast<int>(PADS)) return;
        if (m.is_note_on()) {
            on_[k] = true;
            // A pad may send its note off right after the note on, even before process has run.
            // The hold time keeps such a hit visible as a gate of about 5 ms.
            hold_[k] = PAD_HOLD;
            vel_ = unit7(m.data[2]);
        } else if (m.is_note_off()) {
            on_[k] = false;
        }
    }

    void process(const Ctx& ctx, Io& io) override {
        for (std::size_t k = 0; k < PADS; ++k) {
            io.outputs[MIDITRIG_OUT_G1 + k] = gate_volts(high(k));
            hold_[k] = countdown(hold_[k], ctx.dt);
        }
        io.outputs[MIDITRIG_OUT_VEL] = 10.0f * vel_;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        for (std::size_t k = 0; k < PADS; ++k) out[k] = high(k) ? 1.0f : 0.0f;
    }

private:
    // Used by both process and lights, so that a pad's light agrees with its gate, including
    // during the hold time.
    bool high(std::size_t k) const noexcept { return on_[k] || hold_[k] > 0.0f; }

    bool on_[PADS] = {};
    float hold_[PADS] = {};
    float vel_ = 0.0f;
};

// ---------------------------------------------------------------- MIDI-OUT

constexpr std::size_t OUTQ = 64;
// Pulses per beat expected at the clock input. Each value must divide 24, the MIDI clocks in a
// beat, so that a pulse stands for a whole number of them: 1, 6, 12 or 24.
constexpr std::uint32_t CLOCK_PPQ[] = {24, 4, 2, 1};
constexpr std::size_t CLOCK_PPQ_COUNT = sizeof(CLOCK_PPQ) / sizeof(CLOCK_PPQ[0]);
// Limits each controller to roughly 333 messages a second, so a moving voltage does not crowd
// notes and clocks out of the queue.
constexpr float CC_INTERVAL = 0.003f;
constexpr std::uint8_t DEFAULT_VELOCITY = 100;

enum MidiOutParam : std::size_t {
    MIDIOUT_P_CHANNEL,
    MIDIOUT_P_CC_A,
    MIDIOUT_P_CC_B,
    MIDIOUT_P_TRANSPOSE,
    MIDIOUT_P_CLOCK_IN,
};
enum MidiOutInput : std::size_t {
    MIDIOUT_IN_VOCT,
    MIDIOUT_IN_GATE,
    MIDIOUT_IN_VEL,
    MIDIOUT_IN_CV_A,
    MIDIOUT_IN_CV_B,
    MIDIOUT_IN_CLOCK,
    MIDIOUT_IN_RUN,
};

constexpr ParamInfo MIDIOUT_PARAMS[] = {
    p("channel", "Channel", 1.0f, 16.0f, 1.0f, "", Curve::Step),
    p("cc_a", "CC A", 0.0f, 127.0f, 1.0f, "", Curve::Step),
    p("cc_b", "CC B", 0.0f, 127.0f, 74.0f, "", Curve::Step),
    OCTAVE,
    p("clock_in", "Clock in", 0.0f, 3.0f, 1.0f, "", Curve::Step),
};
constexpr PortInfo MIDIOUT_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),  port("gate", "Gate", PortKind::Gate), port("vel", "Velocity", PortKind::Cv),
    port("cv_a", "CC A", PortKind::Cv),   port("cv_b", "CC B", PortKind::Cv),   port("clock", "Clock", PortKind::Gate),
    port("run", "Run", PortKind::Gate),
};
static_assert(named_indices(MIDIOUT_PARAMS, {{MIDIOUT_P_CHANNEL, "channel"}, {MIDIOUT_P_CC_A, "cc_a"},
                                             {MIDIOUT_P_CC_B, "cc_b"}, {MIDIOUT_P_TRANSPOSE, "transpose"},
                                             {MIDIOUT_P_CLOCK_IN, "clock_in"}}));
static_assert(named_indices(MIDIOUT_INPUTS, {{MIDIOUT_IN_VOCT, "voct"}, {MIDIOUT_IN_GATE, "gate"},
                                             {MIDIOUT_IN_VEL, "vel"}, {MIDIOUT_IN_CV_A, "cv_a"},
                                             {MIDIOUT_IN_CV_B, "cv_b"}, {MIDIOUT_IN_CLOCK, "clock"},
                                             {MIDIOUT_IN_RUN, "run"}}));

constexpr ModuleInfo MIDIOUT{
    .type_id = "midiout",
    .name = "MIDI-OUT",
    .category = CAT_MIDI,
    .description = "Sends the rack to MIDI gear and software: notes from V/OCT and gate, two CV-controlled CCs, "
                   "MIDI clock (from 24, 4, 2 or 1 pulse per beat) and start/stop from gates.",
    .params = MIDIOUT_PARAMS,
    .inputs = MIDIOUT_INPUTS,
    .outputs = {},
    .hp = 10,
    .lights = 2,
};

// Three independent parts of process, for notes, controllers and clock with start and stop, write
// to one ring buffer through send. note_ records the note the receiver is believed to hold, and
// the note off is built from it rather than from the present inputs. Messages leave in the order
// they were queued.
class MidiOut final : public PlainModule<MidiOut> {
public:
    explicit MidiOut(float /*sr*/) {}
    const ModuleInfo& info() const override { return MIDIOUT; }
    bool sends_midi() const override { return true; }

    // As built, but for the note off of the note it was sounding, which the
    // gear it went to would otherwise hold for good.
    void reset(float sr) noexcept override {
        // Saved first because start_over clears note_, and end_note needs its key and channel. The
        // note off is queued after start_over, since a message queued before it would be wiped
        // with the queue.
        const std::optional<Note> sounding = note_;
        start_over(sr);
        note_ = sounding;
        end_note();
        // end_note goes through send, which raises the activity level; a module as built starts
        // with it at 0.
        activity_ = 0.0f;
    }

    std::optional<MidiMsg> midi_out() override {
        // Equal indices mean an empty queue. To keep a full one distinct, send leaves one slot
        // unused, so the 64 slots hold at most 63 messages.
        if (head_ == tail_) return std::nullopt;
        const MidiMsg m = q_[head_];
        head_ = (head_ + 1) % OUTQ;
        return m;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float dt = ctx.dt;
        // The channel is shown as 1 to 16 but sent as 0 to 15 in the low four bits of the status
        // byte, where it is combined with the message kind.
        const auto ch = static_cast<std::uint8_t>(round_clamp(prm[MIDIOUT_P_CHANNEL], 1, 16) - 1);
        // The inverse of the receiving modules: 1 V gives 12 + 60 = 72. Voltages beyond the MIDI
        // range hold the nearest end key.
        const auto key = static_cast<std::uint8_t>(
            round_clamp((in[MIDIOUT_IN_VOCT] + prm[MIDIOUT_P_TRANSPOSE]) * 12.0f + 60.0f, 0, 127));
        // The lower limit is 1 and not 0, because in MIDI a note on with velocity 0 means a note
        // off. Without a cable the fixed velocity is used, as 0 V would make the notes barely
        // audible.
        const auto vel = io.is_connected(MIDIOUT_IN_VEL)
                             ? static_cast<std::uint8_t>(round_clamp(in[MIDIOUT_IN_VEL] * 12.7f, 1, 127))
                             : DEFAULT_VELOCITY;

        // A sounding note is always ended on the channel it was started on,
        // so a channel change while it sounds leaves no hanging note.
        const GateEdges gate = gate_edges(gate_, in[MIDIOUT_IN_GATE]);
        if (gate.rose) {
            end_note();
            start_note(ch, key, vel);
        } else if (gate.fell) {
            end_note();
        } else if (gate_.is_high() && note_ && note_->key != key) {
            // start_note overwrites note_, so the old note is copied for its note off. Overlapping
            // the two lets a monophonic synth treat the change as legato.
            const Note old = *note_;
            start_note(ch, key, vel);  // legato: the new note first
            send(MidiMsg::three(NOTE_OFF | old.channel, old.key, 0));
        }

        cc_timer_ -= dt;
        if (cc_timer_ <= 0.0f) {
            cc_timer_ = CC_INTERVAL;
            for (std::size_t i = 0; i < 2; ++i) {
                if (!io.is_connected(MIDIOUT_IN_CV_A + i)) continue;
                const int v = round_clamp(in[MIDIOUT_IN_CV_A + i] * 12.7f, 0, 127);
                // Only changes are sent. cc_last_ starts at -1, which no clamped value can equal,
                // so the first reading goes out even when it is 0.
                if (v == cc_last_[i]) continue;
                cc_last_[i] = v;
                const auto number = static_cast<std::uint8_t>(round_clamp(prm[MIDIOUT_P_CC_A + i], 0, 127));
                send(MidiMsg::three(CONTROLLER | ch, number, static_cast<std::uint8_t>(v)));
            }
        }

        clk_since_ += dt;
        if (clock_.process(in[MIDIOUT_IN_CLOCK])) {
            // Gaps outside 2 ms to 4 s are not taken as a tempo. The first pulse after a long
            // pause thus keeps the earlier period instead of stretching its clocks over the pause.
            if (clk_since_ > 0.002f && clk_since_ < 4.0f) clk_period_ = clk_since_;
            clk_since_ = 0.0f;
            const std::uint32_t per = 24 / CLOCK_PPQ[step_round(prm[MIDIOUT_P_CLOCK_IN], CLOCK_PPQ_COUNT)];
            // Clocks still owed by the previous pulse go out first.
            for (; ticks_left_ > 0; --ticks_left_) send(MidiMsg::one(midi::CLOCK));
            // One clock goes out with the pulse and the other per - 1 are spread over the measured
            // period. At 4 pulses per beat, 0.125 s apart, per is 6 and five more follow at about
            // 20.8 ms. Sending owed clocks first keeps the total right when a pulse comes early,
            // since receivers find their place by counting.
            send(MidiMsg::one(midi::CLOCK));
            ticks_left_ = per - 1;
            tick_every_ = clk_period_ / static_cast<float>(per);
            tick_timer_ = tick_every_;
        }
        if (ticks_left_ > 0) {
            tick_timer_ -= dt;
            if (tick_timer_ <= 0.0f) {
                send(MidiMsg::one(midi::CLOCK));
                --ticks_left_;
                // Adding the interval instead of restarting it carries over the time by which the
                // timer passed 0, so the rounding to calls of process does not build up.
                tick_timer_ += tick_every_;
            }
        }

        const GateEdges run = gate_edges(run_, in[MIDIOUT_IN_RUN]);
        if (run.rose)
            send(MidiMsg::one(midi::START));
        else if (run.fell)
            send(MidiMsg::one(midi::STOP));

        fade(activity_, dt);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = note_ ? 1.0f : 0.0f;
        out[1] = activity_;
    }

private:
    struct Note {
        std::uint8_t key;
        std::uint8_t channel;  // 0 to 15, as sent
    };

    // A full queue drops the message; the state goes on as if it had been sent.
    void send(const MidiMsg& m) noexcept {
        activity_ = 1.0f;
        const std::size_t next = (tail_ + 1) % OUTQ;
        if (next == head_) return;
        q_[tail_] = m;
        tail_ = next;
    }
    void start_note(std::uint8_t ch, std::uint8_t key, std::uint8_t vel) noexcept {
        send(MidiMsg::three(NOTE_ON | ch, key, vel));
        note_ = Note{key, ch};
    }
    // Does nothing when no note sounds, so reset and both gate edges can call it without a test of
    // their own.
    void end_note() noexcept {
        if (!note_) return;
        send(MidiMsg::three(NOTE_OFF | note_->channel, note_->key, 0));
        note_.reset();
    }

    MidiMsg q_[OUTQ] = {};
    std::size_t head_ = 0, tail_ = 0;
    dsp::Schmitt gate_, clock_, run_;
    std::optional<Note> note_;
    int cc_last_[2] = {-1, -1};
    float cc_timer_ = 0.0f;
    float activity_ = 0.0f;
    float clk_since_ = 0.0f;
    // The spacing of four pulses per beat at 120 BPM, matching the default clock setting. It
    // serves until a gap within the accepted range has been measured.
    float clk_period_ = 0.125f;
    std::uint32_t ticks_left_ = 0;
    float tick_timer_ = 0.0f;
    float tick_every_ = 0.02f;
};

}  // namespace

// Each object pairs a module's description with the function that makes it. The classes and
// descriptions sit in an unnamed namespace, so code outside reaches them through these pointers.
const BuiltinType midicv_type{&MIDICV, make_module<MidiCv>};
const BuiltinType midi4_type{&MIDI4, make_module<Midi4>};
const BuiltinType midicc_type{&MIDICC, make_module<MidiCc>};
const BuiltinType midiclk_type{&MIDICLK, make_module<MidiClk>};
const BuiltinType miditrig_type{&MIDITRIG, make_module<MidiTrig>};
const BuiltinType midiout_type{&MIDIOUT, make_module<MidiOut>};

}  // namespace vantorium::modules
