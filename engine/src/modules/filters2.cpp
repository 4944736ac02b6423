// More filters: a screaming high-pass into low-pass (SCREAMER), a tuned comb
// (COMB), three vowel formants (VOWEL), a stereo pair with spread cutoffs
// (PAIR) and a six-stage phaser (PHASE).
#include <array>
#include <cmath>
#include <cstddef>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/formants.h"

namespace vantorium::modules {

namespace {

// ---------------------------------------------------------------- SCREAMER

enum ScreamerParam : std::size_t {
    // These values index io.params, so they must follow the row order of SCREAMER_PARAMS; the
    // static_asserts below tie each one to its id. The other modules here use the same pattern.
    SCREAMER_P_HP_CUT,
    SCREAMER_P_HP_RES,
    SCREAMER_P_LP_CUT,
    SCREAMER_P_LP_RES,
    SCREAMER_P_DRIVE,
    SCREAMER_P_CV_AMT
};
enum ScreamerInput : std::size_t { SCREAMER_IN_IN, SCREAMER_IN_LP_CV, SCREAMER_IN_HP_CV };
enum ScreamerOutput : std::size_t { SCREAMER_OUT_OUT };

constexpr ParamInfo SCREAMER_PARAMS[] = {
    p("hp_cut", "HP Cutoff", 20.0f, 8000.0f, 40.0f, "Hz", Curve::Exp),
    p("hp_res", "HP Peak", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("lp_cut", "LP Cutoff", 20.0f, 20000.0f, 2000.0f, "Hz", Curve::Exp),
    p("lp_res", "LP Peak", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("drive", "Drive", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("cv_amt", "LP CV", -1.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo SCREAMER_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("lp_cv", "LP CV", PortKind::Cv),
    port("hp_cv", "HP CV", PortKind::Cv),
};
constexpr PortInfo SCREAMER_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
// Pairs each enumerator with the id expected at that row, so a table reordered without its enum
// stops the build instead of making process read the wrong knob.
static_assert(named_indices(SCREAMER_PARAMS, {{SCREAMER_P_HP_CUT, "hp_cut"}, {SCREAMER_P_HP_RES, "hp_res"},
                                              {SCREAMER_P_LP_CUT, "lp_cut"}, {SCREAMER_P_LP_RES, "lp_res"},
                                              {SCREAMER_P_DRIVE, "drive"}, {SCREAMER_P_CV_AMT, "cv_amt"}}));
static_assert(named_indices(SCREAMER_INPUTS,
                            {{SCREAMER_IN_IN, "in"}, {SCREAMER_IN_LP_CV, "lp_cv"}, {SCREAMER_IN_HP_CV, "hp_cv"}}));
static_assert(named_indices(SCREAMER_OUTPUTS, {{SCREAMER_OUT_OUT, "out"}}));

constexpr ModuleInfo SCREAMER{
    .type_id = "screamer",
    .name = "SCREAMER",
    .category = CAT_FILTERS,
    .description = "Aggressive high-pass then low-pass, each with a resonance that clips like the classic 1970s "
                   "semi-modular: it growls, then screams.",
    .params = SCREAMER_PARAMS,
    .inputs = SCREAMER_INPUTS,
    .outputs = SCREAMER_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// Runs the input through hp_, feeds its high-pass output to lp_, and clips the result. Each filter
// also gets back its own band-pass output from the previous call, which is kept in fb_h_ and
// fb_l_.
class Screamer final : public PlainModule<Screamer> {
public:
    // The rate is not kept, because process reads ctx.sr on every call.
    explicit Screamer(float /*sr*/) {}
    const ModuleInfo& info() const override { return SCREAMER; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        // Scales the input down to suit the clippers, then adds drive: 5 V becomes 1.0 at drive 0,
        // 1.8 at the default 0.2 and 5.0 at full drive.
        const float x = io.inputs[SCREAMER_IN_IN] * 0.2f * (1.0f + 4.0f * prm[SCREAMER_P_DRIVE]);
        // One volt is one octave, so 40 Hz with 2 V gives 160 Hz. This CV has no amount knob,
        // unlike the low-pass one.
        const float fh = prm[SCREAMER_P_HP_CUT] * std::exp2(io.inputs[SCREAMER_IN_HP_CV]);
        // The amount scales the volts before the exponent, so a negative setting turns the sweep
        // over: 2000 Hz with 1 V gives 4000 Hz at amount 1 and 1000 Hz at amount -1.
        const float fl = prm[SCREAMER_P_LP_CUT] * std::exp2(io.inputs[SCREAMER_IN_LP_CV] * prm[SCREAMER_P_CV_AMT]);

        // The resonances come from clipped feedback of each band-pass; the
        // dampings never reach 0, so the peaks stay bounded.
        const float kh = 2.0f - 1.9f * prm[SCREAMER_P_HP_RES];
        // HP Peak works twice: it lowers the damping kh from 2.0 to 0.1 and raises the feedback
        // gain from 0 to 0.3. The feedback has to be last call's band-pass, since this call's
        // value is not known until the filter has run.
        const dsp::SvfOut h = hp_.process(x - dsp::fast_tanh(1.5f * fb_h_) * prm[SCREAMER_P_HP_RES] * 0.3f,
                                          dsp::svf_g(fh, ctx.sr), kh);
        fb_h_ = h.bp;
        // Goes from 2.0 down to 0.05, a little lower than kh, so the low-pass can peak more
        // sharply. The default 0.3 gives 1.415.
        const float kl = 2.0f - 1.95f * prm[SCREAMER_P_LP_RES];
        const dsp::SvfOut l = lp_.process(h.hp - dsp::fast_tanh(2.0f * fb_l_) * prm[SCREAMER_P_LP_RES] * 0.4f,
                                          dsp::svf_g(fl, ctx.sr), kl);
        fb_l_ = l.bp;
        // Comes after both feedback values are stored, so the check covers what this call has just
        // written. The low-pass output is the end of the chain, where a NaN from an earlier stage
        // shows up.
        rest_unless_finite(l.lp, hp_, lp_, fb_h_, fb_l_);
        // The factor 5 undoes the 0.2 at the input and brings the clipped signal back to volts.
        io.outputs[SCREAMER_OUT_OUT] = 5.0f * dsp::fast_tanh(1.2f * l.lp);
    }

private:
    dsp::Svf hp_, lp_;
    // Zero at the start, so the first sample runs without feedback.
    float fb_h_ = 0.0f, fb_l_ = 0.0f;
};

// ---------------------------------------------------------------- COMB

enum CombParam : std::size_t { COMB_P_FREQ, COMB_P_FEEDBACK, COMB_P_DAMP, COMB_P_BLEND };
enum CombInput : std::size_t { COMB_IN_IN, COMB_IN_VOCT };
enum CombOutput : std::size_t { COMB_OUT_OUT };

constexpr ParamInfo COMB_PARAMS[] = {
    p("freq", "Freq", 20.0f, 4000.0f, 220.0f, "Hz", Curve::Exp),
    p("feedback", "Feedback", -0.99f, 0.99f, 0.7f, "%", Curve::Lin),
    p("damp", "Damp", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
};
constexpr PortInfo COMB_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("voct", "V/OCT", PortKind::Cv),
};
constexpr PortInfo COMB_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(COMB_PARAMS, {{COMB_P_FREQ, "freq"}, {COMB_P_FEEDBACK, "feedback"}, {COMB_P_DAMP, "damp"},
                                          {COMB_P_BLEND, "blend"}}));
static_assert(named_indices(COMB_INPUTS, {{COMB_IN_IN, "in"}, {COMB_IN_VOCT, "voct"}}));
static_assert(named_indices(COMB_OUTPUTS, {{COMB_OUT_OUT, "out"}}));

constexpr ModuleInfo COMB{
    .type_id = "comb",
    .name = "COMB",
    .category = CAT_FILTERS,
    .description = "Tuned comb filter: a very short delay with feedback that rings at the played note. Metallic, "
                   "flanged or plucked.",
    .params = COMB_PARAMS,
    .inputs = COMB_INPUTS,
    .outputs = COMB_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// A 16 Hz period is 62.5 ms, which fits the 66.7 ms line in Comb. Going below 15 Hz would need a
// longer line as well.
constexpr float COMB_LOWEST_HZ = 16.0f;

// Feedback comb: the delay lasts one period of the wanted pitch, and its output passes through a
// one-pole low-pass before it is added to the input and written back.
class Comb final : public Module {
public:
    // About 66.7 ms of delay: room for the lowest tuning at any rate.
    explicit Comb(float sr) : d_(saturate_cast<std::size_t>(sr / 15.0f) + 8) {}
    const ModuleInfo& info() const override { return COMB; }

    void reset(float /*sr*/) noexcept override {
        // The line and the low-pass must be cleared together, or the old lp_ would be written into
        // the empty line and start a new tail.
        d_.clear();
        lp_ = 0.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float in = io.inputs[COMB_IN_IN];
        // One volt per octave: 220 Hz with 1 V gives 440 Hz. The upper limit of a quarter of the
        // sample rate keeps the period at four samples or more.
        const float f = dsp::clamp_finite(io.params[COMB_P_FREQ] * std::exp2(io.inputs[COMB_IN_VOCT]), COMB_LOWEST_HZ,
                                          0.25f * ctx.sr);
        // The period in samples: 440 Hz at 48 kHz is about 109.1, so the delay is usually
        // fractional. The lowest tuning needs 3000 samples there, within the 3208 the constructor
        // asks for.
        const float delay = dsp::clamp_nan(ctx.sr / f, 1.0f, static_cast<float>(d_.len() - 4));
        // Read before write: the loop is one sample longer than the read delay.
        const float y = d_.read(delay);
        // Damp 0 gives a coefficient of 1, so lp_ simply follows y; damp 1 gives 0.05, which loses
        // highs quickly on each pass. It never reaches 0, where lp_ would freeze.
        lp_ += (y - lp_) * (1.0f - 0.95f * io.params[COMB_P_DAMP]);
        // Only a NaN input makes this non-finite; the loop would keep it.
        d_.write(keep_finite(5.0f * dsp::fast_tanh((in + lp_ * io.params[COMB_P_FEEDBACK]) * 0.2f)));
        // Linear crossfade with the undamped y, so damping is heard only through the repeats. At
        // full mix just the delayed signal remains, and the input is first heard one period late.
        io.outputs[COMB_OUT_OUT] = in * (1.0f - io.params[COMB_P_BLEND]) + y * io.params[COMB_P_BLEND];
    }

private:
    dsp::DelayLine d_;
    float lp_ = 0.0f;
};

// ---------------------------------------------------------------- VOWEL

enum VowelParam : std::size_t { VOWEL_P_VOWEL, VOWEL_P_SHIFT, VOWEL_P_RES, VOWEL_P_BLEND };
enum VowelInput : std::size_t { VOWEL_IN_IN, VOWEL_IN_VOWEL_CV };
enum VowelOutput : std::size_t { VOWEL_OUT_OUT };

constexpr ParamInfo VOWEL_PARAMS[] = {
    p("vowel", "Vowel", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("shift", "Shift", -12.0f, 12.0f, 0.0f, "st", Curve::Lin),
    p("res", "Resonance", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo VOWEL_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("vowel_cv", "Vowel CV", PortKind::Cv),
};
constexpr PortInfo VOWEL_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(VOWEL_PARAMS, {{VOWEL_P_VOWEL, "vowel"}, {VOWEL_P_SHIFT, "shift"}, {VOWEL_P_RES, "res"},
                                           {VOWEL_P_BLEND, "blend"}}));
static_assert(named_indices(VOWEL_INPUTS, {{VOWEL_IN_IN, "in"}, {VOWEL_IN_VOWEL_CV, "vowel_cv"}}));
static_assert(named_indices(VOWEL_OUTPUTS, {{VOWEL_OUT_OUT, "out"}}));

constexpr ModuleInfo VOWEL{
    .type_id = "vowel",
    .name = "VOWEL",
    .category = CAT_FILTERS,
    .description = "Formant filter: three resonances that make any sound speak. Sweep from A through E, I, O to U.",
    .params = VOWEL_PARAMS,
    .inputs = VOWEL_INPUTS,
    .outputs = VOWEL_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// Level of each formant, by the same index j that is given to formant_hz; the higher ones are
// quieter.
constexpr std::array<float, 3> VOWEL_GAINS = {1.0f, 0.7f, 0.4f};

// Three filters run side by side on the same input, and their weighted band-pass outputs are
// summed.
class Vowel final : public PlainModule<Vowel> {
public:
    explicit Vowel(float /*sr*/) {}
    const ModuleInfo& info() const override { return VOWEL; }

    void process(const Ctx& ctx, Io& io) override {
        const float in = io.inputs[VOWEL_IN_IN];
        // Ten volts cover the whole vowel range: a knob at 0.25 with 5 V gives 0.75.
        const float vowel = io.params[VOWEL_P_VOWEL] + 0.1f * io.inputs[VOWEL_IN_VOWEL_CV];
        // Semitones to a frequency ratio: 12 doubles and -12 halves. All three formants get the
        // same ratio, so their relative spacing stays.
        const float shift = std::exp2(io.params[VOWEL_P_SHIFT] / 12.0f);
        // Damping from 0.5 down to 0.05, so the formants stand out even at resonance 0. The
        // default 0.6 gives 0.23.
        const float q = 0.5f - 0.45f * io.params[VOWEL_P_RES];
        float y = 0.0f;
        for (std::size_t j = 0; j < 3; ++j) {
            const float fc = formant_hz(vowel, j) * shift;
            y += f_[j].process(in, dsp::svf_g(fc, ctx.sr), q).bp * VOWEL_GAINS[j];
        }
        // The sum carries a NaN from any of the three filters, so one check is enough for the
        // whole array.
        rest_unless_finite(y, f_);
        io.outputs[VOWEL_OUT_OUT] = in * (1.0f - io.params[VOWEL_P_BLEND]) + 1.5f * y * io.params[VOWEL_P_BLEND];
    }

private:
    std::array<dsp::Svf, 3> f_{};
};

// ---------------------------------------------------------------- PAIR

enum PairParam : std::size_t { PAIR_P_CUTOFF, PAIR_P_SPREAD, PAIR_P_RES, PAIR_P_MODE, PAIR_P_CV_AMT };
enum PairInput : std::size_t { PAIR_IN_L, PAIR_IN_R, PAIR_IN_CV, PAIR_IN_SPREAD_CV };
enum PairOutput : std::size_t { PAIR_OUT_L, PAIR_OUT_R };

constexpr ParamInfo PAIR_PARAMS[] = {
    p("cutoff", "Cutoff", 20.0f, 20000.0f, 1200.0f, "Hz", Curve::Exp),
    p("spread", "Spread", -24.0f, 24.0f, 7.0f, "st", Curve::Lin),
    p("res", "Resonance", 0.0f, 1.0f, 0.4f, "%", Curve::Lin),
    p("mode", "Mode", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("cv_amt", "CV", -1.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo PAIR_INPUTS[] = {
    port("l", "Left", PortKind::Audio),
    port("r", "Right", PortKind::Audio),
    port("cv", "Cutoff CV", PortKind::Cv),
    port("spread_cv", "Spread CV", PortKind::Cv),
};
constexpr PortInfo PAIR_OUTPUTS[] = {
    port("l_out", "Left", PortKind::Audio),
    port("r_out", "Right", PortKind::Audio),
};
static_assert(named_indices(PAIR_PARAMS, {{PAIR_P_CUTOFF, "cutoff"}, {PAIR_P_SPREAD, "spread"}, {PAIR_P_RES, "res"},
                                          {PAIR_P_MODE, "mode"}, {PAIR_P_CV_AMT, "cv_amt"}}));
static_assert(named_indices(PAIR_INPUTS, {{PAIR_IN_L, "l"}, {PAIR_IN_R, "r"}, {PAIR_IN_CV, "cv"},
                                          {PAIR_IN_SPREAD_CV, "spread_cv"}}));
static_assert(named_indices(PAIR_OUTPUTS, {{PAIR_OUT_L, "l_out"}, {PAIR_OUT_R, "r_out"}}));

constexpr ModuleInfo PAIR{
    .type_id = "pair",
    .name = "PAIR",
    .category = CAT_FILTERS,
    .description = "Stereo pair of resonant filters. Spread moves the two cutoffs apart for wide, moving stereo "
                   "images.",
    .params = PAIR_PARAMS,
    .inputs = PAIR_INPUTS,
    .outputs = PAIR_OUTPUTS,
    .hp = 10,
    .lights = 0,
};

// Low-pass plus high-pass leaves a gap at the cutoff, which makes the notch. Any mode outside 0 to
// 2 lands there, so every value returns something.
float pick_mode(const dsp::SvfOut& o, int mode) noexcept {
    switch (mode) {
        case 0: return o.lp;
        case 1: return o.bp;
        case 2: return o.hp;
        default: return o.lp + o.hp;  // notch
    }
}

// Two filters with the same damping and mode. Only their cutoffs differ, moved by equal ratios in
// opposite directions from a shared base.
class Pair final : public PlainModule<Pair> {
public:
    explicit Pair(float /*sr*/) {}
    const ModuleInfo& info() const override { return PAIR; }

    void process(const Ctx& ctx, Io& io) override {
        const float base = io.params[PAIR_P_CUTOFF] * std::exp2(io.inputs[PAIR_IN_CV] * io.params[PAIR_P_CV_AMT]);
        // Half the spread in octaves; 1 V of spread CV is 2.4 semitones.
        const float sp = (io.params[PAIR_P_SPREAD] + 2.4f * io.inputs[PAIR_IN_SPREAD_CV]) / 24.0f;
        // From 2.0 down to 0.04; it stays above 0, so some damping is left at full resonance.
        const float k = 2.0f - 1.96f * io.params[PAIR_P_RES];
        // With nothing patched to the right, the left input feeds both filters, so a mono source
        // still comes out in stereo.
        const float right = io.is_connected(PAIR_IN_R) ? io.inputs[PAIR_IN_R] : io.inputs[PAIR_IN_L];
        // Left goes down and right goes up by half the spread. The default 7 semitones give sp of
        // about 0.292, so 1200 Hz splits into about 980 and 1469 Hz. A negative spread swaps the
        // sides.
        const dsp::SvfOut a = a_.process(io.inputs[PAIR_IN_L], dsp::svf_g(base * std::exp2(-sp), ctx.sr), k);
        const dsp::SvfOut b = b_.process(right, dsp::svf_g(base * std::exp2(sp), ctx.sr), k);
        // Each side is checked on its own, so a bad value on one channel leaves the other filter's
        // state alone.
        rest_unless_finite(a.bp, a_);
        rest_unless_finite(b.bp, b_);
        const int mode = round_cast<int>(io.params[PAIR_P_MODE]);
        io.outputs[PAIR_OUT_L] = pick_mode(a, mode);
        io.outputs[PAIR_OUT_R] = pick_mode(b, mode);
    }

private:
    dsp::Svf a_, b_;
};

// ---------------------------------------------------------------- PHASE

enum PhaseParam : std::size_t { PHASE_P_RATE, PHASE_P_DEPTH, PHASE_P_CENTER, PHASE_P_FEEDBACK, PHASE_P_BLEND };
enum PhaseInput : std::size_t { PHASE_IN_IN, PHASE_IN_CV };
enum PhaseOutput : std::size_t { PHASE_OUT_OUT };

constexpr ParamInfo PHASE_PARAMS[] = {
    p("rate", "Rate", 0.02f, 10.0f, 0.3f, "Hz", Curve::Exp),
    p("depth", "Depth", 0.0f, 1.0f, 0.7f, "%", Curve::Lin),
    p("center", "Center", 100.0f, 4000.0f, 700.0f, "Hz", Curve::Exp),
    p("feedback", "Feedback", 0.0f, 0.95f, 0.5f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo PHASE_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "Sweep CV", PortKind::Cv),
};
constexpr PortInfo PHASE_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(PHASE_PARAMS, {{PHASE_P_RATE, "rate"}, {PHASE_P_DEPTH, "depth"}, {PHASE_P_CENTER, "center"},
                                           {PHASE_P_FEEDBACK, "feedback"}, {PHASE_P_BLEND, "blend"}}));
static_assert(named_indices(PHASE_INPUTS, {{PHASE_IN_IN, "in"}, {PHASE_IN_CV, "cv"}}));
static_assert(named_indices(PHASE_OUTPUTS, {{PHASE_OUT_OUT, "out"}}));

constexpr ModuleInfo PHASE{
    .type_id = "phase",
    .name = "PHASE",
    .category = CAT_FILTERS,
    .description = "Six-stage phaser with its own LFO and feedback: swirling notches sweeping through the sound.",
    .params = PHASE_PARAMS,
    .inputs = PHASE_INPUTS,
    .outputs = PHASE_OUTPUTS,
    .hp = 6,
    .lights = 1,
};

// Each stage turns the phase from 0 at DC to 180 degrees at half the sample rate. Six reach 1080
// degrees, which without feedback gives three notches against the dry signal, at 180, 540 and 900.
constexpr std::size_t PHASE_STAGES = 6;

class Phase final : public PlainModule<Phase> {
public:
    explicit Phase(float /*sr*/) {}
    const ModuleInfo& info() const override { return PHASE; }

    void process(const Ctx& ctx, Io& io) override {
        const float in = io.inputs[PHASE_IN_IN];
        // Wrapping to one cycle keeps the phase small, so tiny steps are not lost to float
        // rounding. It advances even when a CV is patched, because lights reads it.
        ph_ = frac(ph_ + io.params[PHASE_P_RATE] * ctx.dt);
        // A patched CV replaces the LFO.
        const float lfo = io.is_connected(PHASE_IN_CV) ? dsp::clamp_finite(0.2f * io.inputs[PHASE_IN_CV], -1.0f, 1.0f)
                                                       : std::sin(TWO_PI * ph_);
        // Sweeps up to two octaves each way: 700 Hz at depth 0.7 runs from about 265 to 1847 Hz.
        // The upper limit stays below half the sample rate, where the tangent below would blow up.
        const float fc = dsp::clamp_finite(
            io.params[PHASE_P_CENTER] * std::exp2(2.0f * lfo * io.params[PHASE_P_DEPTH]), 20.0f, 0.45f * ctx.sr);
        const float t = std::tan(PI * fc / ctx.sr);
        // With t positive, a stays between -1 and 1, which keeps each stage stable. 700 Hz at 48
        // kHz gives about -0.912.
        const float a = (t - 1.0f) / (t + 1.0f);
        // fb_ is the clipped chain output of the previous call, so the loop includes one extra
        // sample of delay.
        float v = in + fb_ * io.params[PHASE_P_FEEDBACK];
        // First-order all-passes in series, each output feeding the next stage. y needs the old
        // x1_ and y1_, so both are overwritten only after it is computed.
        for (std::size_t i = 0; i < PHASE_STAGES; ++i) {
            const float y = a * v + x1_[i] - a * y1_[i];
            x1_[i] = v;
            y1_[i] = y;
            v = y;
        }
        // Nearly unchanged for small signals and squashed as they near 5 V, so high feedback
        // cannot build up without limit.
        fb_ = 5.0f * dsp::fast_tanh(0.2f * v);
        rest_unless_finite(v, x1_, y1_, fb_);
        // Full mix is an equal half of dry and shifted signal, where the notches are deepest. The
        // default 0.5 gives 0.75 dry and 0.25 shifted.
        io.outputs[PHASE_OUT_OUT] =
            in * (1.0f - 0.5f * io.params[PHASE_P_BLEND]) + v * 0.5f * io.params[PHASE_P_BLEND];
    }

    // Shows the internal LFO even while a CV drives the sweep.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = 0.5f + 0.5f * std::sin(TWO_PI * ph_); }

private:
    // LFO position in cycles, from 0 up to 1, shared by process and lights.
    float ph_ = 0.0f;
    // Previous input and output of each stage, by stage index.
    std::array<float, PHASE_STAGES> x1_{}, y1_{};
    float fb_ = 0.0f;
};

}  // namespace

// The classes and tables sit in an unnamed namespace, so these entries, each pairing a table with
// its factory, are what other code can refer to. Table and class must belong together.
const BuiltinType screamer_type{&SCREAMER, make_module<Screamer>};
const BuiltinType comb_type{&COMB, make_module<Comb>};
const BuiltinType vowel_type{&VOWEL, make_module<Vowel>};
const BuiltinType pair_type{&PAIR, make_module<Pair>};
const BuiltinType phase_type{&PHASE, make_module<Phase>};

}  // namespace vantorium::modules
