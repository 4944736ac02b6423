#pragma once
// The chord table of the chord oscillator, shared with the arpeggiator.
#include <array>
#include <cstdint>

namespace vantorium::modules {

// Semitones above the root: major, minor, 7th, major 7th, minor 7th, sus2, sus4, diminished.
using ChordRow = std::array<int, 4>;
inline constexpr std::array<ChordRow, 8> CHORD_TABLE = {{
    {0, 4, 7, 12},
    {0, 3, 7, 12},
    {0, 4, 7, 10},
    {0, 4, 7, 11},
    {0, 3, 7, 10},
    {0, 2, 7, 12},
    {0, 5, 7, 12},
    {0, 3, 6, 9},
}};

// The chord's notes with its first `inversion` notes raised an octave.
constexpr ChordRow chord_notes(std::uint32_t chord, std::uint32_t inversion) noexcept {
    ChordRow n = CHORD_TABLE[chord < 7u ? chord : 7u];
    const std::uint32_t raised = inversion < 3u ? inversion : 3u;
    for (std::uint32_t i = 0; i < raised; ++i) n[i] += 12;
    return n;
}

}  // namespace vantorium::modules
