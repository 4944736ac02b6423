#pragma once
// A forward transform for the tests that read spectra, written apart from the
// one the engine builds its wavetables with.
#include <complex>
#include <cstddef>
#include <vector>

#include "support/numbers.h"

namespace vantorium::test {

// Forward DFT by plain recursion (decimation in time); the size a power of two.
inline void dft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    if (n == 1) return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    dft(even);
    dft(odd);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const auto t = std::polar(1.0, -2 * PI * static_cast<double>(k) / static_cast<double>(n)) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

}  // namespace vantorium::test
