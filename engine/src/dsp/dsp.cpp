#include "dsp/dsp.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/module_memory.h"
#include "base/numeric.h"

namespace vantorium::dsp {

namespace {

// The line's samples, charged to the module being built before they exist.
std::vector<float> zeroed_samples(std::size_t n) {
    charge_module_memory(bytes_of<float>(n));
    return std::vector<float>(n, 0.0f);
}

// The ring that holds a line of n samples: the next power of two (a length
// past the largest one is left as it is; it cannot be had anyway).
std::size_t ring_size(std::size_t n) noexcept {
    constexpr std::size_t largest = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
    return n > largest ? n : std::bit_ceil(n);
}

}  // namespace

DelayLine::DelayLine(std::size_t length)
    : buf_(zeroed_samples(ring_size(std::max<std::size_t>(length, 4)))),
      len_(std::max<std::size_t>(length, 4)),
      mask_(buf_.size() - 1),
      longest_read_(static_cast<float>(len_ - 3)) {}

void DelayLine::clear() noexcept {
    std::fill(buf_.begin(), buf_.end(), 0.0f);
    pos_ = 0;
}

float Pink::process(float w) noexcept {
    b0 = 0.99886f * b0 + 0.0555179f * w;
    b1 = 0.99332f * b1 + 0.0750759f * w;
    b2 = 0.969f * b2 + 0.153852f * w;
    b3 = 0.8665f * b3 + 0.3104856f * w;
    b4 = 0.55f * b4 + 0.5329522f * w;
    b5 = -0.7616f * b5 - 0.016898f * w;
    const float out = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * w) * 0.11f;
    b6 = 0.115926f * w;
    return out;
}

}  // namespace vantorium::dsp
