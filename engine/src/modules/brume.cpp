// HAZE: stereo plate reverb. A mono sum runs through a pre-delay, a bandwidth
// filter and four diffusers into a figure-eight tank of two cross-coupled
// halves; the stereo output sums taps from both halves.
#include <algorithm>
#include <array>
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

// The wet output of a sample reads the tank's lines at least `nearest`
// samples back (its shortest tap), so the tank may run behind the calls: a
// call keeps what its sample brings for the tank and answers with a wet value
// summed ahead; every `batch_` calls the input stage and the tank run over the
// kept samples in two tight loops, their states in registers, and the wet
// values of the next `batch_` samples are summed at once. Every value is
// computed by the same operations on the same operands as one sample at a time.
constexpr std::size_t MAX_BATCH = 32;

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
        const auto out = tapped();
        std::size_t nearest = MAX_BATCH;
        for (std::size_t i = 0; i < 14; ++i) {
            taps_[i] = out[i]->within(taps_[i]);
            nearest = std::min(nearest, taps_[i]);
        }
        // At a few hundred hertz a tap reads its sample's own write: the tank
        // then runs on every call, before the call's wet value is summed.
        at_once_ = nearest == 0;
        batch_ = at_once_ ? 1 : nearest;
        look_ahead();
    }
    const ModuleInfo& info() const override { return INFO; }

    // The lengths, taps and batch size are the rate's; the rest starts over.
    void reset(float /*sr*/) noexcept override {
        written_ = 0;
        pre_.clear();
        pre_point_ = {};
        bw_ = 0.0f;
        for (Ap& ap : inap_) ap.d.clear();
        for (Ap* ap : {&lap1_, &lap2_, &rap1_, &rap2_}) ap->d.clear();
        for (dsp::DelayLine* line : {&ld1_, &ld2_, &rd1_, &rd2_}) line->clear();
        ldamp_ = 0.0f;
        rdamp_ = 0.0f;
        lfo_ = 0.0f;
        pending_ = 0;
        for (float* kept : {in_, decay_, pass_, m1_, m2_}) std::fill_n(kept, MAX_BATCH, 0.0f);
        std::fill_n(pre_at_, MAX_BATCH, dsp::DelayLine::Point{});
        look_ahead();
    }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float l_in = io.inputs[IN_L];
        const float r_in = io.is_connected(IN_R) ? io.inputs[IN_R] : l_in;
        keep(ctx, prm, pending_, (l_in + r_in) * 0.5f * 0.2f);  // mono, at host scale

        float yl = wet_l_[pending_], yr = wet_r_[pending_];
        if (++pending_ == batch_) {
            run_batch();
            if (at_once_) yl = wet_l_[0], yr = wet_r_[0];
        }
        const float mix = prm[P_MIX];
        io.outputs[OUT_L] = l_in * (1.0f - mix) + yl * WET_GAIN * 5.0f * mix;
        io.outputs[OUT_R] = r_in * (1.0f - mix) + yr * WET_GAIN * 5.0f * mix;
    }

