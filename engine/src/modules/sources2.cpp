// Complex sources: a dual complex oscillator (DUOCORE), wavetables (TABLE), a
// supersaw (SWARM), a formant voice (VOX), a chord oscillator (CHORDS), an
// additive oscillator (HARMONIA), smooth chaos (WANDER) and an FM percussion
// voice (STRIKE).
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/builtin.h"
#include "modules/chords.h"
#include "modules/common.h"
#include "modules/formants.h"
#include "modules/waves.h"
#include "modules/wavetable.h"

namespace vantorium::modules {

namespace {

// Eight sound and control sources for a modular synthesizer, each advanced by one sample per
// process() call. Every module has enums that index its parameters and ports, constexpr tables
// describing them, a ModuleInfo that ties the tables together, and a class that keeps phases,
// filters or envelopes between calls. process() turns volts and semitones into a frequency, adds
// frequency times ctx.dt to a phase, and writes volts to io.outputs. The wavetable oscillator also
// reads a store that is built once and shared by its instances and table_wave(). The BuiltinType
// constants at the end pair each description with its class.
inline float wave_light(float phase) noexcept { return 0.5f + 0.5f * std::sin(TWO_PI * phase); }

// ---------------------------------------------------------------- DUOCORE

enum DuocoreParam : std::size_t {
    DUOCORE_P_TUNE_A,
    DUOCORE_P_TUNE_B,
    DUOCORE_P_FM,
    DUOCORE_P_FOLD,
    DUOCORE_P_SHAPE,
    DUOCORE_P_SYNC
};
enum DuocoreInput : std::size_t { DUOCORE_IN_VOCT_A, DUOCORE_IN_VOCT_B, DUOCORE_IN_FM_CV, DUOCORE_IN_FOLD_CV };
enum DuocoreOutput : std::size_t {
    DUOCORE_OUT_SIN_A,
    DUOCORE_OUT_TRI_A,
    DUOCORE_OUT_SQR_A,
    DUOCORE_OUT_SIN_B,
    DUOCORE_OUT_SQR_B,
    DUOCORE_OUT_FINAL
};

// Tune is in semitones and is divided by 12 in process() to become volts, so the -12 default of B
// puts it one octave below A.
constexpr ParamInfo DUOCORE_PARAMS[] = {
    p("tune_a", "Tune A", -36.0f, 36.0f, 0.0f, "st", Curve::Lin),
    p("tune_b", "Tune B", -36.0f, 36.0f, -12.0f, "st", Curve::Lin),
    p("fm", "FM B→A", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("fold", "Fold", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("shape", "Shape", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("sync", "Sync", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo DUOCORE_INPUTS[] = {
    port("voct_a", "V/OCT A", PortKind::Cv),
    port("voct_b", "V/OCT B", PortKind::Cv),
    port("fm_cv", "FM CV", PortKind::Cv),
    port("fold_cv", "Fold CV", PortKind::Cv),
};
constexpr PortInfo DUOCORE_OUTPUTS[] = {
    port("sin_a", "Sine A", PortKind::Audio),
    port("tri_a", "Tri A", PortKind::Audio),
    port("sqr_a", "Square A", PortKind::Audio),
    port("sin_b", "Sine B", PortKind::Audio),
    port("sqr_b", "Square B", PortKind::Audio),
    port("final", "Final", PortKind::Audio),
};
// Ties each index to the id expected at that place. Reordering the enum or the table alone then
// stops the build instead of silently swapping two knobs or jacks.
static_assert(named_indices(DUOCORE_PARAMS, {{DUOCORE_P_TUNE_A, "tune_a"}, {DUOCORE_P_TUNE_B, "tune_b"},
                                             {DUOCORE_P_FM, "fm"}, {DUOCORE_P_FOLD, "fold"},
                                             {DUOCORE_P_SHAPE, "shape"}, {DUOCORE_P_SYNC, "sync"}}));
static_assert(named_indices(DUOCORE_INPUTS, {{DUOCORE_IN_VOCT_A, "voct_a"}, {DUOCORE_IN_VOCT_B, "voct_b"},
                                             {DUOCORE_IN_FM_CV, "fm_cv"}, {DUOCORE_IN_FOLD_CV, "fold_cv"}}));
static_assert(named_indices(DUOCORE_OUTPUTS, {{DUOCORE_OUT_SIN_A, "sin_a"}, {DUOCORE_OUT_TRI_A, "tri_a"},
                                              {DUOCORE_OUT_SQR_A, "sqr_a"}, {DUOCORE_OUT_SIN_B, "sin_b"},
                                              {DUOCORE_OUT_SQR_B, "sqr_b"}, {DUOCORE_OUT_FINAL, "final"}}));

// The lights count has to cover the entries that lights() writes, here out[0] and out[1].
constexpr ModuleInfo DUOCORE{
    .type_id = "duocore",
    .name = "DUOCORE",
    .category = CAT_SOURCES,
    .description = "Dual complex oscillator, west-coast style: oscillator B frequency-modulates A, A goes through a "
                   "wavefolder. Hard sync, through-zero FM.",
    .params = DUOCORE_PARAMS,
    .inputs = DUOCORE_INPUTS,
    .outputs = DUOCORE_OUTPUTS,
    .hp = 16,
    .lights = 2,
};

// Band-limited square: +1 for the first half of the cycle, -1 for the second.
inline float square_blep(float t, float dt) noexcept {
    // The bare square jumps up at phase 0 and down at phase 0.5. poly_blep smooths a step at phase
    // 0, so the falling edge is shifted there by half a cycle and its correction is subtracted
    // because the step goes the other way. dt is the width of the correction in cycles and must be
    // positive.
    return (t < 0.5f ? 1.0f : -1.0f) + dsp::poly_blep(t, dt) - dsp::poly_blep(wrap(t + 0.5f), dt);
}

// Oscillator B is computed first in each sample because its sine modulates A's frequency and its
// wrap can reset A's phase. A's triangle and sine then feed the folder.
class Duocore final : public PlainModule<Duocore> {
public:
    explicit Duocore(float /*sr*/) {}
    const ModuleInfo& info() const override { return DUOCORE; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        const float top = 0.45f * ctx.sr;

        // Pitch is in volts, one per octave. The cap at 0.45 of the sample rate keeps the step
        // below half a cycle.
        const float fb = std::fmin(dsp::voct_hz(io.inputs[DUOCORE_IN_VOCT_B] + prm[DUOCORE_P_TUNE_B] / 12.0f), top);
        const float dtb = fb * ctx.dt;
        const float before = pb_;
        pb_ = wrap(pb_ + dtb);
        // A forward step of less than one cycle can only lower the phase by passing 1, so a
        // smaller value than before means that B began a new cycle.
        const bool b_wrapped = pb_ < before;
        const float sb = std::sin(TWO_PI * pb_);

        // Through-zero FM: fa can go negative and run A's phase backwards.
        const float index = dsp::clamp_finite(prm[DUOCORE_P_FM] + 0.1f * io.inputs[DUOCORE_IN_FM_CV], 0.0f, 1.0f);
        // The index is squared for finer control near zero. At index 1 the factor swings from -5
        // to 7, and it starts to cross zero once 6 * index * index exceeds 1, at an index of about
        // 0.41. The frequency cap applies to the base pitch, before this factor.
        const float fa = std::fmin(dsp::voct_hz(io.inputs[DUOCORE_IN_VOCT_A] + prm[DUOCORE_P_TUNE_A] / 12.0f), top) *
                         (1.0f + 6.0f * index * index * sb);
        const float dta = fa * ctx.dt;
        pa_ = wrap(pa_ + dta);
        // Runs after both phases have moved, so A restarts in the same sample in which B wraps.
        if (prm[DUOCORE_P_SYNC] > 0.5f && b_wrapped) pa_ = 0.0f;

        const float t = pa_;
        // A's step is negative while its phase runs backwards and can be zero at the turning
        // point. The square's edge correction needs a positive width, hence the magnitude and the
        // small floor.
        const float adt = std::fmax(std::fabs(dta), 0.000001f);
        const float sa = std::sin(TWO_PI * t);
        const float ta = tri(t);

        // Shape fades from the triangle at 0 to the sine at 1. Both come from the same phase, so
        // they stay aligned during the fade.
        const float src = ta + (sa - ta) * prm[DUOCORE_P_SHAPE];
        // Drive runs from 1 to 8. The default Fold of 0.2 with no CV gives 1 + 7 * 0.2 = 2.4.
        const float drive =
            1.0f + 7.0f * dsp::clamp_finite(prm[DUOCORE_P_FOLD] + 0.1f * io.inputs[DUOCORE_IN_FOLD_CV], 0.0f, 1.0f);
        // The sine maps -1, 0 and 1 onto themselves and is flat at both ends, which rounds the
        // corners that folding leaves.
        const float folded = std::sin(fold(src * drive) * PI / 2.0f);
        // A slow running average of the folded signal, subtracted from the Final output alone to
        // remove its offset. The coefficient is per sample: its time constant is about 2000
        // samples, or 42 ms at 48 kHz.
        dc_ += (folded - dc_) * 0.0005f;

        io.outputs[DUOCORE_OUT_SIN_A] = 5.0f * sa;
        io.outputs[DUOCORE_OUT_TRI_A] = 5.0f * ta;
        io.outputs[DUOCORE_OUT_SQR_A] = 5.0f * square_blep(t, adt);
        io.outputs[DUOCORE_OUT_SIN_B] = 5.0f * sb;
        io.outputs[DUOCORE_OUT_SQR_B] = 5.0f * square_blep(pb_, dtb);
        io.outputs[DUOCORE_OUT_FINAL] = 5.0f * (folded - dc_);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = wave_light(pa_);
        out[1] = wave_light(pb_);
    }

private:
    float pa_ = 0.0f, pb_ = 0.0f, dc_ = 0.0f;
};

// ---------------------------------------------------------------- TABLE

enum TableParam : std::size_t { TABLE_P_TUNE, TABLE_P_BANK, TABLE_P_POS, TABLE_P_POS_AMT };
enum TableInput : std::size_t { TABLE_IN_VOCT, TABLE_IN_POS_CV, TABLE_IN_FM };
enum TableOutput : std::size_t { TABLE_OUT_OUT, TABLE_OUT_SUB };

// Pos CV is bipolar, so a negative amount makes a rising voltage move backwards through the
// frames.
constexpr ParamInfo TABLE_PARAMS[] = {
    p("tune", "Tune", -36.0f, 36.0f, 0.0f, "st", Curve::Lin),
    p("bank", "Bank", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("pos", "Position", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("pos_amt", "Pos CV", -1.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo TABLE_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("pos_cv", "Position", PortKind::Cv),
    port("fm", "FM", PortKind::Audio),
};
constexpr PortInfo TABLE_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
    port("sub", "Sub", PortKind::Audio),
};
static_assert(named_indices(TABLE_PARAMS, {{TABLE_P_TUNE, "tune"}, {TABLE_P_BANK, "bank"}, {TABLE_P_POS, "pos"},
                                           {TABLE_P_POS_AMT, "pos_amt"}}));
static_assert(named_indices(TABLE_INPUTS, {{TABLE_IN_VOCT, "voct"}, {TABLE_IN_POS_CV, "pos_cv"}, {TABLE_IN_FM, "fm"}}));
static_assert(named_indices(TABLE_OUTPUTS, {{TABLE_OUT_OUT, "out"}, {TABLE_OUT_SUB, "sub"}}));

constexpr ModuleInfo TABLE{
    .type_id = "table",
    .name = "TABLE",
    .category = CAT_SOURCES,
    .description = "Wavetable oscillator: 4 banks of 8 waves (classic, harmonic, formant, digital), smooth morphing, "
                   "band-limited at every pitch.",
    .params = TABLE_PARAMS,
    .inputs = TABLE_INPUTS,
    .outputs = TABLE_OUTPUTS,
    .hp = 10,
    .lights = 1,
};

// The store keeps each wave at several levels, and the top one holds this many harmonics.
constexpr std::size_t HARMONICS = 1023;  // below the Nyquist bin of a 2048-point wave
// Harmonic numbers in ascending order. Frame f of the harmonic bank opens the first f + 2 entries,
// so frame 0 has harmonics 1 and 2, and frame 7 has all nine.
constexpr std::array<std::uint32_t, 9> REGISTERS = {1, 2, 3, 4, 6, 8, 10, 12, 16};

// Mixes two integers into a repeatable value from 0 to 1, so the digital bank comes out the same
// on every run. The products overflow on purpose: unsigned arithmetic wraps by definition. The low
// 16 bits set the resolution.
float wave_hash(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t x = (a * 0x9E3779B9u) ^ (b * 0x85EBCA6Bu);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<float>(x & 0xFFFFu) / 65535.0f;
}

// Amplitude of harmonic n >= 1 (sine phase) of bank b, frame f.
double harmonic(std::size_t b, std::size_t f, std::uint32_t n) {
    const double nd = n;
    const double fd = static_cast<double>(f);
    switch (b) {
        case 0:  // classic
            switch (f) {
                case 0: return n == 1 ? 1.0 : 0.0;
                // A triangle: even harmonics are absent and the odd ones alternate in sign. n = 1,
                // 3, 5 give 1, -1/9, 1/25, because n / 2 is an integer division yielding 0, 1, 2.
                case 1: return n % 2 == 0 ? 0.0 : ((n / 2) % 2 == 0 ? 1.0 : -1.0) / (nd * nd);
                // Falling as 1/n gives a saw. The next case keeps only its odd harmonics, which
                // gives a square.
                case 2: return 1.0 / nd;
                case 3: return n % 2 == 1 ? 1.0 / nd : 0.0;
                // Harmonic strengths of a pulse a quarter of a cycle wide: harmonics 4, 8, 12 and
                // so on practically vanish. The next frame uses a tenth of a cycle, which drops
                // every tenth harmonic instead.
                case 4: return std::sin(PI_D * nd * 0.25) / nd;
                case 5: return std::sin(PI_D * nd * 0.1) / nd;
                // A saw whose even harmonics are raised to 1.6 / n.
                case 6: return 1.0 / nd + (n % 2 == 0 ? 0.6 / nd : 0.0);
                // Falls more slowly than a saw, so the upper harmonics are stronger: harmonic 4
                // has 0.5 here and 0.25 in the saw.
                default: return 1.0 / std::sqrt(nd);
            }
        case 1: {  // harmonic: organ registrations, one more register per frame
            // The fundamental has full level in each frame. It returns early, so the first
            // register in the table never reaches the formula below.
            if (n == 1) return 1.0;
            // A harmonic that is not among the opened registers falls through to zero. Harmonic 2
            // gets 0.8 / 1.3, about 0.62.
            for (std::size_t place = 0; place < REGISTERS.size() && place <= f + 1; ++place)
                if (REGISTERS[place] == n) return 0.8 / (1.0 + 0.15 * nd);
            return 0.0;
        }
        case 2: {  // formant
            // A bell-shaped peak over the harmonics, which climbs and widens with the frame:
            // centre 2 and width 1.6 at frame 0, centre 26.5 and width 3.7 at frame 7. The extra
            // 0.4 at n = 1 keeps a fundamental when the peak has moved far above it.
            const double c = 2.0 + 3.5 * fd;
            const double w = 1.6 + 0.3 * fd;
            const double z = (nd - c) / w;
            return (std::exp(-z * z) + (n == 1 ? 0.4 : 0.0)) / std::pow(nd, 0.3);
        }
        default:  // digital
            // The last harmonic allowed rises from 16 at frame 0 to 58 at frame 7. Those within
            // the limit get a hashed amplitude between -1 and 1, sign included, which shrinks
            // slowly as n grows.
            if (nd > 16.0 + 6.0 * fd) return 0.0;
            return (2.0 * static_cast<double>(wave_hash(n, static_cast<std::uint32_t>(f) + 7)) - 1.0) /
                   std::pow(nd, 0.7);
    }
}

// In-place radix-2 inverse transform without 1/N scaling.
void inverse_fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order by counting j upwards from its top bit. With n = 8,
    // index 1 trades places with 4 and 3 with 6. The test i < j swaps each pair once; without it a
    // second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        // The positive angle makes this the inverse direction.
        const double angle = 2.0 * PI_D / static_cast<double>(len);
        // The factor w depends only on j and the block length, so it is computed once here and
        // reused for all blocks of this stage.
        for (std::size_t j = 0; j < len / 2; ++j) {
            const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(j));
            for (std::size_t i = 0; i < n; i += len) {
                // Both inputs are copied before either slot is overwritten, since each output
                // needs the two old values.
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
}

// For each bank and frame this lists the harmonic amplitudes, then synthesizes one wave per level
// with fewer and fewer harmonics. Samples are laid out by bank, then frame, then level, and both
// Table::wave() and table_wave() repeat that index formula, so a change of layout must be made in
// all three.
std::vector<float> build_wavetables() {
    std::vector<float> store(BANKS * FRAMES * LEVELS * TSIZE);
    std::vector<double> amp(HARMONICS + 1);
    std::vector<std::complex<double>> spectrum(TSIZE);
    std::array<std::vector<double>, LEVELS> waves;
    for (std::size_t b = 0; b < BANKS; ++b) {
        for (std::size_t f = 0; f < FRAMES; ++f) {
            amp[0] = 0.0;
            for (std::uint32_t n = 1; n <= HARMONICS; ++n) amp[n] = harmonic(b, f, n);
            for (std::size_t level = 0; level < LEVELS; ++level) {
                // Each level halves the harmonic count: 1023, 512, 256 and so on. Level 0 stops
                // short of 1024 because that bin is its own mirror in a 2048-point transform, so
                // the pair written below would collide.
                const std::size_t top = std::min<std::size_t>(std::size_t{1024} >> level, HARMONICS);
                // The transform works in place and leaves the previous level's samples here, so
                // the bins must be cleared.
                std::fill(spectrum.begin(), spectrum.end(), std::complex<double>{});
                for (std::size_t n = 1; n <= top; ++n) {
                    // A sine of amplitude a is the pair -ia/2 at bin n and +ia/2 at its mirror
                    // bin. The two are complex conjugates, so the imaginary parts cancel and the
                    // real part is the whole wave. Dividing by 2 makes up for each harmonic being
                    // entered twice.
                    spectrum[n] = {0.0, -amp[n] / 2.0};
                    spectrum[TSIZE - n] = {0.0, amp[n] / 2.0};
                }
                inverse_fft(spectrum);
                waves[level].resize(TSIZE);
                for (std::size_t i = 0; i < TSIZE; ++i) waves[level][i] = spectrum[i].real();
            }
            // One gain, taken from the full-band wave, scales all levels of a frame. Scaling each
            // level by its own peak would change the loudness of the shared harmonics whenever the
            // pitch crosses into another level.
            double peak = 0.0;
            for (double v : waves[0]) peak = std::max(peak, std::fabs(v));
            // A silent wave keeps gain 1 rather than dividing by almost zero.
            const double gain = peak > 1e-9 ? 1.0 / peak : 1.0;
            for (std::size_t level = 0; level < LEVELS; ++level) {
                float* dst = store.data() + ((b * FRAMES + f) * LEVELS + level) * TSIZE;
                for (std::size_t i = 0; i < TSIZE; ++i) dst[i] = static_cast<float>(waves[level][i] * gain);
            }
        }
    }
    return store;
}

const std::vector<float>& wavetables() {
    // Initialization of a local static runs once even if several threads arrive together. The
    // vector is const and lives until the program ends, so pointers into it stay valid and
    // instances can share it without locking.
    static const std::vector<float> store = build_wavetables();
    return store;
}

// Linear interpolation around the cycle; p is a phase in [0, 1].
inline float read_wave(const float* w, float p) noexcept {
    const float x = static_cast<float>(TSIZE) * p;
    // The mask wraps the index and needs TSIZE to be a power of two. A phase that rounds up to
    // exactly 1 reads sample 0, and the last sample interpolates towards the first, so the cycle
    // has no seam.
    const std::size_t i = saturate_cast<std::size_t>(x) & (TSIZE - 1);
    const float fr = x - std::floor(x);
    return w[i] + (w[(i + 1) & (TSIZE - 1)] - w[i]) * fr;
}

// Holds a pointer into the shared store, plus two phases of its own. process() uses that pointer
// and does not call wavetables(), so building or allocating tables is not part of a sample's work.
class Table final : public PlainModule<Table> {
public:
    // Builds the shared store on the first call, here on the editing thread.
    explicit Table(float /*sr*/) : store_(wavetables().data()) {}
    const ModuleInfo& info() const override { return TABLE; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        // FM is added to the pitch in volts, which makes it exponential: 10 V at the FM input
        // raises the pitch by one octave.
        const float pitch = io.inputs[TABLE_IN_VOCT] + prm[TABLE_P_TUNE] / 12.0f + 0.1f * io.inputs[TABLE_IN_FM];
        // The 1 Hz floor also keeps d above zero, which the division by d below depends on.
        const float f = dsp::clamp_finite(dsp::voct_hz(pitch), 1.0f, 0.45f * ctx.sr);
        const float d = f * ctx.dt;
        ph_ = wrap(ph_ + d);
        // The sub needs its own phase at half speed. Half of ph_ would jump at each wrap, since
        // ph_ does not record which of two cycles it is in.
        sub_ = wrap(sub_ + 0.5f * d);

        // The widest band whose harmonics all lie below half the sample rate.
        const float harmonics = std::fmax(0.5f / d, 1.0f);
        // The narrowest level is the fallback when no wider one fits.
        std::size_t level = LEVELS - 1;
        for (std::size_t l = 0; l + 1 < LEVELS; ++l)
            if (static_cast<float>(std::size_t{1024} >> l) <= harmonics) {
                level = l;
                break;
            }
        const std::size_t bank = step_round(prm[TABLE_P_BANK], BANKS);

        // With the default amount of 0.5, 10 V moves the position by half its range. The clamped
        // result is kept in a member because lights() shows it.
        pos_ = dsp::clamp_finite(prm[TABLE_P_POS] + io.inputs[TABLE_IN_POS_CV] * 0.1f * prm[TABLE_P_POS_AMT], 0.0f, 1.0f);
        // Seven steps separate eight frames. Position 0.5 gives x = 3.5, an equal blend of frames
        // 3 and 4. At position 1 both indices are the last frame and k is 0, so nothing past the
        // end is read.
        const float x = 7.0f * pos_;
        const std::size_t f0 = std::min<std::size_t>(floor_cast<std::size_t>(x), FRAMES - 1);
        const std::size_t f1 = std::min<std::size_t>(f0 + 1, FRAMES - 1);
        const float k = x - static_cast<float>(f0);
        // Both frames are read at the same phase and level. Their harmonics are all in sine phase,
        // so morphing changes amplitudes without shifting phases.
        const float a = read_wave(wave(bank, f0, level), ph_);
        const float b = read_wave(wave(bank, f1, level), ph_);
        io.outputs[TABLE_OUT_OUT] = 5.0f * (a + (b - a) * k);
        io.outputs[TABLE_OUT_SUB] = 5.0f * std::sin(TWO_PI * sub_);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = pos_; }

private:
    const float* wave(std::size_t bank, std::size_t frame, std::size_t level) const noexcept {
        return store_ + ((bank * FRAMES + frame) * LEVELS + level) * TSIZE;
    }

    const float* store_;
    float ph_ = 0.0f, sub_ = 0.0f, pos_ = 0.0f;
};

// ---------------------------------------------------------------- SWARM

enum SwarmParam : std::size_t { SWARM_P_TUNE, SWARM_P_DETUNE, SWARM_P_BLEND };
enum SwarmInput : std::size_t { SWARM_IN_VOCT, SWARM_IN_DETUNE_CV };
enum SwarmOutput : std::size_t { SWARM_OUT_L, SWARM_OUT_R, SWARM_OUT_MONO };

constexpr ParamInfo SWARM_PARAMS[] = {
    p("tune", "Tune", -36.0f, 36.0f, 0.0f, "st", Curve::Lin),
    p("detune", "Detune", 0.0f, 1.0f, 0.4f, "%", Curve::Lin),
    p("blend", "Mix", 0.0f, 1.0f, 0.6f, "%", Curve::Lin),
};
constexpr PortInfo SWARM_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("detune_cv", "Detune CV", PortKind::Cv),
};
constexpr PortInfo SWARM_OUTPUTS[] = {
    port("l", "Left", PortKind::Audio),
    port("r", "Right", PortKind::Audio),
    port("mono", "Mono", PortKind::Audio),
};
static_assert(named_indices(SWARM_PARAMS,
                            {{SWARM_P_TUNE, "tune"}, {SWARM_P_DETUNE, "detune"}, {SWARM_P_BLEND, "blend"}}));
static_assert(named_indices(SWARM_INPUTS, {{SWARM_IN_VOCT, "voct"}, {SWARM_IN_DETUNE_CV, "detune_cv"}}));
static_assert(named_indices(SWARM_OUTPUTS, {{SWARM_OUT_L, "l"}, {SWARM_OUT_R, "r"}, {SWARM_OUT_MONO, "mono"}}));

constexpr ModuleInfo SWARM{
    .type_id = "swarm",
    .name = "SWARM",
    .category = CAT_SOURCES,
    .description = "Seven detuned saws spread in stereo: the famous trance \"supersaw\". Detune and mix shape the "
                   "width.",
    .params = SWARM_PARAMS,
    .inputs = SWARM_INPUTS,
    .outputs = SWARM_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

constexpr std::size_t SAWS = 7;
constexpr std::size_t CENTRE = 3;
// Relative frequency offsets at full spread, from about 11% flat to 10.7% sharp. The entry at
// CENTRE must stay 0, as that saw carries the nominal pitch. The order matters too: it places the
// flat saws on the left and the sharp ones on the right.
constexpr std::array<float, SAWS> SWARM_OFF = {-0.110023f, -0.062884f, -0.019524f, 0.0f,
                                               0.019912f,  0.062165f,  0.107452f};
constexpr std::uint32_t SWARM_SEED = 77;

// Saw i sits at pan i / 6, left to right. Its weights in the two channels are
// worked out here, once, with the same float operations.
struct SwarmPans {
    std::array<float, SAWS> left, right;
};
constexpr SwarmPans SWARM_PANS = [] {
    SwarmPans w{};
    for (std::size_t i = 0; i < SAWS; ++i) {
        const float pan = static_cast<float>(i) / 6.0f;
        // The leftmost saw gets 1.0 left and 0.2 right, the centre 0.6 in both, the rightmost the
        // reverse of the first. Each pair sums to 1.2, so no saw is favoured when the channels are
        // added for mono.
        w.left[i] = 1.0f - 0.8f * pan;
        w.right[i] = 0.2f + 0.8f * pan;
    }
    return w;
}();

class Swarm final : public PlainModule<Swarm> {
public:
    // Scattered start phases keep the seven saws from beginning aligned, which would stack their
    // jumps into one large peak. The seed is fixed, so each instance starts with the same phases.
    explicit Swarm(float /*sr*/) {
        dsp::Rng rng(SWARM_SEED);
        for (float& ph : ph_) ph = rng.unit();
    }
    const ModuleInfo& info() const override { return SWARM; }

    void process(const Ctx& ctx, Io& io) override {
        // A held note and a still Detune knob give the same pitch and spread
        // sample after sample: their exponentials are kept, not recomputed.
        const float pitch = io.inputs[SWARM_IN_VOCT] + io.params[SWARM_P_TUNE] / 12.0f;
        // The cap is lower than in some other oscillators to leave room for detuning: the sharpest
        // saw reaches 0.4 * 1.107, about 0.443 of the sample rate, still below half.
        const float f = hz_.get(pitch, ctx.sr, [](float v, float sr) { return std::fmin(dsp::voct_hz(v), 0.4f * sr); });
        const float amount =
            dsp::clamp_finite(io.params[SWARM_P_DETUNE] + 0.1f * io.inputs[SWARM_IN_DETUNE_CV], 0.0f, 1.0f);
        // The power curve gives finer control over small detunings: the default 0.4 becomes about
        // 0.25. The amount is clamped to 0 or more first, as a negative base would yield NaN.
        const float d = spread_.get(amount, [](float a) { return std::pow(a, 1.5f); });
        const float side = io.params[SWARM_P_BLEND];
        float left = 0.0f, right = 0.0f;
        for (std::size_t i = 0; i < SAWS; ++i) {
            const float inc = f * (1.0f + SWARM_OFF[i] * d) * ctx.dt;
            ph_[i] = wrap(ph_[i] + inc);
            const float s = saw_blep(ph_[i], inc);
            // Mix lowers the centre from 1 to 0.4 while raising the six others from 0 to 0.8. The
            // default 0.6 gives 0.64 for the centre and 0.48 for each side saw.
            const float g = i == CENTRE ? 1.0f - 0.6f * side : 0.8f * side;
            left += s * g * SWARM_PANS.left[i];
            right += s * g * SWARM_PANS.right[i];
        }
        io.outputs[SWARM_OUT_L] = 1.6f * left;
        io.outputs[SWARM_OUT_R] = 1.6f * right;
        io.outputs[SWARM_OUT_MONO] = 0.9f * (left + right);
    }

private:
    std::array<float, SAWS> ph_{};
    Cached hz_;      // of the pitch in volts and the rate
    Cached spread_;  // of the detune amount
};

// ---------------------------------------------------------------- VOX

enum VoxParam : std::size_t { VOX_P_TUNE, VOX_P_VOWEL, VOX_P_SHIFT, VOX_P_BREATH };
enum VoxInput : std::size_t { VOX_IN_VOCT, VOX_IN_VOWEL_CV };
enum VoxOutput : std::size_t { VOX_OUT_OUT };

constexpr ParamInfo VOX_PARAMS[] = {
    p("tune", "Tune", -36.0f, 36.0f, -12.0f, "st", Curve::Lin),
    p("vowel", "Vowel", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("shift", "Formant", -12.0f, 12.0f, 0.0f, "st", Curve::Lin),
    p("breath", "Breath", 0.0f, 1.0f, 0.1f, "%", Curve::Lin),
};
constexpr PortInfo VOX_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("vowel_cv", "Vowel CV", PortKind::Cv),
};
constexpr PortInfo VOX_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(VOX_PARAMS, {{VOX_P_TUNE, "tune"}, {VOX_P_VOWEL, "vowel"}, {VOX_P_SHIFT, "shift"},
                                         {VOX_P_BREATH, "breath"}}));
static_assert(named_indices(VOX_INPUTS, {{VOX_IN_VOCT, "voct"}, {VOX_IN_VOWEL_CV, "vowel_cv"}}));
static_assert(named_indices(VOX_OUTPUTS, {{VOX_OUT_OUT, "out"}}));

constexpr ModuleInfo VOX{
    .type_id = "vox",
    .name = "VOX",
    .category = CAT_SOURCES,
    .description = "Formant oscillator: a buzzing source shaped by three vocal resonances. Morph through the vowels A, "
                   "E, I, O, U.",
    .params = VOX_PARAMS,
    .inputs = VOX_INPUTS,
    .outputs = VOX_OUTPUTS,
    .hp = 8,
    .lights = 0,
};

// The voice's vowels are the vowel filter's formants.
constexpr const auto& VOWELS = FORMANTS;
// Vowel data with a different number of rows stops the build, since the module's description
// promises five vowels.
static_assert(VOWELS.size() == 5);
// One gain per formant, from the lowest-numbered resonance down, so the later ones colour the
// sound less.
constexpr std::array<float, 3> VOX_GAINS = {1.0f, 0.6f, 0.35f};
constexpr float VOX_DAMPING = 0.12f;
constexpr std::uint32_t VOX_SEED = 11;

// A saw plus noise excites three band-pass filters in parallel, and their weighted sum is the
// voice. Pitch moves only the saw, while Vowel and Formant move only the filters.
class Vox final : public PlainModule<Vox> {
public:
    explicit Vox(float /*sr*/) {}
    const ModuleInfo& info() const override { return VOX; }

    void process(const Ctx& ctx, Io& io) override {
        const float f = std::fmin(dsp::voct_hz(io.inputs[VOX_IN_VOCT] + io.params[VOX_P_TUNE] / 12.0f), 0.4f * ctx.sr);
        const float d = f * ctx.dt;
        ph_ = wrap(ph_ + d);
        // Noise is drawn even when Breath is 0, so the knob does not affect how the random
        // sequence advances. The default Breath of 0.1 adds noise of up to 0.05 beside a saw of
        // about 0.7.
        const float src = 0.7f * saw_blep(ph_, d) + rng_.bipolar() * io.params[VOX_P_BREATH] * 0.5f;
        // The sum is not clamped here, so CV can carry it outside the knob's 0 to 1 before it
        // reaches formant_hz.
        const float vowel = io.params[VOX_P_VOWEL] + 0.1f * io.inputs[VOX_IN_VOWEL_CV];
        // One ratio for all three formants keeps their spacing in octaves: +12 semitones doubles
        // each centre frequency.
        const float shift = std::exp2(io.params[VOX_P_SHIFT] / 12.0f);
        float out = 0.0f;
        for (std::size_t j = 0; j < 3; ++j) {
            const float fc = formant_hz(vowel, j) * shift;
            // Each filter keeps its state between samples, so filter j must stay with formant j.
            // Only the band-pass output is used.
            out += f_[j].process(src, dsp::svf_g(fc, ctx.sr), VOX_DAMPING).bp * VOX_GAINS[j];
        }
        // Soft saturation keeps the sum of three resonances within about 5 V when they peak
        // together.
        io.outputs[VOX_OUT_OUT] = 5.0f * dsp::fast_tanh(0.8f * out);
    }

private:
    float ph_ = 0.0f;
    std::array<dsp::Svf, 3> f_{};
    dsp::Rng rng_{VOX_SEED};
};

// ---------------------------------------------------------------- CHORDS

enum ChordsParam : std::size_t { CHORDS_P_TUNE, CHORDS_P_CHORD, CHORDS_P_INVERSION, CHORDS_P_WAVE, CHORDS_P_SPREAD };
enum ChordsInput : std::size_t { CHORDS_IN_VOCT, CHORDS_IN_CHORD_CV };
enum ChordsOutput : std::size_t { CHORDS_OUT_OUT, CHORDS_OUT_N1, CHORDS_OUT_N2, CHORDS_OUT_N3, CHORDS_OUT_N4 };

constexpr ParamInfo CHORDS_PARAMS[] = {
    p("tune", "Tune", -36.0f, 36.0f, 0.0f, "st", Curve::Lin),
    p("chord", "Chord", 0.0f, 7.0f, 0.0f, "", Curve::Step),
    p("inversion", "Inversion", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("wave", "Wave", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("spread", "Detune", 0.0f, 1.0f, 0.1f, "%", Curve::Lin),
};
constexpr PortInfo CHORDS_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("chord_cv", "Chord CV", PortKind::Cv),
};
constexpr PortInfo CHORDS_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
    port("n1", "Note 1", PortKind::Cv),
    port("n2", "Note 2", PortKind::Cv),
    port("n3", "Note 3", PortKind::Cv),
    port("n4", "Note 4", PortKind::Cv),
};
static_assert(named_indices(CHORDS_PARAMS, {{CHORDS_P_TUNE, "tune"}, {CHORDS_P_CHORD, "chord"},
                                            {CHORDS_P_INVERSION, "inversion"}, {CHORDS_P_WAVE, "wave"},
                                            {CHORDS_P_SPREAD, "spread"}}));
static_assert(named_indices(CHORDS_INPUTS, {{CHORDS_IN_VOCT, "voct"}, {CHORDS_IN_CHORD_CV, "chord_cv"}}));
static_assert(named_indices(CHORDS_OUTPUTS, {{CHORDS_OUT_OUT, "out"}, {CHORDS_OUT_N1, "n1"}, {CHORDS_OUT_N2, "n2"},
                                             {CHORDS_OUT_N3, "n3"}, {CHORDS_OUT_N4, "n4"}}));

constexpr ModuleInfo CHORDS{
    .type_id = "chords",
    .name = "CHORDS",
    .category = CAT_SOURCES,
    .description = "Four-voice chord oscillator: chord type, inversion and wave morph. Also outputs the V/OCT of each "
                   "note to play other voices.",
    .params = CHORDS_PARAMS,
    .inputs = CHORDS_INPUTS,
    .outputs = CHORDS_OUTPUTS,
    .hp = 10,
    .lights = 0,
};

// Four phases, one per chord note, all driven by the same pitch plus an offset in semitones.
// Changing the chord changes only the speeds: the phases run on, so the waves do not jump.
class Chords final : public PlainModule<Chords> {
public:
    explicit Chords(float /*sr*/) {}
    const ModuleInfo& info() const override { return CHORDS; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        // 1.25 V of chord CV per chord step.
        const auto chord = static_cast<std::uint32_t>(
            step_round(prm[CHORDS_P_CHORD] + 0.8f * io.inputs[CHORDS_IN_CHORD_CV], CHORD_TABLE.size()));
        const ChordRow notes = chord_notes(chord, round_cast<std::uint32_t>(prm[CHORDS_P_INVERSION]));
        const float base = io.inputs[CHORDS_IN_VOCT] + prm[CHORDS_P_TUNE] / 12.0f;
        const float w = prm[CHORDS_P_WAVE];
        float sum = 0.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            const float note = base + static_cast<float>(notes[i]) / 12.0f;
            // The enumerators N1 to N4 must stay consecutive for this indexing. The output is
            // taken before detuning, so voices driven from it get the exact note.
            io.outputs[CHORDS_OUT_N1 + i] = note;
            // Detune spreads the voices by up to +-6 mV.
            const float v = note + (static_cast<float>(i) - 1.5f) * prm[CHORDS_P_SPREAD] * 0.004f;
            const float inc = std::fmin(dsp::voct_hz(v), 0.4f * ctx.sr) * ctx.dt;
            ph_[i] = wrap(ph_[i] + inc);
            const float s = std::sin(TWO_PI * ph_[i]);
            const float saw = saw_blep(ph_[i], inc);
            // Wave fades from sine at 0 to saw at 1, both taken from the same phase.
            sum += s + (saw - s) * w;
        }
        // Four voices peaking at 1 together would give 5.6 V.
        io.outputs[CHORDS_OUT_OUT] = 1.4f * sum;
    }

private:
    std::array<float, 4> ph_{};
};

// ---------------------------------------------------------------- HARMONIA

enum HarmoniaParam : std::size_t {
    // The eight level entries must stay consecutive and in order, because process() finds harmonic
    // k at HARMONIA_P_H1 + k - 1.
    HARMONIA_P_TUNE,
    HARMONIA_P_H1,
    HARMONIA_P_H2,
    HARMONIA_P_H3,
    HARMONIA_P_H4,
    HARMONIA_P_H5,
    HARMONIA_P_H6,
    HARMONIA_P_H7,
    HARMONIA_P_H8
};
enum HarmoniaInput : std::size_t { HARMONIA_IN_VOCT, HARMONIA_IN_TILT };
enum HarmoniaOutput : std::size_t { HARMONIA_OUT_OUT, HARMONIA_OUT_ODD, HARMONIA_OUT_EVEN };

constexpr ParamInfo HARMONIA_PARAMS[] = {
    p("tune", "Tune", -36.0f, 36.0f, 0.0f, "st", Curve::Lin),
    p("h1", "1", 0.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("h2", "2", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("h3", "3", 0.0f, 1.0f, 0.33f, "%", Curve::Lin),
    p("h4", "4", 0.0f, 1.0f, 0.25f, "%", Curve::Lin),
    p("h5", "5", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("h6", "6", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("h7", "7", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("h8", "8", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo HARMONIA_INPUTS[] = {
    port("voct", "V/OCT", PortKind::Cv),
    port("tilt", "Tilt CV", PortKind::Cv),
};
constexpr PortInfo HARMONIA_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
    port("odd", "Odd", PortKind::Audio),
    port("even", "Even", PortKind::Audio),
};
static_assert(named_indices(HARMONIA_PARAMS, {{HARMONIA_P_TUNE, "tune"}, {HARMONIA_P_H1, "h1"}, {HARMONIA_P_H2, "h2"},
                                              {HARMONIA_P_H3, "h3"}, {HARMONIA_P_H4, "h4"}, {HARMONIA_P_H5, "h5"},
                                              {HARMONIA_P_H6, "h6"}, {HARMONIA_P_H7, "h7"}, {HARMONIA_P_H8, "h8"}}));
static_assert(named_indices(HARMONIA_INPUTS, {{HARMONIA_IN_VOCT, "voct"}, {HARMONIA_IN_TILT, "tilt"}}));
static_assert(named_indices(HARMONIA_OUTPUTS,
                            {{HARMONIA_OUT_OUT, "out"}, {HARMONIA_OUT_ODD, "odd"}, {HARMONIA_OUT_EVEN, "even"}}));

constexpr ModuleInfo HARMONIA{
    .type_id = "harmonia",
    .name = "HARMONIA",
    .category = CAT_SOURCES,
    .description = "Additive oscillator: eight harmonics, each with its own level. Odd and even outputs for hollow or "
                   "bright tones.",
    .params = HARMONIA_PARAMS,
    .inputs = HARMONIA_INPUTS,
    .outputs = HARMONIA_OUTPUTS,
    .hp = 12,
    .lights = 0,
};

// Must not exceed the number of level parameters, as the loop indexes one for each partial.
constexpr std::size_t PARTIALS = 8;

class Harmonia final : public PlainModule<Harmonia> {
public:
    explicit Harmonia(float /*sr*/) {}
    const ModuleInfo& info() const override { return HARMONIA; }

    void process(const Ctx& ctx, Io& io) override {
        const float f =
            std::fmin(dsp::voct_hz(io.inputs[HARMONIA_IN_VOCT] + io.params[HARMONIA_P_TUNE] / 12.0f), 0.45f * ctx.sr);
        // A single phase drives all partials, so they stay locked together and cannot drift apart.
        phase_ = wrap(phase_ + f * ctx.dt);
        const float tilt = dsp::clamp_nan(0.1f * io.inputs[HARMONIA_IN_TILT], -1.0f, 1.0f);
        float odd = 0.0f, even = 0.0f, norm = 0.0f;
        for (std::size_t k = 1; k <= PARTIALS; ++k) {
            const float kf = static_cast<float>(k);
            // At 48 kHz the limit is 23040 Hz: a 5000 Hz note keeps harmonics 1 to 4, and the
            // fifth, at 25000 Hz, ends the loop. Skipped harmonics do not count in norm either, so
            // they do not turn down the remaining ones.
            if (f * kf > 0.48f * ctx.sr) break;  // this and every higher harmonic would alias
            // Tilt pivots between harmonics 4 and 5. At +1, reached with 10 V, harmonic 1 is
            // scaled by about 0.22 and harmonic 8 by about 1.78. At -1 the two factors trade
            // places.
            const float level =
                io.params[HARMONIA_P_H1 + k - 1] * dsp::at_least(1.0f + tilt * (kf - 4.5f) / 4.5f, 0.0f);
            // When phase_ wraps by one cycle, kf * phase_ drops by a whole number of cycles, so
            // the partial's sine continues without a jump.
            const float s = std::sin(TWO_PI * wrap(kf * phase_)) * level;
            norm += level;
            (k % 2 == 1 ? odd : even) += s;
        }
        // Never boosted: levels summing below 1 keep the full 5 V scale.
        const float g = 5.0f / std::fmax(norm, 1.0f);
        // The three outputs share one gain, so Odd and Even add up to exactly what the main output
        // carries, apart from rounding.
        io.outputs[HARMONIA_OUT_OUT] = (odd + even) * g;
        io.outputs[HARMONIA_OUT_ODD] = odd * g;
        io.outputs[HARMONIA_OUT_EVEN] = even * g;
    }

private:
    float phase_ = 0.0f;
};

// ---------------------------------------------------------------- WANDER

enum WanderParam : std::size_t { WANDER_P_RATE, WANDER_P_SMOOTH, WANDER_P_BOUNCE, WANDER_P_CHANCE };
enum WanderInput : std::size_t { WANDER_IN_CLOCK, WANDER_IN_RATE_CV };
enum WanderOutput : std::size_t {
    WANDER_OUT_STEPPED,
    WANDER_OUT_SMOOTH,
    WANDER_OUT_WOGGLE,
    WANDER_OUT_GATE,
    WANDER_OUT_NOISE
};

constexpr ParamInfo WANDER_PARAMS[] = {
    p("rate", "Rate", 0.05f, 30.0f, 2.0f, "Hz", Curve::Exp),
    p("smooth", "Smooth", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("bounce", "Bounce", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("chance", "Gate chance", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo WANDER_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("rate_cv", "Rate CV", PortKind::Cv),
};
constexpr PortInfo WANDER_OUTPUTS[] = {
    port("stepped", "Stepped", PortKind::Cv),
    port("smooth_out", "Smooth", PortKind::Cv),
    port("woggle", "Woggle", PortKind::Cv),
    port("gate", "Gate", PortKind::Gate),
    port("noise", "Noise", PortKind::Audio),
};
static_assert(named_indices(WANDER_PARAMS, {{WANDER_P_RATE, "rate"}, {WANDER_P_SMOOTH, "smooth"},
                                            {WANDER_P_BOUNCE, "bounce"}, {WANDER_P_CHANCE, "chance"}}));
static_assert(named_indices(WANDER_INPUTS, {{WANDER_IN_CLOCK, "clock"}, {WANDER_IN_RATE_CV, "rate_cv"}}));
static_assert(named_indices(WANDER_OUTPUTS, {{WANDER_OUT_STEPPED, "stepped"}, {WANDER_OUT_SMOOTH, "smooth_out"},
                                             {WANDER_OUT_WOGGLE, "woggle"}, {WANDER_OUT_GATE, "gate"},
                                             {WANDER_OUT_NOISE, "noise"}}));

constexpr ModuleInfo WANDER{
    .type_id = "wander",
    .name = "WANDER",
    .category = CAT_SOURCES,
    .description = "Smooth chaos: stepped random, gliding random, a bouncy \"woggle\" that overshoots, and random "
                   "gates. Internal or external clock.",
    .params = WANDER_PARAMS,
    .inputs = WANDER_INPUTS,
    .outputs = WANDER_OUTPUTS,
    .hp = 8,
    .lights = 2,
};

constexpr std::uint32_t WANDER_SEED = 4242;
constexpr float WOGGLE_LIMIT = 10.0f;

// A clock tick draws a new target voltage and decides the gate. The smooth and woggle outputs then
// chase that target in their own ways on every sample. Until the first tick the target is 0 V.
class Wander final : public PlainModule<Wander> {
public:
    explicit Wander(float /*sr*/) {}
    const ModuleInfo& info() const override { return WANDER; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        // The rate CV works in octaves: +1 V doubles the speed.
        const float rate = dsp::clamp_finite(prm[WANDER_P_RATE] * std::exp2(io.inputs[WANDER_IN_RATE_CV]), 0.01f, 200.0f);

        const bool external = io.is_connected(WANDER_IN_CLOCK);
        bool tick = false;
        if (external) {
            tick = clk_.process(io.inputs[WANDER_IN_CLOCK]);
        } else {
            // The internal clock stands still while a cable is plugged in and resumes from the
            // same point afterwards.
            ph_ += rate * ctx.dt;
            if (ph_ >= 1.0f) {
                // Subtracting 1 instead of resetting to 0 carries the overshoot into the next
                // cycle, so the average rate stays exact.
                ph_ -= 1.0f;
                tick = true;
            }
        }
        // Both values come from the one generator that also makes the noise output, so swapping or
        // adding a draw would change every later value.
        if (tick) {  // draw order: the voltage, then the gate
            held_ = 5.0f * rng_.bipolar();
            gate_ = rng_.unit() < prm[WANDER_P_CHANCE];
        }
        // The gate lasts as long as the external clock is high, or for the first half of the
        // internal cycle. This test follows the tick, when ph_ is close to 0, so a newly opened
        // gate survives it.
        if (external ? !clk_.is_high() : ph_ > 0.5f) gate_ = false;

        // Smooth 0 leaves a 2 ms glide, and Smooth 1 takes about two clock periods. The default
        // 0.5 at 2 Hz gives 0.002 + 0.25 * 2 / 2 = 0.252 s. The time follows the Rate setting even
        // when an external clock supplies the ticks.
        const float tau = 0.002f + prm[WANDER_P_SMOOTH] * prm[WANDER_P_SMOOTH] * 2.0f / std::fmax(rate, 0.05f);
        smooth_ += (held_ - smooth_) * dsp::tau_coef(tau, ctx.dt);

        // A damped spring pulled towards the held value; high Bounce overshoots.
        const float w = TWO_PI * dsp::clamp_nan(rate, 0.05f, 40.0f) * 1.5f;
        // Bounce 1 gives damping 0.15, which rings strongly, and Bounce 0 gives 1.75, which creeps
        // in without overshoot. The default 0.5 gives 0.95, just under the critical value of 1.
        const float damping = 0.15f + (1.0f - prm[WANDER_P_BOUNCE]) * 1.6f;
        const float accel = w * w * (held_ - wpos_) - 2.0f * damping * w * wvel_;
        // Velocity is updated first and the position then uses the new velocity. Using the old one
        // would feed energy into the spring and weaken its damping.
        wvel_ += accel * ctx.dt;
        wpos_ = dsp::clamp_nan(wpos_ + wvel_ * ctx.dt, -WOGGLE_LIMIT, WOGGLE_LIMIT);

        io.outputs[WANDER_OUT_STEPPED] = held_;
        io.outputs[WANDER_OUT_SMOOTH] = smooth_;
        io.outputs[WANDER_OUT_WOGGLE] = wpos_;
        io.outputs[WANDER_OUT_GATE] = gate_volts(gate_);
        io.outputs[WANDER_OUT_NOISE] = 5.0f * rng_.bipolar();
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        // Maps -5 to 5 V onto 0 to 1, so the light is at half brightness at 0 V.
        out[0] = dsp::clamp_nan(0.1f * smooth_ + 0.5f, 0.0f, 1.0f);
        out[1] = gate_ ? 1.0f : 0.0f;
    }

private:
    float ph_ = 0.0f;
    dsp::Schmitt clk_;
    dsp::Rng rng_{WANDER_SEED};
    float held_ = 0.0f, smooth_ = 0.0f;
    float wpos_ = 0.0f, wvel_ = 0.0f;
    bool gate_ = false;
};

// ---------------------------------------------------------------- STRIKE

enum StrikeParam : std::size_t {
    STRIKE_P_PITCH,
    STRIKE_P_SWEEP,
    STRIKE_P_DECAY,
    STRIKE_P_RATIO,
    STRIKE_P_INDEX,
    STRIKE_P_NOISE,
    STRIKE_P_DRIVE
};
enum StrikeInput : std::size_t { STRIKE_IN_TRIG, STRIKE_IN_VOCT, STRIKE_IN_ACCENT };
enum StrikeOutput : std::size_t { STRIKE_OUT_OUT };

constexpr ParamInfo STRIKE_PARAMS[] = {
    p("pitch", "Pitch", 20.0f, 1000.0f, 55.0f, "Hz", Curve::Exp),
    p("sweep", "Sweep", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("decay", "Decay", 0.02f, 3.0f, 0.4f, "s", Curve::Exp),
    p("ratio", "Ratio", 0.5f, 8.0f, 1.41f, "", Curve::Exp),
    p("index", "FM", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
    p("noise", "Noise", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("drive", "Drive", 0.0f, 1.0f, 0.2f, "%", Curve::Lin),
};
constexpr PortInfo STRIKE_INPUTS[] = {
    port("trig", "Trig", PortKind::Gate),
    port("voct", "V/OCT", PortKind::Cv),
    port("accent", "Accent", PortKind::Cv),
};
constexpr PortInfo STRIKE_OUTPUTS[] = {
    port("out", "Output", PortKind::Audio),
};
static_assert(named_indices(STRIKE_PARAMS, {{STRIKE_P_PITCH, "pitch"}, {STRIKE_P_SWEEP, "sweep"},
                                            {STRIKE_P_DECAY, "decay"}, {STRIKE_P_RATIO, "ratio"},
                                            {STRIKE_P_INDEX, "index"}, {STRIKE_P_NOISE, "noise"},
                                            {STRIKE_P_DRIVE, "drive"}}));
static_assert(named_indices(STRIKE_INPUTS,
                            {{STRIKE_IN_TRIG, "trig"}, {STRIKE_IN_VOCT, "voct"}, {STRIKE_IN_ACCENT, "accent"}}));
static_assert(named_indices(STRIKE_OUTPUTS, {{STRIKE_OUT_OUT, "out"}}));

constexpr ModuleInfo STRIKE{
    .type_id = "strike",
    .name = "STRIKE",
    .category = CAT_SOURCES,
    .description = "FM percussion voice: from deep kicks to metallic toms and noisy hits. Pitch sweep, FM ratio and "
                   "index, noise and drive.",
    .params = STRIKE_PARAMS,
    .inputs = STRIKE_INPUTS,
    .outputs = STRIKE_OUTPUTS,
    .hp = 10,
    .lights = 1,
};

constexpr std::uint32_t STRIKE_SEED = 99;
constexpr float DECAY_TO_TAU = 4.6f;  // -40 dB over the knob's time

// A sine carrier, phase-modulated by a second sine, is mixed with noise and shaped by one
// amplitude envelope. A faster envelope drives the pitch sweep. Both envelopes start at 0, so the
// voice is silent until the first trigger.
class Strike final : public PlainModule<Strike> {
public:
    explicit Strike(float /*sr*/) {}
    const ModuleInfo& info() const override { return STRIKE; }

    void process(const Ctx& ctx, Io& io) override {
        const float* prm = io.params;
        // Resetting both phases makes the tonal part of each hit start at the same point of the
        // wave. The noise generator and its filter run on, so the noisy part differs from hit to
        // hit.
        if (trig_.process(io.inputs[STRIKE_IN_TRIG])) {
            env_ = 1.0f;
            penv_ = 1.0f;
            pc_ = 0.0f;
            pm_ = 0.0f;
            // The accent is sampled at the trigger and held for the whole hit. An unpatched input
            // means full level, 5 V means half, and 0 V still leaves a tenth, so a patched accent
            // cannot mute a hit.
            acc_ = io.is_connected(STRIKE_IN_ACCENT) ? dsp::clamp_nan(0.1f * io.inputs[STRIKE_IN_ACCENT], 0.1f, 1.0f)
                                                     : 1.0f;
        }
        // The knob gives the time to fall to a hundredth, and dividing by 4.6 turns that into a
        // time constant: 0.4 s becomes about 87 ms.
        env_ *= 1.0f - dsp::tau_coef(prm[STRIKE_P_DECAY] / DECAY_TO_TAU, ctx.dt);
        // The pitch envelope is much shorter and grows only slightly with Decay: 24 ms at the
        // default 0.4 s.
        penv_ *= 1.0f - dsp::tau_coef(0.012f + 0.03f * prm[STRIKE_P_DECAY], ctx.dt);

        // The default Sweep of 0.5 starts a hit at about 4 times the set pitch: 55 Hz begins near
        // 220 Hz and falls back as penv_ decays.
        const float f = std::fmin(
            prm[STRIKE_P_PITCH] * std::exp2(io.inputs[STRIKE_IN_VOCT]) * (1.0f + 6.0f * prm[STRIKE_P_SWEEP] * penv_),
            0.4f * ctx.sr);
        pm_ = wrap(pm_ + f * prm[STRIKE_P_RATIO] * ctx.dt);
        // The depth is in radians: FM 0.2 gives 0.32 and FM 1 gives 8. The square root makes the
        // modulation fade more slowly than the level: when env_ is down to 0.01, the depth is
        // still a tenth.
        const float m = std::sin(TWO_PI * pm_) * prm[STRIKE_P_INDEX] * prm[STRIKE_P_INDEX] * 8.0f * std::sqrt(env_);
        pc_ = wrap(pc_ + f * ctx.dt);
        // The modulator shifts the phase read here and not pc_ itself, so the carrier keeps its
        // pitch whatever the FM depth.
        const float s = std::sin(TWO_PI * pc_ + m);

        // Noise high-passed by subtracting its low-passed copy.
        const float n = rng_.bipolar();
        hp_ += (n - hp_) * 0.2f;
        // Full Noise still leaves the tone at 0.3. Envelope and accent are applied before the
        // drive, so louder hits are also more saturated.
        const float x = (s * (1.0f - 0.7f * prm[STRIKE_P_NOISE]) + (n - hp_) * prm[STRIKE_P_NOISE]) * env_ * acc_;
        const float drive = 1.0f + 4.0f * prm[STRIKE_P_DRIVE];
        // Dividing by the curve's own value at full input keeps a peak of 1 at about 5 V for any
        // Drive. More drive therefore thickens the quieter parts instead of raising the peak.
        io.outputs[STRIKE_OUT_OUT] = 5.0f * dsp::fast_tanh(x * drive) / std::fmax(dsp::fast_tanh(drive), 0.5f);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = env_; }

private:
    dsp::Schmitt trig_;
    float env_ = 0.0f, penv_ = 0.0f;
    float pc_ = 0.0f, pm_ = 0.0f;
    float acc_ = 1.0f;
    dsp::Rng rng_{STRIKE_SEED};
    float hp_ = 0.0f;  // one-pole low-pass of the noise, subtracted to high-pass it
};

}  // namespace

// Gives code outside the module a read-only view of one stored wave. An index past the end is
// lowered to the last bank, frame or level. The first call builds the whole store if no Table
// exists yet, which is slow. The view stays valid until the program ends.
std::span<const float> table_wave(std::size_t bank, std::size_t frame, std::size_t level) {
    const std::size_t b = bank < BANKS ? bank : BANKS - 1;
    const std::size_t f = frame < FRAMES ? frame : FRAMES - 1;
    const std::size_t l = level < LEVELS ? level : LEVELS - 1;
    return {wavetables().data() + ((b * FRAMES + f) * LEVELS + l) * TSIZE, TSIZE};
}

// Each entry must pair a class with the same ModuleInfo that its info() returns, or the listed
// type and the created module would describe themselves differently.
const BuiltinType duocore_type{&DUOCORE, make_module<Duocore>};
const BuiltinType table_type{&TABLE, make_module<Table>};
const BuiltinType swarm_type{&SWARM, make_module<Swarm>};
const BuiltinType vox_type{&VOX, make_module<Vox>};
const BuiltinType chords_type{&CHORDS, make_module<Chords>};
const BuiltinType harmonia_type{&HARMONIA, make_module<Harmonia>};
const BuiltinType wander_type{&WANDER, make_module<Wander>};
const BuiltinType strike_type{&STRIKE, make_module<Strike>};

}  // namespace vantorium::modules
