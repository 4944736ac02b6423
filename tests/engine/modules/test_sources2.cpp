#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dsp/dsp.h"
#include "module_rig.h"
#include "modules/chords.h"
#include "modules/formants.h"
#include "modules/waves.h"
#include "modules/wavetable.h"
#include "reference.h"
#include "support/dft.h"
#include "support/sample_digest.h"

namespace m = vantorium::modules;

namespace vantorium::test {

namespace {

// Sine amplitude of each harmonic 0..1024 of a stored wave.
std::vector<double> harmonics(std::span<const float> w) {
    std::vector<std::complex<double>> a(w.begin(), w.end());
    dft(a);
    std::vector<double> h(1025);
    for (std::size_t n = 0; n <= 1024; ++n) h[n] = 2.0 * std::abs(a[n]) / 2048.0;
    return h;
}

// Volts that play f Hz.
float volts_for(double hz) { return static_cast<float>(std::log2(hz / 261.6256)); }

}  // namespace

// ---------------------------------------------------------------- shared wave functions

TEST(Sources2, WaveFunctionsAndChordNotes) {
    EXPECT_FLOAT_EQ(m::wrap(-0.25f), 0.75f);
    EXPECT_FLOAT_EQ(m::wrap(3.5f), 0.5f);
    EXPECT_EQ(m::tri(0.0f), -1.0f);
    EXPECT_EQ(m::tri(0.5f), 1.0f);
    EXPECT_EQ(m::saw_blep(0.5f, 0.01f), 0.0f);
    EXPECT_EQ(m::saw_blep(0.0f, 0.01f), 0.0f);  // the step is smoothed to its middle
    struct Fold {
        float x, y;
    };
    for (const Fold& c : {Fold{0, 0}, Fold{0.5f, 0.5f}, Fold{1, 1}, Fold{1.5f, 0.5f}, Fold{2, 0}, Fold{3, -1},
                          Fold{-1, -1}, Fold{-1.5f, -0.5f}, Fold{5, 1}})
        EXPECT_NEAR(m::fold(c.x), c.y, 1e-6) << c.x;

    struct Chord {
        unsigned chord, inversion;
        m::ChordRow notes;
    };
    const Chord chords[] = {
        {0, 0, {0, 4, 7, 12}},  {2, 1, {12, 4, 7, 10}}, {1, 2, {12, 15, 7, 12}},
        {7, 3, {12, 15, 18, 9}}, {9, 0, {0, 3, 6, 9}},   {4, 8, {12, 15, 19, 10}},
    };
    for (const Chord& c : chords) EXPECT_EQ(m::chord_notes(c.chord, c.inversion), c.notes) << c.chord << " " << c.inversion;
}

// ---------------------------------------------------------------- DUOCORE

TEST(Duocore, ThroughZeroFmRunsAFasterAndBackwards) {
    // At 1024 Hz, B at 256 Hz sits at phases 1/4, 1/2, 3/4, 0: sine +1, 0, -1, 0.
    // With FM 1, A (8 Hz, 1/128 per sample) moves 7, 1, -5 and 1 steps.
    ModuleRig r("duocore", 1024.0f);
    r.set("fm", 1.0f);
    r.plug("voct_a", volts_for(8));
    r.plug("voct_b", volts_for(256) + 1.0f);  // Tune B is an octave down
    const double phases[] = {7, 8, 3, 4, 11, 12, 7, 8};
    for (double ph : phases) {
        r.step();
        EXPECT_NEAR(r.out("sin_a"), 5 * std::sin(2 * PI * ph / 128), 2e-3) << ph;
    }
}

TEST(Duocore, SyncRestartsAWheneverBWraps) {
    for (float sync : {0.0f, 1.0f}) {
        SCOPED_TRACE(sync);
        ModuleRig r("duocore");
        r.set("sync", sync);
        r.plug("voct_a", volts_for(1234));
        r.plug("voct_b", volts_for(97) + 1.0f);
        float last_b = 1.0f;
        int wraps = 0, restarts = 0;
        for (int i = 0; i < 4800; ++i) {
            r.step();
            const float b = r.lights()[1];  // 0.5 + 0.5 sin(2 pi pb)
            // pb wraps where B's sine turns from negative to non-negative.
            if (last_b < 0.5f && b >= 0.5f) {
                ++wraps;
                if (r.out("tri_a") == -5.0f && r.out("sin_a") == 0.0f) ++restarts;
            }
            last_b = b;
        }
        EXPECT_GE(wraps, 9);
        EXPECT_EQ(restarts, sync > 0.5f ? wraps : 0);
    }
}

TEST(Duocore, UnfoldedTriangleIsShapedBySineAndDcTracked) {
    ModuleRig r("duocore");
    r.set("fold", 0.0f);
    r.plug("voct_a", -1.0f);
    double dc = 0.0;
    for (int i = 0; i < 5000; ++i) {
        r.step();
        const double folded = std::sin(r.out("tri_a") / 5.0 * PI / 2);
        dc += (folded - dc) * 0.0005;
        ASSERT_NEAR(r.out("final"), 5 * (folded - dc), 2e-4) << i;
    }
}

// ---------------------------------------------------------------- TABLE

TEST(Table, EveryWaveIsOneSpectrumCutAtEachLevelAndPeaksAtOne) {
    for (std::size_t b = 0; b < m::BANKS; ++b) {
        for (std::size_t f = 0; f < m::FRAMES; ++f) {
            SCOPED_TRACE(testing::Message() << "bank " << b << " frame " << f);
            const auto w0 = m::table_wave(b, f, 0);
            float peak = 0.0f;
            for (float v : w0) peak = std::max(peak, std::fabs(v));
            EXPECT_FLOAT_EQ(peak, 1.0f);
            const auto h0 = harmonics(w0);
            EXPECT_LT(h0[0], 1e-6);  // no DC
            for (std::size_t level = 0; level < m::LEVELS; ++level) {
                const std::size_t top = std::min<std::size_t>(1024 >> level, 1023);
                const auto h = harmonics(m::table_wave(b, f, level));
                double worst_out = 0.0, worst_in = 0.0;
                for (std::size_t n = 1; n <= 1024; ++n) {
                    if (n <= top) worst_in = std::max(worst_in, std::fabs(h[n] - h0[n]));
                    else worst_out = std::max(worst_out, h[n]);
                }
                EXPECT_LT(worst_out, 1e-6) << "level " << level;  // nothing above the band
                EXPECT_LT(worst_in, 1e-6) << "level " << level;   // the same gain at every level
            }
        }
    }
}

TEST(Table, BankSpectraFollowTheirRules) {
    // Ratios to the fundamental, so the gain drops out.
    const auto saw = harmonics(m::table_wave(0, 2, 0));
    for (std::size_t n : {2, 3, 10, 100, 1000}) EXPECT_NEAR(saw[n] / saw[1], 1.0 / n, 1e-5) << n;
    const auto square = harmonics(m::table_wave(0, 3, 0));
    EXPECT_LT(square[2], 1e-6);
    EXPECT_NEAR(square[5] / square[1], 0.2, 1e-5);
    const auto pulse = harmonics(m::table_wave(0, 4, 0));
    EXPECT_LT(pulse[4], 1e-6);  // sin(pi) = 0
    EXPECT_NEAR(pulse[2] / pulse[1], 0.5 / std::sin(PI / 4), 1e-5);

    // Organ registrations: frame f sounds the first f + 2 registers.
    const unsigned regs[] = {1, 2, 3, 4, 6, 8, 10, 12, 16};
    for (std::size_t f = 0; f < 8; ++f) {
        const auto h = harmonics(m::table_wave(1, f, 0));
        for (std::size_t n = 2; n <= 20; ++n) {
            const auto* at = std::find(std::begin(regs), std::end(regs), n);
            const bool on = at != std::end(regs) && static_cast<std::size_t>(at - regs) <= f + 1;
            EXPECT_NEAR(h[n] / h[1], on ? 0.8 / (1 + 0.15 * n) : 0.0, 1e-5) << f << " " << n;
        }
    }
    // Formant frame 0 peaks at c = 2; digital frame f stops after 16 + 6 f.
    const auto formant = harmonics(m::table_wave(2, 0, 0));
    EXPECT_NEAR(formant[2] / formant[1], (1.0 / std::pow(2.0, 0.3)) / (std::exp(-1.0 / (1.6 * 1.6)) + 0.4), 1e-5);
    for (std::size_t f : {0, 7}) {
        const auto h = harmonics(m::table_wave(3, f, 0));
        EXPECT_GT(h[16 + 6 * f] + h[15 + 6 * f], 1e-4);
        for (std::size_t n = 17 + 6 * f; n <= 1024; ++n) ASSERT_LT(h[n], 1e-6) << f << " " << n;
    }
}

TEST(Table, PitchPicksTheBandAndPositionMorphsFrames) {
    struct Case {
        double hz;
        float bank, pos, pos_cv;
        std::size_t level, b, f0, f1;
        float k;
    };
    const Case cases[] = {
        {100, 0, 1, 0, 3, 0, 7, 7, 0},          // 240 harmonics fit: level 3 (128)
        {20, 1, 1, 0, 0, 1, 7, 7, 0},           // 1200 fit: level 0
        {30, 2.5f, 1, 0, 1, 3, 7, 7, 0},        // 800: level 1; bank 2.5 rounds to 3
        {15000, 1.4f, 0.5f, 0, 10, 1, 3, 4, 0.5f},  // above 12 kHz: the fundamental alone
        {440, 3, 0, 5, 5, 3, 1, 2, 0.75f},      // 54 harmonics: level 5 (32); CV 5 V x 0.5 = +0.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        ModuleRig r("table");
        r.set("bank", c.bank);
        r.set("pos", c.pos);
        r.plug("pos_cv", c.pos_cv);
        const float v = volts_for(c.hz);
        r.plug("voct", v);
        const float d = vantorium::dsp::voct_hz(v) * r.ctx.dt;
        const auto wa = m::table_wave(c.b, c.f0, c.level), wb = m::table_wave(c.b, c.f1, c.level);
        auto read = [](std::span<const float> w, float p) {
            const float x = 2048.0f * p;
            const auto i = static_cast<std::size_t>(x) & 2047;
            const float fr = x - std::floor(x);
            return w[i] + (w[(i + 1) & 2047] - w[i]) * fr;
        };
        float ph = 0.0f, sub = 0.0f;
        for (int i = 0; i < 3000; ++i) {
            r.step();
            ph = m::wrap(ph + d);
            sub = m::wrap(sub + 0.5f * d);
            const float a = read(wa, ph), b = read(wb, ph);
            ASSERT_NEAR(r.out("out"), 5.0f * (a + (b - a) * c.k), 1e-5) << i;
            ASSERT_NEAR(r.out("sub"), 5.0f * std::sin(6.2831853f * sub), 1e-4) << i;
        }
        EXPECT_FLOAT_EQ(r.lights()[0], std::min(c.pos + 0.05f * c.pos_cv, 1.0f));
    }
}

// ---------------------------------------------------------------- SWARM

TEST(Swarm, SeededPhasesGainsAndPans) {
    // The phases of seed 77; at a near-zero pitch they stay where they start.
    const double start[] = {0.0048471, 0.2111015, 0.3660789, 0.4008996, 0.9172396, 0.4065791, 0.5668023};
    RefXorshift ref{77};
    for (double s : start) EXPECT_NEAR(ref.unit(), s, 5e-8);
    for (float mix : {0.0f, 0.6f, 1.0f}) {
        SCOPED_TRACE(mix);
        ModuleRig r("swarm");
        r.set("blend", mix);
        r.plug("voct", -20.0f);
        r.step();
        double l = 0, rr = 0;
        for (int i = 0; i < 7; ++i) {
            const double s = 2 * start[i] - 1, g = i == 3 ? 1 - 0.6 * mix : 0.8 * mix, pan = i / 6.0;
            l += s * g * (1 - 0.8 * pan);
            rr += s * g * (0.2 + 0.8 * pan);
        }
        EXPECT_NEAR(r.out("l"), 1.6 * l, 1e-5);
        EXPECT_NEAR(r.out("r"), 1.6 * rr, 1e-5);
        EXPECT_NEAR(r.out("mono"), 0.9 * (l + rr), 1e-5);
    }
    // Mix 0: the centre saw alone, equal in both channels.
    ModuleRig c("swarm");
    c.set("blend", 0.0f);
    c.step();
    EXPECT_EQ(c.out("l"), c.out("r"));
}

TEST(Swarm, DetuneSpreadsTheSawPitches) {
    const double start[] = {0.0048471, 0.2111015, 0.3660789, 0.4008996, 0.9172396, 0.4065791, 0.5668023};
    const double off[] = {-0.110023, -0.062884, -0.019524, 0.0, 0.019912, 0.062165, 0.107452};
    struct Case {
        float detune, cv;
        double d;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0.25f, 0, 0.125}, Case{0, 2.5f, 0.125}, Case{0.5f, 9, 1}}) {
        SCOPED_TRACE(c.d);
        ModuleRig r("swarm");
        r.set("detune", c.detune);
        r.set("blend", 1.0f);
        r.plug("detune_cv", c.cv);
        r.plug("voct", volts_for(100));
        r.run(100);
        double l = 0;
        for (int i = 0; i < 7; ++i) {
            const double ph = std::fmod(start[i] + 100 * 100.0 * (1 + off[i] * c.d) / 48000.0, 1.0);
            l += (2 * ph - 1) * (i == 3 ? 0.4 : 0.8) * (1 - 0.8 * i / 6.0);
        }
        EXPECT_NEAR(r.out("l"), 1.6 * l, 2e-4);
    }
}