private:
    // What the input stage and the tank take of the batch's sample j.
    void keep(const Ctx& ctx, const float* prm, std::size_t j, float x) noexcept {
        in_[j] = keep_finite(x);  // what enters the tank is finite; the loops stay so
        pre_at_[j] = pre_point_.get(prm[P_PREDELAY], ctx.sr, [this](float seconds, float sr) {
            const float d = seconds * sr;
            return pre_.point(d > 1.0f ? d : 1.0f);  // std::fmax(d, 1.0f), NaN too, without the call
        });
        decay_[j] = 0.2f + prm[P_SIZE] * 0.79f;
        const float damping = prm[P_DAMP] * 0.9f;
        pass_[j] = 1.0f - damping;
        lfo_ = frac(lfo_ + ctx.dt);  // 1 Hz
        const float e = prm[P_MOD] * MOD_DEPTH * sc_;
        m1_[j] = std::sin(TWO_PI * lfo_) * e;
        m2_[j] = std::cos(TWO_PI * lfo_) * e;
    }

    // Once per batch: kept out of the call's own path.
    [[gnu::noinline]] void run_batch() noexcept {
        diffuse(written_, pending_);
        tank(written_, pending_);
        written_ += pending_;
        pending_ = 0;
        look_ahead();
    }

    // Pre-delay, bandwidth filter and diffusers of the kept samples, after
    // the `done` samples written so far.
    void diffuse(std::size_t done, std::size_t count) noexcept {
        float bw = bw_;
        for (std::size_t j = 0; j < count; ++j) {
            // Every line is written once per sample: one count places them all.
            const std::size_t now = done + 1 + j;
            pre_.write_to(now, in_[j]);
            bw += (pre_.read_from(now, pre_at_[j]) - bw) * 0.9995f;
            float d = bw;
            d = inap_[0].run(now, d, 0.75f);
            d = inap_[1].run(now, d, 0.75f);
            d = inap_[2].run(now, d, 0.625f);
            d = inap_[3].run(now, d, 0.625f);
            in_[j] = d;
        }
        bw_ = bw;
    }

    // The figure-eight tank over the diffused samples.
    void tank(std::size_t done, std::size_t count) noexcept {
        float ldamp = ldamp_, rdamp = rdamp_;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t now = done + 1 + j;
            const float d = in_[j], decay = decay_[j];
            float l = d + decay * rd2_.tap_from(now - 1, ends_[3]);  // the right half's previous output
            l = lap1_.run_mod(now, l, -0.7f, m1_[j]);
            ld1_.write_to(now, l);
            l = ld1_.tap_from(now, ends_[0]);
            ldamp = keep_finite(ldamp + (l - ldamp) * pass_[j]);
            l = lap2_.run(now, ldamp * decay, 0.5f);
            ld2_.write_to(now, l);

            float r = d + decay * ld2_.tap_from(now, ends_[1]);  // the left half as just written
            r = rap1_.run_mod(now, r, -0.7f, m2_[j]);
            rd1_.write_to(now, r);
            r = rd1_.tap_from(now, ends_[2]);
            rdamp = keep_finite(rdamp + (r - rdamp) * pass_[j]);
            r = rap2_.run(now, rdamp * decay, 0.5f);
            rd2_.write_to(now, r);
        }
        ldamp_ = ldamp;
        rdamp_ = rdamp;
    }

    // The wet sums of the next `batch_` samples (at once: of this one). A
    // tap's samples mostly lie in one piece of its ring, read then as a run.
    void look_ahead() noexcept {
        const auto line = tapped();
        const std::size_t first = written_ + (at_once_ ? 0 : 1);
        const float* run[14];
        bool whole = true;
        for (std::size_t i = 0; i < 14; ++i) {
            run[i] = line[i]->run_from(first, taps_[i], batch_);
            whole = whole && run[i] != nullptr;
        }
        for (std::size_t j = 0; j < batch_; ++j) {
            if (whole) {
                wet_sums(j, [&run, j](std::size_t i) { return run[i][j]; });
            } else {
                const std::size_t now = first + j;
                wet_sums(j, [this, &line, now](std::size_t i) { return line[i]->tap_from(now, taps_[i]); });
            }
        }
    }
    template <typename Tap>
    void wet_sums(std::size_t j, Tap tap) noexcept {
        wet_l_[j] = tap(0) + tap(1) - tap(2) + tap(3) - tap(4) - tap(5) - tap(6);
        wet_r_[j] = tap(7) + tap(8) - tap(9) + tap(10) - tap(11) - tap(12) - tap(13);
    }
    // The line of each output tap, in the order they are summed.
    std::array<const dsp::DelayLine*, 14> tapped() const noexcept {
        return {&rd1_, &rd1_, &rap2_.d, &rd2_, &ld1_, &lap2_.d, &ld2_,
                &ld1_, &ld1_, &lap2_.d, &ld2_, &rd1_, &rap2_.d, &rd2_};
    }

    // A topology length scaled to the sample rate.
    std::size_t N(float x) const noexcept { return floor_cast<std::size_t>(x * sc_); }

    float sc_;
    std::size_t written_ = 0;  // samples the tank has written to every line so far
    dsp::DelayLine pre_;
    CachedOf<dsp::DelayLine::Point> pre_point_;  // of the pre-delay knob and the rate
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
    bool at_once_ = false;
    std::size_t batch_ = 1;    // samples kept before the tank runs
    std::size_t pending_ = 0;  // of them, kept so far
    // Of each kept sample: its mono input (then its diffused value), where
    // the pre-delay reads, decay, damping pass and the two modulations.
    float in_[MAX_BATCH] = {};
    dsp::DelayLine::Point pre_at_[MAX_BATCH] = {};
    float decay_[MAX_BATCH] = {};
    float pass_[MAX_BATCH] = {};
    float m1_[MAX_BATCH] = {};
    float m2_[MAX_BATCH] = {};
    float wet_l_[MAX_BATCH] = {};  // the wet sums of the samples to come
    float wet_r_[MAX_BATCH] = {};
};

}  // namespace

const BuiltinType brume_type{&INFO, make_module<Brume>};

}  // namespace vantorium::modules
