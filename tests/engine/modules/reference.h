#pragma once
// Reference figures for module tests: steady-state sine measurements, the
// responses that a trapezoidal state-variable filter must show (those of the
// analog prototype at the prewarped frequency ratio), and fast_tanh written
// out in double and in single precision.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string_view>

#include "module_rig.h"
#include "support/numbers.h"

namespace vantorium::test {

using cplx = std::complex<double>;

inline double ref_fast_tanh(double x) {
    const double c = std::clamp(x, -3.0, 3.0);
    return c * (27 + c * c) / (27 + 9 * c * c);
}
inline float ref_fast_tanhf(float x) {
    const float c = std::clamp(x, -3.0f, 3.0f);
    return c * (27 + c * c) / (27 + 9 * c * c);
}

// Feeds a sine of `amp` volts at f Hz into `in`, lets the module settle for
// `settle` seconds, then returns the complex gain at f from `out` over one
// second (a whole number of cycles for whole f).
inline cplx tone_gain(ModuleRig& r, std::string_view in, std::string_view out, double f, double amp = 0.1,
                      double settle = 0.5) {
    const double sr = r.ctx.sr;
    const auto n_settle = static_cast<std::size_t>(settle * sr);
    const auto n = static_cast<std::size_t>(sr);
    cplx acc = 0.0;
    for (std::size_t i = 0; i < n_settle + n; ++i) {
        const double ph = 2.0 * PI * f * static_cast<double>(i) / sr;
        r.plug(in, static_cast<float>(amp * std::sin(ph)));
        r.step();
        if (i >= n_settle) acc += static_cast<double>(r.out(out)) * std::polar(1.0, -ph);
    }
    // The sine's own coefficient is amp / (2j) over n samples.
    return acc / (static_cast<double>(n) * amp / cplx(0.0, 2.0));
}

struct SvfResponse {
    cplx lp, bp, hp;
};

// Low-, band- and high-pass gains at f of a filter tuned to fc with damping k.
inline SvfResponse svf_response(double f, double fc, double k, double sr) {
    const double w = std::tan(PI * f / sr) / std::tan(PI * fc / sr);
    const cplx s(0.0, w);
    const cplx den = s * s + k * s + 1.0;
    return {1.0 / den, s / den, s * s / den};
}

}  // namespace vantorium::test
