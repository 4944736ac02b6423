// ECHO: tape-style delay. The time glides, bending the pitch of what is on
// the tape; the feedback is band-limited and saturates softly.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_TIME, P_FEEDBACK, P_TONE, P_MIX };
enum Input : std::size_t { IN_IN, IN_TIME };
enum Output : std::size_t { OUT_OUT, OUT_WET };

constexpr ParamInfo PARAMS[] = {
    p("time", "Time", 0.01f, 2.0f, 0.35f, "s", Curve::Exp),
    p("feedback", "Feedback", 0.0f, 1.1f, 0.4f, "%", Curve::Lin),
    p("tone", "Tone", 200.0f, 16000.0f, 4000.0f, "Hz", Curve::Exp),
    p("mix", "Mix", 0.0f, 1.0f, 0.35f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("time", "Time CV", PortKind::Cv),
};
constexpr PortInfo OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
    port("wet", "Wet", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_TIME, "time"}, {P_FEEDBACK, "feedback"}, {P_TONE, "tone"}, {P_MIX, "mix"}}));
static_assert(named_indices(INPUTS, {{IN_IN, "in"}, {IN_TIME, "time"}}));
static_assert(named_indices(OUTPUTS, {{OUT_OUT, "out"}, {OUT_WET, "wet"}}));

constexpr ModuleInfo INFO{
    .type_id = "echo",
    .name = "ECHO",
    .category = CAT_EFFECTS,
    .description = "Tape-style echo: changing the time bends the pitch like real tape; the feedback loop is "
                   "filtered and saturates gently above 100%.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 8,
    .lights = 0,
};

constexpr float TAPE_SECONDS = 2.2f;
constexpr float START_TIME = 0.35f;
constexpr float MIN_TIME = 0.005f;
constexpr float MAX_TIME = 2.1f;
constexpr float GLIDE_TIME = 0.12f;
constexpr float LOW_CUT_HZ = 30.0f;
constexpr float FEEDBACK_CEILING = 5.0f;  // volts the saturated loop returns at most

class Echo final : public Module {
public:
    explicit Echo(float sr)
        : line_(floor_cast<std::size_t>(sr * TAPE_SECONDS) + 8), glide_(1.0f - std::exp(-1.0f / (GLIDE_TIME * sr))) {}
    const ModuleInfo& info() const override { return INFO; }

    void reset(float /*sr*/) noexcept override {
        line_.clear();
        t_ = START_TIME;
        lp_ = 0.0f;
        hp_ = 0.0f;
        time_ratio_ = {};
        tone_coef_ = {};
    }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float x = io.inputs[IN_IN];
        const float time_ratio = time_ratio_.get(io.inputs[IN_TIME], [](float cv) { return std::exp2(cv * 0.2f); });
        const float target = dsp::clamp_nan(prm[P_TIME] * time_ratio, MIN_TIME, MAX_TIME);
        // A NaN time request leaves the tape speed where it was.
        t_ = keep_t(t_ + (target - t_) * glide_);

        const float wet = line_.read(t_ * ctx.sr);  // before this sample's write
        const float c = tone_coef_.get(prm[P_TONE], ctx.dt, [](float tone, float dt) {
            return 1.0f - std::exp(-TWO_PI * tone * dt);
        });
        lp_ = keep_finite(lp_ + (wet - lp_) * c);
        hp_ = keep_finite(hp_ + (lp_ - hp_) * (TWO_PI * LOW_CUT_HZ * ctx.dt));
        const float fb = lp_ - hp_;
        // A non-finite input sample would otherwise circulate on the tape for good.
        line_.write(keep_finite(x + FEEDBACK_CEILING * dsp::fast_tanh(fb * prm[P_FEEDBACK] * 0.2f)));

        io.outputs[OUT_OUT] = x * (1.0f - prm[P_MIX]) + wet * prm[P_MIX];
        io.outputs[OUT_WET] = wet;
    }

private:
    float keep_t(float t) const noexcept { return std::isfinite(t) ? t : t_; }

    dsp::DelayLine line_;
    float t_ = START_TIME;
    float lp_ = 0.0f;
    float hp_ = 0.0f;
    float glide_;
    Cached time_ratio_;  // of the Time CV
    Cached tone_coef_;   // of the tone and the sample period
};

}  // namespace

const BuiltinType echo_type{&INFO, make_module<Echo>};

}  // namespace vantorium::modules
