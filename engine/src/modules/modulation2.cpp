// Modulation sources: four LFOs, twin looping AD envelopes, an envelope
// follower, Bernoulli gates, a dual slew limiter and a clocked modulator.
#include <array>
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

constexpr ModuleInfo QUARTET{
    "quartet", "QUARTET", CAT_MODULATION,
    "Four LFOs in one: free (four rates), quadrature (0°, 90°, 180°, 270° of LFO 1) or divided "
    "(LFO 1 ÷1, ÷2, ÷3, ÷4).",
    QUARTET_PARAMS, QUARTET_INPUTS, QUARTET_OUTPUTS, 10, 4};

float lfo_shape(int shape, float t) noexcept {
    switch (shape) {
        case 0: return std::sin(TWO_PI * t);
        case 1: return tri(t);
        case 2: return 2.0f * t - 1.0f;
        default: return t < 0.5f ? 1.0f : -1.0f;
    }
}

class Quartet final : public Module {
public:
    explicit Quartet(float /*sr*/) {}
    const ModuleInfo& info() const override { return QUARTET; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_MODE, P_SHAPE, P_R1 };
        enum { IN_RESET, IN_RATE_CV };
        const float cv = std::exp2(io.inputs[IN_RATE_CV]);
        if (reset_.process(io.inputs[IN_RESET])) {
            ph_.fill(0.0f);
            master_ = 0.0;
        }
        const int mode = round_cast<int>(io.params[P_MODE]);
        const int shape = round_cast<int>(io.params[P_SHAPE]);

        // 12 cycles is a common multiple of the divisions 1 to 4.
        master_ = std::fmod(master_ + static_cast<double>(io.params[P_R1] * cv * ctx.dt), 12.0);
        if (master_ < 0.0) master_ += 12.0;

        for (std::size_t k = 0; k < 4; ++k) {
            float t;
            if (mode == 0) {
                ph_[k] = wrap(ph_[k] + io.params[P_R1 + k] * cv * ctx.dt);
                t = ph_[k];
            } else if (mode == 1) {
                t = wrap(static_cast<float>(master_) + static_cast<float>(k) * 0.25f);
            } else {
                t = static_cast<float>(wrap64(master_ / static_cast<double>(k + 1)));
            }
            out_[k] = 5.0f * lfo_shape(shape, t);
            io.outputs[k] = out_[k];
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t k = 0; k < 4; ++k) l[k] = 0.5f + out_[k] * 0.1f;
    }

private:
    std::array<float, 4> ph_{};
    double master_ = 0.0;
    dsp::Schmitt reset_;
    std::array<float, 4> out_{};
};

// ---------------------------------------------------------------------------
// TWIN-AD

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

constexpr ModuleInfo TWINAD{
    "twinad", "TWIN-AD", CAT_MODULATION,
    "Two attack-decay envelopes that can loop into LFOs. Curve from logarithmic to exponential, "
    "end-of-cycle gates.",
    TWINAD_PARAMS, TWINAD_INPUTS, TWINAD_OUTPUTS, 8, 2};

class TwinAd final : public Module {
public:
    explicit TwinAd(float /*sr*/) {}
    const ModuleInfo& info() const override { return TWINAD; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_A1, P_D1, P_A2, P_D2, P_CURVE, P_LOOP1, P_LOOP2 };
        const float c = io.params[P_CURVE];
        for (std::size_t i = 0; i < 2; ++i) {
            Ad& e = env_[i];
            e.advance(io.inputs[i], io.params[P_A1 + 2 * i], io.params[P_D1 + 2 * i],
                      io.params[P_LOOP1 + i] > 0.5f, ctx.dt);
            const float y = c >= 0.0f ? std::pow(e.x, 1.0f + 3.0f * c)
                                      : 1.0f - std::pow(1.0f - e.x, 1.0f - 3.0f * c);
            io.outputs[i] = 10.0f * y;
            io.outputs[2 + i] = gate_volts(e.eoc > 0.0f);
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        l[0] = env_[0].x;
        l[1] = env_[1].x;
    }

private:
    struct Ad {
        enum Stage : std::uint8_t { IDLE, ATTACK, DECAY };
        Stage stage = IDLE;
        float x = 0.0f;
        dsp::Schmitt trig;
        float eoc = 0.0f;

