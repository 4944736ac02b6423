// Effects and utilities: spring reverb, distortion, ring modulator, frequency
// shifter, bit crusher, looper, compressor, quad VCA, crossfader, mults, adder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {

namespace {

float blend_mix(float dry, float wet, float blend) noexcept { return dry * (1.0f - blend) + wet * blend; }

// Non-negative remainder a - b floor(a / b), b > 0.
float mod_pos(float a, float b) noexcept { return a - b * std::floor(a / b); }

// One-pole coefficient of a low-pass at `hz`.
float lp_coef(float hz, float dt) noexcept { return dsp::tau_coef(1.0f / (TWO_PI * hz), dt); }

}  // namespace

// --- SPRING -----------------------------------------------------------------

constexpr ParamInfo SPRING_PARAMS[] = {
    p("decay", "Decay", 0.0f, 0.95f, 0.6f, "%", Curve::Lin),
    p("tone", "Tone", 500.0f, 8000.0f, 3000.0f, "Hz", Curve::Exp),
    p("drip", "Drip", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.35f, "%", Curve::Lin),
};
constexpr PortInfo SPRING_INPUTS[] = {port("in", "Input", PortKind::Audio)};
constexpr PortInfo SPRING_OUTPUTS[] = {port("out", "Output", PortKind::Audio), port("wet", "Wet", PortKind::Audio)};
constexpr ModuleInfo SPRING{
    "spring", "SPRING", CAT_EFFECTS,
    "Spring reverb: a chain of dispersive all-pass filters inside a feedback loop gives the boingy \"drip\" "
    "of guitar amp tanks.",
    SPRING_PARAMS, SPRING_INPUTS, SPRING_OUTPUTS, 8, 0,
};

namespace {

constexpr std::size_t SP_STAGES = 12;

class Spring final : public Module {
public:
    explicit Spring(float sr)
        : d1_(saturate_cast<std::size_t>(sr * 0.06f)), d2_(saturate_cast<std::size_t>(sr * 0.05f)), sr_(sr) {}

    const ModuleInfo& info() const override { return SPRING; }

    void process(const Ctx& ctx, Io& io) override {
        const float decay = io.params[0], tone = io.params[1], drip = io.params[2], blend = io.params[3];
        const float in = io.inputs[0];
        const float x = in * 0.2f;
        const float a = 0.55f + drip * 0.4f;
        float v = x + fb_;
        for (std::size_t i = 0; i < SP_STAGES; ++i) {
            const float y = -a * v + x1_[i] + a * y1_[i];
            x1_[i] = v;
            y1_[i] = y;
            v = y;
        }
        d1_.write(v);
        const float t1 = d1_.read(sr_ * 0.0437f);
        lp_ = lp_ + (t1 - lp_) * lp_coef(tone, ctx.dt);
        d2_.write(lp_);
        const float t2 = d2_.read(sr_ * 0.0311f);
        fb_ = dsp::fast_tanh(t2 * decay * 1.2f) / 1.2f;
        const float wet = (t1 + t2) * 2.5f;
        io.outputs[0] = blend_mix(in, wet, blend);
        io.outputs[1] = wet;
    }

private:
    dsp::DelayLine d1_, d2_;
    std::array<float, SP_STAGES> x1_{}, y1_{};
    float lp_ = 0.0f;
    float fb_ = 0.0f;
    float sr_;
};

}  // namespace

// --- DRIVE ------------------------------------------------------------------

