// CHANCE: white and pink noise, and a clocked sample-and-hold of a random or
// sampled voltage with slide.
#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// Each sample draws one noise value that feeds both the white and the pink output, so the two are
// correlated. A clock trigger picks a new held target, and the third output slides towards it on
// every sample, clocked or not.
enum Param : std::size_t { P_RANGE, P_SLEW };
enum Input : std::size_t { IN_CLOCK, IN_IN };
enum Output : std::size_t { OUT_WHITE, OUT_PINK, OUT_SH };

constexpr ParamInfo PARAMS[] = {
    p("range", "Range", 0.0f, 10.0f, 2.0f, "V", Curve::Lin),
    p("slew", "Slide", 0.0f, 1.0f, 0.0f, "s", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("in", "Sample", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("white", "White", PortKind::Audio),
    port("pink", "Pink", PortKind::Audio),
    port("sh", "Random", PortKind::Cv),
};
static_assert(named_indices(PARAMS, {{P_RANGE, "range"}, {P_SLEW, "slew"}}));
static_assert(named_indices(INPUTS, {{IN_CLOCK, "clock"}, {IN_IN, "in"}}));
static_assert(named_indices(OUTPUTS, {{OUT_WHITE, "white"}, {OUT_PINK, "pink"}, {OUT_SH, "sh"}}));

constexpr ModuleInfo INFO{
    .type_id = "alea",
    .name = "CHANCE",
    .category = CAT_SOURCES,
    .description = "White noise, pink noise and sample & hold: on every clock, a new voltage (random, or sampled "
                   "from the input), with slew.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 4,
    .lights = 0,
};

// Being fixed, it makes every instance, and every reset, start the same random sequence.
constexpr std::uint32_t SEED = 0x12345678u;

class Alea final : public PlainModule<Alea> {
public:
    explicit Alea(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        // Draw order: the noise sample first, then the held voltage on a clock.
        const float w = rng_.bipolar();
        // The range scales only the random draw: 0.25 at range 2 holds 0.5 V. A patched input
        // skips that draw, which shifts the noise that follows. A non-finite target would stay in
        // the slide's feedback for good.
        if (clock_.process(io.inputs[IN_CLOCK]))
            held_ = keep_finite(io.is_connected(IN_IN) ? io.inputs[IN_IN] : rng_.unit() * io.params[P_RANGE]);
        // Moves by a fraction of the remaining distance: with a coefficient of 0.25, 0 V heading
        // for 2 V gives 0.5, then 0.875.
        out_ = out_ + (held_ - out_) * slide_coef(io.params[P_SLEW], ctx.dt);
        io.outputs[OUT_WHITE] = 5.0f * w;
        io.outputs[OUT_PINK] = 5.0f * pink_.process(w);
        io.outputs[OUT_SH] = out_;
    }

private:
    dsp::Rng rng_{SEED};
    dsp::Pink pink_;
    dsp::Schmitt clock_;
    float held_ = 0.0f;
    float out_ = 0.0f;
};

}  // namespace

const BuiltinType alea_type{&INFO, make_module<Alea>};

}  // namespace vantorium::modules