        void advance(float trig_in, float attack, float decay, bool looping, float dt) noexcept {
            // A retrigger during the decay climbs again from the current level.
            if (trig.process(trig_in) || (looping && stage == IDLE)) stage = ATTACK;
            if (stage == ATTACK) {
                x += dt / attack;
                if (x >= 1.0f) {
                    x = 1.0f;
                    stage = DECAY;
                }
            } else if (stage == DECAY) {
                x -= dt / decay;
                if (x <= 0.0f) {
                    x = 0.0f;
                    stage = IDLE;
                    eoc = TRIG;
                }
            }
            eoc = dsp::at_least(eoc - dt, 0.0f);
        }
    };
    std::array<Ad, 2> env_{};
};

// ---------------------------------------------------------------------------
// FOLLOW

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

constexpr ModuleInfo FOLLOW{
    "follow", "FOLLOW", CAT_MODULATION,
    "Envelope follower: turns the loudness of any sound into a CV, plus a gate when it crosses "
    "the threshold.",
    FOLLOW_PARAMS, FOLLOW_INPUTS, FOLLOW_OUTPUTS, 4, 1};

class Follow final : public Module {
public:
    explicit Follow(float /*sr*/) {}
    const ModuleInfo& info() const override { return FOLLOW; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_GAIN, P_ATTACK, P_RELEASE, P_THRESHOLD };
        const float x = std::fabs(io.inputs[0]) * 2.0f * io.params[P_GAIN];
        const float tau = x > env_ ? io.params[P_ATTACK] : io.params[P_RELEASE];
        env_ += (x - env_) * dsp::tau_coef(tau, ctx.dt);
        const float e = env_ > 10.0f ? 10.0f : env_;
        io.outputs[0] = e;
        io.outputs[1] = gate_volts(e > io.params[P_THRESHOLD]);
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        const float v = env_ * 0.1f;
        l[0] = v > 1.0f ? 1.0f : v;
    }

private:
    float env_ = 0.0f;
};

// ---------------------------------------------------------------------------
// COIN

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

constexpr ModuleInfo COIN{
    "coin", "COIN", CAT_MODULATION,
    "Two Bernoulli gates: each incoming gate goes to output A or B, by chance. Latch mode holds "
    "the result until the next gate.",
    COIN_PARAMS, COIN_INPUTS, COIN_OUTPUTS, 4, 4};

class Coin final : public Module {
public:
    explicit Coin(float /*sr*/) {}
    const ModuleInfo& info() const override { return COIN; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        enum { P_P1, P_P2, P_LATCH };
        enum { IN_G1, IN_G2, IN_P_CV };
        const bool latch = io.params[P_LATCH] > 0.5f;
        for (std::size_t i = 0; i < 2; ++i) {
            // An unpatched Gate 2 follows Gate 1 with its own coin toss.
            const float src = (i == 1 && io.is_connected(IN_G2)) ? io.inputs[IN_G2] : io.inputs[IN_G1];
            if (trig_[i].process(src)) {
                const float p = dsp::clamp_nan(io.params[P_P1 + i] + io.inputs[IN_P_CV] * 0.1f, 0.0f, 1.0f);
                side_b_[i] = rng_.unit() >= p;
            }
            const bool high = trig_[i].is_high() || latch;
            out_[2 * i] = gate_volts(high && !side_b_[i]);
            out_[2 * i + 1] = gate_volts(high && side_b_[i]);
        }
        for (std::size_t k = 0; k < 4; ++k) io.outputs[k] = out_[k];
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t k = 0; k < 4; ++k) l[k] = out_[k] * 0.1f;
    }

private:
    std::array<dsp::Schmitt, 2> trig_{};
    std::array<bool, 2> side_b_{};
    dsp::Rng rng_{5150};
    std::array<float, 4> out_{};
};

// ---------------------------------------------------------------------------
// GLIDE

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

constexpr ModuleInfo GLIDE{
    "glide", "GLIDE", CAT_MODULATION,
    "Dual slew limiter: separate rise and fall times smooth any voltage, from portamento to "
    "envelope shaping.",
    GLIDE_PARAMS, GLIDE_INPUTS, GLIDE_OUTPUTS, 6, 0};

class Glide final : public Module {
public:
    explicit Glide(float /*sr*/) {}
    const ModuleInfo& info() const override { return GLIDE; }