// Every output sample, bit for bit, through a pitch held and stepping as from
// a keyboard, a vibrato moving it on every sample, the tuning and detune knobs
// gliding and jumping, the Detune CV unplugged, steady and moving, NaN and
// infinity at both inputs, pitches above the 0.4 × rate limit and the rate
// changing under a running instance, a note held across the change. Recorded before the pitch and detune
// were kept between samples; a change that keeps the results keeps this
// (VANTORIUM_GOLDEN_PRINT=1 prints it).
TEST(Swarm, EveryPathComputesWhatItDidBefore) {
    constexpr float RATES[] = {48000.0f, 48000.0f, 96000.0f, 22050.0f, 8000.0f, 192000.0f};
    constexpr std::size_t PART = 24000;
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float HIGH = 6.0f, HIGH_TUNE = 1.0f;  // 16.7 kHz: above 0.4 × 8 kHz, below 0.4 × 192 kHz
    ModuleRig rig("swarm");
    SampleDigest digest;
    for (std::size_t part = 0; part < std::size(RATES); ++part) {
        rig.ctx.sr = RATES[part];
        rig.ctx.dt = 1.0f / RATES[part];
        for (std::size_t at = 0; at < PART; ++at) {
            const float t = static_cast<float>(at);
            const float glide = at < 6000 ? t / 6000.0f : 1.0f;
            const float jump = at > PART / 2 ? 1.0f : 0.0f;
            rig.set("tune", -7.0f + 5.0f * glide + 3.0f * jump);
            rig.set("detune", 0.1f + 0.5f * glide - 0.2f * jump);
            rig.set("blend", part % 2 == 0 ? 0.6f : 0.2f + 0.6f * jump);
            const float note = static_cast<float>((at / 3000) % 5) / 12.0f;
            switch (part) {
                case 0:  // unplugged: both inputs read 0
                    rig.unplug("voct");
                    rig.unplug("detune_cv");
                    break;
                case 1:  // keyboard notes, a steady Detune CV
                    rig.plug("voct", note - 1.0f);
                    rig.plug("detune_cv", 2.5f);
                    break;
                case 2:  // a vibrato, the Detune CV moving past both ends
                    rig.plug("voct", note + 0.02f * std::sin(0.003f * t));
                    rig.plug("detune_cv", 14.0f * std::sin(0.0011f * t));
                    break;
                case 3:  // NaN and infinity in bursts
                    rig.plug("voct", at % 997 < 3 ? NaN : at % 1499 < 2 ? INF : at % 2003 < 2 ? -INF : note);
                    rig.plug("detune_cv", at % 1201 < 4 ? NaN : at % 1601 < 3 ? INF : at % 1801 < 3 ? -INF : -3.0f);
                    break;
                case 4:  // below 0.4 × rate, then above it
                    if (at >= PART / 2) rig.set("tune", HIGH_TUNE);
                    rig.plug("voct", at < PART / 2 ? note : HIGH);
                    rig.unplug("detune_cv");
                    break;
                default:  // the high note held on at the new rate; the tuning knob sweeping its range
                    if (at < 3000) {
                        rig.set("tune", HIGH_TUNE);
                        rig.plug("voct", HIGH);
                        break;
                    }
                    rig.set("tune", at < PART / 2 ? -36.0f + 72.0f * t / (PART / 2) : 36.0f);
                    rig.plug("voct", -2.0f);
                    rig.plug("detune_cv", at % 4000 < 2000 ? 1.0f : 0.0f);
                    break;
            }
            rig.step();
            digest.mix_in(rig.out("l"));
            digest.mix_in(rig.out("r"));
            digest.mix_in(rig.out("mono"));
        }
    }
    constexpr std::uint64_t RECORDED = 0x3f7aec7d8041c890ull;
    if (std::getenv("VANTORIUM_GOLDEN_PRINT")) {
        std::printf("    constexpr std::uint64_t RECORDED = 0x%016llxull;\n", static_cast<unsigned long long>(digest.h));
        return;
    }
    EXPECT_EQ(digest.h, RECORDED);
}

