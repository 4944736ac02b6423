#pragma once
// Conventions every built-in module follows: gate levels, trigger pulses,
// CV scaling, conversion of Step controls, slides.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "base/maths.h"
#include "base/module_memory.h"
#include "dsp/dsp.h"
#include "base/numeric.h"
#include "core/module.h"

namespace vantorium::modules {

inline constexpr float GATE_HIGH = 10.0f;  // gate and trigger outputs when high
inline constexpr float TRIG = 0.002f;      // trigger pulse length in seconds

inline constexpr float gate_volts(bool high) noexcept { return high ? GATE_HIGH : 0.0f; }

// Length of a 2 ms trigger counted in samples: floor(sr * 0.002).
inline std::uint32_t trig_samples(float sr) noexcept { return floor_cast<std::uint32_t>(sr * TRIG); }

// A Step control as a table index, truncated toward zero (negatives and NaN
// give 0) and clamped to the last entry of a table of `count` entries.
inline std::size_t step_trunc(float v, std::size_t count) noexcept {
    const auto i = saturate_cast<std::size_t>(v);
    return count == 0 ? 0 : (i < count ? i : count - 1);
}

// The same, rounded to the nearest whole number, halves away from zero.
inline std::size_t step_round(float v, std::size_t count) noexcept {
    const auto i = round_cast<std::size_t>(v);
    return count == 0 ? 0 : (i < count ? i : count - 1);
}

// A CV that modulates a 0..1 control adds a tenth of its voltage; the sum is
// clamped to the control's range.
inline float cv_unit(float knob, float cv) noexcept { return dsp::clamp_nan(knob + 0.1f * cv, 0.0f, 1.0f); }

// A CV that modulates a frequency multiplies it by 2^(volts * amount).
inline float fm_ratio(float volts, float octaves_per_volt) noexcept { return std::exp2(volts * octaves_per_volt); }

// One-pole coefficient of a slide of s seconds that settles in about s;
// off (1) at 1 ms or less.
inline float slide_coef(float s, float dt) noexcept { return s <= 0.001f ? 1.0f : dsp::tau_coef(s / 3.0f, dt); }

// Fractional part for phase wrapping: x minus x truncated toward zero.
inline float frac(float x) noexcept { return x - std::trunc(x); }

// A control rounded to a whole number (halves away from zero) and limited to
// lo..hi; NaN counts as 0.
inline int round_clamp(float v, int lo, int hi) noexcept {
    const int i = round_cast<int>(v);
    return i < lo ? lo : (i > hi ? hi : i);
}

// A pulse or hold time counted down by the sample period, never below 0.
inline float countdown(float t, float dt) noexcept { return t - dt > 0.0f ? t - dt : 0.0f; }

// A zeroed recording of n samples, charged to the module being built before
// it is allocated.
inline std::vector<float> module_buffer(std::size_t n) {
    charge_module_memory(bytes_of<float>(n));
    return std::vector<float>(n, 0.0f);
}

// What a state keeps from one sample to the next: a non-finite value would
// stick there for good, so it is stored as 0 instead.
inline float keep_finite(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// Returns states to rest when `probe`, a value computed from all of them this
// sample, is not finite: its input was, or a state grew past the float range.
// One test per sample instead of one per state; finite values change nothing.
template <typename... States>
inline void rest_unless_finite(float probe, States&... states) noexcept {
    if (!std::isfinite(probe)) [[unlikely]]
        ((states = States{}), ...);
}

// The last result of a pure function of one or two floats, computed again
// only when an argument changes: what a parameter or an unpatched input gives
// is worked out once, not on every sample. Arguments are compared bit for bit,
// so the result is always exactly what the function gives for them.
template <typename T>
class CachedOf {
public:
    template <typename F>
    T get(float a, float b, F&& f) noexcept {
        const std::uint64_t key = key_of(a, b);
        if (!known_ || key != key_) [[unlikely]] {
            key_ = key;
            known_ = true;
            value_ = f(a, b);
        }
        return value_;
    }
    template <typename F>
    T get(float a, F&& f) noexcept {
        return get(a, 0.0f, [&f](float x, float) { return f(x); });
    }
    // Kept only while `steady` (an unpatched CV, say): a value that moves on
    // every sample is cheaper computed than compared first.
    template <typename F>
    T get_when(bool steady, float a, float b, F&& f) noexcept {
        return steady ? get(a, b, f) : f(a, b);
    }

    // The value kept, when it is the one of these arguments: a caller can
    // then leave computing it to a path of its own, out of its common one.
    bool holds(float a, float b, T& value) const noexcept {
        if (!known_ || key_of(a, b) != key_) return false;
        value = value_;
        return true;
    }

private:
    static std::uint64_t key_of(float a, float b) noexcept {
        return (std::uint64_t{std::bit_cast<std::uint32_t>(a)} << 32) | std::bit_cast<std::uint32_t>(b);
    }

    std::uint64_t key_ = 0;
    T value_{};
    bool known_ = false;
};
using Cached = CachedOf<float>;

// A filter's coefficient from its cutoff under a CV: the cutoff knob times
// 2^(CV × depth), the depth being a knob in octaves per volt, made into the
// coefficient by `g_of(hz, sample rate)`. While the CV is unpatched both
// steps are kept until a knob or the rate changes.
class CutoffUnderCv {
public:
    constexpr CutoffUnderCv(std::size_t cutoff_param, std::size_t depth_param, std::size_t cv_input) noexcept
        : cutoff_(cutoff_param), depth_(depth_param), cv_(cv_input) {}

    template <typename G>
    float g(const Io& io, float sr, G&& g_of) noexcept {
        const bool steady = !io.is_connected(cv_);
        const float ratio = ratio_.get_when(steady, io.inputs[cv_], io.params[depth_], fm_ratio);
        return g_.get_when(steady, io.params[cutoff_] * ratio, sr, g_of);
    }

private:
    std::size_t cutoff_, depth_, cv_;
    Cached ratio_;  // of the CV and its depth
    Cached g_;      // of the frequency and the rate
};

// The edges of a gate input read through its detector this sample.
struct GateEdges {
    bool rose = false;
    bool fell = false;
};
inline GateEdges gate_edges(dsp::Schmitt& s, float x) noexcept {
    const bool was = s.is_high();
    const bool rose = s.process(x);
    return {rose, was && !s.is_high()};
}

// A 10 V pulse counted down in samples after each sample's output.
struct SampleTrigger {
    std::uint32_t length = 0;
    std::uint32_t left = 0;
    void fire() noexcept { left = length; }
    // The value for this sample; then counts one sample down.
    float tick() noexcept {
        if (left == 0) return 0.0f;
        --left;
        return GATE_HIGH;
    }
};

}  // namespace vantorium::modules
