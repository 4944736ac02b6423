// Modulation generators: a rise-and-fall function generator, a random source
// with a replay memory, and a shift-register sequencer.
#include <array>
#include <cmath>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// ---------------------------------------------------------------------------
// SLOPES

enum MatheoParam : std::size_t { MATHEO_P_RISE, MATHEO_P_FALL, MATHEO_P_SHAPE, MATHEO_P_CYCLE, MATHEO_P_LEVEL };
enum MatheoInput : std::size_t { MATHEO_IN_TRIG, MATHEO_IN_IN, MATHEO_IN_CYCLE, MATHEO_IN_RISE };
enum MatheoOutput : std::size_t { MATHEO_OUT_OUT, MATHEO_OUT_INV, MATHEO_OUT_EOR, MATHEO_OUT_EOC };

constexpr ParamInfo MATHEO_PARAMS[] = {
    p("rise", "Rise", 0.001f, 10.0f, 0.1f, "s", Curve::Exp),
    p("fall", "Fall", 0.001f, 10.0f, 0.3f, "s", Curve::Exp),
    p("shape", "Shape", -1.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("cycle", "Cycle", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("level", "Level", -1.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo MATHEO_INPUTS[] = {
    port("trig", "Trig", PortKind::Gate),
    port("in", "Input", PortKind::Cv),
    port("cycle", "Cycle", PortKind::Gate),
    port("rise", "Rise CV", PortKind::Cv),
};
constexpr PortInfo MATHEO_OUTPUTS[] = {
    port("out", "Output", PortKind::Cv),
    port("inv", "Inverted", PortKind::Cv),
    port("eor", "End rise", PortKind::Gate),
    port("eoc", "End cycle", PortKind::Gate),
};
// The enumerators index the io arrays directly, so a table row that moves without its enumerator
// must fail the build.
static_assert(named_indices(MATHEO_PARAMS, {{MATHEO_P_RISE, "rise"}, {MATHEO_P_FALL, "fall"}, {MATHEO_P_SHAPE, "shape"},
                                            {MATHEO_P_CYCLE, "cycle"}, {MATHEO_P_LEVEL, "level"}}));
static_assert(named_indices(MATHEO_INPUTS, {{MATHEO_IN_TRIG, "trig"}, {MATHEO_IN_IN, "in"}, {MATHEO_IN_CYCLE, "cycle"},
                                            {MATHEO_IN_RISE, "rise"}}));
static_assert(named_indices(MATHEO_OUTPUTS, {{MATHEO_OUT_OUT, "out"}, {MATHEO_OUT_INV, "inv"},
                                             {MATHEO_OUT_EOR, "eor"}, {MATHEO_OUT_EOC, "eoc"}}));

constexpr ModuleInfo MATHEO{
    .type_id = "matheo",
    .name = "SLOPES",
    .category = CAT_MODULATION,
    .description = "Function generator: adjustable rise and fall, log-to-exp curve, cycle mode (LFO), slew "
                   "follower on the input, end-of-rise and end-of-cycle gates. The Swiss army knife of "
                   "modulation.",
    .params = MATHEO_PARAMS,
    .inputs = MATHEO_INPUTS,
    .outputs = MATHEO_OUTPUTS,
    .hp = 10,
    .lights = 2,
};

// A level in volts, v_, driven by three phases: Rise climbs to 10 V, Fall drops to 0 V, and Idle
// either follows the input or holds. The shape curve and Level are applied on the way out and do
// not feed back into v_.
class Matheo final : public PlainModule<Matheo> {
public:
    explicit Matheo(float /*sr*/) {}
    const ModuleInfo& info() const override { return MATHEO; }

    void process(const Ctx& ctx, Io& io) override {
        // Each volt on the Rise CV halves the rise time.
        const float rise =
            dsp::clamp_finite(io.params[MATHEO_P_RISE] * std::exp2(-io.inputs[MATHEO_IN_RISE]), 0.0005f, 20.0f);
        const float fall = io.params[MATHEO_P_FALL];
        const bool cycling = io.params[MATHEO_P_CYCLE] > 0.5f || io.inputs[MATHEO_IN_CYCLE] > 1.0f;
        // The trigger is tested first so that the Schmitt sees every sample; after the cycling
        // test, short-circuiting could skip it. A trigger during Fall turns the level upward from
        // where it is, without a jump to 0. When cycling, Idle is left here before the switch, so
        // the input follower does not run.
        if (trig_.process(io.inputs[MATHEO_IN_TRIG]) || (cycling && phase_ == Phase::Idle)) phase_ = Phase::Rise;

        // Step per sample for a 10 V journey in the set time. At 48 kHz with a rise of 0.1 s this
        // is about 0.00208 V, or 4800 samples to the top. The follower uses the same steps, so a 5
        // V change takes half the knob time.
        const float up = 10.0f * ctx.dt / rise;
        const float down = 10.0f * ctx.dt / dsp::at_least(fall, 0.0005f);
        switch (phase_) {
            case Phase::Rise:
                v_ += up;
                if (v_ >= 10.0f) {
                    // Pinning to exactly 10 V removes the overshoot, so the fall time does not
                    // depend on it.
                    v_ = 10.0f;
                    phase_ = Phase::Fall;
                }
                break;
            case Phase::Fall:
                v_ -= down;
                if (v_ <= 0.0f) {
                    v_ = 0.0f;
                    phase_ = Phase::Idle;
                    // Counted down at the end of process(), starting with this same sample.
                    eoc_ = trig_samples(ctx.sr);
                }
                break;
            case Phase::Idle:
                // A slew follower on the input while idle.
                if (io.is_connected(MATHEO_IN_IN)) {
                    // Bounding the target also bounds v_, which can go negative here, unlike in a
                    // full rise and fall. With nothing plugged in, v_ keeps its last value.
                    const float t = dsp::clamp_finite(io.inputs[MATHEO_IN_IN], -10.0f, 10.0f);
                    if (t > v_) {
                        // Taking the nearer of the next step and the target lets v_ land exactly
                        // on it instead of hopping around it.
                        const float n = v_ + up;
                        v_ = n < t ? n : t;
                    } else {
                        const float n = v_ - down;
                        v_ = n > t ? n : t;
                    }
                }
                break;
        }

        const float x = dsp::clamp_nan(v_ / 10.0f, -1.0f, 1.0f);
        // Exponent for the curve: Shape 0 gives 1 (a straight line), 1 gives about 5.66 and -1
        // about 0.18. Halfway up, at 5 V, these give 5 V, about 0.2 V and about 8.8 V before
        // Level.
        const float e = std::exp2(io.params[MATHEO_P_SHAPE] * 2.5f);
        // Idle skips the curve, so the follower stays linear. The power is taken on the magnitude
        // and the sign put back, because a rise may start from a negative followed level and pow
        // of a negative base with a fractional exponent is NaN.
        const float shaped = phase_ == Phase::Idle ? x : std::copysign(std::pow(std::fabs(x), e), x);
        const float out = shaped * 10.0f * io.params[MATHEO_P_LEVEL];
        io.outputs[MATHEO_OUT_OUT] = out;
        io.outputs[MATHEO_OUT_INV] = -out;
        // High for the whole fall, from the sample that reaches the top, not just a short pulse.
        io.outputs[MATHEO_OUT_EOR] = gate_volts(phase_ == Phase::Fall);
        io.outputs[MATHEO_OUT_EOC] = gate_volts(eoc_ > 0);
        // Decreasing after the output is written makes the pulse last the full count; a cycle
        // ending meanwhile restarts it.
        if (eoc_ > 0) --eoc_;
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        l[0] = std::fabs(v_ / 10.0f);
        l[1] = phase_ == Phase::Fall ? 1.0f : 0.0f;
    }

private:
    enum class Phase : std::uint8_t { Idle, Rise, Fall };
    // In volts, from -10 to 10, before shape and Level.
    float v_ = 0.0f;
    Phase phase_ = Phase::Idle;
    dsp::Schmitt trig_;
    std::uint32_t eoc_ = 0;
};

// ---------------------------------------------------------------------------
// DICE

constexpr std::size_t BILLES_GATES = 2;  // T1 and T2
constexpr std::size_t BILLES_VOLTS = 3;  // X1 to X3

enum BillesParam : std::size_t {
    BILLES_P_RATE,
    BILLES_P_BIAS,
    BILLES_P_SPREAD,
    BILLES_P_STEPS,
    BILLES_P_DEJAVU,
    BILLES_P_LENGTH,
};
enum BillesInput : std::size_t { BILLES_IN_CLOCK };
enum BillesOutput : std::size_t {
    BILLES_OUT_T1,
    BILLES_OUT_T2,
    BILLES_OUT_X1,
    BILLES_OUT_X2,
    BILLES_OUT_X3,
    BILLES_OUT_Y,
};

constexpr ParamInfo BILLES_PARAMS[] = {
    p("rate", "Rate", 0.25f, 20.0f, 2.0f, "Hz", Curve::Exp),
    p("bias", "Bias", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("spread", "Spread", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("steps", "Steps", 0.0f, 1.0f, 0.75f, "%", Curve::Lin),
    p("dejavu", "Déjà vu", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("length", "Length", 1.0f, 16.0f, 8.0f, "steps", Curve::Step),
};
constexpr PortInfo BILLES_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
};
constexpr PortInfo BILLES_OUTPUTS[] = {
    port("t1", "T1", PortKind::Gate), port("t2", "T2", PortKind::Gate), port("x1", "X1", PortKind::Cv),
    port("x2", "X2", PortKind::Cv),   port("x3", "X3", PortKind::Cv),   port("y", "Slow Y", PortKind::Cv),
};
static_assert(named_indices(BILLES_PARAMS, {{BILLES_P_RATE, "rate"}, {BILLES_P_BIAS, "bias"},
                                            {BILLES_P_SPREAD, "spread"}, {BILLES_P_STEPS, "steps"},
                                            {BILLES_P_DEJAVU, "dejavu"}, {BILLES_P_LENGTH, "length"}}));
static_assert(named_indices(BILLES_INPUTS, {{BILLES_IN_CLOCK, "clock"}}));
// The T and X outputs are checked as numbered runs, t1 to t2 and x1 to x3. process() relies on
// this when it writes to BILLES_OUT_X1 + k.
static_assert(named_indices(BILLES_OUTPUTS, {{BILLES_OUT_T1, "t", BILLES_GATES, 1},
                                             {BILLES_OUT_X1, "x", BILLES_VOLTS, 1}, {BILLES_OUT_Y, "y"}}));

constexpr ModuleInfo BILLES{
    .type_id = "billes",
    .name = "DICE",
    .category = CAT_MODULATION,
    .description = "Musical randomness: two coin-toss gates, three random voltages with spread, steps and slew, "
                   "and a déjà-vu memory that brings patterns back.",
    .params = BILLES_PARAMS,
    .inputs = BILLES_INPUTS,
    .outputs = BILLES_OUTPUTS,
    .hp = 14,
    .lights = 2,
};

// On each clock, tick() picks a memory column and sets new targets; between clocks, process() only
// glides towards them and times the gate. Exactly one of T1 and T2 is chosen per tick.
class Billes final : public PlainModule<Billes> {
public:
    static constexpr std::size_t ROWS = 4;
    static constexpr std::size_t COLUMNS = 16;

    // The starting gate length is 50 ms, or 2400 samples at 48 kHz, until the internal clock first
    // fires and replaces it.
    explicit Billes(float sr) : gate_len_(saturate_cast<std::uint32_t>(sr * 0.05f)) {
        // Every instance starts from the same 64 draws, row by row.
        for (auto& row : mem_)
            for (float& v : row) v = rng_.unit();
    }
    const ModuleInfo& info() const override { return BILLES; }

    void process(const Ctx& ctx, Io& io) override {
        const float rate = io.params[BILLES_P_RATE];
        const float steps = io.params[BILLES_P_STEPS];
        const bool clocked = io.is_connected(BILLES_IN_CLOCK);
        // Run even with no cable, so the detector's state is current when one is plugged in.
        const bool edge = clock_.process(io.inputs[BILLES_IN_CLOCK]);

        bool fire = false;
        if (clocked) {
            fire = edge;
        } else {
            phase_ += rate * ctx.dt;
            if (phase_ >= 1.0f) {
                // Subtracting 1 rather than clearing keeps the fraction left over, so the average
                // rate does not drift. The half period below is 12000 samples at 48 kHz and 2 Hz.
                phase_ -= 1.0f;
                gate_len_ = saturate_cast<std::uint32_t>(ctx.sr / rate * 0.5f);  // half a period
                fire = true;
            }
        }
        if (fire) {
            tick(io.params);
            // At least one sample, so that a tick opens a gate even when the computed length is 0.
            gate_ = gate_len_ > 1 ? gate_len_ : 1;
        }

        // Below 0.5 on Steps the X outputs slew, up to 0.1 s at 0.
        const float s = steps < 0.5f ? (0.5f - steps) * 0.6f : 0.0f;
        // The time constant is a third of s, after which a glide has covered about 95% of its way
        // in s seconds. Steps at 0.25 gives s = 0.15 and a constant of 0.05 s. A coefficient of 1
        // makes the outputs jump straight to their targets.
        const float c = s > 0.0005f ? dsp::tau_coef(s / 3.0f, ctx.dt) : 1.0f;
        for (std::size_t k = 0; k < BILLES_VOLTS; ++k) {
            out_[k] += (target_[k] - out_[k]) * c;
            io.outputs[BILLES_OUT_X1 + k] = out_[k];
        }
        // Y glides with a time constant of one Rate period, 0.5 s at 2 Hz. Rate keeps this role
        // under an external clock, where it no longer fires ticks.
        y_ += (yt_ - y_) * dsp::tau_coef(1.0f / dsp::at_least(rate, 0.1f), ctx.dt);
        io.outputs[BILLES_OUT_Y] = y_;

        // Sampled before the gate is shortened below, so the lights agree with the outputs just
        // written.
        on_ = gate_ > 0;
        io.outputs[BILLES_OUT_T1] = gate_volts(on_ && !which_);
        io.outputs[BILLES_OUT_T2] = gate_volts(on_ && which_);

        // A clocked T gate lasts as long as the clock is high.
        if (clocked) {
            // This runs after the outputs are written, so T falls one sample after the clock does.
            if (!clock_.is_high()) gate_ = 0;
        } else if (gate_ > 0) {
            --gate_;
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        l[0] = on_ && !which_ ? 1.0f : 0.0f;
        l[1] = on_ && which_ ? 1.0f : 0.0f;
    }

private:
    void tick(const float* params) noexcept {
        const int len_i = saturate_cast<int>(params[BILLES_P_LENGTH]);
        const std::size_t len = static_cast<std::size_t>(len_i < 1 ? 1 : len_i > 16 ? 16 : len_i);
        // The modulo also brings the position back in range after Length is turned down: from 12
        // with a length of 8, the next column is 13 % 8 = 5.
        idx_ = (idx_ + 1) % len;
        // A replay leaves the column as it is, so the values from the previous pass come back.
        // Otherwise all four rows are redrawn together, and the gate choice changes along with the
        // voltages.
        const bool replay = rng_.unit() < params[BILLES_P_DEJAVU];
        if (!replay)
            for (auto& row : mem_) row[idx_] = rng_.unit();
        // The memory holds the raw draw, not the decision, so Bias still acts on replayed steps. A
        // stored 0.3 with Bias at 0.5 selects T1; lowering Bias to 0.2 makes the same step select
        // T2.
        which_ = mem_[3][idx_] >= params[BILLES_P_BIAS];

        // Spread and Steps are likewise applied to stored draws, so they reshape a repeating
        // pattern without erasing it.
        const float range = params[BILLES_P_SPREAD] * 5.0f;
        const float steps = params[BILLES_P_STEPS];
        for (std::size_t k = 0; k < BILLES_VOLTS; ++k) {
            float v = mem_[k][idx_] * range;
            if (steps > 0.5f) {
                // From semitones at 0.5 to 2.5 semitones at 0.9, semitones again above.
                float q = steps > 0.9f ? 12.0f : 12.0f * (1.0f - (steps - 0.5f) * 1.5f);
                q = dsp::at_least(q, 1.0f);
                // q is the number of steps per volt. With Steps at 0.75 it is 12 * (1 - 0.375) =
                // 7.5, so 1.5 V becomes round(11.25) / 7.5 = 11 / 7.5, about 1.47 V.
                v = std::round(v * q) / q;
            }
            target_[k] = v;
        }
        // Drawn anew on every tick and not stored, so Y does not repeat when the pattern is
        // replayed.
        yt_ = rng_.unit() * 5.0f;
    }

    dsp::Rng rng_{0xB111E5};
    dsp::Schmitt clock_;
    float phase_ = 0.0f;
    // Rows 0 to 2 hold the draws for X1 to X3 and row 3 the one that picks the gate; columns are
    // steps.
    std::array<std::array<float, COLUMNS>, ROWS> mem_{};
    std::size_t idx_ = 0;
    std::array<float, BILLES_VOLTS> target_{};
    std::array<float, BILLES_VOLTS> out_{};
    bool which_ = false;
    bool on_ = false;
    // Samples left on the internal clock; under an external clock it only marks the gate as open.
    std::uint32_t gate_ = 0;
    std::uint32_t gate_len_;
    float y_ = 0.0f;
    float yt_ = 0.0f;
};

// ---------------------------------------------------------------------------
// SHIFT

enum RubanParam : std::size_t { RUBAN_P_CHANGE, RUBAN_P_LENGTH, RUBAN_P_RANGE };
enum RubanInput : std::size_t { RUBAN_IN_CLOCK, RUBAN_IN_WRITE };
enum RubanOutput : std::size_t { RUBAN_OUT_CV, RUBAN_OUT_GATE, RUBAN_OUT_PULSE };

constexpr ParamInfo RUBAN_PARAMS[] = {
    p("change", "Mutation", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("length", "Length", 2.0f, 16.0f, 8.0f, "steps", Curve::Step),
    p("range", "Range", 0.0f, 5.0f, 2.0f, "V", Curve::Lin),
};
constexpr PortInfo RUBAN_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("write", "Write 1", PortKind::Gate),
};
constexpr PortInfo RUBAN_OUTPUTS[] = {
    port("cv", "CV", PortKind::Cv),
    port("gate", "Gate", PortKind::Gate),
    port("pulse", "Pulse", PortKind::Gate),
};
static_assert(named_indices(RUBAN_PARAMS, {{RUBAN_P_CHANGE, "change"}, {RUBAN_P_LENGTH, "length"},
                                           {RUBAN_P_RANGE, "range"}}));
static_assert(named_indices(RUBAN_INPUTS, {{RUBAN_IN_CLOCK, "clock"}, {RUBAN_IN_WRITE, "write"}}));
static_assert(named_indices(RUBAN_OUTPUTS, {{RUBAN_OUT_CV, "cv"}, {RUBAN_OUT_GATE, "gate"},
                                            {RUBAN_OUT_PULSE, "pulse"}}));

constexpr ModuleInfo RUBAN{
    .type_id = "ruban",
    .name = "SHIFT",
    .category = CAT_SEQUENCING,
    .description = "Shift-register random sequencer: a loop of bits that mutates more or less. Knob left, the "
                   "loop is locked; right, everything is new on each step.",
    .params = RUBAN_PARAMS,
    .inputs = RUBAN_INPUTS,
    .outputs = RUBAN_OUTPUTS,
    .hp = 10,
    .lights = 8,
};

// A 16-bit register that moves on a rising clock. The CV, gate and lights are all read from its
// low bits, so one pattern drives them together.
class Ruban final : public PlainModule<Ruban> {
public:
    explicit Ruban(float /*sr*/) {}
    const ModuleInfo& info() const override { return RUBAN; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        if (clock_.process(io.inputs[RUBAN_IN_CLOCK])) {
            const int len_i = saturate_cast<int>(io.params[RUBAN_P_LENGTH]);
            // The limits keep the shift below between 1 and 15, inside the register.
            const unsigned len = static_cast<unsigned>(len_i < 2 ? 2 : len_i > 16 ? 16 : len_i);
            // The loop recirculates bit len - 1 into bit 0; one draw on every clock.
            unsigned bit = (reg_ >> (len - 1)) & 1u;
            // Mutation inverts the returning bit: with the knob at 0.2, a draw of 0.13 flips it
            // and 0.4 leaves it.
            if (rng_.unit() < io.params[RUBAN_P_CHANGE]) bit ^= 1u;
            // Tested after the mutation so that Write wins. It is read as a level at the clock, so
            // a pulse that ends between clocks has no effect.
            if (io.inputs[RUBAN_IN_WRITE] > 1.0f) bit = 1u;
            // The cast drops the bit pushed past 16. All 16 bits move even when the loop is
            // shorter, so raising Length brings older bits back into play.
            reg_ = static_cast<std::uint16_t>((reg_ << 1) | bit);
            // The low eight bits form the voltage whatever the length. From the starting register
            // with Length 8, bit 7 is 0, the low byte goes from 0x69 to 0xD2, and a Range of 2 V
            // gives 210 / 255 * 2, about 1.65 V. Range is read only here, so turning it is heard
            // at the next clock.
            cv_ = static_cast<float>(reg_ & 0xFFu) / 255.0f * io.params[RUBAN_P_RANGE];
        }
        const bool b0 = (reg_ & 1u) != 0;
        io.outputs[RUBAN_OUT_CV] = cv_;
        io.outputs[RUBAN_OUT_GATE] = gate_volts(b0);
        // The gate stays high across successive 1 bits, while the pulse drops with the clock and
        // so separates them.
        io.outputs[RUBAN_OUT_PULSE] = gate_volts(b0 && clock_.is_high());
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t i = 0; i < 8; ++i) l[i] = static_cast<float>((reg_ >> i) & 1u);
    }

private:
    // Starts non-zero: an empty register would keep recirculating zeros with Mutation at 0 and
    // Write low. Bit 0 is set, so the gate is high before the first clock.
    std::uint16_t reg_ = 0xB269;
    // The seed is fixed, so two instances given the same clocks and settings mutate alike.
    dsp::Rng rng_{0x00702196};
    dsp::Schmitt clock_;
    float cv_ = 0.0f;
};

}  // namespace

// The registry matches each description's type_id against the catalogue, so these ids must be
// listed there for the modules to be found.
const BuiltinType matheo_type{&MATHEO, make_module<Matheo>};
const BuiltinType billes_type{&BILLES, make_module<Billes>};
const BuiltinType ruban_type{&RUBAN, make_module<Ruban>};

}  // namespace vantorium::modules
