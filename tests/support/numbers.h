#pragma once
// Figures the tests of many files share. The base library has PI and TWO_PI
// as floats; the tests reckon their references in double precision.
#include <cstddef>
#include <limits>
#include <numbers>

namespace vantorium::test {

inline constexpr double PI = std::numbers::pi;
inline constexpr double TWO_PI = 2.0 * std::numbers::pi;
inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float INF = std::numeric_limits<float>::infinity();

// The sample rate the engine tests run at, and a second of it.
inline constexpr float SR = 48000.0f;
inline constexpr std::size_t SECOND = 48000;

}  // namespace vantorium::test
