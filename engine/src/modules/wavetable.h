#pragma once
// The wavetable oscillator's store of band-limited waves.
#include <cstddef>
#include <span>

namespace vantorium::modules {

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
