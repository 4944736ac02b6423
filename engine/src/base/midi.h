#pragma once
// One short MIDI message (1 to 3 bytes), small enough to travel by value
// through the lock-free rings. System exclusive is not carried.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorium {

namespace midi {
inline constexpr std::uint8_t CLOCK = 0xF8;
inline constexpr std::uint8_t START = 0xFA;
inline constexpr std::uint8_t CONTINUE = 0xFB;
inline constexpr std::uint8_t STOP = 0xFC;
inline constexpr std::uint8_t NOTE_OFF = 0x80;
inline constexpr std::uint8_t CONTROL_CHANGE = 0xB0;
// Controller numbers, and the value from which the sustain pedal is down.
inline constexpr std::uint8_t CC_SUSTAIN = 64;
inline constexpr std::uint8_t PEDAL_DOWN = 64;
inline constexpr std::uint8_t CC_ALL_SOUND_OFF = 120;
inline constexpr std::uint8_t CC_ALL_NOTES_OFF = 123;
}  // namespace midi

struct MidiMsg {
    std::array<std::uint8_t, 3> data{};
    std::uint8_t len = 0;

    static std::optional<MidiMsg> from_bytes(std::span<const std::uint8_t> bytes) noexcept;
    static constexpr MidiMsg one(std::uint8_t status) noexcept { return MidiMsg{{status, 0, 0}, 1}; }
    static constexpr MidiMsg three(std::uint8_t status, std::uint8_t a, std::uint8_t b) noexcept {
        return MidiMsg{{status, static_cast<std::uint8_t>(a & 0x7F), static_cast<std::uint8_t>(b & 0x7F)}, 3};
    }
    // A note off that the sustain pedal does not hold (a host's choke): on
    // channel 0-15, with the velocity's top bit set. No byte stream carries
    // that bit (from_bytes clears it), so the message only ever travels
    // inside the engine; a module that keeps notes under the pedal ends
    // this one at once, any other takes it as the note off it is.
    static constexpr MidiMsg note_cut(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept {
        return MidiMsg{{static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(key & 0x7F),
                        static_cast<std::uint8_t>(velocity | 0x80)},
                       3};
    }

    std::span<const std::uint8_t> bytes() const noexcept { return {data.data(), len}; }
    std::uint8_t kind() const noexcept { return data[0] & 0xF0; }
    std::uint8_t channel() const noexcept {
        return data[0] < 0xF0 ? static_cast<std::uint8_t>((data[0] & 0x0F) + 1) : 0;
    }
    bool on_channel(float setting) const noexcept;
    bool is_note_on() const noexcept { return kind() == 0x90 && data[2] != 0; }
    bool is_note_off() const noexcept { return kind() == 0x80 || (kind() == 0x90 && data[2] == 0); }
    bool is_note_cut() const noexcept { return kind() == 0x80 && (data[2] & 0x80) != 0; }

    // The little-endian word the rings carry: data[0] | data[1] << 8 | data[2] << 16 | len << 24.
    constexpr std::uint32_t word() const noexcept {
        return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
               std::uint32_t{len} << 24;
    }

    friend constexpr bool operator==(const MidiMsg&, const MidiMsg&) = default;
};

static_assert(sizeof(MidiMsg) == 4);

}  // namespace vantorium
