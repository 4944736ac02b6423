// DRUMS: three analog-style drum voices (a pitch-swept bass drum, a snare of
// two tones and filtered noise, a six-oscillator metallic hi-hat), each with
// its own trigger, mixed and on their own outputs.
#include <array>
#include <cmath>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {

namespace {

enum Param : std::size_t { P_KTUNE, P_KDECAY, P_KDRIVE, P_STONE, P_SDECAY, P_SNAPPY, P_HDECAY, P_HTONE, P_LEVEL };
enum Input : std::size_t { IN_KICK, IN_SNARE, IN_HAT };
enum Output : std::size_t { OUT_MIX, OUT_KICK, OUT_SNARE, OUT_HAT };

constexpr ParamInfo PARAMS[] = {
    p("ktune", "BD pitch", 30.0f, 120.0f, 50.0f, "Hz", Curve::Exp),
    p("kdecay", "BD decay", 0.05f, 2.0f, 0.5f, "s", Curve::Exp),
    p("kdrive", "BD drive", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("stone", "SN pitch", 100.0f, 400.0f, 185.0f, "Hz", Curve::Exp),
    p("sdecay", "SN decay", 0.03f, 1.0f, 0.2f, "s", Curve::Exp),
    p("snappy", "SN tone", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("hdecay", "HH decay", 0.01f, 1.0f, 0.07f, "s", Curve::Exp),
    p("htone", "HH tone", 3000.0f, 12000.0f, 8000.0f, "Hz", Curve::Exp),
    p("level", "Level", 0.0f, 1.0f, 0.8f, "%", Curve::Lin),
};
// Inputs and outputs share ids; jacks are told apart by direction.
constexpr PortInfo INPUTS[] = {
    port("kick", "BD trig", PortKind::Gate),
    port("snare", "SN trig", PortKind::Gate),
    port("hat", "HH trig", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("mix", "Mix", PortKind::Audio),
    port("kick", "BD", PortKind::Audio),
    port("snare", "SN", PortKind::Audio),
    port("hat", "HH", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_KTUNE, "ktune"}, {P_KDECAY, "kdecay"}, {P_KDRIVE, "kdrive"}, {P_STONE, "stone"},
                                     {P_SDECAY, "sdecay"}, {P_SNAPPY, "snappy"}, {P_HDECAY, "hdecay"},
                                     {P_HTONE, "htone"}, {P_LEVEL, "level"}}));
static_assert(named_indices(INPUTS, {{IN_KICK, "kick"}, {IN_SNARE, "snare"}, {IN_HAT, "hat"}}));
static_assert(named_indices(OUTPUTS, {{OUT_MIX, "mix"}, {OUT_KICK, "kick"}, {OUT_SNARE, "snare"}, {OUT_HAT, "hat"}}));

constexpr ModuleInfo INFO{
    .type_id = "percu",
    .name = "DRUMS",
    .category = CAT_SEQUENCING,
    .description = "Three analog drum voices: pitch-swept bass drum, tonal and noisy snare, metallic six-oscillator "
                   "hi-hat. Mixed output plus individual outputs.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 10,
    .lights = 3,
};

// Hi-hat oscillators in Hz at HH tone 8000, where they play at twice these.
constexpr std::array<float, 6> METAL = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
constexpr float METAL_TONE = 8000.0f;
constexpr float DECAY_TO_TAU = 4.6f;        // -40 dB over the knob's time
constexpr float KICK_SWEEP_TAU = 0.012f;    // seconds, whatever the decay
constexpr float SNARE_TONE_SHARE = 0.35f;   // of the snare decay
constexpr std::uint32_t SEED = 0xDEADBEEFu;

// Per-sample factor of an envelope falling by 40 dB over `decay` seconds.
inline float decay_factor(float decay, float dt) noexcept { return std::exp(-dt / (decay / DECAY_TO_TAU)); }

class Percu final : public PlainModule<Percu> {
public:
    explicit Percu(float sr) : pcoef_(std::exp(-(1.0f / sr) / KICK_SWEEP_TAU)) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float dt = ctx.dt;

        // Decay factors are taken at the hit: a knob turned later shapes the next one.
        if (tr_[IN_KICK].process(io.inputs[IN_KICK])) {
            kenv_ = 1.0f;
            kpenv_ = 1.0f;
            kph_ = 0.0f;
            kcoef_ = decay_factor(prm[P_KDECAY], dt);
        }
        if (tr_[IN_SNARE].process(io.inputs[IN_SNARE])) {
            stenv_ = 1.0f;
            snenv_ = 1.0f;
            stcoef_ = decay_factor(prm[P_SDECAY] * SNARE_TONE_SHARE, dt);
            sncoef_ = decay_factor(prm[P_SDECAY], dt);
        }
        if (tr_[IN_HAT].process(io.inputs[IN_HAT])) {
            henv_ = 1.0f;
            hcoef_ = decay_factor(prm[P_HDECAY], dt);
        }

        // Bass drum: starts 4.5 times higher and falls to its pitch.
        const float kf = prm[P_KTUNE] * (1.0f + 3.5f * kpenv_);
        kph_ = frac(kph_ + kf * dt);
        const float click = kpenv_ * kpenv_ * 0.3f;
        const float bd = dsp::fast_tanh((std::sin(TWO_PI * kph_) * kenv_ + click) * (1.0f + 3.0f * prm[P_KDRIVE])) * 4.5f;
        kenv_ *= kcoef_;
        kpenv_ *= pcoef_;

        // Snare: two free-running tones and band-passed noise.
        sph_[0] = frac(sph_[0] + prm[P_STONE] * dt);
        sph_[1] = frac(sph_[1] + prm[P_STONE] * 1.73f * dt);
        const float tone = (std::sin(TWO_PI * sph_[0]) + 0.6f * std::sin(TWO_PI * sph_[1])) * stenv_;
        const float n = rng_.bipolar();  // one draw per sample, shared with the hi-hat
        const float noise = sbp_.process(n, g_[0].get(3200.0f, ctx.sr, dsp::svf_g), 1.2f).bp * snenv_ * 2.2f;
        const float sn = (tone * (1.0f - prm[P_SNAPPY]) * 0.9f + noise * prm[P_SNAPPY]) * 4.0f;
        stenv_ *= stcoef_;
        snenv_ *= sncoef_;

        // Hi-hat: six squares through a band-pass, then a high-pass.
        const float sc = metal_scale_.get(prm[P_HTONE], [](float tone) { return tone / METAL_TONE; });
        float metal = 0.0f;
        for (std::size_t i = 0; i < METAL.size(); ++i) {
            hph_[i] = frac(hph_[i] + METAL[i] * sc * dt * 2.0f);
            metal += hph_[i] < 0.5f ? 1.0f : -1.0f;
        }
        const float b = hbp_.process(0.2f * metal + 0.15f * n, g_[1].get(1.2f * prm[P_HTONE], ctx.sr, dsp::svf_g), 1.0f).bp;
        const float hh = hhp_.process(b, g_[2].get(0.9f * prm[P_HTONE], ctx.sr, dsp::svf_g), 1.4f).hp * henv_ * 6.0f;
        henv_ *= hcoef_;

        const float lvl = prm[P_LEVEL];
        io.outputs[OUT_KICK] = bd * lvl;
        io.outputs[OUT_SNARE] = sn * lvl;
        io.outputs[OUT_HAT] = hh * lvl;
        io.outputs[OUT_MIX] = (bd + sn + hh) * lvl;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = kenv_;
        out[1] = snenv_;
        out[2] = henv_;
    }

private:
    std::array<dsp::Schmitt, 3> tr_{};
    dsp::Rng rng_{SEED};
    float kph_ = 0.0f, kenv_ = 0.0f, kpenv_ = 0.0f, kcoef_ = 0.0f;
    float pcoef_;
    std::array<float, 2> sph_{};
    float stenv_ = 0.0f, snenv_ = 0.0f, stcoef_ = 0.0f, sncoef_ = 0.0f;
    dsp::Svf sbp_;
    std::array<float, 6> hph_{};
    float henv_ = 0.0f, hcoef_ = 0.0f;
    dsp::Svf hbp_, hhp_;
    Cached g_[3];          // the three band-pass tunings, of frequency and rate
    Cached metal_scale_;   // of the hi-hat tone
};

}  // namespace

const BuiltinType percu_type{&INFO, make_module<Percu>};

}  // namespace vantorium::modules
