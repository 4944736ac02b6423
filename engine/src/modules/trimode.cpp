// TRIMODE: two-pole state-variable filter with low-pass, band-pass,
// high-pass and notch at once, after a soft-saturating drive stage.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// These values index PARAMS directly, so a new control must take the same position here and in the
// array. The static_asserts below stop the build when they disagree.
enum Param : std::size_t { P_CUTOFF, P_RES, P_CV, P_DRIVE };
enum Input : std::size_t { IN_IN, IN_CV, IN_RES };
enum Output : std::size_t { OUT_LP, OUT_BP, OUT_HP, OUT_NOTCH };

constexpr ParamInfo PARAMS[] = {
    p("cutoff", "Frequency", 20.0f, 20000.0f, 1200.0f, "Hz", Curve::Exp),
    p("res", "Resonance", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("cv", "CV", -1.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("drive", "Drive", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "Freq CV", PortKind::Cv),
    port("res", "Reso CV", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("lp", "Low-pass", PortKind::Audio),
    port("bp", "Band-pass", PortKind::Audio),
    port("hp", "High-pass", PortKind::Audio),
    port("notch", "Notch", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_CUTOFF, "cutoff"}, {P_RES, "res"}, {P_CV, "cv"}, {P_DRIVE, "drive"}}));
static_assert(named_indices(INPUTS, {{IN_IN, "in"}, {IN_CV, "cv"}, {IN_RES, "res"}}));
static_assert(named_indices(OUTPUTS, {{OUT_LP, "lp"}, {OUT_BP, "bp"}, {OUT_HP, "hp"}, {OUT_NOTCH, "notch"}}));

constexpr ModuleInfo INFO{
    .type_id = "trimode",
    .name = "TRIMODE",
    .category = CAT_FILTERS,
    .description = "12 dB state-variable filter: low-pass, band-pass, high-pass and notch, all at once.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// Carries one filter's two integrators from sample to sample. The four outputs are taps of the
// same filter step, so they share cutoff, resonance and drive.
class Trimode final : public PlainModule<Trimode> {
public:
    explicit Trimode(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float g = cutoff_.g(io, ctx.sr, dsp::svf_g);
        // The resonance CV adds 0.1 per volt: a knob at 0.3 with 5 V gives 0.8. The clamp keeps r
        // in 0..1, which the damping formula below relies on.
        const float r = dsp::clamp_nan(prm[P_RES] + in[IN_RES] * 0.1f, 0.0f, 1.0f);
        // k is the damping, the inverse of Q: 2 at r = 0 (Q 0.5) down to 0.02 at r = 1 (Q 50). It
        // stays above zero, so some damping is left at full resonance.
        const float k = 2.0f - 1.98f * r;
        const float drive = 1.0f + prm[P_DRIVE] * 5.0f;
        // Scaling by 0.2 and back by 5 puts the ceiling at 5 V before the division. Dividing by
        // the root of the drive takes back part of the added loudness: at drive 6, quiet signals
        // gain about 2.45 while the ceiling drops to about 2.04 V.
        const float x = 5.0f * dsp::fast_tanh(in[IN_IN] * 0.2f * drive) /
                        root_.get(drive, [](float d) { return std::sqrt(d); });

        const dsp::SvfOut o = svf_.process(x, g, k);
        io.outputs[OUT_LP] = o.lp;
        io.outputs[OUT_BP] = o.bp;
        io.outputs[OUT_HP] = o.hp;
        // Low-pass and high-pass are in opposite phase at the cutoff, so their sum cancels there
        // and leaves the notch.
        io.outputs[OUT_NOTCH] = o.lp + o.hp;

        // The saturation bounds every finite input, but a NaN input or CV
        // would otherwise stay in the integrators for good.
        if (!std::isfinite(svf_.s1) || !std::isfinite(svf_.s2)) svf_ = dsp::Svf{};
    }

private:
    dsp::Svf svf_;
    CutoffUnderCv cutoff_{P_CUTOFF, P_CV, IN_CV};
    Cached root_;  // of the drive
};

}  // namespace

const BuiltinType trimode_type{&INFO, make_module<Trimode>};

}  // namespace vantorium::modules
