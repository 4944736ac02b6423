/*
 * Checks the signal building blocks (delay line, trigger detector, noise, filters, shaping curves)
 * and the float-to-integer conversions against values worked out by hand or by a simple model.
 * Limits get the most attention: distances past the end of a line, NaN, infinities and the edges
 * of clamped ranges. Each test builds its own objects, so none depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "dsp/dsp.h"

using namespace vantorium;
using namespace vantorium::dsp;

TEST(DelayLine, MinimumLengthAndFreshReads) {
    // Reads are held between 1 and L - 3, so 4 is the shortest length that leaves a valid
    // distance.
    EXPECT_EQ(DelayLine(0).len(), 4u);
    EXPECT_EQ(DelayLine(3).len(), 4u);
    DelayLine d(16);
    for (float t : {0.0f, 1.0f, 2.5f, 13.0f, 100.0f}) EXPECT_EQ(d.read(t), 0.0f);
    EXPECT_EQ(d.tap(40), 0.0f);
}

TEST(DelayLine, TapsAndInterpolatedReads) {
    DelayLine d(8);
    // Distance 0 is the newest sample: after these writes tap(0) is 5 and tap(1) is 4.
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) d.write(x);
    EXPECT_EQ(d.tap(0), 5.0f);
    EXPECT_EQ(d.tap(1), 4.0f);
    EXPECT_EQ(d.read(1.0f), 4.0f);
    EXPECT_EQ(d.read(2.0f), 3.0f);
    EXPECT_EQ(d.read(0.25f), 4.0f);           // raised to 1
    EXPECT_EQ(d.read(100.0f), d.read(5.0f));  // lowered to L - 3
    // tap beyond the length reads the oldest sample, tap(L - 1)
    EXPECT_EQ(d.tap(8), d.tap(7));
    EXPECT_EQ(d.tap(1000), d.tap(7));
    // Halfway between 4 and 3 on a straight ramp the Hermite curve is exact.
    EXPECT_FLOAT_EQ(d.read(1.5f), 3.5f);
    // A NaN distance comes out as NaN, so it must not be turned into an index on the way.
    EXPECT_TRUE(std::isnan(d.read(NAN)));
}

TEST(DelayLine, ConstantLineReadsConstantAndClearKeepsPosition) {
    DelayLine d(32);
    // 40 writes into a line of 32 leave no initial zero behind, which an interpolated read near
    // the far end would otherwise pick up.
    for (int i = 0; i < 40; ++i) d.write(0.75f);
    for (float t : {1.0f, 1.3f, 7.77f, 28.9f}) EXPECT_FLOAT_EQ(d.read(t), 0.75f);
    d.clear();
    EXPECT_EQ(d.tap(0), 0.0f);
    d.write(2.0f);
    d.write(3.0f);
    EXPECT_EQ(d.tap(0), 3.0f);
    EXPECT_EQ(d.tap(1), 2.0f);
    EXPECT_EQ(d.tap(2), 0.0f);
}

// Lines whose length is no power of two, written round their ring many times,
// against the last L samples kept by hand: taps at every distance (past the
// length too) and whole-sample reads.
TEST(DelayLine, WrapsAtItsOwnLengthWhateverTheStorage) {
    for (std::size_t len : {5u, 8u, 13u, 100u}) {
        SCOPED_TRACE(len);
        DelayLine d(len);
        std::vector<float> written;
        // For a length of 5 this makes 38 writes. Each count ends 3 past a multiple of the length,
        // so the newest sample doesn't sit at a convenient boundary.
        for (int i = 1; i <= 7 * static_cast<int>(len) + 3; ++i) {
            d.write(static_cast<float>(i));
            written.push_back(static_cast<float>(i));
        }
        for (std::size_t k = 0; k < len + 5; ++k) {
            // The model of tap's limit: distances from len - 1 on all give the oldest sample.
            const std::size_t back = k < len - 1 ? k : len - 1;
            EXPECT_EQ(d.tap(k), written[written.size() - 1 - back]) << k;
        }
        for (std::size_t n = 1; n <= len - 3; ++n) EXPECT_EQ(d.read(static_cast<float>(n)), d.tap(n)) << n;
        EXPECT_EQ(d.read(1e9f), d.tap(len - 3));
    }
}

// A run read as run[j] stands for the taps tap_from(n + j, k) of a loop, and
// there is none where those samples wrap round the ring (128 for 100).
TEST(DelayLine, RunsReadWhatTheirTapsReadUnlessTheRingWraps) {
    DelayLine d(100);
    // The caller gives the position, and each value equals its position, so a read from the wrong
    // place gives a different number.
    for (std::size_t n = 1; n <= 300; ++n) d.write_to(n, static_cast<float>(n));
    struct Case {
        std::size_t k, count;
        bool whole;  // (250 - k) mod 128 + count <= 128
    };
    // A run starts at (250 - k) mod 128. For k = 0 that is 122, so 6 samples just reach the end
    // and 7 wrap. For k = 250 it is 0 and the whole ring fits; for k = 249 it is 1, and the same
    // 128 samples don't.
    const Case cases[] = {{0, 6, true}, {0, 7, false}, {0, 32, false}, {90, 32, true},
                          {121, 1, true}, {250, 128, true}, {249, 128, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const float* run = d.run_from(250, c.k, c.count);
        ASSERT_EQ(run != nullptr, c.whole) << c.count;
        if (!run) continue;
        for (std::size_t j = 0; j < c.count; ++j) EXPECT_EQ(run[j], d.tap_from(250 + j, c.k)) << j;
    }
}

TEST(Schmitt, ThresholdsAndNaN) {
    Schmitt s;
    struct Step { float in; bool fires; bool high; };
    // The input fires once on reaching 1 and can't fire again until it has fallen to 0.1: 0.11
    // still holds it high. NaN changes nothing in either state.
    const Step steps[] = {
        {0.0f, false, false}, {0.5f, false, false}, {0.99f, false, false}, {1.0f, true, true},
        {0.5f, false, true},  {0.11f, false, true}, {NAN, false, true},    {0.1f, false, false},
        {NAN, false, false},  {1.0f, true, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.in);
        EXPECT_EQ(s.process(st.in), st.fires);
        EXPECT_EQ(s.is_high(), st.high);
    }
}

TEST(Rng, FirstDrawsFromSeed) {
    Rng a(0x12345678u);
    EXPECT_FLOAT_EQ(a.unit(), 0.52966845f);
    EXPECT_FLOAT_EQ(a.unit(), 0.08342195f);
    Rng b(0x12345678u);
    // The same draw as a's first, stretched to -1..1: 2 * 0.52966845 - 1 = 0.0593369.
    EXPECT_FLOAT_EQ(b.bipolar(), 0.0593369f);
    // The state steps are plain xorshift32.
    std::uint32_t s = 0x12345678u;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    Rng c(0x12345678u);
    (void)c.unit();
    // One draw moves the state by exactly one step, so the sequence can be resumed from the state
    // alone.
    EXPECT_EQ(c.state(), s);
}

TEST(DspFunctions, ValuesAtKnownPoints) {
    // This is 28/36, the value of x(27 + x^2)/(27 + 9x^2) at 1. That fraction is exactly 1 at x =
    // 3, so holding the result at 1 from there on makes no jump.
    EXPECT_FLOAT_EQ(fast_tanh(1.0f), 0.7777778f);
    EXPECT_EQ(fast_tanh(3.0f), 1.0f);
    EXPECT_EQ(fast_tanh(50.0f), 1.0f);
    EXPECT_EQ(fast_tanh(-50.0f), -1.0f);
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(fast_tanh(NAN)));

    EXPECT_EQ(soft_clip(0.9f), 0.9f);
    // Up to 0.9 the signal passes unchanged; above it the last 0.1 is bent by fast_tanh: 0.9 + 0.1
    // * 0.7777778 = 0.97777778.
    EXPECT_FLOAT_EQ(soft_clip(1.0f), 0.97777778f);
    EXPECT_EQ(soft_clip(-2.0f), -1.0f);
    EXPECT_EQ(soft_clip(1.2f), 1.0f);
    EXPECT_EQ(soft_clip(INFINITY), 1.0f);
    EXPECT_TRUE(std::isnan(soft_clip(NAN)));

    EXPECT_FLOAT_EQ(voct_hz(0.0f), 261.6256f);
    EXPECT_FLOAT_EQ(voct_hz(1.0f), 523.2512f);
    // 0.75 V is nine semitones above middle C, the A at 440 Hz.
    EXPECT_NEAR(voct_hz(0.75f), 440.0f, 0.001f);

    EXPECT_EQ(svf_g(1.0f, 48000.0f), svf_g(5.0f, 48000.0f));
    // The cutoff is held at 0.49 of the sample rate, 23520 Hz here, because the tangent grows
    // without bound towards half the rate.
    EXPECT_EQ(svf_g(30000.0f, 48000.0f), std::tan(3.14159265358979f * 23520.0f / 48000.0f));

    EXPECT_EQ(poly_blep(0.5f, 0.01f), 0.0f);
    EXPECT_EQ(poly_blep(0.0f, 0.01f), -1.0f);
    // The correction runs from near +1 just before the phase wraps to -1 just after, and is 0
    // further than one step away.
    const float near_one = poly_blep(0.9999f, 0.01f);
    EXPECT_GT(near_one, 0.9f);
    EXPECT_LT(near_one, 1.0f);

    // tau_coef: 63% of a step after t seconds.
    const float c = tau_coef(0.01f, 1.0f / 48000.0f);
    float y = 0.0f;
    for (int i = 0; i < 480; ++i) y += (1.0f - y) * c;
    EXPECT_NEAR(y, 1.0f - std::exp(-1.0f), 1e-3f);
    // A time of 0 is raised to a microsecond, which avoids dividing by zero.
    EXPECT_EQ(tau_coef(0.0f, 1.0f), 1.0f - std::exp(-1.0f / 0.000001f));
}

TEST(DspFunctions, PinkStepsAndSvfResponses) {
    Pink pink;
    // First call: b0..b5 from w, b6 still 0.
    const float w = 0.5f;
    const float expected = (0.0555179f * w + 0.0750759f * w + 0.153852f * w + 0.3104856f * w + 0.5329522f * w +
                            -0.016898f * w + 0.0f + 0.5362f * w) * 0.11f;
    EXPECT_FLOAT_EQ(pink.process(w), expected);
    // The last term is stored for the next call, so it is missing from the first output.
    EXPECT_FLOAT_EQ(pink.b6, 0.115926f * w);

    // A DC input settles to the low-pass output; band and high pass settle to 0.
    Svf f;
    SvfOut o;
    const float g = svf_g(1000.0f, 48000.0f);
    for (int i = 0; i < 20000; ++i) o = f.process(1.0f, g, 1.4f);
    EXPECT_NEAR(o.lp, 1.0f, 1e-4f);
    EXPECT_NEAR(o.bp, 0.0f, 1e-4f);
    EXPECT_NEAR(o.hp, 0.0f, 1e-4f);
}

TEST(Numeric, SaturatingConversions) {
    EXPECT_EQ(saturate_cast<std::uint8_t>(NAN), 0);
    EXPECT_EQ(saturate_cast<std::uint8_t>(-4.0f), 0);
    EXPECT_EQ(saturate_cast<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(saturate_cast<std::uint8_t>(254.9f), 254);
    EXPECT_EQ(saturate_cast<std::int32_t>(INFINITY), INT32_MAX);
    EXPECT_EQ(saturate_cast<std::int32_t>(-INFINITY), INT32_MIN);
    // Fractions are cut towards zero, so -2.7 gives -2 and 254.9 gives 254.
    EXPECT_EQ(saturate_cast<std::int32_t>(-2.7f), -2);
    EXPECT_EQ(saturate_cast<std::uint64_t>(1e30f), UINT64_MAX);
    // Halves round away from zero, on both sides.
    EXPECT_EQ(round_cast<int>(2.5f), 3);
    EXPECT_EQ(round_cast<int>(-2.5f), -3);
    EXPECT_EQ(round_cast<std::uint8_t>(0.4f), 0);
    // A plain cast would give 0 here; floor goes down to -1.
    EXPECT_EQ(floor_cast<int>(-0.5f), -1);
}
