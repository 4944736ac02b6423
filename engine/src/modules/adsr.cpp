// ADSR: four-stage envelope with capacitor-like exponential segments.
#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_ATTACK, P_DECAY, P_SUSTAIN, P_RELEASE };
enum Input : std::size_t { IN_GATE, IN_RETRIG };
enum Output : std::size_t { OUT_ENV, OUT_INV };

constexpr ParamInfo PARAMS[] = {
    p("attack", "Attack", 0.001f, 10.0f, 0.01f, "s", Curve::Exp),
    p("decay", "Decay", 0.001f, 10.0f, 0.25f, "s", Curve::Exp),
    p("sustain", "Sustain", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("release", "Release", 0.001f, 10.0f, 0.4f, "s", Curve::Exp),
};
constexpr PortInfo INPUTS[] = {
    port("gate", "Gate", PortKind::Gate),
    port("retrig", "Retrigger", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("env", "Envelope", PortKind::Cv),
    port("inv", "Inverted", PortKind::Cv),
};
static_assert(named_indices(PARAMS, {{P_ATTACK, "attack"}, {P_DECAY, "decay"}, {P_SUSTAIN, "sustain"},
                                     {P_RELEASE, "release"}}));
static_assert(named_indices(INPUTS, {{IN_GATE, "gate"}, {IN_RETRIG, "retrig"}}));
static_assert(named_indices(OUTPUTS, {{OUT_ENV, "env"}, {OUT_INV, "inv"}}));

constexpr ModuleInfo INFO{
    .type_id = "adsr",
    .name = "ADSR",
    .category = CAT_MODULATION,
    .description = "Classic four-stage envelope (attack, decay, sustain, release) with analog-style curves. 0 to "
                   "10 V output plus an inverted output.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 6,
    .lights = 1,
};

// The attack charges towards 1.2 so that it crosses 1.0 after about the
// attack time; decay and release fall to 1 % of their way in their time.
constexpr float ATTACK_AIM = 1.2f;
constexpr float ATTACK_SHAPE = 1.79f;
constexpr float FALL_SHAPE = 4.6f;
constexpr float IDLE_BELOW = 0.00001f;

enum class Stage { Idle, Attack, Decay, Release };

float attack_coef(float attack, float dt) noexcept { return dsp::tau_coef(attack / ATTACK_SHAPE, dt); }
float fall_coef(float time, float dt) noexcept { return dsp::tau_coef(time / FALL_SHAPE, dt); }

class Adsr final : public PlainModule<Adsr> {
public:
    explicit Adsr(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const GateEdges gate = gate_edges(gate_, io.inputs[IN_GATE]);
        // The retrigger detector runs on every sample; it counts only under a held gate.
        const bool re = retrig_.process(io.inputs[IN_RETRIG]) && gate_.is_high();
        Stage stage = stage_;
        if (gate.rose || re)
            stage = Stage::Attack;
        else if (gate.fell)
            stage = Stage::Release;

        // A coefficient to compute again is left to a call of its own, at the
        // end: the common path then calls nothing and keeps no frame.
        if (!advance<false>(ctx, io, stage)) [[unlikely]]
            advance_anew(ctx, io, stage);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = env_; }

private:
    [[gnu::noinline]] void advance_anew(const Ctx& ctx, Io& io, Stage stage) noexcept { advance<true>(ctx, io, stage); }

    // One sample of the envelope in `stage`. Without `anew` it only takes
    // coefficients already kept, and answers false, changing nothing, when
    // the one it needs is not.
    template <bool anew>
    [[gnu::always_inline]] bool advance(const Ctx& ctx, Io& io, Stage stage) noexcept {
        const float* prm = io.params;
        float env = env_;
        float c = 0.0f;
        switch (stage) {
            case Stage::Attack:
                if (!coef<anew>(coef_[0], prm[P_ATTACK], ctx.dt, attack_coef, c)) return false;
                env += (ATTACK_AIM - env) * c;
                if (env >= 1.0f) {
                    env = 1.0f;
                    stage = Stage::Decay;
                }
                break;
            case Stage::Decay:
                if (!coef<anew>(coef_[1], prm[P_DECAY], ctx.dt, fall_coef, c)) return false;
                env += (prm[P_SUSTAIN] - env) * c;
                break;
            case Stage::Release:
                if (!coef<anew>(coef_[2], prm[P_RELEASE], ctx.dt, fall_coef, c)) return false;
                env += (0.0f - env) * c;
                if (env < IDLE_BELOW) {
                    env = 0.0f;
                    stage = Stage::Idle;
                }
                break;
            case Stage::Idle: break;
        }
        env_ = env;
        stage_ = stage;
        io.outputs[OUT_ENV] = env * 10.0f;
        io.outputs[OUT_INV] = -env * 10.0f;
        return true;
    }
    template <bool anew, typename F>
    static bool coef(Cached& cached, float time, float dt, F f, float& c) noexcept {
        if constexpr (anew) {
            c = cached.get(time, dt, f);
            return true;
        } else {
            return cached.holds(time, dt, c);
        }
    }

    float env_ = 0.0f;
    Stage stage_ = Stage::Idle;
    dsp::Schmitt gate_;
    dsp::Schmitt retrig_;
    Cached coef_[3];  // attack, decay, release: of the knob and the sample period
};

}  // namespace

const BuiltinType adsr_type{&INFO, make_module<Adsr>};

}  // namespace vantorium::modules
