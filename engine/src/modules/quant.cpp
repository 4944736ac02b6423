// SCALE: quantises a voltage to the nearest note of a scale and fires a
// trigger whenever the output note changes.
#include <cmath>
#include <cstdint>
#include <limits>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/scales.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_SCALE, P_ROOT };
enum Input : std::size_t { IN_IN };
enum Output : std::size_t { OUT_OUT, OUT_TRIG };

constexpr ParamInfo PARAMS[] = {
    p("scale", "Scale", 0.0f, 7.0f, 5.0f, "", Curve::Step),
    p("root", "Root", 0.0f, 11.0f, 0.0f, "st", Curve::Step),
};
constexpr PortInfo INPUTS[] = {
    port("in", "Input", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("out", "V/OCT", PortKind::Cv),
    port("trig", "Change", PortKind::Gate),
};
static_assert(named_indices(PARAMS, {{P_SCALE, "scale"}, {P_ROOT, "root"}}));
static_assert(named_indices(INPUTS, {{IN_IN, "in"}}));
static_assert(named_indices(OUTPUTS, {{OUT_OUT, "out"}, {OUT_TRIG, "trig"}}));

constexpr ModuleInfo INFO{
    .type_id = "quant",
    .name = "SCALE",
    .category = CAT_SEQUENCING,
    .description = "Quantizer: forces any voltage onto the notes of a scale. Sends a trigger each time the note "
                   "changes.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 4,
    .lights = 0,
};

// Notes within this many semitones of the rounded input are searched.
constexpr std::int32_t SEARCH = 6;
// Keeps base ± SEARCH inside int32 for any input.
constexpr std::int32_t BASE_LIMIT = std::numeric_limits<std::int32_t>::max() - SEARCH;

// The note of the scale nearest to `semis` semitones above the root, as the
// float the output is computed from; the lower note wins a tie.
float nearest_note(float semis, float scale) noexcept {
    const std::uint32_t mask = SCALES[step_trunc(scale, SCALES.size())];
    std::int32_t base = round_cast<std::int32_t>(semis);
    if (base > BASE_LIMIT) base = BASE_LIMIT;
    if (base < -BASE_LIMIT) base = -BASE_LIMIT;

    std::int32_t best = base;
    float dist = std::numeric_limits<float>::max();
    for (std::int32_t d = -SEARCH; d <= SEARCH; ++d) {
        const std::int32_t n = base + d;
        const std::int32_t pc = ((n % 12) + 12) % 12;
        if (((mask >> pc) & 1u) == 0) continue;
        const float e = std::fabs(static_cast<float>(n) - semis);
        if (e < dist) {
            dist = e;
            best = n;
        }
    }
    return static_cast<float>(best);
}

class Quant final : public PlainModule<Quant> {
public:
    explicit Quant(float sr) : trig_length_(trig_samples(sr)) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        const float root = io.params[P_ROOT];
        const float semis = io.inputs[IN_IN] * 12.0f - root;
        // The nearest note only changes when the input or the scale does.
        const float best = nearest_.get(semis, io.params[P_SCALE], nearest_note);
        const float out = (best + root) / 12.0f;
        if (std::fabs(out - last_) > 0.0001f) {
            last_ = out;
            trig_ = trig_length_;
        }
        io.outputs[OUT_OUT] = out;
        io.outputs[OUT_TRIG] = gate_volts(trig_ > 0);
        if (trig_ > 0) --trig_;
    }

private:
    float last_ = 0.0f;
    std::uint32_t trig_ = 0;
    std::uint32_t trig_length_;
    Cached nearest_;  // of the input in semitones above the root and the scale knob
};

}  // namespace

const BuiltinType quant_type{&INFO, make_module<Quant>};

}  // namespace vantorium::modules
