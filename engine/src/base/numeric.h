#pragma once
// Float-to-integer conversions. Every conversion of a float whose range is not
// proven goes through these, so an out-of-range value or NaN can never be
// undefined behaviour: results saturate at the target type's limits, NaN gives 0.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace vantorium {

// Truncation toward zero with saturation; NaN gives 0 (and so do negatives for
// unsigned targets).
template <std::integral I, std::floating_point F>
constexpr I saturate_cast(F x) noexcept {
    if (!(x == x)) return I{0};
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // max() may not be representable; compare against the next power of two.
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
    if (x <= lo) return std::numeric_limits<I>::min();
    if (x >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

// Nearest whole number, halves away from zero, then saturated as above.
template <std::integral I, std::floating_point F>
I round_cast(F x) noexcept {
    return saturate_cast<I>(std::round(x));
}

// floor() then saturate: for indices computed from a position that may be negative.
template <std::integral I, std::floating_point F>
I floor_cast(F x) noexcept {
    return saturate_cast<I>(std::floor(x));
}

}  // namespace vantorium
