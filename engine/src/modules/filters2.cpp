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

constexpr ModuleInfo SCREAMER{
    "screamer", "SCREAMER", CAT_FILTERS,
    "Aggressive high-pass then low-pass, each with a resonance that clips like the classic 1970s "
    "semi-modular: it growls, then screams.",
    SCREAMER_PARAMS, SCREAMER_INPUTS, SCREAMER_OUTPUTS, 8, 0};

class Screamer final : public Module {
public:
    explicit Screamer(float /*sr*/) {}
    const ModuleInfo& info() const override { return SCREAMER; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_HP_CUT, P_HP_RES, P_LP_CUT, P_LP_RES, P_DRIVE, P_CV_AMT };
        enum { IN_IN, IN_LP_CV, IN_HP_CV };
        const float* prm = io.params;
        const float x = io.inputs[IN_IN] * 0.2f * (1.0f + 4.0f * prm[P_DRIVE]);
        const float fh = prm[P_HP_CUT] * std::exp2(io.inputs[IN_HP_CV]);
        const float fl = prm[P_LP_CUT] * std::exp2(io.inputs[IN_LP_CV] * prm[P_CV_AMT]);

        // The resonances come from clipped feedback of each band-pass; the
        // dampings never reach 0, so the peaks stay bounded.
        const float kh = 2.0f - 1.9f * prm[P_HP_RES];
        const dsp::SvfOut h = hp_.process(x - dsp::fast_tanh(1.5f * fb_h_) * prm[P_HP_RES] * 0.3f,
                                          dsp::svf_g(fh, ctx.sr), kh);
        fb_h_ = h.bp;
        const float kl = 2.0f - 1.95f * prm[P_LP_RES];
        const dsp::SvfOut l = lp_.process(h.hp - dsp::fast_tanh(2.0f * fb_l_) * prm[P_LP_RES] * 0.4f,
                                          dsp::svf_g(fl, ctx.sr), kl);
        fb_l_ = l.bp;
        io.outputs[0] = 5.0f * dsp::fast_tanh(1.2f * l.lp);
    }

private:
    dsp::Svf hp_, lp_;
    float fb_h_ = 0.0f, fb_l_ = 0.0f;
};

// ---------------------------------------------------------------- COMB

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

constexpr ModuleInfo COMB{
    "comb", "COMB", CAT_FILTERS,
    "Tuned comb filter: a very short delay with feedback that rings at the played note. Metallic, "
    "flanged or plucked.",
    COMB_PARAMS, COMB_INPUTS, COMB_OUTPUTS, 6, 0};

constexpr float COMB_LOWEST_HZ = 16.0f;

class Comb final : public Module {
public:
    // About 66.7 ms of delay: room for the lowest tuning at any rate.
    explicit Comb(float sr) : d_(saturate_cast<std::size_t>(sr / 15.0f) + 8) {}
    const ModuleInfo& info() const override { return COMB; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_FREQ, P_FEEDBACK, P_DAMP, P_BLEND };
        enum { IN_IN, IN_VOCT };
        const float in = io.inputs[IN_IN];
        const float f = dsp::clamp_nan(io.params[P_FREQ] * std::exp2(io.inputs[IN_VOCT]), COMB_LOWEST_HZ,
                                       0.25f * ctx.sr);
        const float delay = dsp::clamp_nan(ctx.sr / f, 1.0f, static_cast<float>(d_.len() - 4));
        // Read before write: the loop is one sample longer than the read delay.
        const float y = d_.read(delay);
        lp_ += (y - lp_) * (1.0f - 0.95f * io.params[P_DAMP]);
        d_.write(5.0f * dsp::fast_tanh((in + lp_ * io.params[P_FEEDBACK]) * 0.2f));
        io.outputs[0] = in * (1.0f - io.params[P_BLEND]) + y * io.params[P_BLEND];
    }

private:
    dsp::DelayLine d_;
    float lp_ = 0.0f;
};

// ---------------------------------------------------------------- VOWEL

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

constexpr ModuleInfo VOWEL{
    "vowel", "VOWEL", CAT_FILTERS,
    "Formant filter: three resonances that make any sound speak. Sweep from A through E, I, O to U.",
    VOWEL_PARAMS, VOWEL_INPUTS, VOWEL_OUTPUTS, 6, 0};

constexpr std::array<float, 3> VOWEL_GAINS = {1.0f, 0.7f, 0.4f};

class Vowel final : public Module {
public:
    explicit Vowel(float /*sr*/) {}
    const ModuleInfo& info() const override { return VOWEL; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_VOWEL, P_SHIFT, P_RES, P_BLEND };
        enum { IN_IN, IN_VOWEL_CV };
        const float in = io.inputs[IN_IN];
        const float vowel = io.params[P_VOWEL] + 0.1f * io.inputs[IN_VOWEL_CV];
        const float shift = std::exp2(io.params[P_SHIFT] / 12.0f);
        const float q = 0.5f - 0.45f * io.params[P_RES];
        float y = 0.0f;
        for (std::size_t j = 0; j < 3; ++j) {
            const float fc = formant_hz(vowel, j) * shift;
            y += f_[j].process(in, dsp::svf_g(fc, ctx.sr), q).bp * VOWEL_GAINS[j];
        }
        io.outputs[0] = in * (1.0f - io.params[P_BLEND]) + 1.5f * y * io.params[P_BLEND];
    }

