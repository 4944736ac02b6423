#pragma once
// A 64-bit FNV-1a digest of float values, bit for bit: a test that records
// one sees any change in any value it mixed in.
#include <bit>
#include <cstdint>

namespace vantorium::test {

struct SampleDigest {
    std::uint64_t h = 1469598103934665603ull;
    void mix_in(float v) noexcept {
        const std::uint32_t w = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
};

}  // namespace vantorium::test
