#pragma once
// The scales of the quantiser, shared with the editor and the formula library:
// bit n of a mask is set when the note n semitones above the root belongs to it.
#include <array>
#include <cstdint>
#include <string_view>

namespace vantorium::modules {

inline constexpr std::array<std::uint16_t, 8> SCALES = {
    0xFFF, 0xAB5, 0x5AD, 0x6AD, 0x295, 0x4A9, 0x4E9, 0x555,
};

inline constexpr std::array<std::string_view, 8> SCALE_NAMES = {
    "Chromatic", "Major", "Minor", "Dorian", "Major penta", "Minor penta", "Blues", "Whole tone",
};

}  // namespace vantorium::modules
