#include "base/midi.h"

#include "base/numeric.h"

namespace vantorium {

std::optional<MidiMsg> MidiMsg::from_bytes(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty() || bytes.size() > 3) return std::nullopt;
    if (bytes[0] < 0x80 || bytes[0] == 0xF0) return std::nullopt;
    MidiMsg m;
    for (std::size_t i = 0; i < bytes.size(); ++i) m.data[i] = bytes[i];
    m.len = static_cast<std::uint8_t>(bytes.size());
    // That bit of a note off's velocity marks the engine's own note cut.
    if (m.kind() == 0x80) m.data[2] &= 0x7F;
    return m;
}

bool MidiMsg::on_channel(float setting) const noexcept {
    const auto c = round_cast<std::uint8_t>(setting);
    if (c == 0) return true;
    if (c > 16) return false;
    return channel() == c;
}

}  // namespace vantorium
