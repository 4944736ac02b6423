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
#include "modules/waves.h"

namespace vantorium::modules {

namespace {

// Linear crossfade: 0 gives the dry signal, 1 the wet one, and 0.35 mixes 65% dry with 35% wet.
float blend_mix(float dry, float wet, float blend) noexcept { return dry * (1.0f - blend) + wet * blend; }

// Non-negative remainder a - b floor(a / b), b > 0.
float mod_pos(float a, float b) noexcept { return a - b * std::floor(a / b); }

// One-pole coefficient of a low-pass at `hz`.
float lp_coef(float hz, float dt) noexcept { return dsp::tau_coef(1.0f / (TWO_PI * hz), dt); }

// --- SPRING -----------------------------------------------------------------

enum SpringParam : std::size_t { SPRING_P_DECAY, SPRING_P_TONE, SPRING_P_DRIP, SPRING_P_BLEND };
enum SpringInput : std::size_t { SPRING_IN_IN };
enum SpringOutput : std::size_t { SPRING_OUT_OUT, SPRING_OUT_WET };

constexpr ParamInfo SPRING_PARAMS[] = {
    p("decay", "Decay", 0.0f, 0.95f, 0.6f, "%", Curve::Lin),
    p("tone", "Tone", 500.0f, 8000.0f, 3000.0f, "Hz", Curve::Exp),
    p("drip", "Drip", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.35f, "%", Curve::Lin),
};
constexpr PortInfo SPRING_INPUTS[] = {port("in", "Input", PortKind::Audio)};
constexpr PortInfo SPRING_OUTPUTS[] = {port("out", "Output", PortKind::Audio), port("wet", "Wet", PortKind::Audio)};
static_assert(named_indices(SPRING_PARAMS, {{SPRING_P_DECAY, "decay"}, {SPRING_P_TONE, "tone"}, {SPRING_P_DRIP, "drip"},
                                            {SPRING_P_BLEND, "blend"}}));
static_assert(named_indices(SPRING_INPUTS, {{SPRING_IN_IN, "in"}}));
static_assert(named_indices(SPRING_OUTPUTS, {{SPRING_OUT_OUT, "out"}, {SPRING_OUT_WET, "wet"}}));

constexpr ModuleInfo SPRING{
    .type_id = "spring",
    .name = "SPRING",
    .category = CAT_EFFECTS,
    .description = "Spring reverb: a chain of dispersive all-pass filters inside a feedback loop gives the boingy "
                   "\"drip\" of guitar amp tanks.",
    .params = SPRING_PARAMS,
    .inputs = SPRING_INPUTS,
    .outputs = SPRING_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// More stages smear the echoes further, because each adds its own frequency-dependent delay.
constexpr std::size_t SP_STAGES = 12;

// The input plus the feedback runs through the all-pass chain into the first delay, then through
// the tone low-pass into the second, whose tap is scaled by the decay, saturated and fed back. The
// wet signal is taken from both delay taps.
class Spring final : public Module {
public:
    // The lines hold 60 and 50 ms, longer than the taps of 43.7 and 31.1 ms read in process;
    // lengthening a tap means lengthening its line as well. At 48 kHz that is 2880 and 2400
    // samples for reads of about 2098 and 1493.
    explicit Spring(float sr)
        : d1_(saturate_cast<std::size_t>(sr * 0.06f)), d2_(saturate_cast<std::size_t>(sr * 0.05f)), sr_(sr) {}

    const ModuleInfo& info() const override { return SPRING; }

    // Empties everything that circulates. The line lengths and sr_ stay as the constructor set
    // them, so the rate passed here is not used.
    void reset(float /*sr*/) noexcept override {
        d1_.clear();
        d2_.clear();
        x1_ = {};
        y1_ = {};
        lp_ = 0.0f;
        fb_ = 0.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float decay = io.params[SPRING_P_DECAY], tone = io.params[SPRING_P_TONE];
        const float drip = io.params[SPRING_P_DRIP], blend = io.params[SPRING_P_BLEND];
        const float in = io.inputs[SPRING_IN_IN];
        const float x = in * 0.2f;
        // Ranges from 0.55 to 0.95. It is the pole of every all-pass stage, so it must stay below
        // 1 or the chain would no longer decay.
        const float a = 0.55f + drip * 0.4f;
        // The feedback is the value stored at the end of the previous sample, which spares the
        // loop a same-sample solution.
        float v = x + fb_;
        for (std::size_t i = 0; i < SP_STAGES; ++i) {
            // First-order all-pass: every frequency keeps its level but low ones are delayed more.
            // At a = 0.95 the lowest lag 39 samples per stage, 468 over the twelve, which turns a
            // click into a falling chirp.
            const float y = -a * v + x1_[i] + a * y1_[i];
            x1_[i] = v;
            y1_[i] = y;
            v = y;
        }
        // v is both the probe and one of the states put to rest: it carries the result of the
        // whole chain, and it must be 0 before it is written to the delay, or the bad value would
        // come back through the feedback.
        rest_unless_finite(v, x1_, y1_, v);
        d1_.write(v);
        const float t1 = d1_.read(sr_ * 0.0437f);
        // The low-pass sits inside the loop, so each round trip loses more treble and the tail
        // darkens as it fades.
        lp_ = lp_ + (t1 - lp_) * lp_coef(tone, ctx.dt);
        d2_.write(lp_);
        const float t2 = d2_.read(sr_ * 0.0311f);
        // The 1.2 inside and outside cancel for small signals, leaving a loop gain equal to the
        // decay, at most 0.95. Loud signals are held to about 0.83, so the loop cannot run away.
        fb_ = dsp::fast_tanh(t2 * decay * 1.2f) / 1.2f;
        // The mean of the two taps, brought back to volts: 0.5 * 5 undoes the 0.2 at the input.
        const float wet = (t1 + t2) * 2.5f;
        io.outputs[SPRING_OUT_OUT] = blend_mix(in, wet, blend);
        io.outputs[SPRING_OUT_WET] = wet;
    }

private:
    dsp::DelayLine d1_, d2_;
    std::array<float, SP_STAGES> x1_{}, y1_{};
    float lp_ = 0.0f;
    float fb_ = 0.0f;
    float sr_;
};

// --- DRIVE ------------------------------------------------------------------

enum DriveParam : std::size_t { DRIVE_P_GAIN, DRIVE_P_MODE, DRIVE_P_TONE, DRIVE_P_LEVEL };
enum DriveInput : std::size_t { DRIVE_IN_IN, DRIVE_IN_DRIVE_CV };
enum DriveOutput : std::size_t { DRIVE_OUT_OUT };

constexpr ParamInfo DRIVE_PARAMS[] = {
    p("gain", "Drive", 1.0f, 50.0f, 4.0f, "", Curve::Exp),
    p("mode", "Mode", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("tone", "Tone", 300.0f, 16000.0f, 6000.0f, "Hz", Curve::Exp),
    p("level", "Level", 0.0f, 1.5f, 0.8f, "%", Curve::Lin),
};
constexpr PortInfo DRIVE_INPUTS[] = {port("in", "Input", PortKind::Audio), port("drive_cv", "Drive CV", PortKind::Cv)};
constexpr PortInfo DRIVE_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
static_assert(named_indices(DRIVE_PARAMS, {{DRIVE_P_GAIN, "gain"}, {DRIVE_P_MODE, "mode"}, {DRIVE_P_TONE, "tone"},
                                           {DRIVE_P_LEVEL, "level"}}));
static_assert(named_indices(DRIVE_INPUTS, {{DRIVE_IN_IN, "in"}, {DRIVE_IN_DRIVE_CV, "drive_cv"}}));
static_assert(named_indices(DRIVE_OUTPUTS, {{DRIVE_OUT_OUT, "out"}}));

constexpr ModuleInfo DRIVE{
    .type_id = "drive",
    .name = "DRIVE",
    .category = CAT_EFFECTS,
    .description = "Distortion with four characters: warm overdrive, hard clipping, asymmetric diode and fuzz. Tone "
                   "control after the clipper.",
    .params = DRIVE_PARAMS,
    .inputs = DRIVE_INPUTS,
    .outputs = DRIVE_OUTPUTS,
    .hp = 6,
    .lights = 1,
};

// The driven input passes one of four shapers, then a slow DC tracker is subtracted, and a
// one-pole low-pass sets the tone. The light follows the filtered signal before the level control.
class Drive final : public PlainModule<Drive> {
public:
    explicit Drive(float /*sr*/) {}

    const ModuleInfo& info() const override { return DRIVE; }

    void process(const Ctx& ctx, Io& io) override {
        const float gain = io.params[DRIVE_P_GAIN], mode = io.params[DRIVE_P_MODE];
        const float tone = io.params[DRIVE_P_TONE], level = io.params[DRIVE_P_LEVEL];
        // The CV moves the gain by a tenth of an octave per volt, so 10 V doubles it and -10 V
        // halves it.
        const float g = gain * std::exp2(io.inputs[DRIVE_IN_DRIVE_CV] * 0.1f);
        const float x = io.inputs[DRIVE_IN_IN] * 0.2f * g;
        float y;
        // The mode is rounded to the nearest whole number; fuzz is the default branch, so any
        // value outside 0 to 2 also lands there and y is set on every path.
        switch (round_cast<int>(mode)) {
            case 0: y = dsp::fast_tanh(x); break;
            case 1: y = dsp::clamp_nan(x, -1.0f, 1.0f); break;
            // The halves have different slopes and ceilings, 1 above zero and -0.6 below: x = 1
            // gives about 0.78 and x = -1 about -0.33. This asymmetry adds even harmonics and also
            // an offset, which the DC tracker below takes out.
            case 2: y = x > 0.0f ? 1.0f - std::exp(-1.5f * x) : -0.6f * (1.0f - std::exp(0.8f * x)); break;
            // The hard-clipped part is flat from |x| = 0.25 on; the tenth of soft saturation keeps
            // some movement above that point.
            default: y = dsp::clamp_nan(4.0f * x, -1.0f, 1.0f) * 0.9f + dsp::fast_tanh(x) * 0.1f; break;
        }
        // Checked before the filters, since a bad value taken into dc_ or lp_ would stay in them.
        y = keep_finite(y);
        // Tracks the mean with a time constant of 1250 samples, about 26 ms at 48 kHz. The
        // coefficient is per sample, so the corner, about 6 Hz there, scales with the sample rate.
        dc_ = dc_ + (y - dc_) * 0.0008f;
        lp_ = lp_ + (y - dc_ - lp_) * lp_coef(tone, ctx.dt);
        // Peak follower for the light: it rises at once and falls by 0.05% a sample, halving in
        // about 1386 samples, long enough to be seen between two light updates.
        lvl_ = std::max(std::fabs(lp_), lvl_ * 0.9995f);
        io.outputs[DRIVE_OUT_OUT] = 5.0f * lp_ * level;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = std::min(lvl_, 1.0f); }

private:
    float lp_ = 0.0f;
    float dc_ = 0.0f;
    float lvl_ = 0.0f;
};

// --- RING -------------------------------------------------------------------

enum RingParam : std::size_t { RING_P_BIAS, RING_P_BLEND };
enum RingInput : std::size_t { RING_IN_X, RING_IN_Y };
enum RingOutput : std::size_t { RING_OUT_OUT };

constexpr ParamInfo RING_PARAMS[] = {
    p("bias", "AM bias", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo RING_INPUTS[] = {port("x", "Carrier", PortKind::Audio), port("y", "Modulator", PortKind::Audio)};
constexpr PortInfo RING_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
static_assert(named_indices(RING_PARAMS, {{RING_P_BIAS, "bias"}, {RING_P_BLEND, "blend"}}));
static_assert(named_indices(RING_INPUTS, {{RING_IN_X, "x"}, {RING_IN_Y, "y"}}));
static_assert(named_indices(RING_OUTPUTS, {{RING_OUT_OUT, "out"}}));

constexpr ModuleInfo RING{
    .type_id = "ring",
    .name = "RING",
    .category = CAT_EFFECTS,
    .description = "Ring modulator: multiplies two signals for clangorous, bell-like sum and difference tones. Bias "
                   "blends towards amplitude modulation.",
    .params = RING_PARAMS,
    .inputs = RING_INPUTS,
    .outputs = RING_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// Keeps nothing between samples: the output depends on the current inputs and controls alone.
class Ring final : public PlainModule<Ring> {
public:
    explicit Ring(float /*sr*/) {}

    const ModuleInfo& info() const override { return RING; }

    void process(const Ctx&, Io& io) override {
        const float bias = io.params[RING_P_BIAS], blend = io.params[RING_P_BLEND];
        const float x = io.inputs[RING_IN_X];
        // Only the modulator is scaled, 5 V to 1, so the product stays in the carrier's volts.
        const float y = io.inputs[RING_IN_Y] * 0.2f;
        // At bias 0 this is a plain product. At bias 1 a modulator of -5 to 5 V moves the gain
        // from 0 to 1, which is amplitude modulation. The divisor holds the gain at 1 for a 5 V
        // modulator whatever the bias.
        const float m = x * (y + bias) / (1.0f + bias);
        io.outputs[RING_OUT_OUT] = blend_mix(x, m, blend);
    }
};

// --- SKEW -------------------------------------------------------------------

enum SkewParam : std::size_t { SKEW_P_SHIFT, SKEW_P_FINE, SKEW_P_BLEND };
enum SkewInput : std::size_t { SKEW_IN_IN, SKEW_IN_SHIFT_CV };
enum SkewOutput : std::size_t { SKEW_OUT_UP, SKEW_OUT_DOWN };

constexpr ParamInfo SKEW_PARAMS[] = {
    p("shift", "Shift", -1000.0f, 1000.0f, 50.0f, "Hz", Curve::Lin),
    p("fine", "Fine", -10.0f, 10.0f, 0.0f, "Hz", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo SKEW_INPUTS[] = {port("in", "Input", PortKind::Audio), port("shift_cv", "Shift CV", PortKind::Cv)};
constexpr PortInfo SKEW_OUTPUTS[] = {port("up", "Up", PortKind::Audio), port("down", "Down", PortKind::Audio)};
static_assert(named_indices(SKEW_PARAMS, {{SKEW_P_SHIFT, "shift"}, {SKEW_P_FINE, "fine"}, {SKEW_P_BLEND, "blend"}}));
static_assert(named_indices(SKEW_INPUTS, {{SKEW_IN_IN, "in"}, {SKEW_IN_SHIFT_CV, "shift_cv"}}));
static_assert(named_indices(SKEW_OUTPUTS, {{SKEW_OUT_UP, "up"}, {SKEW_OUT_DOWN, "down"}}));

constexpr ModuleInfo SKEW{
    .type_id = "skew",
    .name = "SKEW",
    .category = CAT_EFFECTS,
    .description = "Frequency shifter: moves every partial by the same number of Hz, turning harmonic sounds "
                   "inharmonic. Up and down outputs, barber-pole phasing at low settings.",
    .params = SKEW_PARAMS,
    .inputs = SKEW_INPUTS,
    .outputs = SKEW_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// The coefficients of the two chains belong together: it is the difference between their phases
// that gives the 90 degrees Skew relies on, so single values cannot be changed alone.
constexpr std::array<float, 4> HA = {0.4794017f, 0.8762186f, 0.9765976f, 0.9974992f};
constexpr std::array<float, 4> HB = {0.1617585f, 0.7330289f, 0.9453497f, 0.9905992f};

// The last two inputs and outputs of one section, x1 and y1 being the newer.
struct ApSection {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};
using ApChain = std::array<ApSection, 4>;

// Four second-order all-pass sections in series over one sample.
float ap_chain(ApChain& chain, const std::array<float, 4>& c, float x) noexcept {
    float v = x;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        ApSection& s = chain[i];
        // Only the values from two samples ago are used, and the same coefficient weighs input and
        // output, so the level of every frequency is kept and just its phase turns.
        const float y = c[i] * (v + s.y2) - s.x2;
        // The older value is moved on before the newer one is overwritten; the other order would
        // lose a sample of history.
        s.x2 = s.x1;
        s.x1 = v;
        s.y2 = s.y1;
        s.y1 = y;
        v = y;
    }
    return v;
}

// Single-sideband shifter: two all-pass chains make a pair of signals 90 degrees apart, and these
// are multiplied by the cosine and sine of one oscillator. Adding the products cancels one
// sideband, subtracting them cancels the other, which gives the two outputs.
class Skew final : public PlainModule<Skew> {
public:
    explicit Skew(float /*sr*/) {}

    const ModuleInfo& info() const override { return SKEW; }

    void process(const Ctx& ctx, Io& io) override {
        const float shift = io.params[SKEW_P_SHIFT], fine = io.params[SKEW_P_FINE], blend = io.params[SKEW_P_BLEND];
        const float x = io.inputs[SKEW_IN_IN];
        // The one-sample delay belongs after chain a: only then do the two
        // chains stay 90 degrees apart across the band.
        const float re = delay_;
        // re has to be taken before this line stores the new output, or the delay would vanish.
        delay_ = ap_chain(a_, HA, x);
        const float im = ap_chain(b_, HB, x);
        // The CV adds 50 Hz per volt, so with the default shift of 50 Hz, 1 V gives 100 Hz.
        const float f = shift + fine + io.inputs[SKEW_IN_SHIFT_CV] * 50.0f;
        // The phase is in turns, 0 to 1. A negative frequency runs it backwards and mod_pos folds
        // it up again, for example -0.001 to 0.999; the sine then changes sign and the two outputs
        // swap roles.
        ph_ = mod_pos(ph_ + f * ctx.dt, 1.0f);
        const float s = std::sin(TWO_PI * ph_);
        const float c = std::cos(TWO_PI * ph_);
        const float up = re * c + im * s;
        const float down = re * c - im * s;
        // up serves as the probe because both chains and the phase enter it. The outputs below
        // still use the values worked out above, so the reset shows from the next sample on.
        rest_unless_finite(up, a_, b_, delay_, ph_);
        io.outputs[SKEW_OUT_UP] = blend_mix(x, up, blend);
        io.outputs[SKEW_OUT_DOWN] = blend_mix(x, down, blend);
    }

private:
    ApChain a_{}, b_{};
    float delay_ = 0.0f;  // chain a's previous output
    float ph_ = 0.0f;
};

// --- CRUSH ------------------------------------------------------------------

enum CrushParam : std::size_t { CRUSH_P_BITS, CRUSH_P_RATE, CRUSH_P_BLEND };
enum CrushInput : std::size_t { CRUSH_IN_IN, CRUSH_IN_RATE_CV };
enum CrushOutput : std::size_t { CRUSH_OUT_OUT };

constexpr ParamInfo CRUSH_PARAMS[] = {
    p("bits", "Bits", 1.0f, 16.0f, 8.0f, "", Curve::Step),
    p("rate", "Rate", 100.0f, 48000.0f, 12000.0f, "Hz", Curve::Exp),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo CRUSH_INPUTS[] = {port("in", "Input", PortKind::Audio), port("rate_cv", "Rate CV", PortKind::Cv)};
constexpr PortInfo CRUSH_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
static_assert(named_indices(CRUSH_PARAMS, {{CRUSH_P_BITS, "bits"}, {CRUSH_P_RATE, "rate"}, {CRUSH_P_BLEND, "blend"}}));
static_assert(named_indices(CRUSH_INPUTS, {{CRUSH_IN_IN, "in"}, {CRUSH_IN_RATE_CV, "rate_cv"}}));
static_assert(named_indices(CRUSH_OUTPUTS, {{CRUSH_OUT_OUT, "out"}}));

constexpr ModuleInfo CRUSH{
    .type_id = "crush",
    .name = "CRUSH",
    .category = CAT_EFFECTS,
    .description = "Bitcrusher and sample-rate reducer: lo-fi grit, from vintage samplers to broken video games.",
    .params = CRUSH_PARAMS,
    .inputs = CRUSH_INPUTS,
    .outputs = CRUSH_OUTPUTS,
    .hp = 4,
    .lights = 0,
};

// A phase counter decides when to take a new input value; that value is quantized once and held
// until the counter passes 1 again.
class Crush final : public PlainModule<Crush> {
public:
    explicit Crush(float /*sr*/) {}

    const ModuleInfo& info() const override { return CRUSH; }

    void process(const Ctx& ctx, Io& io) override {
        const float bits = io.params[CRUSH_P_BITS], rate = io.params[CRUSH_P_RATE], blend = io.params[CRUSH_P_BLEND];
        const float x = io.inputs[CRUSH_IN_IN];
        // The CV is one octave per volt. 12000 Hz at 48 kHz adds 0.25 a sample, so every fourth
        // sample is captured; from the sample rate upwards, every sample is.
        ph_ = ph_ + rate * std::exp2(io.inputs[CRUSH_IN_RATE_CV]) * ctx.dt;
        // Written as a negation so that a NaN phase also enters the branch, where it is replaced
        // by 0 instead of stopping the capture for good.
        if (!(ph_ < 1.0f)) {
            ph_ = keep_finite(wrap(ph_));
            // Steps per 5 V on each side of zero: 8 bits give 128 steps of about 0.04 V, and 1 bit
            // gives a single step, so inputs within 5 V become -5, 0 or 5 V.
            const float levels = std::exp2(bits - 1.0f);
            // The level is rounded but not limited, so an input above 5 V keeps its extra steps.
            held_ = keep_finite(std::round(x * 0.2f * levels) / levels * 5.0f);
        }
        io.outputs[CRUSH_OUT_OUT] = blend_mix(x, held_, blend);
    }

private:
    float ph_ = 0.0f;
    float held_ = 0.0f;
};

// --- LOOPER -----------------------------------------------------------------

enum LooperParam : std::size_t {
    LOOPER_P_REC,
    LOOPER_P_SPEED,
    LOOPER_P_START,
    LOOPER_P_SIZE,
    LOOPER_P_OVERDUB,
    LOOPER_P_BLEND
};
enum LooperInput : std::size_t { LOOPER_IN_IN, LOOPER_IN_REC_GATE, LOOPER_IN_CLEAR, LOOPER_IN_SPEED_CV };
enum LooperOutput : std::size_t { LOOPER_OUT_OUT, LOOPER_OUT_WET };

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
static_assert(named_indices(LOOPER_PARAMS, {{LOOPER_P_REC, "rec"}, {LOOPER_P_SPEED, "speed"}, {LOOPER_P_START, "start"},
                                            {LOOPER_P_SIZE, "size"}, {LOOPER_P_OVERDUB, "overdub"},
                                            {LOOPER_P_BLEND, "blend"}}));
static_assert(named_indices(LOOPER_INPUTS, {{LOOPER_IN_IN, "in"}, {LOOPER_IN_REC_GATE, "rec_gate"},
                                            {LOOPER_IN_CLEAR, "clear"}, {LOOPER_IN_SPEED_CV, "speed_cv"}}));
static_assert(named_indices(LOOPER_OUTPUTS, {{LOOPER_OUT_OUT, "out"}, {LOOPER_OUT_WET, "wet"}}));

constexpr ModuleInfo LOOPER{
    .type_id = "looper",
    .name = "LOOPER",
    .category = CAT_EFFECTS,
    .description = "16-second looper: record, overdub, play at any speed or backwards, and pick a window inside the "
                   "loop. Gate inputs toggle record and clear.",
    .params = LOOPER_PARAMS,
    .inputs = LOOPER_INPUTS,
    .outputs = LOOPER_OUTPUTS,
    .hp = 10,
    .lights = 2,
};

// A first pass this short or shorter commits nothing.
constexpr std::size_t LOOP_MIN_PASS = 64;
// In samples. A committed loop is longer than LOOP_MIN_PASS, also 64, so the smallest window still
// fits inside it.
constexpr float LOOP_MIN_WINDOW = 64.0f;

// Works in two phases told apart by len_. While it is 0, recording appends the input at w_; when
// recording stops, the pass becomes the loop and len_ is set. From then on the loop plays through
// a movable window, and recording overdubs at the play position without changing the length.
class Looper final : public Module {
public:
    // The whole 16 seconds are allocated here, 768000 samples at 48 kHz, so that recording does
    // not allocate while audio runs.
    explicit Looper(float sr) : buf_(module_buffer(saturate_cast<std::size_t>(sr * 16.0f))) {}

    const ModuleInfo& info() const override { return LOOPER; }

    // Only what a first pass recorded was ever written.
    void reset(float /*sr*/) noexcept override {
        // Overdubs stay inside the loop, and the loop inside the first used_ samples, so zeroing
        // these is enough and a short recording resets quickly.
        std::fill_n(buf_.begin(), static_cast<std::ptrdiff_t>(used_), 0.0f);
        used_ = 0;
        len_ = 0;
        w_ = 0;
        play_ = 0.0f;
        rec_toggle_ = false;
        was_rec_ = false;
        gate_ = {};
        clear_ = {};
    }

    void process(const Ctx&, Io& io) override {
        const float rec_knob = io.params[LOOPER_P_REC], speed_knob = io.params[LOOPER_P_SPEED];
        const float start = io.params[LOOPER_P_START], size_knob = io.params[LOOPER_P_SIZE];
        const float overdub = io.params[LOOPER_P_OVERDUB], blend = io.params[LOOPER_P_BLEND];
        const float x = io.inputs[LOOPER_IN_IN];
        // Each rising edge flips the toggle, so a short trigger starts recording and the next one
        // stops it.
        if (gate_.process(io.inputs[LOOPER_IN_REC_GATE])) rec_toggle_ = !rec_toggle_;
        // Drops the loop without zeroing the buffer, as the next first pass overwrites it from
        // index 0 and playback reads just the part recorded. used_ keeps its value because the old
        // samples are still there for reset to clear.
        if (clear_.process(io.inputs[LOOPER_IN_CLEAR])) {
            len_ = 0;
            w_ = 0;
            rec_toggle_ = false;
        }
        // The knob and the toggle are combined by exclusive or: either one alone records, both
        // together do not. With the knob on, a gate therefore pauses recording.
        const bool rec = (rec_knob > 0.5f) != rec_toggle_;
        // When the buffer is full the pass stops growing, but it becomes a loop only once
        // recording is switched off.
        if (rec && len_ == 0 && w_ < buf_.size()) {
            buf_[w_++] = keep_finite(x);
            if (used_ < w_) used_ = w_;
        }
        // The first pass is committed on the sample where recording ends, and playback starts from
        // its beginning in that same sample, as the block below already sees the new length.
        if (!rec && was_rec_ && len_ == 0 && w_ > LOOP_MIN_PASS) {
            len_ = w_;
            play_ = 0.0f;
        }
        // Updated after the test above, which needs the previous sample's state to see recording
        // end.
        was_rec_ = rec;

        float wet = 0.0f;
        if (len_ > 0) {
            const float len = static_cast<float>(len_);
            const float s0 = start * len;
            // Written so that a NaN window size falls back to the minimum.
            const float want = size_knob * len;
            const float size = want > LOOP_MIN_WINDOW ? want : LOOP_MIN_WINDOW;
            // Folds the play position into the window, also after Start or Length has moved. With
            // s0 = 500, size = 200 and play_ = 0, the remainder of -500 is 100 and pos becomes
            // 600.
            const float pos = s0 + mod_pos(play_ - s0, size);
            const float fl = std::floor(pos);
            // A window that starts late can reach past the end of the loop; the index then wraps
            // to the loop's beginning.
            const std::size_t i = wrap_index(fl);
            // The neighbour of the last sample is the first, so the interpolation runs smoothly
            // across the loop point.
            const std::size_t j = i + 1 == len_ ? 0 : i + 1;
            wet = buf_[i] + (buf_[j] - buf_[i]) * (pos - fl);
            if (rec) {
                const std::size_t k = wrap_index(std::trunc(pos));
                // The old content is scaled by the overdub control before the input is added: at
                // 0.8 a layer is down to 0.51 after three passes, and at 0 it is replaced. wet was
                // read before this write, so it does not contain the new input.
                buf_[k] = keep_finite(x + buf_[k] * overdub);
            }
            // In loop samples per output sample; 5 V adds 1, and negative values play backwards.
            const float speed = dsp::clamp_nan(speed_knob + io.inputs[LOOPER_IN_SPEED_CV] * 0.2f, -4.0f, 4.0f);
            // Wraps at both ends of the window: stepping by -1 from s0 lands on s0 + size - 1.
            const float next = s0 + mod_pos(pos - s0 + speed, size);
            // A NaN speed or window would otherwise stick in the play position for good.
            play_ = std::isfinite(next) ? next : (std::isfinite(pos) ? pos : 0.0f);
        }
        io.outputs[LOOPER_OUT_OUT] = blend_mix(x, wet, blend);
        io.outputs[LOOPER_OUT_WET] = wet;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = was_rec_ ? 1.0f : 0.0f;
        // The position as a share of the loop; the test avoids dividing by 0 when there is no
        // loop.
        out[1] = len_ > 0 ? play_ / static_cast<float>(len_) : 0.0f;
    }

private:
    // A whole-numbered position taken modulo the loop length; a position that
    // is not finite reads the loop's start.
    std::size_t wrap_index(float whole) const noexcept {
        // len_ must not be 0 here, since the remainder below would be undefined; process calls
        // this only while a loop exists.
        const auto n = static_cast<std::int64_t>(len_);
        const std::int64_t r = saturate_cast<std::int64_t>(whole) % n;
        // The remainder takes the sign of the dividend, so -1 in a loop of 1000 gives -1 and is
        // moved up to 999.
        return static_cast<std::size_t>(r < 0 ? r + n : r);
    }

    std::vector<float> buf_;
    std::size_t used_ = 0;  // the samples written since the buffer was last all 0
    // Loop length in samples; 0 means no loop yet and selects the first-pass behaviour.
    std::size_t len_ = 0;
    // Next write index of the first pass; overdubs do not use it.
    std::size_t w_ = 0;
    // Fractional play position in samples from the start of the buffer, kept inside the current
    // window.
    float play_ = 0.0f;
    bool rec_toggle_ = false;
    bool was_rec_ = false;
    dsp::Schmitt gate_, clear_;
};

// --- DUCK -------------------------------------------------------------------

enum DuckParam : std::size_t { DUCK_P_THRESHOLD, DUCK_P_RATIO, DUCK_P_ATTACK, DUCK_P_RELEASE, DUCK_P_MAKEUP };
enum DuckInput : std::size_t { DUCK_IN_IN, DUCK_IN_SIDE };
enum DuckOutput : std::size_t { DUCK_OUT_OUT, DUCK_OUT_GR };

constexpr ParamInfo DUCK_PARAMS[] = {
    p("threshold", "Threshold", -40.0f, 0.0f, -12.0f, "dB", Curve::Lin),
    p("ratio", "Ratio", 1.0f, 20.0f, 4.0f, "", Curve::Exp),
    p("attack", "Attack", 0.0005f, 0.2f, 0.005f, "s", Curve::Exp),
    p("release", "Release", 0.01f, 2.0f, 0.2f, "s", Curve::Exp),
    p("makeup", "Makeup", 0.0f, 24.0f, 0.0f, "dB", Curve::Lin),
};
constexpr PortInfo DUCK_INPUTS[] = {port("in", "Input", PortKind::Audio), port("side", "Sidechain", PortKind::Audio)};
constexpr PortInfo DUCK_OUTPUTS[] = {port("out", "Output", PortKind::Audio), port("gr", "Reduction", PortKind::Cv)};
static_assert(named_indices(DUCK_PARAMS, {{DUCK_P_THRESHOLD, "threshold"}, {DUCK_P_RATIO, "ratio"},
                                          {DUCK_P_ATTACK, "attack"}, {DUCK_P_RELEASE, "release"},
                                          {DUCK_P_MAKEUP, "makeup"}}));
static_assert(named_indices(DUCK_INPUTS, {{DUCK_IN_IN, "in"}, {DUCK_IN_SIDE, "side"}}));
static_assert(named_indices(DUCK_OUTPUTS, {{DUCK_OUT_OUT, "out"}, {DUCK_OUT_GR, "gr"}}));

constexpr ModuleInfo DUCK{
    .type_id = "duck",
    .name = "DUCK",
    .category = CAT_EFFECTS,
    .description = "Compressor with sidechain: tames peaks, or makes a pad \"pump\" when the kick is patched into the "
                   "sidechain input.",
    .params = DUCK_PARAMS,
    .inputs = DUCK_INPUTS,
    .outputs = DUCK_OUTPUTS,
    .hp = 8,
    .lights = 1,
};

// The level of the detector signal is smoothed, turned into decibels and compared with the
// threshold; the excess sets a gain that is applied to the main input. The detector reads the
// signal before that gain, so there is no feedback.
class Duck final : public PlainModule<Duck> {
public:
    explicit Duck(float /*sr*/) {}

    const ModuleInfo& info() const override { return DUCK; }

    void process(const Ctx& ctx, Io& io) override {
        const float threshold = io.params[DUCK_P_THRESHOLD], ratio = io.params[DUCK_P_RATIO];
        const float attack = io.params[DUCK_P_ATTACK], release = io.params[DUCK_P_RELEASE];
        const float makeup = io.params[DUCK_P_MAKEUP];
        const float in = io.inputs[DUCK_IN_IN];
        // A patched sidechain replaces the input for detection only; the gain still acts on the
        // main input.
        const float det = io.is_connected(DUCK_IN_SIDE) ? io.inputs[DUCK_IN_SIDE] : in;
        // 5 V counts as 0 dB, which is the reference for the threshold.
        const float lvl = std::fabs(det * 0.2f);
        // Attack applies while the level is above the envelope, release while it is at or below
        // it.
        const float tau = lvl > env_ ? attack : release;
        env_ = keep_finite(env_ + (lvl - env_) * dsp::tau_coef(tau, ctx.dt));
        // The floor of -100 dB keeps the logarithm away from 0 during silence.
        const float db = 20.0f * std::log10(std::max(env_, 0.00001f));
        const float over = std::max(db - threshold, 0.0f);
        // At ratio 4 a level 12 dB over the threshold is reduced by 9 dB and leaves 3 dB over; at
        // ratio 1 nothing is reduced.
        gr_db_ = over * (1.0f - 1.0f / ratio);
        const float g = std::pow(10.0f, (makeup - gr_db_) / 20.0f);
        io.outputs[DUCK_OUT_OUT] = in * g;
        // Half a volt per dB of reduction, reaching the 10 V limit at 20 dB. Makeup gain is not
        // included.
        io.outputs[DUCK_OUT_GR] = std::min(gr_db_ * 0.5f, 10.0f);
    }

    // Fully lit from 12 dB of reduction.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = std::min(gr_db_ / 12.0f, 1.0f); }

private:
    // Smoothed level as a linear amplitude, 1 for 5 V.
    float env_ = 0.0f;
    // A member rather than a local so that the light can show the last reduction.
    float gr_db_ = 0.0f;
};

// --- QUAD-VCA ---------------------------------------------------------------

enum QuadVcaParam : std::size_t { QUADVCA_P_L1, QUADVCA_P_L2, QUADVCA_P_L3, QUADVCA_P_L4, QUADVCA_P_RESPONSE };
// process reaches channel k by adding k to the first entry of a group, so the four signals and the
// four CVs must each stay consecutive.
enum QuadVcaInput : std::size_t {
    QUADVCA_IN_I1,
    QUADVCA_IN_I2,
    QUADVCA_IN_I3,
    QUADVCA_IN_I4,
    QUADVCA_IN_C1,
    QUADVCA_IN_C2,
    QUADVCA_IN_C3,
    QUADVCA_IN_C4
};
// The four channel outputs must stay consecutive for the same reason, with the mix outside their
// run.
enum QuadVcaOutput : std::size_t { QUADVCA_OUT_O1, QUADVCA_OUT_O2, QUADVCA_OUT_O3, QUADVCA_OUT_O4, QUADVCA_OUT_MIX };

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
static_assert(named_indices(QUADVCA_PARAMS, {{QUADVCA_P_L1, "l1"}, {QUADVCA_P_L2, "l2"}, {QUADVCA_P_L3, "l3"},
                                             {QUADVCA_P_L4, "l4"}, {QUADVCA_P_RESPONSE, "response"}}));
static_assert(named_indices(QUADVCA_INPUTS, {{QUADVCA_IN_I1, "i1"}, {QUADVCA_IN_I2, "i2"}, {QUADVCA_IN_I3, "i3"},
                                             {QUADVCA_IN_I4, "i4"}, {QUADVCA_IN_C1, "c1"}, {QUADVCA_IN_C2, "c2"},
                                             {QUADVCA_IN_C3, "c3"}, {QUADVCA_IN_C4, "c4"}}));
static_assert(named_indices(QUADVCA_OUTPUTS, {{QUADVCA_OUT_O1, "o1"}, {QUADVCA_OUT_O2, "o2"}, {QUADVCA_OUT_O3, "o3"},
                                              {QUADVCA_OUT_O4, "o4"}, {QUADVCA_OUT_MIX, "mix"}}));

constexpr ModuleInfo QUADVCA{
    .type_id = "quadvca",
    .name = "QUAD-VCA",
    .category = CAT_EFFECTS,
    .description = "Four VCAs with response from linear to exponential. Each output also feeds the MIX output: a "
                   "voltage-controlled mixer.",
    .params = QUADVCA_PARAMS,
    .inputs = QUADVCA_INPUTS,
    .outputs = QUADVCA_OUTPUTS,
    .hp = 10,
    .lights = 4,
};

class QuadVca final : public PlainModule<QuadVca> {
public:
    explicit QuadVca(float /*sr*/) {}

    const ModuleInfo& info() const override { return QUADVCA; }

    void process(const Ctx&, Io& io) override {
        const float response = io.params[QUADVCA_P_RESPONSE];
        float mix = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            // An unpatched CV leaves the channel fully open, while a patched one at 0 V closes it;
            // 10 V opens it fully.
            const float c = io.is_connected(QUADVCA_IN_C1 + k)
                                ? dsp::clamp_nan(io.inputs[QUADVCA_IN_C1 + k] * 0.1f, 0.0f, 1.0f)
                                : 1.0f;
            const float c2 = c * c;
            // Blends a straight line with a fourth power, which stands in for an exponential curve
            // but still reaches exactly 0 and 1. At c = 0.5 the two give 0.5 and 0.0625, and a
            // response of 0.5 gives about 0.28 before the level.
            g_[k] = io.params[QUADVCA_P_L1 + k] * (c * (1.0f - response) + c2 * c2 * response);
            const float y = io.inputs[QUADVCA_IN_I1 + k] * g_[k];
            io.outputs[QUADVCA_OUT_O1 + k] = y;
            // A plain sum without limiting: four channels at 5 V give 20 V.
            mix += y;
        }
        io.outputs[QUADVCA_OUT_MIX] = mix;
    }

    // Shows the gains of the last sample, whatever the signal level; out needs room for four
    // values.
    void lights(std::array<float, MAX_LIGHTS>& out) override { std::copy(g_.begin(), g_.end(), out.begin()); }

private:
    std::array<float, 4> g_{};
};

// --- FADE -------------------------------------------------------------------

enum FadeParam : std::size_t { FADE_P_POS, FADE_P_POWER };
enum FadeInput : std::size_t { FADE_IN_A, FADE_IN_B, FADE_IN_CV };
enum FadeOutput : std::size_t { FADE_OUT_OUT };

constexpr ParamInfo FADE_PARAMS[] = {
    p("pos", "A \u2194 B", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("power", "Equal power", 0.0f, 1.0f, 1.0f, "", Curve::Step),
};
constexpr PortInfo FADE_INPUTS[] = {
    port("a", "A", PortKind::Audio), port("b", "B", PortKind::Audio), port("cv", "CV", PortKind::Cv)};
constexpr PortInfo FADE_OUTPUTS[] = {port("out", "Output", PortKind::Audio)};
static_assert(named_indices(FADE_PARAMS, {{FADE_P_POS, "pos"}, {FADE_P_POWER, "power"}}));
static_assert(named_indices(FADE_INPUTS, {{FADE_IN_A, "a"}, {FADE_IN_B, "b"}, {FADE_IN_CV, "cv"}}));
static_assert(named_indices(FADE_OUTPUTS, {{FADE_OUT_OUT, "out"}}));

constexpr ModuleInfo FADE{
    .type_id = "fade",
    .name = "FADE",
    .category = CAT_EFFECTS,
    .description = "Voltage-controlled crossfader between A and B, linear or equal-power.",
    .params = FADE_PARAMS,
    .inputs = FADE_INPUTS,
    .outputs = FADE_OUTPUTS,
    .hp = 4,
    .lights = 0,
};

class Fade final : public PlainModule<Fade> {
public:
    explicit Fade(float /*sr*/) {}

    const ModuleInfo& info() const override { return FADE; }

    void process(const Ctx&, Io& io) override {
        // The CV shifts the position by a tenth per volt, so from the centre 5 V reaches B and -5
        // V reaches A.
        const float t = cv_unit(io.params[FADE_P_POS], io.inputs[FADE_IN_CV]);
        float ga, gb;
        if (io.params[FADE_P_POWER] > 0.5f) {
            constexpr float HALF_PI = PI / 2.0f;
            // The squares of the two gains add up to 1, so unrelated signals keep their loudness;
            // at the centre both are about 0.71.
            ga = std::cos(t * HALF_PI);
            gb = std::sin(t * HALF_PI);
        } else {
            // Here the gains themselves add up to 1, so the same signal on both inputs passes
            // unchanged; under equal power it would rise to about 1.41 times at the centre.
            ga = 1.0f - t;
            gb = t;
        }
        io.outputs[FADE_OUT_OUT] = io.inputs[FADE_IN_A] * ga + io.inputs[FADE_IN_B] * gb;
    }
};

// --- MULT -------------------------------------------------------------------

enum MultInput : std::size_t { MULT_IN_A, MULT_IN_B };
// The two groups of three must stay consecutive, as process adds 0 to 2 to the first of each.
enum MultOutput : std::size_t { MULT_OUT_A1, MULT_OUT_A2, MULT_OUT_A3, MULT_OUT_B1, MULT_OUT_B2, MULT_OUT_B3 };

constexpr PortInfo MULT_INPUTS[] = {port("a", "A", PortKind::Cv), port("b", "B", PortKind::Cv)};
constexpr PortInfo MULT_OUTPUTS[] = {
    port("a1", "A1", PortKind::Cv), port("a2", "A2", PortKind::Cv), port("a3", "A3", PortKind::Cv),
    port("b1", "B1", PortKind::Cv), port("b2", "B2", PortKind::Cv), port("b3", "B3", PortKind::Cv),
};
static_assert(named_indices(MULT_INPUTS, {{MULT_IN_A, "a"}, {MULT_IN_B, "b"}}));
static_assert(named_indices(MULT_OUTPUTS, {{MULT_OUT_A1, "a1"}, {MULT_OUT_A2, "a2"}, {MULT_OUT_A3, "a3"},
                                           {MULT_OUT_B1, "b1"}, {MULT_OUT_B2, "b2"}, {MULT_OUT_B3, "b3"}}));

constexpr ModuleInfo MULT{
    .type_id = "mult",
    .name = "MULT",
    .category = CAT_EFFECTS,
    .description = "Two buffered multiples: one input copied to three outputs. B copies A when nothing is patched "
                   "into B.",
    .params = {},
    .inputs = MULT_INPUTS,
    .outputs = MULT_OUTPUTS,
    .hp = 4,
    .lights = 0,
};

class Mult final : public PlainModule<Mult> {
public:
    explicit Mult(float /*sr*/) {}

    const ModuleInfo& info() const override { return MULT; }

    void process(const Ctx&, Io& io) override {
        const float a = io.inputs[MULT_IN_A];
        // The test is for a cable, not for a voltage: a patched B at 0 V gives 0 V on its three
        // outputs instead of a copy of A.
        const float b = io.is_connected(MULT_IN_B) ? io.inputs[MULT_IN_B] : a;
        for (std::size_t k = 0; k < 3; ++k) {
            io.outputs[MULT_OUT_A1 + k] = a;
            io.outputs[MULT_OUT_B1 + k] = b;
        }
    }
};

// --- ADDER ------------------------------------------------------------------

enum AdderParam : std::size_t { ADDER_P_O1, ADDER_P_O2, ADDER_P_O3, ADDER_P_O4 };
enum AdderInput : std::size_t { ADDER_IN_I1, ADDER_IN_I2, ADDER_IN_I3, ADDER_IN_I4 };
enum AdderOutput : std::size_t { ADDER_OUT_S1, ADDER_OUT_S2, ADDER_OUT_S3, ADDER_OUT_S4, ADDER_OUT_SUM };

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
static_assert(named_indices(ADDER_PARAMS, {{ADDER_P_O1, "o1"}, {ADDER_P_O2, "o2"}, {ADDER_P_O3, "o3"},
                                           {ADDER_P_O4, "o4"}}));
static_assert(named_indices(ADDER_INPUTS, {{ADDER_IN_I1, "i1"}, {ADDER_IN_I2, "i2"}, {ADDER_IN_I3, "i3"},
                                           {ADDER_IN_I4, "i4"}}));
static_assert(named_indices(ADDER_OUTPUTS, {{ADDER_OUT_S1, "s1"}, {ADDER_OUT_S2, "s2"}, {ADDER_OUT_S3, "s3"},
                                            {ADDER_OUT_S4, "s4"}, {ADDER_OUT_SUM, "sum"}}));

constexpr ModuleInfo ADDER{
    .type_id = "adder",
    .name = "ADDER",
    .category = CAT_EFFECTS,
    .description = "Precision adder: shifts four V/OCT signals by whole octaves and adds them together. Transpose, "
                   "stack and sum pitches.",
    .params = ADDER_PARAMS,
    .inputs = ADDER_INPUTS,
    .outputs = ADDER_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

class Adder final : public PlainModule<Adder> {
public:
    explicit Adder(float /*sr*/) {}

    const ModuleInfo& info() const override { return ADDER; }

    void process(const Ctx&, Io& io) override {
        float sum = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            // One volt is one octave, so a whole number of volts moves the pitch without changing
            // the note. Rounding keeps this true for a control value between steps.
            io.outputs[ADDER_OUT_S1 + k] = io.inputs[ADDER_IN_I1 + k] + std::round(io.params[ADDER_P_O1 + k]);
            // Adds the shifted values, so an octave setting moves the sum too: 1 V raised by one
            // octave plus an unshifted 0.5 V gives 2.5 V when the other two channels are at 0.
            sum += io.outputs[ADDER_OUT_S1 + k];
        }
        io.outputs[ADDER_OUT_SUM] = sum;
    }
};

}  // namespace

// These constants stand outside the unnamed namespace, while the classes stay inside it. Each
// pairs a module's description with the factory of its class, and the two must match, since
// process uses the indices of that description.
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
