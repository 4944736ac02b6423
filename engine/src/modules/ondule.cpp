// WAVER: low-frequency oscillator with four bipolar shapes and a unipolar
// output, a V/OCT rate input and a reset.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/waves.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_RATE, P_AMP };
enum Input : std::size_t { IN_RATE, IN_RESET };
enum Output : std::size_t { OUT_SIN, OUT_TRI, OUT_SAW, OUT_SQR, OUT_UNI };

constexpr ParamInfo PARAMS[] = {
    p("rate", "Rate", 0.01f, 50.0f, 1.0f, "Hz", Curve::Exp),
    p("amp", "Amplitude", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("rate", "Rate CV", PortKind::Cv),
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("sin", "Sine", PortKind::Cv),
    port("tri", "Triangle", PortKind::Cv),
    port("saw", "Saw", PortKind::Cv),
    port("sqr", "Square", PortKind::Cv),
    port("uni", "Unipolar", PortKind::Cv),
};
static_assert(named_indices(PARAMS, {{P_RATE, "rate"}, {P_AMP, "amp"}}));
static_assert(named_indices(INPUTS, {{IN_RATE, "rate"}, {IN_RESET, "reset"}}));
static_assert(named_indices(OUTPUTS, {{OUT_SIN, "sin"}, {OUT_TRI, "tri"}, {OUT_SAW, "saw"}, {OUT_SQR, "sqr"},
                                      {OUT_UNI, "uni"}}));

// The id and the displayed name differ for this module.
constexpr ModuleInfo INFO{
    .type_id = "ondule",
    .name = "WAVER",
    .category = CAT_MODULATION,
    .description = "LFO from 0.01 to 50 Hz: four bipolar shapes plus a unipolar output, V/OCT rate and reset.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 6,
    .lights = 1,
};

constexpr float MAX_RATE = 1000.0f;  // Hz, whatever the rate CV asks for

// All five outputs are computed from the single phase_, so they stay aligned with each other.
class Ondule final : public PlainModule<Ondule> {
public:
    explicit Ondule(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float wanted = io.params[P_RATE] * std::exp2(io.inputs[IN_RATE]);
        // Capped after the CV is applied: 50 Hz with 5 V would be 1600 Hz and becomes 1000. An
        // infinite or NaN rate fails the comparison and also gives the cap, so phase_ stays
        // finite.
        const float f = wanted < MAX_RATE ? wanted : MAX_RATE;
        // Done before the advance, so the reset sample is already one step into the cycle.
        if (reset_.process(io.inputs[IN_RESET])) phase_ = 0.0f;
        phase_ = frac(phase_ + f * ctx.dt);
        const float t = phase_;
        const float a = 5.0f * io.params[P_AMP];
        const float s = std::sin(TWO_PI * t);
        io.outputs[OUT_SIN] = a * s;
        // Inverted against lfo_shape in modulation2.cpp, which uses tri(t) as it comes.
        io.outputs[OUT_TRI] = -(a * tri(t));
        io.outputs[OUT_SAW] = a * (2.0f * t - 1.0f);
        io.outputs[OUT_SQR] = t < 0.5f ? a : -a;
        // The sine lifted to run from 0 to 2 * a, which is 0 to 10 V at full amplitude.
        io.outputs[OUT_UNI] = a * (s + 1.0f);
    }

    // Follows the sine from phase_ alone, so the light keeps its full swing even with the
    // amplitude at zero.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = 0.5f + 0.5f * std::sin(TWO_PI * phase_); }

private:
    float phase_ = 0.0f;
    dsp::Schmitt reset_;
};

}  // namespace

const BuiltinType ondule_type{&INFO, make_module<Ondule>};

}  // namespace vantorium::modules
