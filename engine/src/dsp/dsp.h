#pragma once
// Small signal-processing pieces shared by the built-in modules and the formula
// machine, so both behave identically. All arithmetic is 32-bit float.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/maths.h"
#include "base/numeric.h"

namespace vantorium::dsp {

// Raise to lo, then lower to hi, written as comparisons so NaN passes through
// (std::fmax/fmin would replace it).
constexpr float clamp_nan(float x, float lo, float hi) noexcept {
    const float r = x < lo ? lo : x;
    return r > hi ? hi : r;
}
constexpr float at_least(float x, float lo) noexcept { return x < lo ? lo : x; }
// The same clamp for a value that sets a frequency, a time or a position kept
// from sample to sample: NaN gives lo, so one bad CV cannot reach a state.
// Other values get the same comparisons as clamp_nan, with the same results.
constexpr float clamp_finite(float x, float lo, float hi) noexcept {
    const float r = x >= lo ? x : lo;
    return r > hi ? hi : r;
}

// Delay line with 4-point Hermite reads. Allocates only when built. The
// samples sit in a power-of-two ring indexed with a mask; the length asked for
// stays the line's length, the bound of every tap and read.
class DelayLine {
public:
    explicit DelayLine(std::size_t length = 4);

    std::size_t len() const noexcept { return len_; }

    void write(float x) noexcept {
        pos_ = (pos_ + 1) & mask_;
        buf_[pos_] = x;
    }

    // tap(0) is the newest sample; distances of L or more read the oldest.
    float tap(std::size_t k) const noexcept { return tap_from(pos_, within(k)); }

    // A distance as tap(k) takes it, for a fixed tap worked out once, so that
    // a reader can skip the clamp on every sample.
    std::size_t within(std::size_t k) const noexcept { return k < len_ - 1 ? k : len_ - 1; }

    // Where read(d) reads: whole samples back, and the fraction between.
    struct Point {
        std::size_t i;
        float f;
    };
    Point point(float d) const noexcept {
        const float D = clamp_nan(d, 1.0f, longest_read_);
        // D is at least 1 here (or NaN, which gives 0), so truncation is floor.
        const auto i = static_cast<std::size_t>(saturate_cast<std::int64_t>(D));
        return {i, D - static_cast<float>(i)};
    }
    float read(float d) const noexcept { return read_from(pos_, point(d)); }

    // For a module that writes all its lines once per sample and keeps one
    // count of the samples written for all of them: the n-th write_to(n, x)
    // stores where the n-th write(x) would, and from the count written so far
    // tap_from(n, within(k)) and read_from(n, point(d)) read what tap(k) and
    // read(d) read. The line's own position is then not kept.
    void write_to(std::size_t n, float x) noexcept { buf_[n & mask_] = x; }
    float tap_from(std::size_t n, std::size_t k) const noexcept { return buf_[(n - k) & mask_]; }
    // What tap_from(n + j, k) reads for j from 0 to count - 1, as run[j], when
    // those samples lie in one piece of the ring; else null.
    const float* run_from(std::size_t n, std::size_t k, std::size_t count) const noexcept {
        const std::size_t at = (n - k) & mask_;
        return at + count <= buf_.size() ? buf_.data() + at : nullptr;
    }
    float read_from(std::size_t n, Point p) const noexcept {
        const std::size_t i = p.i;
        const float f = p.f;
        const std::size_t at = n - i;  // D <= L - 3: every neighbour lies within the line
        const float ym1 = i == 0 ? buf_[n & mask_] : buf_[(at + 1) & mask_];
        const float y0 = buf_[at & mask_];
        const float y1 = buf_[(at - 1) & mask_];
        const float y2 = buf_[(at - 2) & mask_];
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    // Empty again, as built: every sample 0 and the position back at the start.
    void clear() noexcept;

private:
    std::vector<float> buf_;
    std::size_t len_;
    std::size_t mask_;
    float longest_read_;  // L - 3
    std::size_t pos_ = 0;
};

// Gate and trigger detector: fires at 1 V, re-arms at 0.1 V.
class Schmitt {
public:
    bool process(float x) noexcept {
        if (high_) {
            if (x <= 0.1f) high_ = false;
            return false;
        }
        if (x >= 1.0f) {
            high_ = true;
            return true;
        }
        return false;
    }
    bool is_high() const noexcept { return high_; }

private:
    bool high_ = false;
};

// 32-bit xorshift.
class Rng {
public:
    explicit constexpr Rng(std::uint32_t seed) noexcept : s_(seed) {}
    float unit() noexcept {
        step();
        return static_cast<float>(s_ >> 8) * (1.0f / 16777216.0f);
    }
    float bipolar() noexcept { return unit() * 2.0f - 1.0f; }
    std::uint32_t state() const noexcept { return s_; }

private:
    void step() noexcept {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
    }
    std::uint32_t s_;
};

struct Pink {
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    float process(float w) noexcept;
};

struct SvfOut {
    float lp = 0, bp = 0, hp = 0;
};

// Trapezoidal (zero-delay-feedback) state-variable filter; k is the damping 1/Q.
struct Svf {
    float s1 = 0, s2 = 0;
    SvfOut process(float x, float g, float k) noexcept {
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        const float a3 = g * a2;
        const float d = x - s2;
        const float band = a1 * s1 + a2 * d;
        const float low = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return SvfOut{low, band, x - k * band - low};
    }
};

inline float tau_coef(float t, float dt) noexcept {
    return 1.0f - std::exp(-dt / at_least(t, 0.000001f));
}

inline float fast_tanh(float x) noexcept {
    const float c = clamp_nan(x, -3.0f, 3.0f);
    return c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}

inline float poly_blep(float t, float dt) noexcept {
    if (t < dt) {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

inline float svf_g(float fc, float sr) noexcept {
    const float f = clamp_nan(fc, 5.0f, 0.49f * sr);
    return std::tan(PI * f / sr);
}

inline float voct_hz(float v) noexcept { return 261.6256f * std::exp2(v); }

inline float soft_clip(float x) noexcept {
    const float a = std::fabs(x);
    if (a <= 0.9f) return x;
    if (!(a == a)) return x;
    const float y = 0.9f + 0.1f * fast_tanh((a - 0.9f) * 10.0f);
    return x < 0.0f ? -y : y;
}

}  // namespace vantorium::dsp
