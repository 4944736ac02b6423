// OSC-110: the classic VCO with four simultaneous waveforms, exponential FM,
// PWM and hard sync; the edges are band-limited with polyBLEP.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/waves.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_COARSE, P_FINE, P_FM, P_PW, P_PWM };
enum Input : std::size_t { IN_VOCT, IN_FM, IN_PWM, IN_SYNC };
enum Output : std::size_t { OUT_SIN, OUT_TRI, OUT_SAW, OUT_SQR };

constexpr ParamInfo PARAMS[] = {
    p("coarse", "Tune", -24.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("fine", "Fine", -1.0f, 1.0f, 0.0f, "st", Curve::Lin),
    p("fm", "FM", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("pw", "Width", 0.05f, 0.95f, 0.5f, "%", Curve::Lin),
    p("pwm", "PWM", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("fm", "FM", PortKind::Cv),
    port("pwm", "PWM", PortKind::Cv),
    port("sync", "Sync", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("sin", "Sine", PortKind::Audio),
    port("tri", "Triangle", PortKind::Audio),
    port("saw", "Saw", PortKind::Audio),
    port("sqr", "Square", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_COARSE, "coarse"}, {P_FINE, "fine"}, {P_FM, "fm"}, {P_PW, "pw"},
                                     {P_PWM, "pwm"}}));
static_assert(named_indices(INPUTS, {{IN_VOCT, "voct"}, {IN_FM, "fm"}, {IN_PWM, "pwm"}, {IN_SYNC, "sync"}}));
static_assert(named_indices(OUTPUTS, {{OUT_SIN, "sin"}, {OUT_TRI, "tri"}, {OUT_SAW, "saw"}, {OUT_SQR, "sqr"}}));

constexpr ModuleInfo INFO{
    .type_id = "osc110",
    .name = "OSC-110",
    .category = CAT_SOURCES,
    .description = "The essential analog VCO: sine, triangle, saw and square at the same time, with FM, PWM and "
                   "hard sync.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 8,
    .lights = 0,
};

constexpr float MIN_HZ = 0.05f;
constexpr float MAX_NYQUIST_SHARE = 0.45f;
constexpr float TRI_LEAK = 0.05f;
constexpr float TRI_LIMIT = 1.2f;

// A band-limited pulse that is high for phase t below w.
// Inlined: called twice per sample, and the call costs as much as the arithmetic.
[[gnu::always_inline]] inline float blep_pulse(float t, float w, float dt) noexcept {
    float t2 = t - w;
    if (t2 < 0.0f) t2 += 1.0f;
    return (t < w ? 1.0f : -1.0f) + dsp::poly_blep(t, dt) - dsp::poly_blep(t2, dt);
}

class Osc110 final : public PlainModule<Osc110> {
public:
    explicit Osc110(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float tune = tune_.get(prm[P_COARSE], prm[P_FINE], [](float coarse, float fine) {
            return (coarse + fine) / 12.0f;
        });
        const float pitch = in[IN_VOCT] + tune + in[IN_FM] * prm[P_FM];
        const bool steady = !io.is_connected(IN_VOCT) && !io.is_connected(IN_FM);
        const float hz = hz_.get_when(steady, pitch, 0.0f, [](float v, float) { return dsp::voct_hz(v); });
        const float f = dsp::clamp_nan(hz, MIN_HZ, MAX_NYQUIST_SHARE * ctx.sr);
        const float dt = f * ctx.dt;

        if (sync_.process(in[IN_SYNC])) phase_ = 0.0f;
        phase_ += dt;
        if (phase_ >= 1.0f) phase_ -= 1.0f;
        phase_ = keep_finite(phase_);  // a NaN pitch must not stop the oscillator for good
        const float t = phase_;

        const float saw = saw_blep(t, dt);
        const float w = dsp::clamp_nan(prm[P_PW] + in[IN_PWM] * 0.1f * prm[P_PWM], 0.05f, 0.95f);
        const float sq = blep_pulse(t, w, dt);
        const float sq50 = blep_pulse(t, 0.5f, dt);
        // A local, so that the output stores do not make the state be read again.
        const float tri = keep_finite(tri_ * (1.0f - TRI_LEAK * dt) + 4.0f * dt * sq50);
        tri_ = tri;

        float* out = io.outputs;
        out[OUT_TRI] = 5.0f * dsp::clamp_nan(tri, -TRI_LIMIT, TRI_LIMIT);
        out[OUT_SAW] = 5.0f * saw;
        out[OUT_SQR] = 5.0f * sq;
        out[OUT_SIN] = 5.0f * std::sin(TWO_PI * t);
    }

private:
    float phase_ = 0.0f;
    float tri_ = 0.0f;
    dsp::Schmitt sync_;
    Cached tune_;  // of the two tuning knobs
    Cached hz_;    // of the pitch while nothing moves it
};

}  // namespace

const BuiltinType osc110_type{&INFO, make_module<Osc110>};

}  // namespace vantorium::modules
