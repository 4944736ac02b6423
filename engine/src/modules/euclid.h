#pragma once
// Euclidean patterns, shared by the rhythm modules.
#include <cstdint>

namespace vantorium::modules {

// Whether step i is a hit of `hits` spread over `steps`, rotated `rot` steps earlier.
constexpr bool euclid_hit(std::uint32_t i, std::uint32_t steps, std::uint32_t hits, std::uint32_t rot) noexcept {
    const std::uint64_t s = steps < 1u ? 1u : steps;
    const std::uint64_t h = hits < s ? hits : s;
    if (h == 0) return false;
    const std::uint64_t j = (static_cast<std::uint64_t>(i) + rot) % s;
    return (j * h) % s < h;
}

}  // namespace vantorium::modules
