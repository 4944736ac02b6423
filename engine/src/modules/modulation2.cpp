// Modulation sources: four LFOs, twin looping AD envelopes, an envelope
// follower, Bernoulli gates, a dual slew limiter and a clocked modulator.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/waves.h"

namespace vantorium::modules {

namespace {

// The phase wrap x - floor(x), for the beat and master positions held in double precision.
inline double wrap64(double x) noexcept { return x - std::floor(x); }

// ---------------------------------------------------------------------------
// QUARTET

enum QuartetParam : std::size_t {
    QUARTET_P_MODE,
    QUARTET_P_SHAPE,
    // The four rates must stay adjacent and in this order: process reads them as QUARTET_P_R1 + k
    // for LFO k.
    QUARTET_P_R1,
    QUARTET_P_R2,
    QUARTET_P_R3,
    QUARTET_P_R4
};
enum QuartetInput : std::size_t { QUARTET_IN_RESET, QUARTET_IN_RATE_CV };
enum QuartetOutput : std::size_t { QUARTET_OUT_O1, QUARTET_OUT_O2, QUARTET_OUT_O3, QUARTET_OUT_O4 };

constexpr ParamInfo QUARTET_PARAMS[] = {
    p("mode", "Mode", 0.0f, 2.0f, 0.0f, "", Curve::Step),
    p("shape", "Shape", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("r1", "Rate 1", 0.01f, 20.0f, 0.5f, "Hz", Curve::Exp),
    p("r2", "Rate 2", 0.01f, 20.0f, 0.7f, "Hz", Curve::Exp),
    p("r3", "Rate 3", 0.01f, 20.0f, 1.1f, "Hz", Curve::Exp),
    p("r4", "Rate 4", 0.01f, 20.0f, 1.7f, "Hz", Curve::Exp),
};
constexpr PortInfo QUARTET_INPUTS[] = {
    port("reset", "Reset", PortKind::Gate),
    port("rate_cv", "Rate CV", PortKind::Cv),
};
constexpr PortInfo QUARTET_OUTPUTS[] = {
    port("o1", "1", PortKind::Cv),
    port("o2", "2", PortKind::Cv),
    port("o3", "3", PortKind::Cv),
    port("o4", "4", PortKind::Cv),
};
// Every enum value is paired here with the id string of its table entry, so adding or moving a
// parameter means changing the enum, the table and this list together.
static_assert(named_indices(QUARTET_PARAMS, {{QUARTET_P_MODE, "mode"}, {QUARTET_P_SHAPE, "shape"}, {QUARTET_P_R1, "r1"},
                                             {QUARTET_P_R2, "r2"}, {QUARTET_P_R3, "r3"}, {QUARTET_P_R4, "r4"}}));
static_assert(named_indices(QUARTET_INPUTS, {{QUARTET_IN_RESET, "reset"}, {QUARTET_IN_RATE_CV, "rate_cv"}}));
static_assert(named_indices(QUARTET_OUTPUTS, {{QUARTET_OUT_O1, "o1"}, {QUARTET_OUT_O2, "o2"}, {QUARTET_OUT_O3, "o3"},
                                              {QUARTET_OUT_O4, "o4"}}));

// The light count has to agree with lights(), which writes l[0] to l[3], one per LFO.
constexpr ModuleInfo QUARTET{
    .type_id = "quartet",
    .name = "QUARTET",
    .category = CAT_MODULATION,
    .description = "Four LFOs in one: free (four rates), quadrature (0°, 90°, 180°, 270° of LFO 1) or divided "
                   "(LFO 1 ÷1, ÷2, ÷3, ÷4).",
    .params = QUARTET_PARAMS,
    .inputs = QUARTET_INPUTS,
    .outputs = QUARTET_OUTPUTS,
    .hp = 10,
    .lights = 4,
};

// Expects a phase t from 0 up to 1 and returns a bipolar value. At t = 0.25 the sine gives 1, the
// saw -0.5 and the square 1. A shape number outside 0 to 2 ends up as the square.
float lfo_shape(int shape, float t) noexcept {
    switch (shape) {
        case 0: return std::sin(TWO_PI * t);
        case 1: return tri(t);
        case 2: return 2.0f * t - 1.0f;
        default: return t < 0.5f ? 1.0f : -1.0f;
    }
}

// Two sets of phases live side by side. Free mode runs ph_, one accumulator per LFO, while
// quadrature and divided modes derive all four phases from master_, which keeps their relation
// exact however long they run.
class Quartet final : public PlainModule<Quartet> {
public:
    explicit Quartet(float /*sr*/) {}
    const ModuleInfo& info() const override { return QUARTET; }

    void process(const Ctx& ctx, Io& io) override {
        // One volt up doubles every rate and one volt down halves it. exp2 overflows a float from
        // 128 V, and a non-finite factor would turn the stored phases into NaN, which no later
        // addition clears.
        const float cv = keep_finite(std::exp2(io.inputs[QUARTET_IN_RATE_CV]));
        // Both phase sets are cleared, so the LFOs restart together in every mode. This happens
        // before the advance, so the sample that sees the reset already lies one step past zero.
        if (reset_.process(io.inputs[QUARTET_IN_RESET])) {
            ph_.fill(0.0f);
            master_ = 0.0;
        }
        const int mode = round_cast<int>(io.params[QUARTET_P_MODE]);
        const int shape = round_cast<int>(io.params[QUARTET_P_SHAPE]);

        // 12 cycles is a common multiple of the divisions 1 to 4.
        master_ = std::fmod(master_ + static_cast<double>(io.params[QUARTET_P_R1] * cv * ctx.dt), 12.0);
        // fmod keeps the sign of its first argument, so a negative position would stay negative;
        // adding 12 turns -0.5 into 11.5.
        if (master_ < 0.0) master_ += 12.0;

        for (std::size_t k = 0; k < 4; ++k) {
            float t;
            if (mode == 0) {
                // Only free mode moves ph_. In the other modes these phases stand still and resume
                // from where they stopped.
                ph_[k] = wrap(ph_[k] + io.params[QUARTET_P_R1 + k] * cv * ctx.dt);
                t = ph_[k];
            } else if (mode == 1) {
                // Each output leads the previous one by a quarter cycle. With master_ at 0.5,
                // output 4 gets 0.5 + 0.75 = 1.25, wrapped to 0.25.
                t = wrap(static_cast<float>(master_) + static_cast<float>(k) * 0.25f);
            } else {
                // Output k + 1 runs at 1 / (k + 1) of LFO 1: with master_ at 7.5, output 3 gets
                // 7.5 / 3 = 2.5, so phase 0.5. When master_ goes from 12 back to 0 the quotients
                // 12, 6, 4 and 3 are all whole, so no output jumps.
                t = static_cast<float>(wrap64(master_ / static_cast<double>(k + 1)));
            }
            // Scales the shape to -5 to 5 V and keeps a copy for lights().
            out_[k] = 5.0f * lfo_shape(shape, t);
            io.outputs[QUARTET_OUT_O1 + k] = out_[k];
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        // Maps -5 to 5 V onto a brightness of 0 to 1, with 0 V at half.
        for (std::size_t k = 0; k < 4; ++k) l[k] = 0.5f + out_[k] * 0.1f;
    }

private:
    std::array<float, 4> ph_{};
    // Position of LFO 1 in cycles, from 0 up to 12. It advances in free mode too, so it is already
    // running when the mode changes.
    double master_ = 0.0;
    dsp::Schmitt reset_;
    std::array<float, 4> out_{};
};

// ---------------------------------------------------------------------------
// TWIN-AD

enum TwinAdParam : std::size_t {
    // Attack and decay alternate per envelope, so process steps through them with 2 * i. The two
    // loop switches are adjacent and use + i.
    TWINAD_P_A1,
    TWINAD_P_D1,
    TWINAD_P_A2,
    TWINAD_P_D2,
    TWINAD_P_CURVE,
    TWINAD_P_LOOP1,
    TWINAD_P_LOOP2
};
enum TwinAdInput : std::size_t { TWINAD_IN_T1, TWINAD_IN_T2 };
enum TwinAdOutput : std::size_t { TWINAD_OUT_E1, TWINAD_OUT_E2, TWINAD_OUT_EOC1, TWINAD_OUT_EOC2 };

// The shortest times are above zero because Ad::advance divides by them.
constexpr ParamInfo TWINAD_PARAMS[] = {
    p("a1", "Attack 1", 0.0005f, 5.0f, 0.005f, "s", Curve::Exp),
    p("d1", "Decay 1", 0.002f, 10.0f, 0.3f, "s", Curve::Exp),
    p("a2", "Attack 2", 0.0005f, 5.0f, 0.005f, "s", Curve::Exp),
    p("d2", "Decay 2", 0.002f, 10.0f, 0.3f, "s", Curve::Exp),
    p("curve", "Curve", -1.0f, 1.0f, 0.4f, "%", Curve::Lin),
    p("loop1", "Loop 1", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("loop2", "Loop 2", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo TWINAD_INPUTS[] = {
    port("t1", "Trig 1", PortKind::Gate),
    port("t2", "Trig 2", PortKind::Gate),
};
constexpr PortInfo TWINAD_OUTPUTS[] = {
    port("e1", "Env 1", PortKind::Cv),
    port("e2", "Env 2", PortKind::Cv),
    port("eoc1", "EOC 1", PortKind::Gate),
    port("eoc2", "EOC 2", PortKind::Gate),
};
static_assert(named_indices(TWINAD_PARAMS, {{TWINAD_P_A1, "a1"}, {TWINAD_P_D1, "d1"}, {TWINAD_P_A2, "a2"},
                                            {TWINAD_P_D2, "d2"}, {TWINAD_P_CURVE, "curve"}, {TWINAD_P_LOOP1, "loop1"},
                                            {TWINAD_P_LOOP2, "loop2"}}));
static_assert(named_indices(TWINAD_INPUTS, {{TWINAD_IN_T1, "t1"}, {TWINAD_IN_T2, "t2"}}));
static_assert(named_indices(TWINAD_OUTPUTS, {{TWINAD_OUT_E1, "e1"}, {TWINAD_OUT_E2, "e2"}, {TWINAD_OUT_EOC1, "eoc1"},
                                             {TWINAD_OUT_EOC2, "eoc2"}}));

constexpr ModuleInfo TWINAD{
    .type_id = "twinad",
    .name = "TWIN-AD",
    .category = CAT_MODULATION,
    .description = "Two attack-decay envelopes that can loop into LFOs. Curve from logarithmic to exponential, "
                   "end-of-cycle gates.",
    .params = TWINAD_PARAMS,
    .inputs = TWINAD_INPUTS,
    .outputs = TWINAD_OUTPUTS,
    .hp = 8,
    .lights = 2,
};

// Each envelope is a linear ramp x between 0 and 1, and the curve is applied only to the output
// voltage. Turning the curve knob therefore never changes the timing or the stored level.
class TwinAd final : public PlainModule<TwinAd> {
public:
    explicit TwinAd(float /*sr*/) {}
    const ModuleInfo& info() const override { return TWINAD; }

    void process(const Ctx& ctx, Io& io) override {
        const float c = io.params[TWINAD_P_CURVE];
        for (std::size_t i = 0; i < 2; ++i) {
            Ad& e = env_[i];
            e.advance(io.inputs[TWINAD_IN_T1 + i], io.params[TWINAD_P_A1 + 2 * i], io.params[TWINAD_P_D1 + 2 * i],
                      io.params[TWINAD_P_LOOP1 + i] > 0.5f, ctx.dt);
            // The exponent runs from 1 at c = 0 to 4 at either end. With x = 0.5, c = 0.4 gives
            // 0.5 to the power 2.2, about 0.22 or 2.2 V; c = -0.4 mirrors it to about 0.78 or 7.8
            // V. Since x stays within 0 and 1, pow never sees a negative base.
            const float y = c >= 0.0f ? std::pow(e.x, 1.0f + 3.0f * c)
                                      : 1.0f - std::pow(1.0f - e.x, 1.0f - 3.0f * c);
            io.outputs[TWINAD_OUT_E1 + i] = 10.0f * y;
            io.outputs[TWINAD_OUT_EOC1 + i] = gate_volts(e.eoc > 0.0f);
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        // The lights show the linear ramp, not the curved output.
        l[0] = env_[0].x;
        l[1] = env_[1].x;
    }

private:
    // State of one envelope. It moves from IDLE to ATTACK to DECAY and back to IDLE, and x equals
    // 0 whenever the stage is IDLE.
    struct Ad {
        enum Stage : std::uint8_t { IDLE, ATTACK, DECAY };
        Stage stage = IDLE;
        float x = 0.0f;
        dsp::Schmitt trig;
        // Seconds left of the end-of-cycle gate; the gate is high while this is above zero.
        float eoc = 0.0f;

        // Runs one envelope for one sample. The trigger detector comes first in the condition
        // below because || skips its right side: with the order swapped, the detector would miss
        // samples on which the loop restarts. Switching the loop off lets the running cycle
        // finish, since looping is only looked at in IDLE.
        void advance(float trig_in, float attack, float decay, bool looping, float dt) noexcept {
            // A retrigger during the decay climbs again from the current level.
            if (trig.process(trig_in) || (looping && stage == IDLE)) stage = ATTACK;
            if (stage == ATTACK) {
                // The slope is fixed, so the attack time is that of a full climb from 0 to 1. A
                // retrigger at x = 0.5 with a 5 ms attack reaches the top in 2.5 ms.
                x += dt / attack;
                if (x >= 1.0f) {
                    // Clamped so that the decay starts from exactly 1; the first decay step is
                    // taken on the next sample.
                    x = 1.0f;
                    stage = DECAY;
                }
            } else if (stage == DECAY) {
                x -= dt / decay;
                if (x <= 0.0f) {
                    x = 0.0f;
                    stage = IDLE;
                    // Only a decay that reaches zero starts the gate, so a retrigger during the
                    // decay puts it off. In a loop the next attack begins one sample later, while
                    // this gate may still be running.
                    eoc = TRIG;
                }
            }
            // The countdown runs in every stage and stops at zero, so an old gate can't leave a
            // negative balance that would shorten the next one.
            eoc = dsp::at_least(eoc - dt, 0.0f);
        }
    };
    std::array<Ad, 2> env_{};
};

// ---------------------------------------------------------------------------
// FOLLOW

enum FollowParam : std::size_t { FOLLOW_P_GAIN, FOLLOW_P_ATTACK, FOLLOW_P_RELEASE, FOLLOW_P_THRESHOLD };
enum FollowInput : std::size_t { FOLLOW_IN_IN };
enum FollowOutput : std::size_t { FOLLOW_OUT_ENV, FOLLOW_OUT_GATE };

constexpr ParamInfo FOLLOW_PARAMS[] = {
    p("gain", "Gain", 0.0f, 4.0f, 1.0f, "", Curve::Lin),
    p("attack", "Attack", 0.0005f, 0.5f, 0.005f, "s", Curve::Exp),
    p("release", "Release", 0.005f, 2.0f, 0.15f, "s", Curve::Exp),
    p("threshold", "Threshold", 0.0f, 10.0f, 2.0f, "V", Curve::Lin),
};
constexpr PortInfo FOLLOW_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
};
constexpr PortInfo FOLLOW_OUTPUTS[] = {
    port("env", "Envelope", PortKind::Cv),
    port("gate", "Gate", PortKind::Gate),
};
static_assert(named_indices(FOLLOW_PARAMS, {{FOLLOW_P_GAIN, "gain"}, {FOLLOW_P_ATTACK, "attack"},
                                            {FOLLOW_P_RELEASE, "release"}, {FOLLOW_P_THRESHOLD, "threshold"}}));
static_assert(named_indices(FOLLOW_INPUTS, {{FOLLOW_IN_IN, "in"}}));
static_assert(named_indices(FOLLOW_OUTPUTS, {{FOLLOW_OUT_ENV, "env"}, {FOLLOW_OUT_GATE, "gate"}}));

constexpr ModuleInfo FOLLOW{
    .type_id = "follow",
    .name = "FOLLOW",
    .category = CAT_MODULATION,
    .description = "Envelope follower: turns the loudness of any sound into a CV, plus a gate when it crosses "
                   "the threshold.",
    .params = FOLLOW_PARAMS,
    .inputs = FOLLOW_INPUTS,
    .outputs = FOLLOW_OUTPUTS,
    .hp = 4,
    .lights = 1,
};

// A rectifier followed by a one-pole smoother whose time constant depends on the direction of
// travel. env_ is the only state.
class Follow final : public PlainModule<Follow> {
public:
    explicit Follow(float /*sr*/) {}
    const ModuleInfo& info() const override { return FOLLOW; }

    void process(const Ctx& ctx, Io& io) override {
        // Full-wave rectified and doubled, so at gain 1 a 5 V peak aims for 10 V, the top of the
        // output range.
        const float x = std::fabs(io.inputs[FOLLOW_IN_IN]) * 2.0f * io.params[FOLLOW_P_GAIN];
        // The attack time applies while the rectified input is above the envelope, otherwise the
        // release time.
        const float tau = x > env_ ? io.params[FOLLOW_P_ATTACK] : io.params[FOLLOW_P_RELEASE];
        // Moves env_ part of the way towards x. The result feeds the next sample, so without
        // keep_finite a single NaN input would stay in the state.
        env_ = keep_finite(env_ + (x - env_) * dsp::tau_coef(tau, ctx.dt));
        // Only the output is capped. env_ may climb higher, for example towards 40 V with a 5 V
        // input at gain 4, and then has to fall back to 10 V before the output moves.
        const float e = env_ > 10.0f ? 10.0f : env_;
        io.outputs[FOLLOW_OUT_ENV] = e;
        // Compares the capped value, so the gate always agrees with the voltage on the envelope
        // output.
        io.outputs[FOLLOW_OUT_GATE] = gate_volts(e > io.params[FOLLOW_P_THRESHOLD]);
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        // Uses the uncapped env_, hence the limit to 1 on the next line.
        const float v = env_ * 0.1f;
        l[0] = v > 1.0f ? 1.0f : v;
    }

private:
    float env_ = 0.0f;
};

// ---------------------------------------------------------------------------
// COIN

enum CoinParam : std::size_t { COIN_P_P1, COIN_P_P2, COIN_P_LATCH };
enum CoinInput : std::size_t { COIN_IN_G1, COIN_IN_G2, COIN_IN_P_CV };
// The A and B outputs of a channel are adjacent, which process relies on when it writes 2 * i and
// 2 * i + 1.
enum CoinOutput : std::size_t { COIN_OUT_A1, COIN_OUT_B1, COIN_OUT_A2, COIN_OUT_B2 };

constexpr ParamInfo COIN_PARAMS[] = {
    p("p1", "Chance 1", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("p2", "Chance 2", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("latch", "Latch", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo COIN_INPUTS[] = {
    port("g1", "Gate 1", PortKind::Gate),
    port("g2", "Gate 2", PortKind::Gate),
    port("p_cv", "Chance CV", PortKind::Cv),
};
constexpr PortInfo COIN_OUTPUTS[] = {
    port("a1", "A1", PortKind::Gate),
    port("b1", "B1", PortKind::Gate),
    port("a2", "A2", PortKind::Gate),
    port("b2", "B2", PortKind::Gate),
};
static_assert(named_indices(COIN_PARAMS, {{COIN_P_P1, "p1"}, {COIN_P_P2, "p2"}, {COIN_P_LATCH, "latch"}}));
static_assert(named_indices(COIN_INPUTS, {{COIN_IN_G1, "g1"}, {COIN_IN_G2, "g2"}, {COIN_IN_P_CV, "p_cv"}}));
static_assert(named_indices(COIN_OUTPUTS, {{COIN_OUT_A1, "a1"}, {COIN_OUT_B1, "b1"}, {COIN_OUT_A2, "a2"},
                                           {COIN_OUT_B2, "b2"}}));

constexpr ModuleInfo COIN{
    .type_id = "coin",
    .name = "COIN",
    .category = CAT_MODULATION,
    .description = "Two Bernoulli gates: each incoming gate goes to output A or B, by chance. Latch mode holds "
                   "the result until the next gate.",
    .params = COIN_PARAMS,
    .inputs = COIN_INPUTS,
    .outputs = COIN_OUTPUTS,
    .hp = 4,
    .lights = 4,
};

// The toss happens once, when a gate arrives, and side_b_ remembers it. The outputs are rebuilt
// from that choice on every sample, so a gate never changes sides halfway through.
class Coin final : public PlainModule<Coin> {
public:
    explicit Coin(float /*sr*/) {}
    const ModuleInfo& info() const override { return COIN; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        const bool latch = io.params[COIN_P_LATCH] > 0.5f;
        for (std::size_t i = 0; i < 2; ++i) {
            // An unpatched Gate 2 follows Gate 1 with its own coin toss.
            const float src = (i == 1 && io.is_connected(COIN_IN_G2)) ? io.inputs[COIN_IN_G2] : io.inputs[COIN_IN_G1];
            if (trig_[i].process(src)) {
                // The CV adds 0.1 per volt to both channels: a knob at 0.5 with 2 V gives 0.7. The
                // clamp keeps the sum a valid chance.
                const float p = dsp::clamp_nan(io.params[COIN_P_P1 + i] + io.inputs[COIN_IN_P_CV] * 0.1f, 0.0f, 1.0f);
                // p is the chance of output A. With p = 0.7 a draw of 0.3 goes to A and a draw of
                // 0.8 goes to B.
                side_b_[i] = rng_.unit() >= p;
            }
            // Without latch the chosen output lasts as long as the incoming gate. With latch one
            // of the two is high at all times, and before the first gate that is A, as side_b_
            // starts false.
            const bool high = trig_[i].is_high() || latch;
            out_[2 * i] = gate_volts(high && !side_b_[i]);
            out_[2 * i + 1] = gate_volts(high && side_b_[i]);
        }
        for (std::size_t k = 0; k < 4; ++k) io.outputs[COIN_OUT_A1 + k] = out_[k];
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t k = 0; k < 4; ++k) l[k] = out_[k] * 0.1f;
    }

private:
    std::array<dsp::Schmitt, 2> trig_{};
    std::array<bool, 2> side_b_{};
    // Shared by both channels, so a toss on one changes which number the other gets next. The
    // fixed seed gives every new instance the same starting point.
    dsp::Rng rng_{5150};
    std::array<float, 4> out_{};
};

// ---------------------------------------------------------------------------
// GLIDE

enum GlideParam : std::size_t { GLIDE_P_RISE1, GLIDE_P_FALL1, GLIDE_P_RISE2, GLIDE_P_FALL2 };
enum GlideInput : std::size_t { GLIDE_IN_I1, GLIDE_IN_I2 };
enum GlideOutput : std::size_t { GLIDE_OUT_O1, GLIDE_OUT_O2 };

constexpr ParamInfo GLIDE_PARAMS[] = {
    p("rise1", "Rise 1", 0.0f, 5.0f, 0.1f, "s", Curve::Lin),
    p("fall1", "Fall 1", 0.0f, 5.0f, 0.1f, "s", Curve::Lin),
    p("rise2", "Rise 2", 0.0f, 5.0f, 0.5f, "s", Curve::Lin),
    p("fall2", "Fall 2", 0.0f, 5.0f, 0.5f, "s", Curve::Lin),
};
constexpr PortInfo GLIDE_INPUTS[] = {
    port("i1", "In 1", PortKind::Cv),
    port("i2", "In 2", PortKind::Cv),
};
constexpr PortInfo GLIDE_OUTPUTS[] = {
    port("o1", "Out 1", PortKind::Cv),
    port("o2", "Out 2", PortKind::Cv),
};
static_assert(named_indices(GLIDE_PARAMS, {{GLIDE_P_RISE1, "rise1"}, {GLIDE_P_FALL1, "fall1"}, {GLIDE_P_RISE2, "rise2"},
                                           {GLIDE_P_FALL2, "fall2"}}));
static_assert(named_indices(GLIDE_INPUTS, {{GLIDE_IN_I1, "i1"}, {GLIDE_IN_I2, "i2"}}));
static_assert(named_indices(GLIDE_OUTPUTS, {{GLIDE_OUT_O1, "o1"}, {GLIDE_OUT_O2, "o2"}}));

// No lights are declared, in line with Glide having no lights() of its own.
constexpr ModuleInfo GLIDE{
    .type_id = "glide",
    .name = "GLIDE",
    .category = CAT_MODULATION,
    .description = "Dual slew limiter: separate rise and fall times smooth any voltage, from portamento to "
                   "envelope shaping.",
    .params = GLIDE_PARAMS,
    .inputs = GLIDE_INPUTS,
    .outputs = GLIDE_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// -x, kept as a sign flip where it is added: the compiler would turn
// `a + -b` into `a - b`, which for a NaN b gives a NaN of the other sign.
inline float negated(float x) noexcept {
    // Flips the top bit, the sign of an IEEE single, and leaves the others alone, so it also works
    // on zero, infinity and NaN.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u);
}

// The times set a rate and not a duration: with a rise time of 0.1 s a 10 V jump takes 0.1 s,
// while a 1 V jump takes 0.01 s.
class Glide final : public PlainModule<Glide> {
public:
    explicit Glide(float /*sr*/) {}
    const ModuleInfo& info() const override { return GLIDE; }

    void process(const Ctx& ctx, Io& io) override {
        for (std::size_t i = 0; i < 2; ++i) {
            const float x = io.inputs[GLIDE_IN_I1 + i];
            // The direction is judged against the current output, so a channel changes from rise
            // to fall as soon as the input drops below it. Equal values take the fall time, which
            // has no effect as there is nothing left to move.
            const float t = x > y_[i] ? io.params[GLIDE_P_RISE1 + 2 * i] : io.params[GLIDE_P_FALL1 + 2 * i];
            // Linear slew: 10 V in t seconds; very short times follow at once.
            const float step = t <= 0.0001f ? 1e9f : 10.0f * ctx.dt / t;
            // y += dsp::clamp_finite(x - y, -step, step), bit for bit (step is
            // positive; NaN falls), with its comparisons taken as branches:
            // moving at its rate the state then only adds a constant, so the
            // predicted branch keeps x - y off the chain from one sample to the
            // next. clamp_finite's `>=` keeps the sign of zero and so compiles
            // to a compare and a blend on that chain.
            const float d = x - y_[i];
            const float lo = negated(step);
            // Three cases: too far above moves up one step, within reach lands on the input, and
            // the rest moves down one step. A NaN input fails both comparisons and takes the last
            // one, so it never enters y_.
            if (d > step)
                y_[i] += step;
            else if (d >= lo)
                y_[i] += d;
            else
                y_[i] += lo;
            io.outputs[GLIDE_OUT_O1 + i] = y_[i];
        }
    }

private:
    // Both the output and the whole state of each channel. It starts at 0 V, so the first input is
    // approached from there.
    std::array<float, 2> y_{};
};

// ---------------------------------------------------------------------------
// PULSAR

enum PulsarParam : std::size_t {
    PULSAR_P_BPM,
    // Ratios and waves are two blocks of four in output order, read as PULSAR_P_X1 + k and
    // PULSAR_P_W1 + k.
    PULSAR_P_X1,
    PULSAR_P_X2,
    PULSAR_P_X3,
    PULSAR_P_X4,
    PULSAR_P_W1,
    PULSAR_P_W2,
    PULSAR_P_W3,
    PULSAR_P_W4,
    PULSAR_P_WIDTH
};
enum PulsarInput : std::size_t { PULSAR_IN_CLOCK, PULSAR_IN_RESET };
enum PulsarOutput : std::size_t { PULSAR_OUT_O1, PULSAR_OUT_O2, PULSAR_OUT_O3, PULSAR_OUT_O4, PULSAR_OUT_CLK };

constexpr ParamInfo PULSAR_PARAMS[] = {
    p("bpm", "BPM", 20.0f, 300.0f, 120.0f, "BPM", Curve::Lin),
    p("x1", "Ratio 1", -16.0f, 16.0f, 1.0f, "", Curve::Step),
    p("x2", "Ratio 2", -16.0f, 16.0f, 2.0f, "", Curve::Step),
    p("x3", "Ratio 3", -16.0f, 16.0f, -2.0f, "", Curve::Step),
    p("x4", "Ratio 4", -16.0f, 16.0f, -4.0f, "", Curve::Step),
    p("w1", "Wave 1", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("w2", "Wave 2", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("w3", "Wave 3", 0.0f, 3.0f, 1.0f, "", Curve::Step),
    p("w4", "Wave 4", 0.0f, 3.0f, 3.0f, "", Curve::Step),
    p("width", "Width", 0.05f, 0.95f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo PULSAR_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo PULSAR_OUTPUTS[] = {
    port("o1", "1", PortKind::Cv),
    port("o2", "2", PortKind::Cv),
    port("o3", "3", PortKind::Cv),
    port("o4", "4", PortKind::Cv),
    port("clk", "Clock", PortKind::Gate),
};
static_assert(named_indices(PULSAR_PARAMS, {{PULSAR_P_BPM, "bpm"}, {PULSAR_P_X1, "x1"}, {PULSAR_P_X2, "x2"},
                                            {PULSAR_P_X3, "x3"}, {PULSAR_P_X4, "x4"}, {PULSAR_P_W1, "w1"},
                                            {PULSAR_P_W2, "w2"}, {PULSAR_P_W3, "w3"}, {PULSAR_P_W4, "w4"},
                                            {PULSAR_P_WIDTH, "width"}}));
static_assert(named_indices(PULSAR_INPUTS, {{PULSAR_IN_CLOCK, "clock"}, {PULSAR_IN_RESET, "reset"}}));
static_assert(named_indices(PULSAR_OUTPUTS, {{PULSAR_OUT_O1, "o1"}, {PULSAR_OUT_O2, "o2"}, {PULSAR_OUT_O3, "o3"},
                                             {PULSAR_OUT_O4, "o4"}, {PULSAR_OUT_CLK, "clk"}}));

constexpr ModuleInfo PULSAR{
    .type_id = "pulsar",
    .name = "PULSAR",
    .category = CAT_MODULATION,
    .description = "Clocked modulator: four outputs, each a multiple or division of the tempo, shaped as gates, "
                   "triangles, saws or random steps. Internal BPM or external clock.",
    .params = PULSAR_PARAMS,
    .inputs = PULSAR_INPUTS,
    .outputs = PULSAR_OUTPUTS,
    .hp = 12,
    .lights = 4,
};

// Every sample first settles one position, beats_, from one of three sources, then derives each
// output from it. Apart from the held random values the waves depend on that position alone, so
// the outputs stay locked to each other.
class Pulsar final : public PlainModule<Pulsar> {
public:
    // Cycle numbers start at 0, so -1 matches none of them and makes each output draw a random
    // value on its first sample.
    explicit Pulsar(float /*sr*/) { last_cycle_.fill(-1); }
    const ModuleInfo& info() const override { return PULSAR; }

    void process(const Ctx& ctx, Io& io) override {
        // The measured clock period is kept, so the tempo survives a reset. Under a host the
        // position is overwritten further down, and the reset then only forces new random draws.
        if (reset_.process(io.inputs[PULSAR_IN_RESET])) {
            beats_ = 0.0;
            count_ = 0;
            last_cycle_.fill(-1);
        }

        // The beat source is chosen anew every sample.
        const bool clock_edge = clk_.process(io.inputs[PULSAR_IN_CLOCK]);
        // The edge detector above runs even when this input is unpatched, so its state is current
        // whichever source is used.
        if (io.is_connected(PULSAR_IN_CLOCK)) {
            since_ += ctx.dt;
            if (clock_edge) {
                // Only intervals between 5 ms and 4 s set the tempo. Others, such as the first
                // edge after a long stop, leave period_ as it was but still count as a beat.
                if (since_ > 0.005f && since_ < 4.0f) period_ = since_;
                since_ = 0.0f;
                ++count_;
            }
            // Never cross into the next beat before the next clock arrives.
            const float into = since_ / period_;
            // Whole beats come from counted edges and the fraction from the last period. With
            // count_ 8, since_ 0.6 and period_ 0.5 the fraction would be 1.2, so the position
            // waits at 8.999 until the next edge makes it 9.
            beats_ = static_cast<double>(count_) + static_cast<double>(into < 0.999f ? into : 0.999f);
        } else if (ctx.host) {
            // Negative host positions become 0, which keeps cycle numbers from reaching the -1
            // marker.
            beats_ = ctx.host->beat > 0.0 ? ctx.host->beat : 0.0;
        } else {
            // 120 BPM adds 2 beats per second. This branch continues from wherever the previous
            // source left beats_.
            beats_ += static_cast<double>(io.params[PULSAR_P_BPM] / 60.0f * ctx.dt);
        }

        const float w = io.params[PULSAR_P_WIDTH];
        for (std::size_t k = 0; k < 4; ++k) {
            const int r = round_cast<int>(io.params[PULSAR_P_X1 + k]);
            // Positive settings multiply, negative ones divide, and 0 counts as 1. At beat 6, a
            // setting of -4 gives 6 * 0.25 = 1.5: cycle 1, phase 0.5.
            const double ratio = r >= 1 ? static_cast<double>(r) : r <= -1 ? 1.0 / -static_cast<double>(r) : 1.0;
            const double pos = beats_ * ratio;
            const auto cycle = floor_cast<std::int64_t>(pos);
            const auto t = static_cast<float>(wrap64(pos));
            // Drawn for every output that starts a cycle, whatever its wave.
            if (cycle != last_cycle_[k]) {
                // The test is for any change, not just an increase, so a host jumping backwards or
                // a turned ratio knob also brings a new value.
                last_cycle_[k] = cycle;
                held_[k] = rng_.unit() * 10.0f;
            }
            switch (round_cast<int>(io.params[PULSAR_P_W1 + k])) {
                case 0: out_[k] = t < w ? 10.0f : 0.0f; break;
                // Width moves the peak. At w = 0.25 the wave reaches 5 V at t = 0.125 on the way
                // up and at t = 0.625 on the way down. The width range of 0.05 to 0.95 keeps both
                // divisors away from zero.
                case 1: out_[k] = t < w ? 10.0f * t / w : 10.0f * (1.0f - t) / (1.0f - w); break;
                // A falling saw, from 10 V at the start of the cycle towards 0.
                case 2: out_[k] = 10.0f * (1.0f - t); break;
                default: out_[k] = held_[k]; break;
            }
            io.outputs[PULSAR_OUT_O1 + k] = out_[k];
        }
        // High for the first half of each beat, whichever source is active; the ratios and the
        // width of an incoming pulse play no part.
        io.outputs[PULSAR_OUT_CLK] = gate_volts(wrap64(beats_) < 0.5);
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t k = 0; k < 4; ++k) l[k] = out_[k] * 0.1f;
    }

private:
    // Double precision because the position keeps growing: near 100000 beats a float resolves only
    // about 0.008, and the small step added per sample would be lost.
    double beats_ = 0.0;
    std::uint64_t count_ = 0;
    float since_ = 0.0f;
    // Seconds per external beat; 0.5 stands for 120 BPM until an interval has been measured.
    float period_ = 0.5f;
    dsp::Schmitt clk_;
    dsp::Schmitt reset_;
    dsp::Rng rng_{303};
    std::array<float, 4> held_{};
    std::array<std::int64_t, 4> last_cycle_{};
    std::array<float, 4> out_{};
};

}  // namespace

// These entries stand outside the unnamed namespace, while the tables and classes they refer to
// stay private to this file.
const BuiltinType quartet_type{&QUARTET, make_module<Quartet>};
const BuiltinType twinad_type{&TWINAD, make_module<TwinAd>};
const BuiltinType follow_type{&FOLLOW, make_module<Follow>};
const BuiltinType coin_type{&COIN, make_module<Coin>};
const BuiltinType glide_type{&GLIDE, make_module<Glide>};
const BuiltinType pulsar_type{&PULSAR, make_module<Pulsar>};

}  // namespace vantorium::modules
