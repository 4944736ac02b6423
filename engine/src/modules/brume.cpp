// HAZE: stereo plate reverb. A mono sum runs through a pre-delay, a bandwidth
// filter and four diffusers into a figure-eight tank of two cross-coupled
// halves; the stereo output sums taps from both halves.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

enum Param : std::size_t { P_SIZE, P_DAMP, P_PREDELAY, P_MIX, P_MOD };
enum Input : std::size_t { IN_L, IN_R };
enum Output : std::size_t { OUT_L, OUT_R };

constexpr ParamInfo PARAMS[] = {
    p("size", "Size", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
    p("damp", "Damping", 0.0f, 1.0f, 0.4f, "%", Curve::Lin),
    p("predelay", "Pre-delay", 0.0f, 0.25f, 0.02f, "s", Curve::Lin),
    p("mix", "Mix", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("mod", "Modulation", 0.0f, 1.0f, 0.4f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("l", "Input L", PortKind::Audio),
    port("r", "Input R", PortKind::Audio),
};
constexpr PortInfo OUTPUTS[] = {
    port("l", "Out L", PortKind::Audio),
    port("r", "Out R", PortKind::Audio),
};
static_assert(named_indices(PARAMS, {{P_SIZE, "size"}, {P_DAMP, "damp"}, {P_PREDELAY, "predelay"}, {P_MIX, "mix"},
                                     {P_MOD, "mod"}}));
static_assert(named_indices(INPUTS, {{IN_L, "l"}, {IN_R, "r"}}));
static_assert(named_indices(OUTPUTS, {{OUT_L, "l"}, {OUT_R, "r"}}));

constexpr ModuleInfo INFO{
    .type_id = "brume",
    .name = "HAZE",
    .category = CAT_EFFECTS,
    .description = "Stereo plate reverb, from a small room to an endless tail, with pre-delay, damping and tail "
                   "modulation.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 10,
    .lights = 0,
};

// The topology's lengths are given in samples at this rate and scaled.
constexpr float TOPOLOGY_RATE = 29761.0f;
constexpr float PRE_SECONDS = 0.26f;
constexpr float MOD_DEPTH = 16.0f;  // samples at the topology rate
constexpr float WET_GAIN = 0.6f;

// All-pass section; reading before writing, it delays by n samples. `now`
// is the count of samples written with this one (see Brume::written_).
struct Ap {
    dsp::DelayLine d;
    std::size_t n;
    std::size_t last;  // tap n - 1, as the line takes it
    Ap(std::size_t length, std::size_t extra) : d(length + extra + 8), n(length), last(d.within(n - 1)) {}

    float run(std::size_t now, float x, float g) noexcept { return pass(now, x, g, d.tap_from(now - 1, last)); }
    float run_mod(std::size_t now, float x, float g, float offs) noexcept {
        return pass(now, x, g, d.read_from(now - 1, d.point(static_cast<float>(n) - 1.0f + offs)));
    }

private:
    float pass(std::size_t now, float x, float g, float dl) noexcept {
        // Only a finite value goes into the loop, so an overflow cannot ring for good.
        const float w = keep_finite(x + g * dl);
        d.write_to(now, w);
        return dl - g * w;
    }
};

class Brume final : public Module {
public:
    explicit Brume(float sr)
        : sc_(sr / TOPOLOGY_RATE),
          pre_(floor_cast<std::size_t>(sr * PRE_SECONDS)),
          inap_{Ap(N(142), 0), Ap(N(107), 0), Ap(N(379), 0), Ap(N(277), 0)},
          lap1_(N(672), N(32) + 2),
          ld1_(N(4453) + 2),
          lap2_(N(1800), 0),
          ld2_(N(3720) + 2),
          rap1_(N(908), N(32) + 2),
          rd1_(N(4217) + 2),
          rap2_(N(2656), 0),
          rd2_(N(3163) + 2),
          lens_{N(4453), N(3720), N(4217), N(3163)},
          taps_{N(266), N(2974), N(1913), N(1996), N(1990), N(187), N(1066),
                N(353), N(3627), N(1228), N(2673), N(2111), N(335), N(121)} {
        const dsp::DelayLine* tank[4] = {&ld1_, &ld2_, &rd1_, &rd2_};
        for (std::size_t i = 0; i < 4; ++i) ends_[i] = tank[i]->within(lens_[i] - 1);
        const dsp::DelayLine* out[14] = {&rd1_, &rd1_, &rap2_.d, &rd2_, &ld1_, &lap2_.d, &ld2_,
                                         &ld1_, &ld1_, &lap2_.d, &ld2_, &rd1_, &rap2_.d, &rd2_};
        for (std::size_t i = 0; i < 14; ++i) taps_[i] = out[i]->within(taps_[i]);
    }
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float l_in = io.inputs[IN_L];
        const float r_in = io.is_connected(IN_R) ? io.inputs[IN_R] : l_in;

        // Every line is written once per sample: one count places them all.
        const std::size_t now = ++written_;
        float x = (l_in + r_in) * 0.5f * 0.2f;  // mono, at host scale
        pre_.write_to(now, keep_finite(x));  // what enters the tank is finite; the loops stay so
        x = pre_.read_from(now, pre_at_.get(prm[P_PREDELAY], ctx.sr, [this](float seconds, float sr) {
            const float d = seconds * sr;
            return pre_.point(d > 1.0f ? d : 1.0f);  // std::fmax(d, 1.0f), NaN too, without the call
        }));
        bw_ += (x - bw_) * 0.9995f;

        float d = bw_;
        d = inap_[0].run(now, d, 0.75f);
        d = inap_[1].run(now, d, 0.75f);
        d = inap_[2].run(now, d, 0.625f);
        d = inap_[3].run(now, d, 0.625f);

        const float decay = 0.2f + prm[P_SIZE] * 0.79f;
        const float damping = prm[P_DAMP] * 0.9f;
        lfo_ = frac(lfo_ + ctx.dt);  // 1 Hz
        const float e = prm[P_MOD] * MOD_DEPTH * sc_;
        const float m1 = std::sin(TWO_PI * lfo_) * e;
        const float m2 = std::cos(TWO_PI * lfo_) * e;

        float l = d + decay * rd2_.tap_from(now - 1, ends_[3]);  // the right half's previous output
        l = lap1_.run_mod(now, l, -0.7f, m1);
        ld1_.write_to(now, l);
        l = ld1_.tap_from(now, ends_[0]);
        ldamp_ = keep_finite(ldamp_ + (l - ldamp_) * (1.0f - damping));
        l = lap2_.run(now, ldamp_ * decay, 0.5f);
        ld2_.write_to(now, l);

        float r = d + decay * ld2_.tap_from(now, ends_[1]);  // the left half as just written
        r = rap1_.run_mod(now, r, -0.7f, m2);
        rd1_.write_to(now, r);
        r = rd1_.tap_from(now, ends_[2]);
        rdamp_ = keep_finite(rdamp_ + (r - rdamp_) * (1.0f - damping));
        r = rap2_.run(now, rdamp_ * decay, 0.5f);
        rd2_.write_to(now, r);

        const std::size_t* t = taps_;
        // Distances taken within their lines when built.
        const float yl = rd1_.tap_from(now, t[0]) + rd1_.tap_from(now, t[1]) - rap2_.d.tap_from(now, t[2]) +
                         rd2_.tap_from(now, t[3]) - ld1_.tap_from(now, t[4]) - lap2_.d.tap_from(now, t[5]) -
                         ld2_.tap_from(now, t[6]);
        const float yr = ld1_.tap_from(now, t[7]) + ld1_.tap_from(now, t[8]) - lap2_.d.tap_from(now, t[9]) +
                         ld2_.tap_from(now, t[10]) - rd1_.tap_from(now, t[11]) - rap2_.d.tap_from(now, t[12]) -
                         rd2_.tap_from(now, t[13]);

        const float mix = prm[P_MIX];
        io.outputs[OUT_L] = l_in * (1.0f - mix) + yl * WET_GAIN * 5.0f * mix;
        io.outputs[OUT_R] = r_in * (1.0f - mix) + yr * WET_GAIN * 5.0f * mix;
    }

private:
    // A topology length scaled to the sample rate.
    std::size_t N(float x) const noexcept { return floor_cast<std::size_t>(x * sc_); }

    float sc_;
    std::size_t written_ = 0;  // samples written to every line so far
    dsp::DelayLine pre_;
    CachedOf<dsp::DelayLine::Point> pre_at_;  // of the pre-delay knob and the rate
    float bw_ = 0.0f;
    Ap inap_[4];
    Ap lap1_;
    dsp::DelayLine ld1_;
    Ap lap2_;
    dsp::DelayLine ld2_;
    Ap rap1_;
    dsp::DelayLine rd1_;
    Ap rap2_;
    dsp::DelayLine rd2_;
    float ldamp_ = 0.0f;
    float rdamp_ = 0.0f;
    float lfo_ = 0.0f;
    std::size_t lens_[4];
    std::size_t ends_[4];   // the tank taps lens_ - 1, as their lines take them
    std::size_t taps_[14];  // output tap positions, in the order they are summed
};

}  // namespace

const BuiltinType brume_type{&INFO, make_module<Brume>};

}  // namespace vantorium::modules