    void process(const Ctx& ctx, Io& io) override {
        for (std::size_t i = 0; i < 2; ++i) {
            const float x = io.inputs[i];
            const float t = x > y_[i] ? io.params[2 * i] : io.params[2 * i + 1];
            // Linear slew: 10 V in t seconds; very short times follow at once.
            const float step = t <= 0.0001f ? 1e9f : 10.0f * ctx.dt / t;
            y_[i] += dsp::clamp_nan(x - y_[i], -step, step);
            io.outputs[i] = y_[i];
        }
    }

private:
    std::array<float, 2> y_{};
};

// ---------------------------------------------------------------------------
// PULSAR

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

constexpr ModuleInfo PULSAR{
    "pulsar", "PULSAR", CAT_MODULATION,
    "Clocked modulator: four outputs, each a multiple or division of the tempo, shaped as gates, "
    "triangles, saws or random steps. Internal BPM or external clock.",
    PULSAR_PARAMS, PULSAR_INPUTS, PULSAR_OUTPUTS, 12, 4};

class Pulsar final : public Module {
public:
    explicit Pulsar(float /*sr*/) { last_cycle_.fill(-1); }
    const ModuleInfo& info() const override { return PULSAR; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_BPM, P_X1, P_W1 = 5, P_WIDTH = 9 };
        enum { IN_CLOCK, IN_RESET };
        enum { OUT_CLK = 4 };
        if (reset_.process(io.inputs[IN_RESET])) {
            beats_ = 0.0;
            count_ = 0;
            last_cycle_.fill(-1);
        }

        // The beat source is chosen anew every sample.
        const bool clock_edge = clk_.process(io.inputs[IN_CLOCK]);
        if (io.is_connected(IN_CLOCK)) {
            since_ += ctx.dt;
            if (clock_edge) {
                if (since_ > 0.005f && since_ < 4.0f) period_ = since_;
                since_ = 0.0f;
                ++count_;
            }
            // Never cross into the next beat before the next clock arrives.
            const float into = since_ / period_;
            beats_ = static_cast<double>(count_) + static_cast<double>(into < 0.999f ? into : 0.999f);
        } else if (ctx.host) {
            beats_ = ctx.host->beat > 0.0 ? ctx.host->beat : 0.0;
        } else {
            beats_ += static_cast<double>(io.params[P_BPM] / 60.0f * ctx.dt);
        }

        const float w = io.params[P_WIDTH];
        for (std::size_t k = 0; k < 4; ++k) {
            const int r = round_cast<int>(io.params[P_X1 + k]);
            const double ratio = r >= 1 ? static_cast<double>(r) : r <= -1 ? 1.0 / -static_cast<double>(r) : 1.0;
            const double pos = beats_ * ratio;
            const auto cycle = floor_cast<std::int64_t>(pos);
            const auto t = static_cast<float>(wrap64(pos));
            // Drawn for every output that starts a cycle, whatever its wave.
            if (cycle != last_cycle_[k]) {
                last_cycle_[k] = cycle;
                held_[k] = rng_.unit() * 10.0f;
            }
            switch (round_cast<int>(io.params[P_W1 + k])) {
                case 0: out_[k] = t < w ? 10.0f : 0.0f; break;
                case 1: out_[k] = t < w ? 10.0f * t / w : 10.0f * (1.0f - t) / (1.0f - w); break;
                case 2: out_[k] = 10.0f * (1.0f - t); break;
                default: out_[k] = held_[k]; break;
            }
            io.outputs[k] = out_[k];
        }
        io.outputs[OUT_CLK] = gate_volts(wrap64(beats_) < 0.5);
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        for (std::size_t k = 0; k < 4; ++k) l[k] = out_[k] * 0.1f;
    }

private:
    double beats_ = 0.0;
    std::uint64_t count_ = 0;
    float since_ = 0.0f;
    float period_ = 0.5f;
    dsp::Schmitt clk_;
    dsp::Schmitt reset_;
    dsp::Rng rng_{303};
    std::array<float, 4> held_{};
    std::array<std::int64_t, 4> last_cycle_{};
    std::array<float, 4> out_{};
};

}  // namespace

const BuiltinType quartet_type{&QUARTET, make_module<Quartet>};
const BuiltinType twinad_type{&TWINAD, make_module<TwinAd>};
const BuiltinType follow_type{&FOLLOW, make_module<Follow>};
const BuiltinType coin_type{&COIN, make_module<Coin>};
const BuiltinType glide_type{&GLIDE, make_module<Glide>};
const BuiltinType pulsar_type{&PULSAR, make_module<Pulsar>};

}  // namespace vantorium::modules
