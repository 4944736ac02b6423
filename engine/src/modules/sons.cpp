// Sound modules: a modal resonator, a granular texture, a wavefolder, a
// vactrol low-pass gate and a three-voice stereo chorus.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/waves.h"

namespace vantorium::modules {
namespace {

// ---------------------------------------------------------------------------
// HALO

enum AnneauParam : std::size_t {
    // These values index io.params and must follow the order of ANNEAU_PARAMS; the static_asserts
    // below tie each one to its key string.
    ANNEAU_P_PITCH,
    ANNEAU_P_STRUCTURE,
    ANNEAU_P_BRIGHT,
    ANNEAU_P_DAMP,
    ANNEAU_P_POSITION,
};
enum AnneauInput : std::size_t { ANNEAU_IN_IN, ANNEAU_IN_STRUM, ANNEAU_IN_VOCT, ANNEAU_IN_BRIGHT };
enum AnneauOutput : std::size_t { ANNEAU_OUT_ODD, ANNEAU_OUT_EVEN };

constexpr ParamInfo ANNEAU_PARAMS[] = {
    p("pitch", "Pitch", -24.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("structure", "Structure", 0.0f, 1.0f, 0.25f, "%", Curve::Lin),
    p("bright", "Brightness", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("damp", "Damping", 0.0f, 1.0f, 0.45f, "%", Curve::Lin),
    p("position", "Position", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
};
constexpr PortInfo ANNEAU_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("strum", "Strum", PortKind::Gate),
    port("voct", "V/OCT", PortKind::Cv),
    port("bright", "Bright CV", PortKind::Cv),
};
constexpr PortInfo ANNEAU_OUTPUTS[] = {
    port("odd", "Odd", PortKind::Audio),
    port("even", "Even", PortKind::Audio),
};
// Stops the build if an index and the key at that place in the table disagree, so reordering one
// without the other cannot go unnoticed.
static_assert(named_indices(ANNEAU_PARAMS, {{ANNEAU_P_PITCH, "pitch"}, {ANNEAU_P_STRUCTURE, "structure"},
                                            {ANNEAU_P_BRIGHT, "bright"}, {ANNEAU_P_DAMP, "damp"},
                                            {ANNEAU_P_POSITION, "position"}}));
static_assert(named_indices(ANNEAU_INPUTS, {{ANNEAU_IN_IN, "in"}, {ANNEAU_IN_STRUM, "strum"},
                                            {ANNEAU_IN_VOCT, "voct"}, {ANNEAU_IN_BRIGHT, "bright"}}));
static_assert(named_indices(ANNEAU_OUTPUTS, {{ANNEAU_OUT_ODD, "odd"}, {ANNEAU_OUT_EVEN, "even"}}));

constexpr ModuleInfo ANNEAU{
    .type_id = "anneau",
    .name = "HALO",
    .category = CAT_SOURCES,
    .description = "Modal resonator: eight tuned modes that ring like a string, a bowl or a bell. Hit it with a "
                   "gate (STRUM) or feed it any sound. Odd and even outputs for true stereo.",
    .params = ANNEAU_PARAMS,
    .inputs = ANNEAU_INPUTS,
    .outputs = ANNEAU_OUTPUTS,
    .hp = 14,
    .lights = 1,
};

// A strum's noise burst and the audio input drive eight band-pass filters in parallel, and their
// outputs are summed into two groups. coefs() sets tuning, ring time and level per mode; process()
// runs the filters with those held values.
class Anneau final : public PlainModule<Anneau> {
public:
    static constexpr std::size_t MODES = 8;
    // At 48 kHz this is about 0.7 ms, so pitch and damping move in steps of that length.
    static constexpr std::uint32_t REFRESH = 32;  // samples between coefficient updates

    explicit Anneau(float /*sr*/) { k_.fill(1.0f); }
    const ModuleInfo& info() const override { return ANNEAU; }

    void process(const Ctx& ctx, Io& io) override {
        // 10 V of CV covers the full range: a knob at 0.5 with 3 V gives 0.8. It is computed per
        // sample because the excitation filter below uses it on each one, not just at a refresh.
        const float b = dsp::clamp_nan(io.params[ANNEAU_P_BRIGHT] + io.inputs[ANNEAU_IN_BRIGHT] * 0.1f, 0.0f, 1.0f);
        // Powers, sines and tangents only every REFRESH samples, starting with the first.
        if (count_ == 0) {
            // One octave below the reference pitch with no V/OCT and no transposition.
            const float f0 = dsp::clamp_nan(
                dsp::voct_hz(io.inputs[ANNEAU_IN_VOCT] + io.params[ANNEAU_P_PITCH] / 12.0f - 1.0f), 20.0f, 5000.0f);
            coefs(ctx.sr, f0, io.params[ANNEAU_P_STRUCTURE], b, io.params[ANNEAU_P_DAMP], io.params[ANNEAU_P_POSITION]);
        }
        // Wraps from 31 to 0, which makes the next sample a refresh.
        count_ = (count_ + 1) % REFRESH;

        // A new strum restarts the burst even while the previous one is running. At 48 kHz it
        // lasts 144 samples.
        if (strum_.process(io.inputs[ANNEAU_IN_STRUM])) {
            burst_ = floor_cast<std::uint32_t>(ctx.sr * 0.003f);  // 3 ms of noise
            level_ = 1.0f;
        }
        float exc = 0.0f;
        if (burst_ > 0) {
            --burst_;
            exc = rng_.bipolar() * 6.0f;
        }
        // One-pole low-pass on the noise. Its coefficient goes from 0.1 at brightness 0 to 1 at
        // brightness 1, where lp_ simply equals the noise. It keeps running after the burst, so
        // the excitation fades instead of stopping dead.
        lp_ += (exc - lp_) * (0.1f + 0.9f * b);  // brightness also opens the excitation
        const float audio = io.inputs[ANNEAU_IN_IN] * 0.2f;

        float odd = 0.0f;
        float even = 0.0f;
        for (std::size_t m = 0; m < MODES; ++m) {
            // A mode that is switched off keeps its filter state untouched and resumes from it
            // when its frequency comes back into range.
            if (!on_[m]) continue;
            // k_ is 1/q, so the longer a mode rings, the less of the audio input it receives; this
            // keeps a sustained input from building up in sharp modes. The strum excitation is not
            // scaled this way.
            const float x = lp_ + audio * k_[m] * 3.0f;
            const float y = f_[m].process(x, g_[m], k_[m]).bp * a_[m];
            // Harmonics 1, 3, 5, 7 to Odd; 2, 4, 6, 8 to Even.
            (m % 2 == 0 ? odd : even) += y;
        }
        // A NaN or infinity in a running mode carries into the sum of its side, so testing the two
        // sums covers the whole bank. This sample then comes out as silence.
        if (!std::isfinite(odd) || !std::isfinite(even)) {
            // The excitation filter too: a NaN left there would silence every later sample.
            f_.fill(dsp::Svf{});
            lp_ = 0.0f;
            odd = 0.0f;
            even = 0.0f;
        }
        // Small sums pass with a gain of about 2.5, and larger ones saturate towards 5 V.
        io.outputs[ANNEAU_OUT_ODD] = 5.0f * dsp::fast_tanh(odd * 0.5f);
        io.outputs[ANNEAU_OUT_EVEN] = 5.0f * dsp::fast_tanh(even * 0.5f);
        // The light follows strums, not the audio input. It falls by a factor e in about 5000
        // samples, roughly 0.1 s at 48 kHz.
        level_ *= 0.9998f;
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override { l[0] = level_; }

private:
    // Turns the controls into per-mode filter coefficients and levels. The decay time is
    // interpolated geometrically: damp 0.5 gives 8 * sqrt(0.005), about 0.57 s.
    void coefs(float sr, float f0, float structure, float b, float damp, float position) noexcept {
        const float t60 = 8.0f * std::pow(0.04f / 8.0f, damp);  // 8 s at 0, 0.04 s at 1
        // Level ratio from one mode to the next. At brightness 1 it is 1 and the modes are even;
        // at 0 it is 0.25, so the eighth mode is scaled by 0.25^7, about 0.00006.
        const float tilt = 0.25f + 0.75f * b;
        // Kept between 0.08 and 0.92, because at 0 or 1 the sine used for the levels would vanish
        // for the whole bank.
        const float pos = 0.08f + 0.84f * position;
        for (std::size_t m = 0; m < MODES; ++m) {
            const auto n = static_cast<float>(m + 1);
            // Structure stretches the series: at 0 the modes are exact multiples of f0, at 1 the
            // second sits at 2^1.65, about 3.14 times f0, and the eighth at about 31 times.
            const float fk = f0 * std::pow(n, 1.0f + structure * 0.65f);
            // Modes near or above half the sample rate cannot be tuned. At 48 kHz the limit is
            // 21.6 kHz, so with f0 at 5 kHz and structure 0 the first four modes run and the rest
            // are off.
            on_[m] = fk < sr * 0.45f;
            if (!on_[m]) continue;  // keeps its previous coefficients
            // Higher modes die faster when the brightness is low.
            const float t = t60 / (1.0f + (n - 1.0f) * 0.35f * (1.0f - b));
            // A resonance decays as exp(-PI * f * t / q), and 6.91 is ln(1000), a fall of 60 dB. A
            // 440 Hz mode ringing for 1 s thus needs a q of about 200. The floor of 0.6 bounds k_
            // for very short, low modes.
            const float q = dsp::at_least(PI * fk * t / 6.91f, 0.6f);
            g_[m] = dsp::svf_g(fk, sr);
            k_[m] = 1.0f / q;
            // The sine weights a mode as if the string were struck at pos. With position 0.5, pos
            // is 0.5 and the sine is 0 for even harmonics; the 0.08 floor keeps them faintly
            // audible on the Even output.
            a_[m] = std::pow(tilt, n - 1.0f) * dsp::at_least(std::fabs(std::sin(PI * n * pos)), 0.08f);
        }
    }

    std::array<dsp::Svf, MODES> f_{};
    std::array<float, MODES> g_{};
    std::array<float, MODES> k_{};
    std::array<float, MODES> a_{};
    std::array<bool, MODES> on_{};
    // The fixed seed gives each new instance the same noise sequence, and draws are taken during
    // bursts only.
    dsp::Rng rng_{0x00A22EA0};
    dsp::Schmitt strum_;
    std::uint32_t burst_ = 0;
    float lp_ = 0.0f;
    // Position within the refresh cycle; starting at 0 ensures the coefficients are computed
    // before the filters first run.
    std::uint32_t count_ = 0;
    float level_ = 0.0f;
};

// ---------------------------------------------------------------------------
// GRAINS

enum NuageParam : std::size_t {
    NUAGE_P_POSITION,
    NUAGE_P_SIZE,
    NUAGE_P_PITCH,
    NUAGE_P_DENSITY,
    NUAGE_P_TEXTURE,
    NUAGE_P_MIX,
    NUAGE_P_FREEZE,
};
enum NuageInput : std::size_t { NUAGE_IN_L, NUAGE_IN_R, NUAGE_IN_TRIG, NUAGE_IN_FREEZE, NUAGE_IN_VOCT };
enum NuageOutput : std::size_t { NUAGE_OUT_L, NUAGE_OUT_R };

constexpr ParamInfo NUAGE_PARAMS[] = {
    p("position", "Position", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("size", "Size", 0.02f, 0.5f, 0.12f, "s", Curve::Exp),
    p("pitch", "Pitch", -24.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("density", "Density", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("texture", "Texture", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("mix", "Mix", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("freeze", "Freeze", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo NUAGE_INPUTS[] = {
    port("l", "Input L", PortKind::Audio),  port("r", "Input R", PortKind::Audio),
    port("trig", "Grain", PortKind::Gate),  port("freeze", "Freeze", PortKind::Gate),
    port("voct", "V/OCT", PortKind::Cv),
};
constexpr PortInfo NUAGE_OUTPUTS[] = {
    port("l", "Out L", PortKind::Audio),
    port("r", "Out R", PortKind::Audio),
};
static_assert(named_indices(NUAGE_PARAMS, {{NUAGE_P_POSITION, "position"}, {NUAGE_P_SIZE, "size"},
                                           {NUAGE_P_PITCH, "pitch"}, {NUAGE_P_DENSITY, "density"},
                                           {NUAGE_P_TEXTURE, "texture"}, {NUAGE_P_MIX, "mix"},
                                           {NUAGE_P_FREEZE, "freeze"}}));
static_assert(named_indices(NUAGE_INPUTS, {{NUAGE_IN_L, "l"}, {NUAGE_IN_R, "r"}, {NUAGE_IN_TRIG, "trig"},
                                           {NUAGE_IN_FREEZE, "freeze"}, {NUAGE_IN_VOCT, "voct"}}));
static_assert(named_indices(NUAGE_OUTPUTS, {{NUAGE_OUT_L, "l"}, {NUAGE_OUT_R, "r"}}));

constexpr ModuleInfo NUAGE{
    .type_id = "nuage",
    .name = "GRAINS",
    .category = CAT_EFFECTS,
    .description = "Granular texture: incoming sound is cut into grains replayed at other pitches, positions and "
                   "speeds until it becomes a cloud. FREEZE holds the sound so you can sculpt it forever.",
    .params = NUAGE_PARAMS,
    .inputs = NUAGE_INPUTS,
    .outputs = NUAGE_OUTPUTS,
    .hp = 12,
    .lights = 1,
};

constexpr std::uint32_t NUAGE_SEED = 0xC10D;

// Records the input in mono into a circular buffer and plays up to 32 windowed grains from it at
// once. Grains start from an internal density clock or from the gate input, and process() advances
// and mixes them.
class Nuage final : public Module {
public:
    // The highest rate, 64 grains a second, with the longest size, 0.5 s, averages 32 overlapping
    // grains. Those that find no free slot are dropped.
    static constexpr std::size_t GRAINS = 32;

    // 4 s of mono recording; never shorter than a few samples, so the index arithmetic holds.
    explicit Nuage(float sr) : buf_(module_buffer(std::max<std::size_t>(saturate_cast<std::size_t>(sr * 4.0f), 4))) {}
    const ModuleInfo& info() const override { return NUAGE; }

    // The sample rate is ignored, so the buffer keeps the length it was built with. Reseeding
    // makes the grain sequence repeat after a reset.
    void reset(float /*sr*/) noexcept override {
        std::fill(buf_.begin(), buf_.end(), 0.0f);
        w_ = 0;
        grains_ = {};
        acc_ = 0.0f;
        rng_ = dsp::Rng(NUAGE_SEED);
        trig_ = {};
        active_ = 0.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const std::size_t n = buf_.size();
        const float in_l = io.inputs[NUAGE_IN_L];
        const float in_r = io.is_connected(NUAGE_IN_R) ? io.inputs[NUAGE_IN_R] : in_l;
        // The gate counts while it is above 1 V, so it holds the sound as a level and does not
        // toggle.
        const bool frozen = io.params[NUAGE_P_FREEZE] > 0.5f || io.inputs[NUAGE_IN_FREEZE] > 1.0f;
        // Freezing stops both the recording and the write index. New grains then start at
        // distances from a fixed point, and the buffer is not overwritten under them.
        if (!frozen) {
            // A non-finite sample stored here would be replayed by each grain that crosses it, for
            // as long as it stays in the buffer.
            buf_[w_] = keep_finite((in_l + in_r) * 0.5f);
            w_ = (w_ + 1) % n;
        }

        const float rate = 0.5f * std::exp2(io.params[NUAGE_P_DENSITY] * 7.0f);  // 0.5 to 64 grains a second
        // Counts grains due. The random factor averages 1, so the mean rate holds: at 64 grains a
        // second and 48 kHz, acc_ gains about 0.0013 a sample.
        acc_ += rate * ctx.dt * (0.5f + rng_.unit());                      // one draw every sample
        if (acc_ >= 1.0f) {
            // Subtracting 1 instead of clearing keeps the remainder, so the average rate does not
            // drift.
            acc_ -= 1.0f;
            spawn(ctx.sr, io.params, io.inputs[NUAGE_IN_VOCT]);
        }
        // The gate adds a grain without touching acc_, so both sources can start one in the same
        // sample.
        if (trig_.process(io.inputs[NUAGE_IN_TRIG])) spawn(ctx.sr, io.params, io.inputs[NUAGE_IN_VOCT]);

        // The exponent goes from 1, a plain Hann window, down to 0.25. A quarter of the way into a
        // grain the window is 0.5, which becomes about 0.84 at full texture.
        const float shape = 1.0f - io.params[NUAGE_P_TEXTURE] * 0.75f;  // texture flattens the window
        const auto nd = static_cast<double>(n);
        float wl = 0.0f;
        float wr = 0.0f;
        std::uint32_t count = 0;
        for (Grain& g : grains_) {
            if (!g.on) continue;
            // Runs from 0 to just under 1, since a grain is switched off once its age reaches len.
            // The window therefore starts at 0 and ends near 0, which avoids clicks.
            const float x = static_cast<float>(g.age) / g.len;
            const float hann = 0.5f - 0.5f * std::cos(TWO_PI * x);
            const float env = std::pow(hann, shape);
            // Linear interpolation between two neighbouring samples. Both indices wrap, so a
            // position in the last slot blends into slot 0.
            const double i = std::floor(g.pos);
            const auto f = static_cast<float>(g.pos - i);
            const std::size_t i0 = index_mod(floor_cast<std::int64_t>(i), n);
            const float s = buf_[i0] * (1.0f - f) + buf_[(i0 + 1) % n] * f;
            wl += s * env * g.pl;
            wr += s * env * g.pr;
            // Keeps the position within the buffer, so a grain can run across its end.
            g.pos = std::fmod(g.pos + g.inc, nd);
            if (g.pos < 0.0) g.pos += nd;
            ++g.age;
            ++count;
            if (static_cast<float>(g.age) >= g.len) g.on = false;
        }
        // Overlapping grains add up; scale them back.
        const float norm = 1.0f / std::sqrt(dsp::at_least(rate * io.params[NUAGE_P_SIZE], 1.0f));
        // Counts the grains heard in this sample, including one that has just ended.
        active_ = static_cast<float>(count) / static_cast<float>(GRAINS);
        const float mix = io.params[NUAGE_P_MIX];
        // The dry path keeps the stereo input, while the wet width comes from grain panning alone.
        // Unrelated grains add up roughly as the square root of their number, hence norm: an
        // overlap of 32 is scaled by about 0.18. A centred grain has a gain of 0.707 per side,
        // which the factor 1.4 brings back to about 0.99.
        io.outputs[NUAGE_OUT_L] = in_l * (1.0f - mix) + wl * norm * mix * 1.4f;
        io.outputs[NUAGE_OUT_R] = in_r * (1.0f - mix) + wr * norm * mix * 1.4f;
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override {
        // Full brightness is reached at 11 of the 32 grains.
        const float v = active_ * 3.0f;
        l[0] = v < 1.0f ? v : 1.0f;
    }

private:
    // One playback slot. A slot with on false is free for spawn(); age and len are in output
    // samples, pl and pr are the pan gains.
    struct Grain {
        bool on = false;
        // Double, because near 192000, the buffer length at 48 kHz, a float moves in steps of 1/64
        // sample and would spoil the interpolation.
        double pos = 0.0;  // fractional read position in samples
        // Buffer samples advanced per output sample: 2 plays an octave up, 0.5 an octave down.
        double inc = 0.0;
        std::uint32_t age = 0;
        float len = 0.0f;
        float pl = 0.0f;
        float pr = 0.0f;
    };

    // Wraps an index into 0 to n - 1. The C++ remainder takes the sign of the dividend, so -1 with
    // n = 10 gives -1 and is corrected to 9. n must not be zero.
    static std::size_t index_mod(std::int64_t i, std::size_t n) noexcept {
        const auto m = static_cast<std::int64_t>(n);
        const std::int64_t r = i % m;
        return static_cast<std::size_t>(r < 0 ? r + m : r);
    }

    // Fills the first free slot. Settings are read once here, so a grain keeps its pitch, length
    // and pan until it ends. A started grain takes two random draws in a fixed order, spread and
    // then pan.
    void spawn(float sr, const float* params, float voct) noexcept {
        Grain* g = nullptr;
        for (Grain& c : grains_)
            if (!c.on) {
                g = &c;
                break;
            }
        if (!g) return;  // all playing: dropped, and no draw is taken

        const auto nf = static_cast<float>(buf_.size());
        const float texture = params[NUAGE_P_TEXTURE];
        const float len = params[NUAGE_P_SIZE] * sr;
        // Semitones and volts add up as octaves: +12 st with 1 V gives a ratio of 4. The limits
        // are three octaves either way.
        const float ratio = dsp::clamp_finite(std::exp2(params[NUAGE_P_PITCH] / 12.0f + voct), 0.125f, 8.0f);
        // At full texture, start points scatter over up to a quarter of a second.
        const float spread = texture * rng_.unit() * sr * 0.25f;
        // Distance behind the write index: fast grains start far enough back not to
        // overtake the recording, and Position reaches into the older part.
        const float back = len * dsp::at_least(ratio, 1.0f) + 64.0f +
                           params[NUAGE_P_POSITION] * dsp::at_least(nf - len * 8.0f - sr * 0.3f, 0.0f) + spread;
        // A distance beyond the buffer length would wrap round to a point close to the write
        // index. This does happen: a 0.5 s grain at ratio 8 asks for 4 s plus 64 samples, more
        // than the whole buffer.
        const float cap = nf - 2.0f;
        const double start_raw = static_cast<double>(w_) - static_cast<double>(back < cap ? back : cap);
        const auto nd = static_cast<double>(buf_.size());
        // fmod keeps the sign, so a negative start needs one buffer length added. With w_ at 1000,
        // a distance of 5824 and 192000 samples, -4824 becomes 187176.
        double start = std::fmod(start_raw, nd);
        if (start < 0.0) start += nd;
        // Texture 0 leaves the grain in the centre; texture 1 lets it land anywhere from left to
        // right.
        const float pan = 0.5f + (rng_.unit() - 0.5f) * texture;
        *g = Grain{true, start, static_cast<double>(ratio), 0, len >= 16.0f ? len : 16.0f,
                   std::sqrt(1.0f - pan), std::sqrt(pan)};  // equal-power pan
    }

    std::vector<float> buf_;
    // Next slot to write; once the buffer has filled, it holds the oldest sample.
    std::size_t w_ = 0;
    std::array<Grain, GRAINS> grains_{};
    float acc_ = 0.0f;
    dsp::Rng rng_{NUAGE_SEED};
    dsp::Schmitt trig_;
    float active_ = 0.0f;
};

// ---------------------------------------------------------------------------
// FOLDER

enum PlieurParam : std::size_t { PLIEUR_P_FOLD, PLIEUR_P_SYM, PLIEUR_P_CV };
enum PlieurInput : std::size_t { PLIEUR_IN_IN, PLIEUR_IN_CV };
enum PlieurOutput : std::size_t { PLIEUR_OUT_OUT };

constexpr ParamInfo PLIEUR_PARAMS[] = {
    p("fold", "Fold", 0.0f, 1.0f, 0.3f, "%", Curve::Lin),
    p("sym", "Symétrie", -1.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("cv", "CV", -1.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo PLIEUR_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "Fold CV", PortKind::Cv),
};
constexpr PortInfo PLIEUR_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(PLIEUR_PARAMS, {{PLIEUR_P_FOLD, "fold"}, {PLIEUR_P_SYM, "sym"}, {PLIEUR_P_CV, "cv"}}));
static_assert(named_indices(PLIEUR_INPUTS, {{PLIEUR_IN_IN, "in"}, {PLIEUR_IN_CV, "cv"}}));
static_assert(named_indices(PLIEUR_OUTPUTS, {{PLIEUR_OUT_OUT, "out"}}));

constexpr ModuleInfo PLIEUR{
    .type_id = "plieur",
    .name = "FOLDER",
    .category = CAT_EFFECTS,
    .description = "West-coast wavefolder: the higher you go, the more the wave folds back on itself and gains "
                   "harmonics. Oversampled to stay clean.",
    .params = PLIEUR_PARAMS,
    .inputs = PLIEUR_INPUTS,
    .outputs = PLIEUR_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// Amplifies the input into a triangle-shaped transfer curve, so louder or more amplified peaks
// fold back more often. Evaluating the curve twice per sample reduces aliasing.
class Plieur final : public PlainModule<Plieur> {
public:
    explicit Plieur(float /*sr*/) {}
    const ModuleInfo& info() const override { return PLIEUR; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        // The CV knob scales and can invert the modulation. Fold 0.3 with 4 V and CV 0.5 gives 0.3
        // + 0.2 = 0.5.
        const float amount = dsp::clamp_finite(
            io.params[PLIEUR_P_FOLD] + io.inputs[PLIEUR_IN_CV] * 0.1f * io.params[PLIEUR_P_CV], 0.0f, 1.0f);
        // From 1 to 10. A 5 V peak becomes 1 after the scaling below, so at gain 1 with no
        // symmetry it just reaches the first fold point.
        const float gain = 1.0f + amount * 9.0f;
        const float x = io.inputs[PLIEUR_IN_IN] * 0.2f;
        // Must be computed before prev_ is overwritten, since it needs the preceding input sample.
        const float mid = (prev_ + x) * 0.5f;
        prev_ = x;
        // Folded at the sample and at the midpoint before it, then averaged.
        const float sym = io.params[PLIEUR_P_SYM];
        // Symmetry is added after the gain, so its shift does not grow with Fold. folded() undoes
        // the sign of the triangle: 0.5 folds to -0.5 and comes out as tanh(0.8) / 0.92, about
        // 0.72.
        const float y = 0.5f * (folded(mid * gain + sym) + folded(x * gain + sym));
        // A slow average with a time constant of 2000 samples; subtracting it acts as a high-pass
        // near 4 Hz at 48 kHz.
        lp_ += (y - lp_) * 0.0005f;  // removes the offset that Symmetry creates
        // Placed after both states are updated and before the output, because a NaN in lp_ would
        // otherwise feed back into each later sample.
        rest_unless_finite(y, prev_, lp_);
        io.outputs[PLIEUR_OUT_OUT] = 5.0f * (y - lp_);
    }

private:
    // A triangle of period 4 that equals -u between -1 and 1, softly saturated.
    static float folded(float u) noexcept { return dsp::fast_tanh(-fold(u) * 1.6f) / 0.92f; }

    float prev_ = 0.0f;
    float lp_ = 0.0f;
};

// ---------------------------------------------------------------------------
// LOWGATE

enum PorteParam : std::size_t { PORTE_P_OFFSET, PORTE_P_DECAY, PORTE_P_RES, PORTE_P_MODE };
enum PorteInput : std::size_t { PORTE_IN_IN, PORTE_IN_CV, PORTE_IN_STRIKE };
enum PorteOutput : std::size_t { PORTE_OUT_OUT };
// The values match the steps 0, 1 and 2 of the mode parameter. LPG applies both filter and gain,
// FILTER leaves the gain at 1, VCA bypasses the filter.
enum PorteMode : int { PORTE_MODE_LPG, PORTE_MODE_FILTER, PORTE_MODE_VCA };

constexpr ParamInfo PORTE_PARAMS[] = {
    p("offset", "Open", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("decay", "Decay", 0.05f, 3.0f, 0.5f, "s", Curve::Exp),
    p("res", "Resonance", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("mode", "Mode", 0.0f, 2.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo PORTE_INPUTS[] = {
    port("in", "Input", PortKind::Audio),
    port("cv", "CV", PortKind::Cv),
    port("strike", "Strike", PortKind::Gate),
};
constexpr PortInfo PORTE_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(PORTE_PARAMS, {{PORTE_P_OFFSET, "offset"}, {PORTE_P_DECAY, "decay"},
                                           {PORTE_P_RES, "res"}, {PORTE_P_MODE, "mode"}}));
static_assert(named_indices(PORTE_INPUTS, {{PORTE_IN_IN, "in"}, {PORTE_IN_CV, "cv"}, {PORTE_IN_STRIKE, "strike"}}));
static_assert(named_indices(PORTE_OUTPUTS, {{PORTE_OUT_OUT, "out"}}));

constexpr ModuleInfo PORTE{
    .type_id = "porte",
    .name = "LOWGATE",
    .category = CAT_MODULATION,
    .description = "Vactrol low-pass gate: a VCA and a filter that open together, with the slow, organic decay "
                   "of a photocell. Strike it with a gate for natural percussive sounds.",
    .params = PORTE_PARAMS,
    .inputs = PORTE_INPUTS,
    .outputs = PORTE_OUTPUTS,
    .hp = 6,
    .lights = 1,
};

// One slow control value, vac_, follows the CV and strikes, then sets both the cutoff and the
// gain. Moving them together makes the sound darker as it gets quieter.
class Porte final : public PlainModule<Porte> {
public:
    explicit Porte(float /*sr*/) {}
    const ModuleInfo& info() const override { return PORTE; }

    void process(const Ctx& ctx, Io& io) override {
        // The target opening. 10 V opens the gate fully from an offset of 0.
        const float c = dsp::clamp_finite(io.inputs[PORTE_IN_CV] * 0.1f + io.params[PORTE_P_OFFSET], 0.0f, 1.0f);
        // A strike jumps to fully open and skips the 4 ms rise. As c is at most 1, the fall
        // towards it begins in the same sample.
        if (strike_.process(io.inputs[PORTE_IN_STRIKE])) vac_ = dsp::at_least(vac_, 1.0f);
        if (c > vac_) {
            vac_ += (c - vac_) * dsp::tau_coef(0.004f, ctx.dt);
        } else {
            // The photocell slows down as it closes, up to decay / 0.35 near 0.
            const float t = io.params[PORTE_P_DECAY] / (0.35f + 0.65f * vac_);
            // Dividing by 3 makes t about the time to fall by 95%, as e^-3 is 0.05. With a decay
            // of 0.5 s the time constant is 0.17 s when open and about 0.48 s near closed.
            vac_ += (c - vac_) * dsp::tau_coef(t / 3.0f, ctx.dt);
        }
        const int mode = saturate_cast<int>(io.params[PORTE_P_MODE]);
        const float in = io.inputs[PORTE_IN_IN];
        float filtered = in;
        // In VCA mode the filter does not run; its state is held and picked up again when the mode
        // changes back.
        if (mode != PORTE_MODE_VCA) {
            // The exponential sweep gives equal octaves for equal steps: half open is about 618
            // Hz.
            const float fc = 20.0f * std::exp2(vac_ * 9.9f);  // 20 Hz closed, about 19.1 kHz open
            // The damping goes from 2 at no resonance to 0.3 at full. It stays above zero, so the
            // filter rings without oscillating on its own.
            filtered = svf_.process(in, dsp::svf_g(fc, ctx.sr), 2.0f - 1.7f * io.params[PORTE_P_RES]).lp;
            rest_unless_finite(filtered, svf_);
        }
        // The curve makes the level drop faster than the opening: 0.5 gives about 0.38, and 0
        // gives silence.
        const float gain = mode == PORTE_MODE_FILTER ? 1.0f : std::pow(vac_, 1.4f);
        io.outputs[PORTE_OUT_OUT] = filtered * gain;
    }

    void lights(std::array<float, MAX_LIGHTS>& l) override { l[0] = vac_; }

private:
    // Opening of the gate, from 0 closed to 1 open; also shown by the light.
    float vac_ = 0.0f;
    dsp::Svf svf_;
    dsp::Schmitt strike_;
};

// ---------------------------------------------------------------------------
// ENSEMBLE

enum EnsembleParam : std::size_t { ENSEMBLE_P_RATE, ENSEMBLE_P_DEPTH, ENSEMBLE_P_MIX };
enum EnsembleInput : std::size_t { ENSEMBLE_IN_L, ENSEMBLE_IN_R };
enum EnsembleOutput : std::size_t { ENSEMBLE_OUT_L, ENSEMBLE_OUT_R };

constexpr ParamInfo ENSEMBLE_PARAMS[] = {
    p("rate", "Rate", 0.05f, 5.0f, 0.6f, "Hz", Curve::Exp),
    p("depth", "Depth", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("mix", "Mix", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo ENSEMBLE_INPUTS[] = {
    port("l", "Input L", PortKind::Audio),
    port("r", "Input R", PortKind::Audio),
};
constexpr PortInfo ENSEMBLE_OUTPUTS[] = {
    port("l", "Out L", PortKind::Audio),
    port("r", "Out R", PortKind::Audio),
};
static_assert(named_indices(ENSEMBLE_PARAMS, {{ENSEMBLE_P_RATE, "rate"}, {ENSEMBLE_P_DEPTH, "depth"},
                                              {ENSEMBLE_P_MIX, "mix"}}));
static_assert(named_indices(ENSEMBLE_INPUTS, {{ENSEMBLE_IN_L, "l"}, {ENSEMBLE_IN_R, "r"}}));
static_assert(named_indices(ENSEMBLE_OUTPUTS, {{ENSEMBLE_OUT_L, "l"}, {ENSEMBLE_OUT_R, "r"}}));

constexpr ModuleInfo ENSEMBLE{
    .type_id = "ensemble",
    .name = "ENSEMBLE",
    .category = CAT_EFFECTS,
    .description = "Three-voice stereo chorus: thickens and widens any sound, from a subtle shimmer to 80s string "
                   "machines.",
    .params = ENSEMBLE_PARAMS,
    .inputs = ENSEMBLE_INPUTS,
    .outputs = ENSEMBLE_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// Each side has its own delay line, read at three points moved by one shared oscillator phase.
class Ensemble final : public Module {
public:
    // 50 ms per line, 2400 samples at 48 kHz, leaves ample room above the longest delay read, 19
    // ms or 912 samples.
    explicit Ensemble(float sr)
        : dl_(saturate_cast<std::size_t>(sr * 0.05f)), dr_(saturate_cast<std::size_t>(sr * 0.05f)) {}
    const ModuleInfo& info() const override { return ENSEMBLE; }

    void reset(float /*sr*/) noexcept override {
        dl_.clear();
        dr_.clear();
        ph_ = 0.0f;
    }

    void process(const Ctx& ctx, Io& io) override {
        const float l = io.inputs[ENSEMBLE_IN_L];
        const float r = io.is_connected(ENSEMBLE_IN_R) ? io.inputs[ENSEMBLE_IN_R] : l;
        dl_.write(l);
        dr_.write(r);
        // Kept between 0 and 1, so the phase does not lose float precision over a long run.
        ph_ = frac(ph_ + io.params[ENSEMBLE_P_RATE] * ctx.dt);
        // Delays sweep from 12 ms to 19 ms; the right side runs half a cycle from the left.
        const float base = 0.012f * ctx.sr;
        const float depth = io.params[ENSEMBLE_P_DEPTH] * 0.007f * ctx.sr;
        float wl = 0.0f;
        float wr = 0.0f;
        // Voices are a third of a cycle apart. Their three sines sum to zero, so the average delay
        // stays at base + depth / 2 while the single voices drift in pitch. At depth 0 they
        // coincide as one fixed 12 ms echo.
        for (int v = 0; v < 3; ++v) {
            const float o = static_cast<float>(v) / 3.0f;
            wl += dl_.read(base + depth * (0.5f + 0.5f * std::sin(TWO_PI * (ph_ + o))));
            wr += dr_.read(base + depth * (0.5f + 0.5f * std::sin(TWO_PI * (ph_ + o + 0.5f))));
        }
        const float mix = io.params[ENSEMBLE_P_MIX];
        // The dry signal drops only to half at full mix, so some direct sound remains next to the
        // averaged voices.
        io.outputs[ENSEMBLE_OUT_L] = l * (1.0f - mix * 0.5f) + wl / 3.0f * mix;
        io.outputs[ENSEMBLE_OUT_R] = r * (1.0f - mix * 0.5f) + wr / 3.0f * mix;
    }

private:
    dsp::DelayLine dl_;
    dsp::DelayLine dr_;
    float ph_ = 0.0f;
};

}  // namespace

// Each entry pairs a module's description with the function that builds it. The descriptions have
// static storage, so these pointers stay valid for the whole run.
const BuiltinType anneau_type{&ANNEAU, make_module<Anneau>};
const BuiltinType nuage_type{&NUAGE, make_module<Nuage>};
const BuiltinType plieur_type{&PLIEUR, make_module<Plieur>};
const BuiltinType porte_type{&PORTE, make_module<Porte>};
const BuiltinType ensemble_type{&ENSEMBLE, make_module<Ensemble>};

}  // namespace vantorium::modules
