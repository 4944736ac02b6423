#pragma once
// A 64-bit FNV-1a digest of float values and 32-bit words, bit for bit: a
// test that records one sees any change in any value it mixed in.
#include <bit>
#include <cstdint>

namespace vantorium::test {

struct SampleDigest {
    std::uint64_t h = 1469598103934665603ull;
    // The word's four bytes, lowest first.
    void mix_in_word(std::uint32_t w) noexcept {
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    void mix_in(float v) noexcept { mix_in_word(std::bit_cast<std::uint32_t>(v)); }
};

}  // namespace vantorium::test
