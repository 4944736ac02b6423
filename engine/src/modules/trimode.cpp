// TRIMODE: two-pole state-variable filter with low-pass, band-pass,
// high-pass and notch at once, after a soft-saturating drive stage.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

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

class Trimode final : public Module {
public:
    explicit Trimode(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float g = dsp::svf_g(prm[0] * fm_ratio(in[1], prm[2]), ctx.sr);
        const float r = dsp::clamp_nan(prm[1] + in[2] * 0.1f, 0.0f, 1.0f);
        const float k = 2.0f - 1.98f * r;
        const float drive = 1.0f + prm[3] * 5.0f;
        const float x = 5.0f * dsp::fast_tanh(in[0] * 0.2f * drive) / std::sqrt(drive);

        const dsp::SvfOut o = svf_.process(x, g, k);
        io.outputs[0] = o.lp;
        io.outputs[1] = o.bp;
        io.outputs[2] = o.hp;
        io.outputs[3] = o.lp + o.hp;

        // The saturation bounds every finite input, but a NaN input or CV
        // would otherwise stay in the integrators for good.
        if (!std::isfinite(svf_.s1) || !std::isfinite(svf_.s2)) svf_ = dsp::Svf{};
    }

private:
    dsp::Svf svf_;
};

}  // namespace

const BuiltinType trimode_type{&INFO, make_module<Trimode>};

}  // namespace vantorium::modules
