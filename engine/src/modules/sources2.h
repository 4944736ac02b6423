#pragma once
// Wave functions and the chord table of the complex sources, shared with the
// arpeggiator. A phase t runs over [0, 1); dt is its increment per sample.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "../dsp.h"

namespace vantorium::modules {

inline float wrap(float x) noexcept { return x - std::floor(x); }

// -1 at t = 0, +1 at t = 0.5.
inline float tri(float t) noexcept { return 1.0f - 4.0f * std::fabs(t - 0.5f); }

inline float saw_blep(float t, float dt) noexcept { return 2.0f * t - 1.0f - dsp::poly_blep(t, dt); }

// Triangle folding into -1..1.
inline float fold(float x) noexcept {
    const float u = wrap(0.25f * x + 0.25f);
    return 1.0f - 4.0f * std::fabs(u - 0.5f);
}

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

// The wavetable oscillator's store: BANKS x FRAMES waves, each at LEVELS
// band limits, of TSIZE samples. Level L holds harmonics 1 to min(1024 >> L, 1023).
inline constexpr std::size_t TSIZE = 2048;
inline constexpr std::size_t LEVELS = 11;
inline constexpr std::size_t FRAMES = 8;
inline constexpr std::size_t BANKS = 4;

// Built on first use, by whichever thread asks first; read-only afterwards.
// Not for the audio thread before the first TABLE exists.
std::span<const float> table_wave(std::size_t bank, std::size_t frame, std::size_t level);

}  // namespace vantorium::modules
