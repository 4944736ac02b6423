// MIX-4: four inputs with their levels, summed under a master level.
#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// These values index io.params, io.inputs and io.outputs directly, so each enum must keep the
// order of its table below.
enum Param : std::size_t { P_L1, P_L2, P_L3, P_L4, P_MASTER };
enum Input : std::size_t { IN_I1, IN_I2, IN_I3, IN_I4 };
enum Output : std::size_t { OUT_OUT };

constexpr ParamInfo PARAMS[] = {
    p("l1", "Level 1", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
    p("l2", "Level 2", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
    p("l3", "Level 3", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
    p("l4", "Level 4", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
    p("master", "Master", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("i1", "Input 1", PortKind::Audio),
    port("i2", "Input 2", PortKind::Audio),
    port("i3", "Input 3", PortKind::Audio),
    port("i4", "Input 4", PortKind::Audio),
};
constexpr PortInfo OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
// The build stops if a row moves without its enumerator, which would otherwise make one knob act
// as another.
static_assert(named_indices(PARAMS, {{P_L1, "l1"}, {P_L2, "l2"}, {P_L3, "l3"}, {P_L4, "l4"}, {P_MASTER, "master"}}));
static_assert(named_indices(INPUTS, {{IN_I1, "i1"}, {IN_I2, "i2"}, {IN_I3, "i3"}, {IN_I4, "i4"}}));
static_assert(named_indices(OUTPUTS, {{OUT_OUT, "out"}}));

constexpr ModuleInfo INFO{
    .type_id = "mix4",
    .name = "MIX-4",
    .category = CAT_EFFECTS,
    .description = "Four-channel mixer with per-channel levels and a master level. Also works for summing CVs.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 8,
    .lights = 0,
};

class Mix4 final : public PlainModule<Mix4> {
public:
    explicit Mix4(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    // No state is kept between samples, so a level change applies in full on the next call. With 5
    // V on all four inputs and the default settings, each channel gives 5 * 0.8 = 4 V and the
    // output is 16 V. A negative CV subtracts from the sum in the same way.
    void process(const Ctx&, Io& io) override {
        const float* in = io.inputs;
        const float* l = io.params;
        // Nothing limits the sum: the mixer also adds CVs.
        io.outputs[OUT_OUT] =
            (((in[IN_I1] * l[P_L1] + in[IN_I2] * l[P_L2]) + in[IN_I3] * l[P_L3]) + in[IN_I4] * l[P_L4]) * l[P_MASTER];
    }
};

}  // namespace

// INFO has static storage, so this pointer stays valid for as long as the registry hands it out.
const BuiltinType mix4_type{&INFO, make_module<Mix4>};

}  // namespace vantorium::modules