// ---------------------------------------------------------------- VOX

TEST(Vox, FormantPositionsAndTheirCv) {
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(m::formant_hz(0.0f, j), m::FORMANTS[0][j]);
        EXPECT_EQ(m::formant_hz(0.25f, j), m::FORMANTS[1][j]);
        EXPECT_EQ(m::formant_hz(0.5f, j), m::FORMANTS[2][j]);  // I
        EXPECT_EQ(m::formant_hz(1.0f, j), m::FORMANTS[4][j]);  // U
        EXPECT_EQ(m::formant_hz(7.0f, j), m::FORMANTS[4][j]);
        EXPECT_EQ(m::formant_hz(-1.0f, j), m::FORMANTS[0][j]);
    }
    EXPECT_EQ(m::formant_hz(0.125f, 1), 0.5f * (1090.0f + 1840.0f));

    ModuleRig a("vox"), b("vox");
    a.set("vowel", 1.0f);
    b.plug("vowel_cv", 10.0f);  // the whole range
    for (int i = 0; i < 2000; ++i) {
        a.step();
        b.step();
        ASSERT_EQ(a.out("out"), b.out("out")) << i;
    }
}

TEST(Vox, TheVowelMovesTheLoudHarmonics) {
    // 130.8 Hz buzz: harmonic 2 lies at I's first formant, harmonic 6 at A's.
    auto level = [](float vowel, int harmonic) {
        ModuleRig r("vox");
        r.set("vowel", vowel);
        r.set("breath", 0.0f);
        r.run(4800);
        std::complex<double> acc = 0;
        const double f = 261.6256 / 2 * harmonic;
        for (int i = 0; i < 48000; ++i) {
            r.step();
            acc += static_cast<double>(r.out("out")) * std::polar(1.0, -2 * PI * f * i / 48000.0);
        }
        return std::abs(acc) / 24000.0;
    };
    EXPECT_GT(level(0.5f, 2), 3 * level(0.5f, 6));  // I
    EXPECT_GT(level(0.0f, 6), 3 * level(0.0f, 2));  // A
}

