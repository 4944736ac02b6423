// LADDER: four-pole zero-delay-feedback ladder low-pass with the saturation
// inside the loop, run twice per sample (tuned for twice the sample rate).
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_CUTOFF, P_RES, P_DRIVE, P_CV };
enum Input : std::size_t { IN_IN, IN_CV, IN_RES };
enum Output : std::size_t { OUT_LP24, OUT_LP12 };

constexpr ParamInfo PARAMS[] = {
    p("cutoff", "Cutoff", 20.0f, 20000.0f, 1000.0f, "Hz", Curve::Exp),
    p("res", "Resonance", 0.0f, 1.1f, 0.2f, "%", Curve::Lin),
    p("drive", "Drive", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("cv", "CV", -1.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "Cutoff CV", PortKind::Cv),
    port("res", "Reso CV", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("lp24", "24 dB", PortKind::Audio),
    port("lp12", "12 dB", PortKind::Audio),
};
// The enum values index io.params, io.inputs and io.outputs, so their order has to match the
// tables above; these assertions check the pairing at compile time.
static_assert(named_indices(PARAMS, {{P_CUTOFF, "cutoff"}, {P_RES, "res"}, {P_DRIVE, "drive"}, {P_CV, "cv"}}));
static_assert(named_indices(INPUTS, {{IN_IN, "in"}, {IN_CV, "cv"}, {IN_RES, "res"}}));
static_assert(named_indices(OUTPUTS, {{OUT_LP24, "lp24"}, {OUT_LP12, "lp12"}}));

constexpr ModuleInfo INFO{
    .type_id = "echelle",
    .name = "LADDER",
    .category = CAT_FILTERS,
    .description = "24 dB ladder low-pass: round and fat, sings when it self-oscillates. 24 dB and 12 dB outputs.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 8,
    .lights = 0,
};

constexpr float MIN_HZ = 10.0f;
// Keeps the tangent in ladder_g far from its pole: at this share its argument is PI * 0.45 / 2,
// about 0.71, against a pole at PI / 2.
constexpr float MAX_NYQUIST_SHARE = 0.45f;
constexpr float MAX_RES = 1.15f;   // knob top 1.1, CV may push a little further
constexpr float RES_TO_K = 4.0f;   // self-oscillation starts near k = 4

// The one-pole coefficient, tuned for twice the rate: the ladder runs two passes a sample.
float ladder_g(float hz, float sr) noexcept {
    const float fc = dsp::clamp_nan(hz, MIN_HZ, MAX_NYQUIST_SHARE * sr);
    // At 48 kHz a 1000 Hz cutoff gives tan(0.0327), about 0.0327; near the top the tangent makes
    // up for the frequency warping of the trapezoidal stages.
    return std::tan(PI * fc / (2.0f * sr));
}

class Echelle final : public PlainModule<Echelle> {
public:
    explicit Echelle(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float* in = io.inputs;
        const float g = cutoff_.g(io, ctx.sr, ladder_g);
        const float k = dsp::clamp_nan(prm[P_RES] + in[IN_RES] * 0.1f, 0.0f, MAX_RES) * RES_TO_K;
        const float drive = 1.0f + prm[P_DRIVE] * 6.0f;
        const float x = in[IN_IN] * 0.2f * drive;

        const Pass a = tick(x, g, k);
        const Pass b = tick(x, g, k);  // the input is held for both passes
        // Feedback lowers the passband as k grows and drive raises the level, so both are partly
        // made up for: at the defaults k = 0.8 and drive = 2.2, giving 1.28 / 1.48, about 0.86.
        const float comp = (1.0f + 0.35f * k) / root_.get(drive, [](float d) { return std::sqrt(d); });
        // Half of 5: averages the two passes and undoes the 0.2 input scaling.
        io.outputs[OUT_LP24] = 2.5f * (a.lp24 + b.lp24) * comp;
        io.outputs[OUT_LP12] = 2.5f * (a.lp12 + b.lp12) * comp;

        // A blown-up state recovers by itself; this sample's outputs stand.
        bool finite = true;
        // One bad stage spreads to the others through the feedback, so all four are cleared
        // together.
        for (float v : s_) finite = finite && std::isfinite(v);
        if (!finite)
            for (float& v : s_) v = 0.0f;
    }

private:
    struct Pass {
        float lp24;
        float lp12;
    };

    // Advances the ladder by one half-sample step. The feedback needs the output of this same
    // step, so that output is first predicted from the stage states and the loop is solved for its
    // input; then the four stages run in order.
    Pass tick(float x, float g, float k) noexcept {
        const float G = g / (1.0f + g);
        const float B = 1.0f / (1.0f + g);
        // With no input a stage gives B times its state, and each later stage scales that by G; S
        // is therefore the part of the final output already fixed by the states.
        const float S = G * G * G * B * s_[0] + G * G * B * s_[1] + G * B * s_[2] + B * s_[3];
        const float G4 = G * G * G * G;
        // Solves u = x - k * (G4 * u + S) for u, then saturates the result, which bounds what
        // enters the first stage.
        float v_in = dsp::fast_tanh((x - k * S) / (1.0f + k * G4));
        float lp12 = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float v = (v_in - s_[i]) * G;
            const float y = v + s_[i];
            // Trapezoidal update: the new state is twice the output minus the old state.
            s_[i] = y + v;
            v_in = y;
            if (i == 1) lp12 = y;
        }
        return {v_in, lp12};
    }

    float s_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CutoffUnderCv cutoff_{P_CUTOFF, P_CV, IN_CV};
    Cached root_;  // of the drive
};

}  // namespace

const BuiltinType echelle_type{&INFO, make_module<Echelle>};

}  // namespace vantorium::modules
