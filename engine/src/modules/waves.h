#pragma once
// Wave shapes of the oscillators and folders. A phase t runs over [0, 1); dt is
// its increment per sample.
#include <cmath>

#include "dsp/dsp.h"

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

}  // namespace vantorium::modules