// ---------------------------------------------------------------- CHORDS

TEST(Chords, NoteOutputsFollowChordInversionAndCv) {
    struct Case {
        float chord, cv, inversion, voct;
        std::array<int, 4> semis;
    };
    const Case cases[] = {
        {2, 0, 1, 0, {12, 4, 7, 10}},
        {0, 0, 0, 1, {0, 4, 7, 12}},
        {0, 10, 0, 0, {0, 3, 6, 9}},     // 8 chord steps, held at 7
        {1, 1.25f, 3, 0, {12, 16, 19, 10}},  // one step up: 7th, three notes raised
        {6.6f, -20, 0, -1, {0, 4, 7, 12}},   // negative chord clamps to major
        {4.4f, 0, 2.5f, 0, {12, 15, 19, 10}},  // rounded: chord 4, inversion 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chord << " " << c.cv << " " << c.inversion);
        ModuleRig r("chords");
        r.set("chord", c.chord);
        r.set("inversion", c.inversion);
        r.plug("chord_cv", c.cv);
        r.plug("voct", c.voct);
        r.step();
        const char* outs[] = {"n1", "n2", "n3", "n4"};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.out(outs[i]), c.voct + c.semis[i] / 12.0f) << i;
    }
}

TEST(Chords, VoicesMorphFromSineToSawAndSpreadByTheDetune) {
    for (float wave : {0.0f, 1.0f}) {
        for (float spread : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << wave << " " << spread);
            ModuleRig r("chords");
            r.set("wave", wave);
            r.set("spread", spread);
            r.plug("voct", -1.0f);
            r.run(700);
            const int semis[] = {0, 4, 7, 12};
            double sum = 0;
            for (int i = 0; i < 4; ++i) {
                const double v = -1 + semis[i] / 12.0 + (i - 1.5) * spread * 0.004;
                const double ph = std::fmod(700 * 261.6256 * std::pow(2.0, v) / 48000.0, 1.0);
                sum += wave == 0 ? std::sin(2 * PI * ph) : 2 * ph - 1;
            }
            EXPECT_NEAR(r.out("out"), 1.4 * sum, 5e-3);
        }
    }
}

