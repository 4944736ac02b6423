// CLOCK: sixteenth-note master clock with swing and reset; follows the host's
// beat position when the engine carries a transport.
#include <cmath>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/common.h"

namespace vantorium::modules {
namespace {

// Counts swung sixteenths and derives four gates from one position, so the outputs cannot drift
// apart. The position is a step number, count_ (0 to 15), and phase_, the fraction of that step
// already passed. Each call of process either advances the pair from the tempo or, when there is a
// host transport, lets follow_host recompute both from the beat while it plays. A reset edge is
// taken first, so a free-running clock shows step 0 in the same call.
enum Param : std::size_t { P_BPM, P_RUN, P_SWING };
enum Input : std::size_t { IN_RESET };
enum Output : std::size_t { OUT_X1, OUT_X2, OUT_X4, OUT_D2 };

constexpr ParamInfo PARAMS[] = {
    p("bpm", "Tempo", 20.0f, 300.0f, 120.0f, "BPM", Curve::Lin),
    p("run", "Run", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("swing", "Swing", 0.0f, 0.5f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo INPUTS[] = {
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo OUTPUTS[] = {
    port("x1", "×1 quarter", PortKind::Gate),
    port("x2", "×2 eighth", PortKind::Gate),
    port("x4", "×4 16th", PortKind::Gate),
    port("d2", "÷2 half", PortKind::Gate),
};
static_assert(named_indices(PARAMS, {{P_BPM, "bpm"}, {P_RUN, "run"}, {P_SWING, "swing"}}));
static_assert(named_indices(INPUTS, {{IN_RESET, "reset"}}));
static_assert(named_indices(OUTPUTS, {{OUT_X1, "x1"}, {OUT_X2, "x2"}, {OUT_X4, "x4"}, {OUT_D2, "d2"}}));

constexpr ModuleInfo INFO{
    .type_id = "horloge",
    .name = "CLOCK",
    .category = CAT_SEQUENCING,
    .description = "Master clock: quarters, eighths, sixteenths and halves, all in sync, with swing and reset.",
    .params = PARAMS,
    .inputs = INPUTS,
    .outputs = OUTPUTS,
    .hp = 4,
    .lights = 1,
};

class Horloge final : public PlainModule<Horloge> {
public:
    explicit Horloge(float /*sr*/) {}
    const ModuleInfo& info() const override { return INFO; }

    void process(const Ctx& ctx, Io& io) override {
        if (reset_.process(io.inputs[IN_RESET])) {
            phase_ = 0.0f;
            count_ = 0;
        }
        bool run = io.params[P_RUN] > 0.5f;
        const float sw = io.params[P_SWING];
        if (ctx.host) {
            run = run && ctx.host->playing;
            if (ctx.host->playing) follow_host(ctx.host->beat, sw);
        } else if (run) {
            // Even steps grow and odd ones shrink by the same amount, so a pair still lasts two
            // sixteenths: at 0.25 they last 1.25 and 0.75.
            const float dur = (count_ % 2 == 0) ? 1.0f + sw : 1.0f - sw;
            phase_ = phase_ + io.params[P_BPM] / 60.0f * 4.0f * ctx.dt / dur;
            if (phase_ >= 1.0f) {
                // Subtracting 1 instead of zeroing carries the overshoot into the next step, so
                // the tempo does not sag.
                phase_ = phase_ - 1.0f;
                count_ = (count_ + 1) % 16;
            }
        }
        io.outputs[OUT_X1] = gate_volts(run && count_ % 4 < 2);
        io.outputs[OUT_X2] = gate_volts(run && count_ % 2 == 0);
        io.outputs[OUT_X4] = gate_volts(run && phase_ < 0.5f);
        io.outputs[OUT_D2] = gate_volts(run && count_ % 8 < 4);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = count_ % 4 == 0 ? 1.0f : 0.0f; }

private:
    // Places the clock on the host's grid of swung sixteenths, in double precision.
    void follow_host(double beat, float swing) noexcept {
        const double sw = swing;
        const double pos = (beat > 0.0 ? beat : 0.0) * 4.0;  // NaN counts as the start
        const double pair = std::floor(pos / 2.0);
        const double u = pos - 2.0 * pair;
        std::uint32_t odd = 0;
        double ph;
        // With swing 0.25 and beat 0.4, pos is 1.6, pair 0 and u 1.6. That is past 1.25, so the
        // step is odd and ph is 0.35 / 0.75, about 0.47.
        if (u < 1.0 + sw) {
            ph = u / (1.0 + sw);
        } else {
            odd = 1;
            const double rest = 1.0 - sw;
            ph = (u - 1.0 - sw) / (rest > 0.000001 ? rest : 0.000001);
        }
        // Only pair mod 8 matters; fmod is exact and keeps huge positions in range.
        const auto pairs = saturate_cast<std::uint32_t>(std::fmod(pair, 8.0));
        count_ = (2 * pairs + odd) % 16;
        // The cap still lies below 1 after rounding to float, so phase_ stays inside its step as
        // it does in the free-running branch.
        phase_ = static_cast<float>(ph >= 0.0 ? (ph < 0.999999 ? ph : 0.999999) : 0.0);
    }

    float phase_ = 0.0f;
    std::uint32_t count_ = 0;
    dsp::Schmitt reset_;
};

}  // namespace

const BuiltinType horloge_type{&INFO, make_module<Horloge>};

}  // namespace vantorium::modules
