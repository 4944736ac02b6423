#pragma once
// The host-neutral note event: what the bindings make of a host's note,
// expression and MIDI events, and what a plug-in sends back.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorium::fw {

enum class NoteKind : std::uint8_t {
    NoteOn,
    NoteOff,
    PolyPressure,
    ChannelPressure,
    PitchBend,
    ControlChange,
    ProgramChange,
    // Carried so that a plug-in sees the full stream; no MIDI form.
    Choke,
    VoiceEnd,
    PolyModulation,
    Volume,
    Pan,
    Tuning,
    Vibrato,
    Expression,
    Brightness,
    SysEx,
};

struct NoteEvent {
    std::uint32_t time = 0;  // samples from the block's (or piece's) start
    NoteKind kind = NoteKind::NoteOn;
    // 0 to 15; -1 when the host gave none, which for a note off, a choke or a
    // note's pressure or expression is a wildcard: every channel.
    std::int16_t channel = -1;
    // The key for note kinds, the controller number for ControlChange, the
    // program for ProgramChange; -1 when the host gave none (for note kinds,
    // as for the channel, a wildcard: every key).
    std::int16_t note = -1;
    std::int32_t note_id = -1;  // the host's id of the note it names; -1: none
    // VST3's note off: an id that a held note has names that note, whatever
    // the key and channel say, which name it only when none has. (CLAP's
    // note events match on key, channel and id together.)
    bool by_id = false;
    // Velocity, pressure, controller value or bend position, 0 to 1 (bend
    // centre 8192/16383). Expressions keep the host's value.
    double value = 0.0;

    // An event from a host's fields, the value clamped to 0-1 (NaN gives 0).
    // None, refused, for a channel outside 0-15 or a key or number outside
    // 0-127, and for a -1 (none) where the kind makes one MIDI message: the
    // channel of a note on, control or program change, channel pressure or
    // pitch bend, the key of a note on, the controller of a control change,
    // the program of a program change. ChannelPressure and PitchBend take no
    // number.
    static std::optional<NoteEvent> from_host(std::uint32_t time, NoteKind kind, int channel, int note,
                                              std::int32_t note_id, double value) noexcept;

    // Channel messages only: note off and on (velocity 0 is a note off),
    // poly and channel pressure, control and program change, pitch bend.
    // System messages and malformed bytes give none.
    static std::optional<NoteEvent> from_midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept;

    // Three MIDI bytes for the channel-message kinds; values rounded half
    // away from zero and clamped, a note on never below velocity 1. Other
    // kinds, and a channel or a number the kind needs that is missing or out
    // of range (a wildcard names no one message), give none.
    std::optional<std::array<std::uint8_t, 3>> to_midi() const noexcept;
};

// Clamped to 0-1; NaN gives 0.
inline double unit_value(double v) noexcept { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

}  // namespace vantorium::fw
