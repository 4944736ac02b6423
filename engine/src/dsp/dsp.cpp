#include "dsp/dsp.h"

#include <algorithm>

#include "base/module_memory.h"
#include "base/numeric.h"

namespace vantorium::dsp {

namespace {

// The line's samples, charged to the module being built before they exist.
std::vector<float> zeroed_samples(std::size_t n) {
    charge_module_memory(bytes_of<float>(n));
    return std::vector<float>(n, 0.0f);
}

}  // namespace

DelayLine::DelayLine(std::size_t length) : buf_(zeroed_samples(std::max<std::size_t>(length, 4))) {}

float DelayLine::read(float d) const noexcept {
    const float hi = static_cast<float>(buf_.size() - 3);
    const float D = clamp_nan(d, 1.0f, hi);
    const auto i = saturate_cast<std::size_t>(std::floor(D));
    const float f = D - static_cast<float>(i);
    const float ym1 = tap(i == 0 ? 0 : i - 1);
    const float y0 = tap(i);
    const float y1 = tap(i + 1);
    const float y2 = tap(i + 2);
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

void DelayLine::clear() noexcept { std::fill(buf_.begin(), buf_.end(), 0.0f); }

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