// ---------------------------------------------------------------- HARMONIA

TEST(Harmonia, OnlyHarmonicsBelowTheLimitSoundAndCountInTheNorm) {
    struct Case {
        double hz;
        std::vector<float> levels;  // h1..h8
        float tilt_cv;
    };
    const Case cases[] = {
        {3000, {1, 1, 1, 1, 1, 1, 1, 1}, 0},        // harmonic 8 at 24 kHz is silent: norm 7
        {100, {0.5f, 0, 0, 0, 0, 0, 0, 0}, 0},      // levels below 1 are not boosted
        {100, {1, 0, 0, 0, 0, 0, 0, 1}, 10},        // tilt: h1 x 0.22, h8 x 1.78
        {100, {1, 0, 0, 0, 0, 0, 0, 1}, -10},
        {100, {0, 1, 0, 0, 0, 0, 0, 0}, 30},        // clamped to +1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " tilt " << c.tilt_cv);
        ModuleRig r("harmonia");
        const char* ids[] = {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};
        for (int k = 0; k < 8; ++k) r.set(ids[k], c.levels[k]);
        r.plug("tilt", c.tilt_cv);
        const float v = volts_for(c.hz);
        r.plug("voct", v);
        const float inc = vantorium::dsp::voct_hz(v) * r.ctx.dt;
        const double tilt = std::clamp(c.tilt_cv / 10.0, -1.0, 1.0);
        float ph = 0.0f;
        for (int i = 0; i < 500; ++i) {
            r.step();
            ph = m::wrap(ph + inc);
            double odd = 0, even = 0, norm = 0;
            for (int k = 1; k <= 8 && c.hz * k <= 0.48 * 48000; ++k) {
                const double lv = c.levels[k - 1] * std::max(1 + tilt * (k - 4.5) / 4.5, 0.0);
                (k % 2 ? odd : even) += std::sin(2 * PI * m::wrap(static_cast<float>(k) * ph)) * lv;
                norm += lv;
            }
            const double g = 5 / std::max(norm, 1.0);
            ASSERT_NEAR(r.out("odd"), odd * g, 1e-4) << i;
            ASSERT_NEAR(r.out("even"), even * g, 1e-4) << i;
            ASSERT_NEAR(r.out("out"), (odd + even) * g, 1e-4) << i;
        }
    }
}