constexpr ParamInfo DRIVE_PARAMS[] = {
    p("gain", "Drive", 1.0f, 50.0f, 4.0f, "", Curve::Exp),
    p("mode", "Mode", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("tone", "Tone", 300.0f, 16000.0f, 6000.0f, "Hz", Curve::Exp),
    p("level", "Level", 0.0f, 1.5f, 0.8f, "%", Curve::Lin),
};
constexpr PortInfo DRIVE_INPUTS[] = {port("in", "Input", PortKind::Audio), port("drive_cv", "Drive CV", PortKind::Cv)};
constexpr PortInfo DRIVE_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
constexpr ModuleInfo DRIVE{
    "drive", "DRIVE", CAT_EFFECTS,
    "Distortion with four characters: warm overdrive, hard clipping, asymmetric diode and fuzz. Tone control "
    "after the clipper.",
    DRIVE_PARAMS, DRIVE_INPUTS, DRIVE_OUTPUTS, 6, 1,
};

namespace {

class Drive final : public Module {
public:
    explicit Drive(float /*sr*/) {}

    const ModuleInfo& info() const override { return DRIVE; }

    void process(const Ctx& ctx, Io& io) override {
        const float gain = io.params[0], mode = io.params[1], tone = io.params[2], level = io.params[3];
        const float g = gain * std::exp2(io.inputs[1] * 0.1f);
        const float x = io.inputs[0] * 0.2f * g;
        float y;
        switch (round_cast<int>(mode)) {
            case 0: y = dsp::fast_tanh(x); break;
            case 1: y = dsp::clamp_nan(x, -1.0f, 1.0f); break;
            case 2: y = x > 0.0f ? 1.0f - std::exp(-1.5f * x) : -0.6f * (1.0f - std::exp(0.8f * x)); break;
            default: y = dsp::clamp_nan(4.0f * x, -1.0f, 1.0f) * 0.9f + dsp::fast_tanh(x) * 0.1f; break;
        }
        dc_ = dc_ + (y - dc_) * 0.0008f;
        lp_ = lp_ + (y - dc_ - lp_) * lp_coef(tone, ctx.dt);
        lvl_ = std::max(std::fabs(lp_), lvl_ * 0.9995f);
        io.outputs[0] = 5.0f * lp_ * level;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = std::min(lvl_, 1.0f); }

private:
    float lp_ = 0.0f;
    float dc_ = 0.0f;
    float lvl_ = 0.0f;
};

}  // namespace

// --- RING -------------------------------------------------------------------

constexpr ParamInfo RING_PARAMS[] = {
    p("bias", "AM bias", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo RING_INPUTS[] = {port("x", "Carrier", PortKind::Audio), port("y", "Modulator", PortKind::Audio)};
constexpr PortInfo RING_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
constexpr ModuleInfo RING{
    "ring", "RING", CAT_EFFECTS,
    "Ring modulator: multiplies two signals for clangorous, bell-like sum and difference tones. Bias blends "
    "towards amplitude modulation.",
    RING_PARAMS, RING_INPUTS, RING_OUTPUTS, 6, 0,
};

namespace {

class Ring final : public Module {
public:
    explicit Ring(float /*sr*/) {}

    const ModuleInfo& info() const override { return RING; }

    void process(const Ctx&, Io& io) override {
        const float bias = io.params[0], blend = io.params[1];
        const float x = io.inputs[0];
        const float y = io.inputs[1] * 0.2f;
        const float m = x * (y + bias) / (1.0f + bias);
        io.outputs[0] = blend_mix(x, m, blend);
    }
};

}  // namespace

// --- SKEW -------------------------------------------------------------------

constexpr ParamInfo SKEW_PARAMS[] = {
    p("shift", "Shift", -1000.0f, 1000.0f, 50.0f, "Hz", Curve::Lin),
    p("fine", "Fine", -10.0f, 10.0f, 0.0f, "Hz", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo SKEW_INPUTS[] = {port("in", "Input", PortKind::Audio), port("shift_cv", "Shift CV", PortKind::Cv)};
constexpr PortInfo SKEW_OUTPUTS[] = {port("up", "Up", PortKind::Audio), port("down", "Down", PortKind::Audio)};
constexpr ModuleInfo SKEW{
    "skew", "SKEW", CAT_EFFECTS,
    "Frequency shifter: moves every partial by the same number of Hz, turning harmonic sounds inharmonic. Up "
    "and down outputs, barber-pole phasing at low settings.",
    SKEW_PARAMS, SKEW_INPUTS, SKEW_OUTPUTS, 8, 0,
};

namespace {

constexpr std::array<float, 4> HA = {0.4794017f, 0.8762186f, 0.9765976f, 0.9974992f};
constexpr std::array<float, 4> HB = {0.1617585f, 0.7330289f, 0.9453497f, 0.9905992f};

struct ApSection {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};
using ApChain = std::array<ApSection, 4>;

// Four second-order all-pass sections in series over one sample.
float ap_chain(ApChain& chain, const std::array<float, 4>& c, float x) noexcept {
    float v = x;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        ApSection& s = chain[i];
        const float y = c[i] * (v + s.y2) - s.x2;
        s.x2 = s.x1;
        s.x1 = v;
        s.y2 = s.y1;
        s.y1 = y;
        v = y;
    }
    return v;
}

class Skew final : public Module {
public:
    explicit Skew(float /*sr*/) {}

    const ModuleInfo& info() const override { return SKEW; }

    void process(const Ctx& ctx, Io& io) override {
        const float shift = io.params[0], fine = io.params[1], blend = io.params[2];
        const float x = io.inputs[0];
        // The one-sample delay belongs after chain a: only then do the two
        // chains stay 90 degrees apart across the band.
        const float re = delay_;
        delay_ = ap_chain(a_, HA, x);
        const float im = ap_chain(b_, HB, x);
        const float f = shift + fine + io.inputs[1] * 50.0f;
        ph_ = mod_pos(ph_ + f * ctx.dt, 1.0f);
        const float s = std::sin(TWO_PI * ph_);
        const float c = std::cos(TWO_PI * ph_);
        const float up = re * c + im * s;
        const float down = re * c - im * s;
        io.outputs[0] = blend_mix(x, up, blend);
        io.outputs[1] = blend_mix(x, down, blend);
    }

private:
    ApChain a_{}, b_{};
    float delay_ = 0.0f;  // chain a's previous output
    float ph_ = 0.0f;
};

}  // namespace

// --- CRUSH ------------------------------------------------------------------

constexpr ParamInfo CRUSH_PARAMS[] = {
    p("bits", "Bits", 1.0f, 16.0f, 8.0f, "", Curve::Step),
    p("rate", "Rate", 100.0f, 48000.0f, 12000.0f, "Hz", Curve::Exp),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo CRUSH_INPUTS[] = {port("in", "Input", PortKind::Audio), port("rate_cv", "Rate CV", PortKind::Cv)};
constexpr PortInfo CRUSH_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
constexpr ModuleInfo CRUSH{
    "crush", "CRUSH", CAT_EFFECTS,
    "Bitcrusher and sample-rate reducer: lo-fi grit, from vintage samplers to broken video games.",
    CRUSH_PARAMS, CRUSH_INPUTS, CRUSH_OUTPUTS, 4, 0,
};

namespace {

class Crush final : public Module {
public:
    explicit Crush(float /*sr*/) {}

    const ModuleInfo& info() const override { return CRUSH; }

    void process(const Ctx& ctx, Io& io) override {
        const float bits = io.params[0], rate = io.params[1], blend = io.params[2];
        const float x = io.inputs[0];
        ph_ = ph_ + rate * std::exp2(io.inputs[1]) * ctx.dt;
        if (ph_ >= 1.0f) {
            ph_ = ph_ - std::floor(ph_);
            const float levels = std::exp2(bits - 1.0f);
            held_ = std::round(x * 0.2f * levels) / levels * 5.0f;
        }
        io.outputs[0] = blend_mix(x, held_, blend);
    }

private:
    float ph_ = 0.0f;
    float held_ = 0.0f;
};

}  // namespace

// --- LOOPER -----------------------------------------------------------------

constexpr ParamInfo LOOPER_PARAMS[] = {
    p("rec", "Record", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("speed", "Speed", -2.0f, 2.0f, 1.0f, "", Curve::Lin),
    p("start", "Start", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("size", "Length", 0.01f, 1.0f, 1.0f, "%", Curve::Lin),
    p("overdub", "Overdub", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo LOOPER_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("rec_gate", "Rec", PortKind::Gate),
    port("clear", "Clear", PortKind::Gate),
    port("speed_cv", "Speed CV", PortKind::Cv),
};
constexpr PortInfo LOOPER_OUTPUTS[] = {port("out", "Output", PortKind::Audio), port("wet", "Loop", PortKind::Audio)};
constexpr ModuleInfo LOOPER{
    "looper", "LOOPER", CAT_EFFECTS,
    "16-second looper: record, overdub, play at any speed or backwards, and pick a window inside the loop. Gate "
    "inputs toggle record and clear.",
    LOOPER_PARAMS, LOOPER_INPUTS, LOOPER_OUTPUTS, 10, 2,
};

namespace {

// A first pass this short or shorter commits nothing.
constexpr std::size_t LOOP_MIN_PASS = 64;
constexpr float LOOP_MIN_WINDOW = 64.0f;

class Looper final : public Module {
public:
    explicit Looper(float sr) : buf_(saturate_cast<std::size_t>(sr * 16.0f), 0.0f) {}

    const ModuleInfo& info() const override { return LOOPER; }

    void process(const Ctx&, Io& io) override {
        const float rec_knob = io.params[0], speed_knob = io.params[1], start = io.params[2], size_knob = io.params[3],
                    overdub = io.params[4], blend = io.params[5];
        const float x = io.inputs[0];
        if (gate_.process(io.inputs[1])) rec_toggle_ = !rec_toggle_;
        if (clear_.process(io.inputs[2])) {
            len_ = 0;
            w_ = 0;
            rec_toggle_ = false;
        }
        const bool rec = (rec_knob > 0.5f) != rec_toggle_;
        if (rec && len_ == 0 && w_ < buf_.size()) buf_[w_++] = x;
        if (!rec && was_rec_ && len_ == 0 && w_ > LOOP_MIN_PASS) {
            len_ = w_;
            play_ = 0.0f;
        }
        was_rec_ = rec;

        float wet = 0.0f;
        if (len_ > 0) {
            const float len = static_cast<float>(len_);
            const float s0 = start * len;
            // Written so that a NaN window size falls back to the minimum.
            const float want = size_knob * len;
            const float size = want > LOOP_MIN_WINDOW ? want : LOOP_MIN_WINDOW;
            const float pos = s0 + mod_pos(play_ - s0, size);
            const float fl = std::floor(pos);
            const std::size_t i = wrap_index(fl);
            const std::size_t j = i + 1 == len_ ? 0 : i + 1;
            wet = buf_[i] + (buf_[j] - buf_[i]) * (pos - fl);
            if (rec) {
                const std::size_t k = wrap_index(std::trunc(pos));
                buf_[k] = x + buf_[k] * overdub;
            }
            const float speed = dsp::clamp_nan(speed_knob + io.inputs[3] * 0.2f, -4.0f, 4.0f);
            const float next = s0 + mod_pos(pos - s0 + speed, size);
            // A NaN speed or window would otherwise stick in the play position for good.
            play_ = std::isfinite(next) ? next : (std::isfinite(pos) ? pos : 0.0f);
        }
        io.outputs[0] = blend_mix(x, wet, blend);
        io.outputs[1] = wet;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = was_rec_ ? 1.0f : 0.0f;
        out[1] = len_ > 0 ? play_ / static_cast<float>(len_) : 0.0f;
    }

private:
    // A whole-numbered position taken modulo the loop length; a position that
    // is not finite reads the loop's start.
    std::size_t wrap_index(float whole) const noexcept {
        const auto n = static_cast<std::int64_t>(len_);
        const std::int64_t r = saturate_cast<std::int64_t>(whole) % n;
        return static_cast<std::size_t>(r < 0 ? r + n : r);
    }

    std::vector<float> buf_;
    std::size_t len_ = 0;
    std::size_t w_ = 0;
    float play_ = 0.0f;
    bool rec_toggle_ = false;
    bool was_rec_ = false;
    dsp::Schmitt gate_, clear_;
};

}  // namespace

// --- DUCK -------------------------------------------------------------------

constexpr ParamInfo DUCK_PARAMS[] = {
    p("threshold", "Threshold", -40.0f, 0.0f, -12.0f, "dB", Curve::Lin),
    p("ratio", "Ratio", 1.0f, 20.0f, 4.0f, "", Curve::Exp),
    p("attack", "Attack", 0.0005f, 0.2f, 0.005f, "s", Curve::Exp),
    p("release", "Release", 0.01f, 2.0f, 0.2f, "s", Curve::Exp),
    p("makeup", "Makeup", 0.0f, 24.0f, 0.0f, "dB", Curve::Lin),
};
constexpr PortInfo DUCK_INPUTS[] = {port("in", "Input", PortKind::Audio), port("side", "Sidechain", PortKind::Audio)};
constexpr PortInfo DUCK_OUTPUTS[] = {port("out", "Output", PortKind::Audio), port("gr", "Reduction", PortKind::Cv)};
constexpr ModuleInfo DUCK{
    "duck", "DUCK", CAT_EFFECTS,
    "Compressor with sidechain: tames peaks, or makes a pad \"pump\" when the kick is patched into the sidechain "
    "input.",
    DUCK_PARAMS, DUCK_INPUTS, DUCK_OUTPUTS, 8, 1,
};

namespace {

class Duck final : public Module {
public:
    explicit Duck(float /*sr*/) {}

    const ModuleInfo& info() const override { return DUCK; }

    void process(const Ctx& ctx, Io& io) override {
        const float threshold = io.params[0], ratio = io.params[1], attack = io.params[2], release = io.params[3],
                    makeup = io.params[4];
        const float in = io.inputs[0];
        const float det = io.is_connected(1) ? io.inputs[1] : in;
        const float lvl = std::fabs(det * 0.2f);
        const float tau = lvl > env_ ? attack : release;
        env_ = env_ + (lvl - env_) * dsp::tau_coef(tau, ctx.dt);
        const float db = 20.0f * std::log10(std::max(env_, 0.00001f));
        const float over = std::max(db - threshold, 0.0f);
        gr_db_ = over * (1.0f - 1.0f / ratio);
        const float g = std::pow(10.0f, (makeup - gr_db_) / 20.0f);
        io.outputs[0] = in * g;
        io.outputs[1] = std::min(gr_db_ * 0.5f, 10.0f);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = std::min(gr_db_ / 12.0f, 1.0f); }

private:
    float env_ = 0.0f;
    float gr_db_ = 0.0f;
};

}  // namespace

// --- QUAD-VCA ---------------------------------------------------------------

constexpr ParamInfo QUADVCA_PARAMS[] = {
    p("l1", "Level 1", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("l2", "Level 2", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("l3", "Level 3", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("l4", "Level 4", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("response", "Response", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo QUADVCA_INPUTS[] = {
    port("i1", "In 1", PortKind::Audio), port("i2", "In 2", PortKind::Audio),
    port("i3", "In 3", PortKind::Audio), port("i4", "In 4", PortKind::Audio),
    port("c1", "CV 1", PortKind::Cv),    port("c2", "CV 2", PortKind::Cv),
    port("c3", "CV 3", PortKind::Cv),    port("c4", "CV 4", PortKind::Cv),
};
constexpr PortInfo QUADVCA_OUTPUTS[] = {
    port("o1", "Out 1", PortKind::Audio), port("o2", "Out 2", PortKind::Audio), port("o3", "Out 3", PortKind::Audio),
    port("o4", "Out 4", PortKind::Audio), port("mix", "Mix", PortKind::Audio),
};
constexpr ModuleInfo QUADVCA{
    "quadvca", "QUAD-VCA", CAT_EFFECTS,
    "Four VCAs with response from linear to exponential. Each output also feeds the MIX output: a "
    "voltage-controlled mixer.",
    QUADVCA_PARAMS, QUADVCA_INPUTS, QUADVCA_OUTPUTS, 10, 4,
};

namespace {

class QuadVca final : public Module {
public:
    explicit QuadVca(float /*sr*/) {}

    const ModuleInfo& info() const override { return QUADVCA; }

    void process(const Ctx&, Io& io) override {
        const float response = io.params[4];
        float mix = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            const float c = io.is_connected(4 + k) ? dsp::clamp_nan(io.inputs[4 + k] * 0.1f, 0.0f, 1.0f) : 1.0f;
            const float c2 = c * c;
            g_[k] = io.params[k] * (c * (1.0f - response) + c2 * c2 * response);
            const float y = io.inputs[k] * g_[k];
            io.outputs[k] = y;
            mix += y;
        }
        io.outputs[4] = mix;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { std::copy(g_.begin(), g_.end(), out.begin()); }

private:
    std::array<float, 4> g_{};
};

}  // namespace

// --- FADE -------------------------------------------------------------------

constexpr ParamInfo FADE_PARAMS[] = {
    p("pos", "A \u2194 B", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("power", "Equal power", 0.0f, 1.0f, 1.0f, "", Curve::Step),
};
constexpr PortInfo FADE_INPUTS[] = {
    port("a", "A", PortKind::Audio), port("b", "B", PortKind::Audio), port("cv", "CV", PortKind::Cv)};
constexpr PortInfo FADE_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
constexpr ModuleInfo FADE{
    "fade", "FADE", CAT_EFFECTS,
    "Voltage-controlled crossfader between A and B, linear or equal-power.",
    FADE_PARAMS, FADE_INPUTS, FADE_OUTPUTS, 4, 0,
};

namespace {

class Fade final : public Module {
public:
    explicit Fade(float /*sr*/) {}

    const ModuleInfo& info() const override { return FADE; }

    void process(const Ctx&, Io& io) override {
        const float t = cv_unit(io.params[0], io.inputs[2]);
        float ga, gb;
        if (io.params[1] > 0.5f) {
            constexpr float HALF_PI = 1.57079632679490f;
            ga = std::cos(t * HALF_PI);
            gb = std::sin(t * HALF_PI);
        } else {
            ga = 1.0f - t;
            gb = t;
        }
        io.outputs[0] = io.inputs[0] * ga + io.inputs[1] * gb;
    }
};

}  // namespace

// --- MULT -------------------------------------------------------------------

constexpr PortInfo MULT_INPUTS[] = {port("a", "A", PortKind::Cv), port("b", "B", PortKind::Cv)};
constexpr PortInfo MULT_OUTPUTS[] = {
    port("a1", "A1", PortKind::Cv), port("a2", "A2", PortKind::Cv), port("a3", "A3", PortKind::Cv),
    port("b1", "B1", PortKind::Cv), port("b2", "B2", PortKind::Cv), port("b3", "B3", PortKind::Cv),
};
constexpr ModuleInfo MULT{
    "mult", "MULT", CAT_EFFECTS,
    "Two buffered multiples: one input copied to three outputs. B copies A when nothing is patched into B.",
    {}, MULT_INPUTS, MULT_OUTPUTS, 4, 0,
};

namespace {

class Mult final : public Module {
public:
    explicit Mult(float /*sr*/) {}

    const ModuleInfo& info() const override { return MULT; }

    void process(const Ctx&, Io& io) override {
        const float a = io.inputs[0];
        const float b = io.is_connected(1) ? io.inputs[1] : a;
        for (std::size_t k = 0; k < 3; ++k) {
            io.outputs[k] = a;
            io.outputs[3 + k] = b;
        }
    }
};

}  // namespace

// --- ADDER ------------------------------------------------------------------

constexpr ParamInfo ADDER_PARAMS[] = {
    p("o1", "Oct 1", -3.0f, 3.0f, 0.0f, "oct", Curve::Step),
    p("o2", "Oct 2", -3.0f, 3.0f, 0.0f, "oct", Curve::Step),
    p("o3", "Oct 3", -3.0f, 3.0f, 0.0f, "oct", Curve::Step),
    p("o4", "Oct 4", -3.0f, 3.0f, 0.0f, "oct", Curve::Step),
};
constexpr PortInfo ADDER_INPUTS[] = {
    port("i1", "In 1", PortKind::Cv), port("i2", "In 2", PortKind::Cv),
    port("i3", "In 3", PortKind::Cv), port("i4", "In 4", PortKind::Cv),
};
constexpr PortInfo ADDER_OUTPUTS[] = {
    port("s1", "Out 1", PortKind::Cv), port("s2", "Out 2", PortKind::Cv), port("s3", "Out 3", PortKind::Cv),
    port("s4", "Out 4", PortKind::Cv), port("sum", "Sum", PortKind::Cv),
};
constexpr ModuleInfo ADDER{
    "adder", "ADDER", CAT_EFFECTS,
    "Precision adder: shifts four V/OCT signals by whole octaves and adds them together. Transpose, stack and "
    "sum pitches.",
    ADDER_PARAMS, ADDER_INPUTS, ADDER_OUTPUTS, 6, 0,
};

namespace {

class Adder final : public Module {
public:
    explicit Adder(float /*sr*/) {}

    const ModuleInfo& info() const override { return ADDER; }

    void process(const Ctx&, Io& io) override {
        float sum = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            io.outputs[k] = io.inputs[k] + std::round(io.params[k]);
            sum += io.outputs[k];
        }
        io.outputs[4] = sum;
    }
};

}  // namespace

const BuiltinType spring_type{&SPRING, make_module<Spring>};
const BuiltinType drive_type{&DRIVE, make_module<Drive>};
const BuiltinType ring_type{&RING, make_module<Ring>};
const BuiltinType skew_type{&SKEW, make_module<Skew>};
const BuiltinType crush_type{&CRUSH, make_module<Crush>};
const BuiltinType looper_type{&LOOPER, make_module<Looper>};
const BuiltinType duck_type{&DUCK, make_module<Duck>};
const BuiltinType quadvca_type{&QUADVCA, make_module<QuadVca>};
const BuiltinType fade_type{&FADE, make_module<Fade>};
const BuiltinType mult_type{&MULT, make_module<Mult>};
const BuiltinType adder_type{&ADDER, make_module<Adder>};

}  // namespace vantorium::modules
