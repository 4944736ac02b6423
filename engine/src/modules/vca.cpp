// VCA: an amplifier whose CV law crossfades from linear to fourth power.
#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_LEVEL, P_RESPONSE };
enum Input : std::size_t { IN_IN, IN_CV };
enum Output : std::size_t { OUT_OUT };

constexpr ParamInfo PARAMS[] = {
    p("level", "Level", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("response", "Response", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "CV", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_LEVEL, "level"}, {P_RESPONSE, "response"}}));
static_assert(named_indices(INPUTS, {{IN_IN, "in"}, {IN_CV, "cv"}}));
static_assert(named_indices(OUTPUTS, {{OUT_OUT, "out"}}));

constexpr ModuleInfo INFO{
    .type_id = "vca",
    .name = "VCA",
    .category = CAT_MODULATION,
    .description = "Voltage-controlled amplifier with a response from linear to exponential. With no CV patched "
                   "it passes the signal at the knob level.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 4,
    .lights = 0,
};

// Stateless: the gain is worked out afresh for each sample and applied without smoothing, so a
// step in the CV is a step in the level.
class Vca final : public PlainModule<Vca> {
public:
    explicit Vca(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx&, Io& io) override {
        const float level = io.params[P_LEVEL];
        const float response = io.params[P_RESPONSE];
        float g = level;
        // Without a cable the gain is the knob alone, and the response knob has no effect. A
        // patched cable at 0 V closes the amplifier instead.
        if (io.is_connected(IN_CV)) {
            // 10 V opens it fully. The clamp keeps negative CV from inverting the signal and
            // higher CV from exceeding the knob level.
            const float c = dsp::clamp_nan(io.inputs[IN_CV] * 0.1f, 0.0f, 1.0f);
            // Both laws meet at 0 and 1, so the response bends only what lies between: 5 V gives
            // 0.5 when linear, 0.0625 at full response and 0.28125 halfway, each times the level.
            g = level * (c * (1.0f - response) + c * c * c * c * response);
        }
        io.outputs[OUT_OUT] = io.inputs[IN_IN] * g;
    }
};

}  // namespace

const BuiltinType vca_type{&INFO, make_module<Vca>};

}  // namespace vantorium::modules
