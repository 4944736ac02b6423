/*
 * Converts note events between host fields, MIDI bytes and NoteEvent. The two readers check
 * everything before they fill an event, so a caller gets a complete event or none. The small
 * predicates on NoteKind decide which channel and number a kind needs, and to_midi uses them to
 * refuse what has no single message. Values are fractions of the MIDI range, 7 bits wide except
 * for the 14-bit pitch bend.
 */
#include "framework/note_event.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace vantorium::fw {
namespace {

// Rounds before clamping: 0.5 with top 127 is 63.5 and gives 64. A floor of 1 keeps a very soft
// note on, such as 0.001, from becoming velocity 0, which from_midi reads as a note off.
std::uint8_t scaled(double v, int top, int floor = 0) noexcept {
    const int b = std::clamp(round_cast<int>(v * top), floor, top);
    return static_cast<std::uint8_t>(b);
}

constexpr int CHANNELS = 16;
constexpr int NUMBERS = 128;  // keys, controllers, programs

// The kinds whose MIDI form is one message on one channel: for them a missing
// channel is no wildcard.
bool one_channel(NoteKind kind) noexcept {
    switch (kind) {
        case NoteKind::NoteOn:
        case NoteKind::ControlChange:
        case NoteKind::ProgramChange:
        case NoteKind::ChannelPressure:
        case NoteKind::PitchBend: return true;
        default: return false;
    }
}

// The kinds whose MIDI form needs one number: a key, controller or program.
bool one_number(NoteKind kind) noexcept {
    return kind == NoteKind::NoteOn || kind == NoteKind::ControlChange || kind == NoteKind::ProgramChange;
}

bool takes_number(NoteKind kind) noexcept { return kind != NoteKind::ChannelPressure && kind != NoteKind::PitchBend; }

}  // namespace

std::optional<NoteEvent> NoteEvent::from_host(std::uint32_t time, NoteKind kind, int channel, int note,
                                              std::int32_t note_id, double value) noexcept {
    // The lower bound depends on the kind: -1 passes for a note off but is refused for a note on.
    if (channel < (one_channel(kind) ? 0 : -1) || channel >= CHANNELS) return std::nullopt;
    // Cleared before the range check, so a stray number such as 200 on a pitch bend does not get
    // the event refused.
    if (!takes_number(kind)) note = -1;
    if (note < (one_number(kind) ? 0 : -1) || note >= NUMBERS) return std::nullopt;
    NoteEvent e;
    e.time = time;
    e.kind = kind;
    e.channel = static_cast<std::int16_t>(channel);
    e.note = static_cast<std::int16_t>(note);
    e.note_id = note_id;
    e.value = unit_value(value);
    return e;
}

std::optional<NoteEvent> NoteEvent::from_midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept {
    // A first byte below 0x80 is data without a status, and 0xF0 upwards are system messages.
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) return std::nullopt;
    const std::uint8_t status = bytes[0] & 0xF0;
    // Program change and channel pressure carry one data byte, the others two. Bytes beyond the
    // needed count are ignored.
    const std::size_t need = (status == 0xC0 || status == 0xD0) ? 2 : 3;
    if (bytes.size() < need) return std::nullopt;
    for (std::size_t i = 1; i < need; ++i)
        if (bytes[i] > 0x7F) return std::nullopt;
    NoteEvent e;
    e.time = time;
    e.channel = static_cast<std::int16_t>(bytes[0] & 0x0F);
    const std::uint8_t a = bytes[1];
    const std::uint8_t b = need == 3 ? bytes[2] : 0;
    switch (status) {
        case 0x80: e.kind = NoteKind::NoteOff; e.note = a; e.value = b / 127.0; break;
        case 0x90:
            e.kind = b == 0 ? NoteKind::NoteOff : NoteKind::NoteOn;
            e.note = a;
            e.value = b / 127.0;
            break;
        case 0xA0: e.kind = NoteKind::PolyPressure; e.note = a; e.value = b / 127.0; break;
        case 0xB0: e.kind = NoteKind::ControlChange; e.note = a; e.value = b / 127.0; break;
        case 0xC0: e.kind = NoteKind::ProgramChange; e.note = a; break;
        case 0xD0: e.kind = NoteKind::ChannelPressure; e.value = a / 127.0; break;
        // The low seven bits come first: data bytes 0x00 and 0x40 make 64 << 7 = 8192, the bend's
        // centre.
        case 0xE0: e.kind = NoteKind::PitchBend; e.value = (a | (b << 7)) / 16383.0; break;
        default: return std::nullopt;
    }
    return e;
}

std::optional<std::array<std::uint8_t, 3>> NoteEvent::to_midi() const noexcept {
    if (channel < 0 || channel >= CHANNELS) return std::nullopt;
    if (takes_number(kind) && (note < 0 || note >= NUMBERS)) return std::nullopt;
    const auto ch = static_cast<std::uint8_t>(channel);
    const auto n = static_cast<std::uint8_t>(takes_number(kind) ? note : 0);
    switch (kind) {
        case NoteKind::NoteOn: return std::array<std::uint8_t, 3>{std::uint8_t(0x90 | ch), n, scaled(value, 127, 1)};
        case NoteKind::NoteOff: return std::array<std::uint8_t, 3>{std::uint8_t(0x80 | ch), n, scaled(value, 127)};
        case NoteKind::PolyPressure:
            return std::array<std::uint8_t, 3>{std::uint8_t(0xA0 | ch), n, scaled(value, 127)};
        case NoteKind::ChannelPressure:
            // This message has only two bytes on the wire; the last 0 fills the fixed array, as it
            // does for ProgramChange.
            return std::array<std::uint8_t, 3>{std::uint8_t(0xD0 | ch), scaled(value, 127), 0};
        case NoteKind::PitchBend: {
            // The inverse of the reading above: 0.5 * 16383 is 8191.5, which rounds to 8192 and
            // splits into 0x00 and 0x40, so a plain 0.5 also lands on the centre.
            const int b = std::clamp(round_cast<int>(value * 16383), 0, 16383);
            return std::array<std::uint8_t, 3>{std::uint8_t(0xE0 | ch), std::uint8_t(b & 0x7F), std::uint8_t(b >> 7)};
        }
        case NoteKind::ControlChange:
            return std::array<std::uint8_t, 3>{std::uint8_t(0xB0 | ch), n, scaled(value, 127)};
        case NoteKind::ProgramChange: return std::array<std::uint8_t, 3>{std::uint8_t(0xC0 | ch), n, 0};
        default: return std::nullopt;
    }
}

}  // namespace vantorium::fw
