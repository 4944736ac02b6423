// STEP-8: eight-step pitch and gate sequencer advanced by a clock input, with
// length, gate length, slide and octave transpose.
#include <cstdint>
#include <limits>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// Each sample, process() handles reset first, then the clock, then gate, slide and outputs. A
// clock edge picks the step and latches its gate and pitch, so step and octave knobs turned
// between clocks wait for the next edge. The sample count between edges serves as the clock
// period, which sets where the gate closes. The lights show the step and gate that the last
// process() call left.
constexpr std::size_t STEPS = 8;

// process() reads a step's knobs as P_S0 + step_ and P_G0 + step_, so each group of eight must
// stay contiguous and in step order.
enum Param : std::size_t { P_S0, P_G0 = P_S0 + STEPS, P_LENGTH = P_G0 + STEPS, P_GATELEN, P_SLIDE, P_OCTAVE };
enum Input : std::size_t { IN_CLOCK, IN_RESET };
enum Output : std::size_t { OUT_CV, OUT_GATE, OUT_EOC };

constexpr ParamInfo PARAMS[] = {
    p("s0", "Step 1", 0.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("s1", "Step 2", 0.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("s2", "Step 3", 0.0f, 24.0f, 12.0f, "st", Curve::Step),
    p("s3", "Step 4", 0.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("s4", "Step 5", 0.0f, 24.0f, 7.0f, "st", Curve::Step),
    p("s5", "Step 6", 0.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("s6", "Step 7", 0.0f, 24.0f, 10.0f, "st", Curve::Step),
    p("s7", "Step 8", 0.0f, 24.0f, 3.0f, "st", Curve::Step),
    p("g0", "Gate 1", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g1", "Gate 2", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g2", "Gate 3", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g3", "Gate 4", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g4", "Gate 5", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g5", "Gate 6", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g6", "Gate 7", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("g7", "Gate 8", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("length", "Length", 1.0f, 8.0f, 8.0f, "steps", Curve::Step),
    p("gatelen", "Gate length", 0.05f, 1.0f, 0.5f, "%", Curve::Lin),
    p("slide", "Slide", 0.0f, 0.5f, 0.0f, "s", Curve::Lin),
    p("octave", "Octave", -3.0f, 3.0f, 0.0f, "oct", Curve::Step),
};
constexpr PortInfo INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("cv", "CV", PortKind::Cv),
    port("gate", "Gate", PortKind::Gate),
    port("eoc", "End of cycle", PortKind::Gate),
};
static_assert(named_indices(PARAMS, {{P_S0, "s", STEPS}, {P_G0, "g", STEPS}, {P_LENGTH, "length"},
                                     {P_GATELEN, "gatelen"}, {P_SLIDE, "slide"}, {P_OCTAVE, "octave"}}));
static_assert(named_indices(INPUTS, {{IN_CLOCK, "clock"}, {IN_RESET, "reset"}}));
static_assert(named_indices(OUTPUTS, {{OUT_CV, "cv"}, {OUT_GATE, "gate"}, {OUT_EOC, "eoc"}}));

constexpr ModuleInfo INFO{
    .type_id = "pas8",
    .name = "STEP-8",
    .category = CAT_SEQUENCING,
    .description = "Analog-style 8-step sequencer: a pitch and a gate per step, adjustable length, slide and "
                   "octave transpose. Advances on its CLOCK input.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 16,
    .lights = 2,
};

constexpr float PERIOD_START = 0.25f;  // seconds, before any clock was measured
constexpr float PERIOD_LIMIT = 4.0f;   // clock edges further apart keep the last period

class Pas8 final : public PlainModule<Pas8> {
public:
    explicit Pas8(float sr)
        : period_(floor_cast<std::uint32_t>(sr * PERIOD_START)),
          period_limit_(floor_cast<std::uint32_t>(sr * PERIOD_LIMIT)),
          eoc_length_(trig_samples(sr)) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        // Reset leaves step, pitch and gate as they are and only makes the next clock play step 0.
        // Handled before the clock, it also counts for an edge on the same sample.
        if (reset_.process(io.inputs[IN_RESET])) started_ = false;
        // The count stops at its maximum, because a wrap to zero after a long silence would pass
        // for a short period.
        if (since_ < std::numeric_limits<std::uint32_t>::max()) ++since_;
        if (clock_.process(io.inputs[IN_CLOCK])) {
            if (since_ < period_limit_) period_ = since_;
            since_ = 0;
            const std::size_t len = step_trunc(io.params[P_LENGTH], STEPS + 1);
            // Keeps the modulo below from dividing by zero.
            const std::size_t n = len < 1 ? 1 : len;
            if (started_) {
                // Shortening the length in mid-cycle folds the step back into range: from step 6
                // with n = 4, (6 + 1) % 4 gives 3.
                step_ = (step_ + 1) % n;
            } else {
                step_ = 0;
                started_ = true;
            }
            // Fires on arriving at step 0, so also on the first clock after a reset, and on every
            // clock when the length is 1.
            if (step_ == 0) eoc_ = eoc_length_;
            gate_on_ = io.params[P_G0 + step_] > 0.5f;
            // 7 st with octave 1 gives 7 / 12 + 1 = 1.583. A step with its gate off still moves
            // the pitch.
            target_ = io.params[P_S0 + step_] / 12.0f + io.params[P_OCTAVE];
        }
        const float gl = io.params[P_GATELEN];
        // With a period of 12000 samples and a gate length of 0.5, the gate closes when since_
        // reaches 6000. From 0.99 up it stays open until the next clock, so neighbouring gated
        // steps join without a gap.
        if (gate_on_ && gl < 0.99f && static_cast<float>(since_) >= static_cast<float>(period_) * gl)
            gate_on_ = false;
        cv_ = cv_ + (target_ - cv_) * slide_coef(io.params[P_SLIDE], ctx.dt);

        io.outputs[OUT_CV] = cv_;
        io.outputs[OUT_GATE] = gate_volts(gate_on_);
        io.outputs[OUT_EOC] = gate_volts(eoc_ > 0);
        // Counted down after the output is written, so the sample that starts the pulse is part of
        // its length.
        if (eoc_ > 0) --eoc_;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = static_cast<float>(step_);
        out[1] = gate_on_ ? 1.0f : 0.0f;
    }

private:
    std::size_t step_ = 0;
    bool started_ = false;
    dsp::Schmitt clock_, reset_;
    std::uint32_t since_ = 0;
    std::uint32_t period_;
    std::uint32_t period_limit_;
    bool gate_on_ = false;
    float cv_ = 0.0f;
    float target_ = 0.0f;
    std::uint32_t eoc_ = 0;
    std::uint32_t eoc_length_;
};

}  // namespace

const BuiltinType pas8_type{&INFO, make_module<Pas8>};

}  // namespace vantorium::modules
