#pragma once
// Vowel formants, shared by the vowel filter and the formant oscillator.
#include <array>
#include <cmath>
#include <cstddef>

#include "dsp/dsp.h"
#include "base/numeric.h"

namespace vantorium::modules {

// F1, F2, F3 in Hz of the vowels A, E, I, O, U.
inline constexpr std::array<std::array<float, 3>, 5> FORMANTS = {{
    {730.0f, 1090.0f, 2440.0f},
    {530.0f, 1840.0f, 2480.0f},
    {270.0f, 2290.0f, 3010.0f},
    {570.0f, 840.0f, 2410.0f},
    {300.0f, 870.0f, 2240.0f},
}};

// Formant j at a vowel position of 0 (A) to 1 (U), moving linearly between
// neighbouring vowels; the position is clamped to 0..1 (NaN gives A).
inline float formant_hz(float vowel, std::size_t j) noexcept {
    const float v = 4.0f * dsp::clamp_finite(vowel, 0.0f, 1.0f);
    const std::size_t lo = floor_cast<std::size_t>(v);
    const std::size_t i0 = lo < 3 ? lo : 3;
    const float k = v - static_cast<float>(i0);
    return FORMANTS[i0][j] + (FORMANTS[i0 + 1][j] - FORMANTS[i0][j]) * k;
}

}  // namespace vantorium::modules