// ---------------------------------------------------------------- WANDER

TEST(Wander, InternalTicksDrawTheVoltageThenTheGate) {
    ModuleRig r("wander");
    r.set("chance", 0.5f);
    RefXorshift ref{4242};
    std::vector<std::size_t> ticks;
    float last = 0.0f;
    bool gate_seen = false;
    for (std::size_t i = 0; i < 100000; ++i) {
        r.step();
        const bool tick = r.out("stepped") != last;
        if (tick) {
            ticks.push_back(i);
            const float held = 5.0f * (ref.unit() * 2.0f - 1.0f);
            const bool gate = ref.unit() < 0.5f;
            ASSERT_EQ(r.out("stepped"), held) << i;
            ASSERT_EQ(r.out("gate"), gate ? 10.0f : 0.0f) << i;
            gate_seen = gate_seen || gate;
        }
        last = r.out("stepped");
        ASSERT_EQ(r.out("noise"), 5.0f * (ref.unit() * 2.0f - 1.0f)) << i;  // a draw every sample
    }
    // 2 Hz: a tick every 24000 samples, give or take the float rounding of
    // the phase adds (up to 2^-25 each against a step of 2 / 48000).
    ASSERT_EQ(ticks.size(), 4u);
    const double tol = 24000 * std::ldexp(1.0, -25) / (2.0 / 48000);
    EXPECT_NEAR(static_cast<double>(ticks[0]), 23999.0, tol);
    for (std::size_t k = 1; k < 4; ++k) EXPECT_NEAR(static_cast<double>(ticks[k] - ticks[k - 1]), 24000.0, tol);
    EXPECT_TRUE(gate_seen);
}

