#include "framework/note_event.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace vantorium::fw {
namespace {

std::uint8_t scaled(double v, int top, int floor = 0) noexcept {
    const int b = std::clamp(round_cast<int>(v * top), floor, top);
    return static_cast<std::uint8_t>(b);
}

std::uint8_t low7(std::int16_t v) noexcept { return static_cast<std::uint8_t>(std::clamp<int>(v, 0, 127)); }

}  // namespace

NoteEvent NoteEvent::from_host(std::uint32_t time, NoteKind kind, int channel, int note, std::int32_t note_id,
                               double value) noexcept {
    NoteEvent e;
    e.time = time;
    e.kind = kind;
    e.channel = static_cast<std::int16_t>(channel >= 0 && channel < 16 ? channel : -1);
    e.note = static_cast<std::int16_t>(note >= 0 && note < 128 ? note : -1);
    e.note_id = note_id;
    e.value = unit_value(value);
    return e;
}

std::optional<NoteEvent> NoteEvent::from_midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) return std::nullopt;
    const std::uint8_t status = bytes[0] & 0xF0;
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
        case 0xE0: e.kind = NoteKind::PitchBend; e.value = (a | (b << 7)) / 16383.0; break;
        default: return std::nullopt;
    }
    return e;
}

std::optional<std::array<std::uint8_t, 3>> NoteEvent::to_midi() const noexcept {
    const std::uint8_t ch = static_cast<std::uint8_t>(std::clamp<int>(channel, 0, 15));
    const std::uint8_t n = low7(note);
    switch (kind) {
        case NoteKind::NoteOn: return std::array<std::uint8_t, 3>{std::uint8_t(0x90 | ch), n, scaled(value, 127, 1)};
        case NoteKind::NoteOff: return std::array<std::uint8_t, 3>{std::uint8_t(0x80 | ch), n, scaled(value, 127)};
        case NoteKind::PolyPressure:
            return std::array<std::uint8_t, 3>{std::uint8_t(0xA0 | ch), n, scaled(value, 127)};
        case NoteKind::ChannelPressure:
            return std::array<std::uint8_t, 3>{std::uint8_t(0xD0 | ch), scaled(value, 127), 0};
        case NoteKind::PitchBend: {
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