private:
    std::array<dsp::Svf, 3> f_{};
};

// ---------------------------------------------------------------- PAIR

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

constexpr ModuleInfo PAIR{
    "pair", "PAIR", CAT_FILTERS,
    "Stereo pair of resonant filters. Spread moves the two cutoffs apart for wide, moving stereo images.",
    PAIR_PARAMS, PAIR_INPUTS, PAIR_OUTPUTS, 10, 0};

float pick_mode(const dsp::SvfOut& o, int mode) noexcept {
    switch (mode) {
        case 0: return o.lp;
        case 1: return o.bp;
        case 2: return o.hp;
        default: return o.lp + o.hp;  // notch
    }
}

class Pair final : public Module {
public:
    explicit Pair(float /*sr*/) {}
    const ModuleInfo& info() const override { return PAIR; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_CUTOFF, P_SPREAD, P_RES, P_MODE, P_CV_AMT };
        enum { IN_L, IN_R, IN_CV, IN_SPREAD_CV };
        enum { OUT_L, OUT_R };
        const float base = io.params[P_CUTOFF] * std::exp2(io.inputs[IN_CV] * io.params[P_CV_AMT]);
        // Half the spread in octaves; 1 V of spread CV is 2.4 semitones.
        const float sp = (io.params[P_SPREAD] + 2.4f * io.inputs[IN_SPREAD_CV]) / 24.0f;
        const float k = 2.0f - 1.96f * io.params[P_RES];
        const float right = io.is_connected(IN_R) ? io.inputs[IN_R] : io.inputs[IN_L];
        const dsp::SvfOut a = a_.process(io.inputs[IN_L], dsp::svf_g(base * std::exp2(-sp), ctx.sr), k);
        const dsp::SvfOut b = b_.process(right, dsp::svf_g(base * std::exp2(sp), ctx.sr), k);
        const int mode = round_cast<int>(io.params[P_MODE]);
        io.outputs[OUT_L] = pick_mode(a, mode);
        io.outputs[OUT_R] = pick_mode(b, mode);
    }

private:
    dsp::Svf a_, b_;
};

// ---------------------------------------------------------------- PHASE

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

constexpr ModuleInfo PHASE{
    "phase", "PHASE", CAT_FILTERS,
    "Six-stage phaser with its own LFO and feedback: swirling notches sweeping through the sound.",
    PHASE_PARAMS, PHASE_INPUTS, PHASE_OUTPUTS, 6, 1};

constexpr std::size_t PHASE_STAGES = 6;

class Phase final : public Module {
public:
    explicit Phase(float /*sr*/) {}
    const ModuleInfo& info() const override { return PHASE; }

    void process(const Ctx& ctx, Io& io) override {
        enum { P_RATE, P_DEPTH, P_CENTER, P_FEEDBACK, P_BLEND };
        enum { IN_IN, IN_CV };
        const float in = io.inputs[IN_IN];
        ph_ = frac(ph_ + io.params[P_RATE] * ctx.dt);
        // A patched CV replaces the LFO.
        const float lfo = io.is_connected(IN_CV) ? dsp::clamp_nan(0.2f * io.inputs[IN_CV], -1.0f, 1.0f)
                                                 : std::sin(TWO_PI * ph_);
        const float fc = dsp::clamp_nan(io.params[P_CENTER] * std::exp2(2.0f * lfo * io.params[P_DEPTH]), 20.0f,
                                        0.45f * ctx.sr);
        const float t = std::tan(PI * fc / ctx.sr);
        const float a = (t - 1.0f) / (t + 1.0f);
        float v = in + fb_ * io.params[P_FEEDBACK];
        for (std::size_t i = 0; i < PHASE_STAGES; ++i) {
            const float y = a * v + x1_[i] - a * y1_[i];
            x1_[i] = v;
            y1_[i] = y;
            v = y;
        }
        fb_ = 5.0f * dsp::fast_tanh(0.2f * v);
        io.outputs[0] = in * (1.0f - 0.5f * io.params[P_BLEND]) + v * 0.5f * io.params[P_BLEND];
    }

    // Shows the internal LFO even while a CV drives the sweep.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = 0.5f + 0.5f * std::sin(TWO_PI * ph_); }

private:
    float ph_ = 0.0f;
    std::array<float, PHASE_STAGES> x1_{}, y1_{};
    float fb_ = 0.0f;
};

}  // namespace

const BuiltinType screamer_type{&SCREAMER, make_module<Screamer>};
const BuiltinType comb_type{&COMB, make_module<Comb>};
const BuiltinType vowel_type{&VOWEL, make_module<Vowel>};
const BuiltinType pair_type{&PAIR, make_module<Pair>};
const BuiltinType phase_type{&PHASE, make_module<Phase>};

}  // namespace vantorium::modules