TEST(Wander, GateChanceAndGateLength) {
    struct Case {
        float chance;
        bool external;
        std::size_t high;  // samples per tick
    };
    // Internal: open until the clock phase passes 0.5 (12000 samples at 2 Hz).
    // External: open while the clock is high.
    for (const Case& c : {Case{1, false, 12000}, Case{0, false, 0}, Case{1, true, 300}, Case{0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.chance << " " << c.external);
        ModuleRig r("wander");
        r.set("chance", c.chance);
        r.set("rate", 30.0f);  // no effect on external ticks
        if (!c.external) r.set("rate", 2.0f);
        std::vector<std::size_t> runs;
        std::size_t run = 0;
        for (std::size_t i = 0; i < 100000; ++i) {
            if (c.external) r.plug("clock", i % 1000 < 300 ? 10.0f : 0.0f);
            r.step();
            if (r.out("gate") > 5.0f) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (c.high == 0) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_GE(runs.size(), 3u);
        for (std::size_t len : runs) EXPECT_NEAR(static_cast<double>(len), static_cast<double>(c.high), 1.0);
    }
}

TEST(Wander, WoggleOvershootsWithBounceAndStaysInTenVolts) {
    // From rest, a spring with damping ratio z overshoots a step by
    // exp(-pi z / sqrt(1 - z^2)): 62 % at Bounce 1 (z = 0.15); none at Bounce 0 (z = 1.75).
    struct Case {
        float bounce;
        double overshoot;
    };
    for (const Case& c : {Case{1.0f, std::exp(-PI * 0.15 / std::sqrt(1 - 0.15 * 0.15))}, Case{0.0f, 0.0}}) {
        SCOPED_TRACE(c.bounce);
        ModuleRig r("wander");
        r.set("bounce", c.bounce);
        r.set("rate", 0.5f);
        r.run(96000);  // the first tick
        const float held = r.out("stepped");
        ASSERT_NE(held, 0.0f);
        double peak = 0.0;
        for (int i = 0; i < 48000; ++i) {
            r.step();
            peak = std::max(peak, static_cast<double>(r.out("woggle") / held));
        }
        if (c.overshoot > 0) EXPECT_NEAR(peak - 1.0, c.overshoot, 0.02);
        else EXPECT_LE(peak, 1.0);  // creeps up from below
    }
    // Fast random jumps at full bounce never push it past the limit.
    ModuleRig r("wander");
    r.set("bounce", 1.0f);
    r.plug("clock", 0.0f);
    float peak = 0.0f;
    for (int i = 0; i < 200000; ++i) {
        r.plug("clock", i % 40 < 20 ? 10.0f : 0.0f);
        r.plug("rate_cv", 5.0f);
        r.step();
        peak = std::max(peak, std::fabs(r.out("woggle")));
    }
    EXPECT_LE(peak, 10.0f);
    EXPECT_GT(peak, 5.0f);
}

TEST(Wander, SmoothGlidesWithItsTimeAndShowsOnTheLight) {
    ModuleRig r("wander");
    r.set("smooth", 0.0f);  // tau = 2 ms
    r.set("rate", 1.0f);
    r.run(48000);  // the first tick
    const float held = r.out("stepped");
    ASSERT_NE(held, 0.0f);
    r.run(480);  // 10 ms: five time constants
    EXPECT_NEAR(r.out("smooth_out"), held, 0.01f * std::fabs(held) + 1e-4f);
    EXPECT_NEAR(r.lights()[0], std::clamp(0.1f * r.out("smooth_out") + 0.5f, 0.0f, 1.0f), 1e-6);
}

// ---------------------------------------------------------------- STRIKE

namespace {

// The voice without noise, written out in double precision from its rules.
// The per-sample decay factors are taken as 1 - tau_coef in 32 bits, whose
// rounding the envelopes then compound.
struct StrikeRef {
    double pitch = 55, sweep = 0.5, decay = 0.4, ratio = 1.41, index = 0.2, drive = 0.2, acc = 1;
    double env = 0, penv = 0, pc = 0, pm = 0;
    void hit() { env = penv = 1, pc = pm = 0; }
    double step(double sr) {
        const double dt = 1 / sr;
        const float dtf = 1.0f / static_cast<float>(sr);
        env *= 1.0f - vantorium::dsp::tau_coef(static_cast<float>(decay) / 4.6f, dtf);
        penv *= 1.0f - vantorium::dsp::tau_coef(0.012f + 0.03f * static_cast<float>(decay), dtf);
        const double f = std::min(pitch * (1 + 6 * sweep * penv), 0.4 * sr);
        pm = std::fmod(pm + f * ratio * dt, 1.0);
        const double mm = std::sin(2 * PI * pm) * index * index * 8 * std::sqrt(env);
        pc = std::fmod(pc + f * dt, 1.0);
        const double x = std::sin(2 * PI * pc + mm) * env * acc;
        const double g = 1 + 4 * drive;
        return 5 * ref_fast_tanh(x * g) / std::max(ref_fast_tanh(g), 0.5);
    }
};

}  // namespace

TEST(Strike, FollowsItsVoiceRules) {
    struct Case {
        float accent;  // NaN: unpatched
        float drive, index, sweep;
        double acc;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {none, 0.2f, 0.2f, 0.5f, 1.0}, {0.0f, 0.2f, 0.2f, 0.5f, 0.1},  // patched at 0 V: a tenth
        {5.0f, 0.0f, 1.0f, 1.0f, 0.5}, {none, 1.0f, 0.0f, 0.0f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.accent << " " << c.drive);
        ModuleRig r("strike");
        r.set("drive", c.drive);
        r.set("index", c.index);
        r.set("sweep", c.sweep);
        if (!std::isnan(c.accent)) r.plug("accent", c.accent);
        r.run(100);
        EXPECT_EQ(r.out("out"), 0.0f);  // silent until the first hit
        StrikeRef ref;
        ref.drive = c.drive, ref.index = c.index, ref.sweep = c.sweep, ref.acc = c.acc;
        ref.hit();
        r.pulse("trig");
        ASSERT_NEAR(r.out("out"), ref.step(48000), 1e-4);
        for (int i = 0; i < 4000; ++i) {
            r.step();
            ASSERT_NEAR(r.out("out"), ref.step(48000), 2e-3) << i;
        }
    }
}

TEST(Strike, RetriggerRestartsTheVoiceAndDecayReachesMinus40dB) {
    ModuleRig r("strike");
    std::vector<float> first, second;
    r.pulse("trig");
    first.push_back(r.out("out"));
    for (int i = 0; i < 999; ++i) {
        r.step();
        first.push_back(r.out("out"));
    }
    r.pulse("trig");  // mid-ring
    second.push_back(r.out("out"));
    for (int i = 0; i < 999; ++i) {
        r.step();
        second.push_back(r.out("out"));
    }
    EXPECT_EQ(first, second);  // Noise 0: the same hit from phase 0
    r.run(48000 * 4 / 10 - 1000);
    EXPECT_NEAR(r.lights()[0], 0.01f, 0.001f);  // 0.4 s after the hit
}

}  // namespace vantorium::test
