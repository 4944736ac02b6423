// PRISM: a macro oscillator with four models (virtual analog, two-operator
// FM, wavefolder, plucked string) sharing one state, plus a sub-octave sine.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/waves.h"

namespace vantorium::modules {
namespace {

// Each sample turns the pitch into a phase step, runs the selected model and writes its output
// with the sub. Three models read out one or two running phases, while pluck() feeds noise into a
// delay loop. The phases are shared and not reset on a model change, so a switch goes on from
// wherever they stand. The sub runs in every model; the trigger is tracked in every model but acts
// only on the string.
enum Param : std::size_t { P_PITCH, P_HARM, P_TIMBRE, P_MODEL };
enum Input : std::size_t { IN_VOCT, IN_TIMBRE, IN_HARM, IN_TRIG };
enum Output : std::size_t { OUT_OUT, OUT_SUB };

constexpr ParamInfo PARAMS[] = {
    p("pitch", "Pitch", -24.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("harm", "Harmonics", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("timbre", "Timbre", 0.0f, 1.0f, 0.4f, "%", Curve::Lin),
    p("model", "Model", 0.0f, 3.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("timbre", "Timbre CV", PortKind::Cv),
    port("harm", "Harm CV", PortKind::Cv),
    port("trig", "Trig", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
    port("sub", "Sub", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_PITCH, "pitch"}, {P_HARM, "harm"}, {P_TIMBRE, "timbre"}, {P_MODEL, "model"}}));
static_assert(named_indices(INPUTS, {{IN_VOCT, "voct"}, {IN_TIMBRE, "timbre"}, {IN_HARM, "harm"}, {IN_TRIG, "trig"}}));
static_assert(named_indices(OUTPUTS, {{OUT_OUT, "out"}, {OUT_SUB, "sub"}}));

constexpr ModuleInfo INFO{
    .type_id = "prisme",
    .name = "PRISM",
    .category = CAT_SOURCES,
    .description = "Macro oscillator with four models: virtual analog, FM, wavefolding and plucked string. "
                   "HARMONICS and TIMBRE change role with each model.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 10,
    .lights = 1,
};

// Modulator-to-carrier ratios of the FM model.
constexpr float RATIOS[] = {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f};
constexpr std::size_t RATIO_COUNT = sizeof(RATIOS) / sizeof(RATIOS[0]);

constexpr float MIN_HZ = 10.0f;
constexpr float MAX_NYQUIST_SHARE = 0.45f;
// Sizes the delay line: 48000 / 15 + 8 = 3208 samples at 48 kHz. Lower pitches are held to the
// longest loop pluck() allows.
constexpr float LOWEST_STRING_HZ = 15.0f;
constexpr std::uint32_t PLUCK_SEED = 0x9e3779b9u;
// Per-sample fall of the light alone, halving in about 1386 samples; the sound's decay comes from
// the loop feedback.
constexpr float PLUCK_FALL = 0.9995f;

enum class Model { Analog = 0, Fm = 1, Fold = 2, String = 3 };

class Prisme final : public Module {
public:
    explicit Prisme(float sr)
        : rng_(PLUCK_SEED), string_(floor_cast<std::size_t>(sr / LOWEST_STRING_HZ) + 8) {}
    const ModuleInfo& info() const override { return INFO; }

    // Restores the starting state, noise seed included, so the same bursts come again. The string
    // keeps the length it was built with, whatever rate is passed.
    void reset(float /*sr*/) noexcept override {
        pa_ = 0.0f;
        pb_ = 0.0f;
        psub_ = 0.0f;
        rng_ = dsp::Rng(PLUCK_SEED);
        string_.clear();
        lp_ = 0.0f;
        burst_ = 0.0f;
        trig_ = {};
        pluck_env_ = 0.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float f =
            dsp::clamp_nan(dsp::voct_hz(in[IN_VOCT] + prm[P_PITCH] / 12.0f), MIN_HZ, MAX_NYQUIST_SHARE * ctx.sr);
        // Cycles per sample, not seconds: 440 Hz at 48 kHz gives 0.00917.
        const float dt = f * ctx.dt;
        const float harm = cv_unit(prm[P_HARM], in[IN_HARM]);
        const float timbre = cv_unit(prm[P_TIMBRE], in[IN_TIMBRE]);
        const bool trig = trig_.process(in[IN_TRIG]);

        float out = 0.0f;
        switch (model(prm[P_MODEL])) {
            case Model::Analog: {
                const float r = std::exp2(harm * 7.0f / 12.0f);  // square up to a fifth above the saw
                // The fifth could lift a step of 0.45 to 0.674; the cap holds it at the limit the
                // pitch itself has.
                const float db = std::fmin(dt * r, 0.45f);
                pa_ = frac(pa_ + dt);
                pb_ = frac(pb_ + db);
                const float saw = saw_blep(pa_, dt);
                // The square jumps up at phase 0 and down at 0.5, so the second correction is
                // shifted by half a cycle and subtracted.
                const float sq = (pb_ < 0.5f ? 1.0f : -1.0f) + dsp::poly_blep(pb_, db) -
                                 dsp::poly_blep(frac(pb_ + 0.5f), db);
                out = saw * (1.0f - timbre) + sq * timbre * 0.8f;
                break;
            }
            case Model::Fm: {
                // At the default 0.3 with no CV, 0.3 * 7 = 2.1 picks index 2, a ratio of 1.5.
                const float ratio = RATIOS[step_round(harm * 7.0f, RATIO_COUNT)];
                pa_ = frac(pa_ + dt);
                pb_ = frac(pb_ + dt * ratio);
                const float index = timbre * timbre * 6.0f;
                out = std::sin(TWO_PI * pa_ + index * std::sin(TWO_PI * pb_));
                break;
            }
            case Model::Fold: {
                pa_ = frac(pa_ + dt);
                const float x = std::sin(TWO_PI * pa_) * (1.0f + timbre * 8.0f) + harm * 1.5f;
                // The sine folds back what exceeds 1: x = 1 gives the peak, x = 2 is back at 0.
                // The HARMONICS offset moves the wave off centre, which makes the folds uneven.
                out = std::sin(x * PI / 2.0f);
                break;
            }
            case Model::String: out = pluck(ctx.sr, f, harm, timbre, trig); break;
        }
        // A NaN pitch must not leave the phases stuck at NaN.
        pa_ = keep_finite(pa_);
        pb_ = keep_finite(pb_);
        psub_ = keep_finite(frac(psub_ + dt * 0.5f));

        io.outputs[OUT_OUT] = 5.0f * out;
        io.outputs[OUT_SUB] = 5.0f * std::sin(TWO_PI * psub_);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = pluck_env_; }

private:
    // Knob values 3 and above, after truncation, all play the string.
    static Model model(float knob) noexcept {
        switch (saturate_cast<unsigned>(knob)) {
            case 0: return Model::Analog;
            case 1: return Model::Fm;
            case 2: return Model::Fold;
            default: return Model::String;
        }
    }

    // A noise burst circulating in a delay loop with a low-pass: TIMBRE sets
    // the brightness, HARMONICS the decay. The phases stay where they are.
    float pluck(float sr, float f, float harm, float timbre, bool trig) noexcept {
        // One period in samples, 109.09 for 440 Hz at 48 kHz, and at most 4 short of the line's
        // length.
        const float len = dsp::clamp_nan(sr / f, 2.0f, static_cast<float>(string_.len() - 4));
        if (trig) {
            // A hit adds one period of noise to whatever still rings, since the line is not
            // cleared.
            burst_ = len;
            pluck_env_ = 1.0f;
        }
        float exc = 0.0f;
        if (burst_ > 0.0f) {
            burst_ -= 1.0f;
            exc = rng_.bipolar();
        }
        const float y = string_.read(len - 0.5f);  // before this sample's write
        const float bright = 0.15f + timbre * 0.85f;
        lp_ = keep_finite(lp_ + (y - lp_) * bright);
        // Runs from 0.9 to 0.9995 per trip round the loop. It must stay below 1, or the string
        // would not die away.
        const float fb = 0.9f + harm * 0.0995f;
        // A NaN written here would keep circulating, so it is stopped before it enters the line.
        string_.write(keep_finite(exc + lp_ * fb));
        pluck_env_ *= PLUCK_FALL;
        return y;
    }

    float pa_ = 0.0f;
    float pb_ = 0.0f;
    float psub_ = 0.0f;
    dsp::Rng rng_;
    dsp::DelayLine string_;
    float lp_ = 0.0f;
    float burst_ = 0.0f;
    dsp::Schmitt trig_;
    float pluck_env_ = 0.0f;
};

}  // namespace

const BuiltinType prisme_type{&INFO, make_module<Prisme>};

}  // namespace vantorium::modules
