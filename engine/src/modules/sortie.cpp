// The rack's audio to and from the host: OUTPUT and DAW IN.
#include <cmath>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

constexpr float TO_HOST = 0.2f;    // ±5 V in the rack is ±1 at the host
// The inverse of TO_HOST, so a signal going from DAW IN to OUTPUT at unit gain and full volume
// keeps its level before the limiter.
constexpr float FROM_HOST = 5.0f;
constexpr float METER_FALL_TIME = 0.3f;

// Peak meter per channel: jumps up at once, falls with a 0.3 s time constant.
struct PeakPair {
    // Held peaks, left then right.
    float peak[2] = {0.0f, 0.0f};
    // Fall factor per sample, fixed at construction: at 48 kHz it is exp(-1 / 14400), about
    // 0.99993.
    float rel = 0.0f;
    explicit PeakPair(float sr) : rel(std::exp(-1.0f / (METER_FALL_TIME * sr))) {}
    // Expects an absolute value and k of 0 or 1. A NaN fails the comparison, so the meter keeps
    // falling and is not corrupted.
    void feed(int k, float a) noexcept { peak[k] = a > peak[k] ? a : peak[k] * rel; }
};

// ---------------------------------------------------------------- OUTPUT

enum SortieParam : std::size_t { SORTIE_P_VOLUME };
enum SortieInput : std::size_t { SORTIE_IN_L, SORTIE_IN_R };

constexpr ParamInfo SORTIE_PARAMS[] = {
    p("volume", "Volume", 0.0f, 1.0f, 0.7f, "%", Curve::Lin),
};
constexpr PortInfo SORTIE_INPUTS[] = {
    port("l", "Left", PortKind::Audio),
    port("r", "Right", PortKind::Audio),
};
static_assert(named_indices(SORTIE_PARAMS, {{SORTIE_P_VOLUME, "volume"}}));
static_assert(named_indices(SORTIE_INPUTS, {{SORTIE_IN_L, "l"}, {SORTIE_IN_R, "r"}}));

constexpr ModuleInfo SORTIE{
    .type_id = "sortie",
    .name = "OUTPUT",
    .category = CAT_OUTPUT,
    .description = "Stereo output to your sound card, with a soft limiter. The right input follows the left one "
                   "when unpatched.",
    .params = SORTIE_PARAMS,
    .inputs = SORTIE_INPUTS,
    .outputs = {},
    .hp = 6,
    .lights = 2,
};

// The rack's end point: process() stores a finished stereo sample, and audio_out() hands it over
// instead of an output port.
class Sortie final : public PlainModule<Sortie> {
public:
    explicit Sortie(float sr) : meter_(sr) {}
    const ModuleInfo& info() const override { return SORTIE; }

    void process(const Ctx&, Io& io) override {
        const float l = io.inputs[SORTIE_IN_L];
        const float r = io.is_connected(SORTIE_IN_R) ? io.inputs[SORTIE_IN_R] : l;
        // The default of 0.7 gives a gain of 0.49, about -6 dB.
        const float v = io.params[SORTIE_P_VOLUME] * io.params[SORTIE_P_VOLUME];  // squared taper
        // Limiting comes after the volume, so turning down also reduces how hard the limiter
        // works.
        out_[0] = dsp::soft_clip(l * TO_HOST * v);
        out_[1] = dsp::soft_clip(r * TO_HOST * v);
        // Metered after the limiter, so the lights show the level that leaves the rack.
        for (int k = 0; k < 2; ++k) meter_.feed(k, std::fabs(out_[k]));
    }

    // Reads the last stored sample without clearing it; before the first process() call it is
    // silence.
    std::optional<std::pair<float, float>> audio_out() override { return std::pair{out_[0], out_[1]}; }
    bool has_audio_out() const override { return true; }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = meter_.peak[0];
        out[1] = meter_.peak[1];
    }

private:
    float out_[2] = {0.0f, 0.0f};
    PeakPair meter_;
};

// ---------------------------------------------------------------- DAW IN

enum HostInParam : std::size_t { HOSTIN_P_GAIN };
enum HostInOutput : std::size_t { HOSTIN_OUT_L, HOSTIN_OUT_R };

constexpr ParamInfo HOSTIN_PARAMS[] = {
    p("gain", "Gain", 0.0f, 2.0f, 1.0f, "%", Curve::Lin),
};
constexpr PortInfo HOSTIN_OUTPUTS[] = {
    port("l", "Left", PortKind::Audio),
    port("r", "Right", PortKind::Audio),
};
static_assert(named_indices(HOSTIN_PARAMS, {{HOSTIN_P_GAIN, "gain"}}));
static_assert(named_indices(HOSTIN_OUTPUTS, {{HOSTIN_OUT_L, "l"}, {HOSTIN_OUT_R, "r"}}));

constexpr ModuleInfo HOSTIN{
    .type_id = "hostin",
    .name = "DAW IN",
    .category = CAT_OUTPUT,
    .description = "The audio of your DAW track when Vantorium runs as a plugin: put an effect rack on any sound. "
                   "Silent in the game.",
    .params = HOSTIN_PARAMS,
    .inputs = {},
    .outputs = HOSTIN_OUTPUTS,
    .hp = 4,
    .lights = 2,
};

// audio_in() must deliver a sample before the process() call that is to play it.
class HostIn final : public PlainModule<HostIn> {
public:
    explicit HostIn(float sr) : meter_(sr) {}
    const ModuleInfo& info() const override { return HOSTIN; }
    bool wants_audio_in() const override { return true; }
    // Overwrites the stored pair. Without a new call, process() repeats the previous sample.
    void audio_in(float left, float right) override {
        s_[0] = left;
        s_[1] = right;
    }

    void process(const Ctx&, Io& io) override {
        const float g = io.params[HOSTIN_P_GAIN];
        for (int k = 0; k < 2; ++k) {
            // A non-finite host sample becomes silence here, before it can reach the patch or the
            // meter.
            const float v = std::isfinite(s_[k]) ? s_[k] : 0.0f;
            // Relies on the right output index following the left one. A host sample of 0.5 at
            // gain 1 comes out as 2.5 V.
            io.outputs[HOSTIN_OUT_L + k] = v * FROM_HOST * g;
            // Measured after the gain but at host scale, where 1 is full level.
            meter_.feed(k, std::fabs(v * g));
        }
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        // Gain goes up to 2, so the peak can exceed 1 and is capped for the light.
        out[0] = std::fmin(meter_.peak[0], 1.0f);
        out[1] = std::fmin(meter_.peak[1], 1.0f);
    }

private:
    float s_[2] = {0.0f, 0.0f};
    PeakPair meter_;
};

}  // namespace

// Makes the two modules available by pairing each description with its factory.
const BuiltinType sortie_type{&SORTIE, make_module<Sortie>};
const BuiltinType hostin_type{&HOSTIN, make_module<HostIn>};

}  // namespace vantorium::modules
