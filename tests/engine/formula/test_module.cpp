/*
 * Runs compiled formulas sample by sample and checks what happens around the expressions: output
 * limits, lights, mem start values, time, the link to Io, allocation and creation. Most tests
 * compile with make_module against the names in IN_B_JACKS, call tick or process once per sample,
 * then read the output array or variables(). Variables declared with let come last in that array,
 * so back() is the final let of the formula. Variables and function states carry over between
 * calls, so the number and order of ticks decide the expected values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formula/module.h"
#include "formula_test_util.h"
#include "support/alloc_counter.h"

using namespace vantorium;
using namespace vantorium::formula;
using vantorium::test::make_module;
using vantorium::test::names;
using vantorium::test::repeat;

namespace {

// The order of the names fixes the indexes used below: in is input 0 and connection bit 0, b is
// input 1 and bit 1, gain is control 0.
const FormulaNames IN_B_JACKS = names({"in", "b"}, {"gain"}, {"out"});

// The first output over n samples, with input values and one control value.
std::vector<float> outputs(std::string_view code, std::size_t n, float in = 0.0f, float gain = 0.0f) {
    auto m = make_module(code, IN_B_JACKS);
    std::vector<float> got;
    // A formula that does not compile gives an empty vector, which then fails the caller's
    // comparison instead of dereferencing null.
    if (!m) return got;
    const float ins[2] = {in, 0.0f};
    const float ctl[1] = {gain};
    for (std::size_t i = 0; i < n; ++i) {
        // Starts at -1 so that an output left unwritten cannot pass for a 0.
        float out[1] = {-1.0f};
        m->tick(ins, 0, ctl, out);
        got.push_back(out[0]);
    }
    return got;
}

}  // namespace

TEST(FormulaModule, OutputsAreLimitedAndNeverNonFinite) {
    struct Case {
        const char* code;
        std::vector<float> want;
    };
    // Finite values are limited to -100..100, but infinity becomes 0 and not 100.
    const Case cases[] = {
        {"out = 1000", {100}},       {"out = -1000", {-100}},    {"out = 100.5", {100}}, {"out = 42.5", {42.5f}},
        {"out = 0/0", {0}},          {"out = 1/0", {0}},         {"out = -1/0", {0}},
        // The variable itself is not cleaned: the formula reads back 120, 180.
        {"out = out + 60", {60, 100, 100}},
        {"out = in * gain", {1.5f}},
        // Never assigned: stays 0.
        {"led1 = 1", {0, 0}},
    };
    // The length of want sets how many samples are run; in is 3 and gain 0.5 for all the cases.
    for (const Case& c : cases) EXPECT_EQ(outputs(c.code, c.want.size(), 3.0f, 0.5f), c.want) << c.code;
}

TEST(FormulaModule, LightsShowTheFourLedsCleanedInPlace) {
    // seen reads led1 before it is assigned, so on the second tick it shows what lights() left
    // there after the first.
    auto m = make_module("let seen = led1\nled1 = 1/0\nled2 = 0.5\nled4 = -3", IN_B_JACKS);
    std::array<float, MAX_LIGHTS> lights;
    lights.fill(7.0f);
    m->tick({}, 0, {}, {});
    m->lights(lights);
    // led3 was never assigned and reads 0, led4 keeps its negative value, and the slots after the
    // fourth keep the 7 they were filled with.
    EXPECT_EQ(lights, (std::array<float, MAX_LIGHTS>{0, 0.5f, 0, -3, 7, 7, 7, 7}));
    m->tick({}, 0, {}, {});
    // led1 was set to 0 in the variable array, so the next sample reads 0, not infinity.
    EXPECT_EQ(m->variables().back(), 0.0f);
}

TEST(FormulaModule, MemStartsOnTheFirstSampleAndKeepsItsValue) {
    // t is 0 on the first sample and grows afterwards; x stays 0 because the mem expression runs
    // only once.
    EXPECT_EQ(outputs("mem x = t\nout = x", 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(outputs("mem x = in + gain\nout = x", 2, 3.0f, 0.25f), (std::vector<float>{3.25f, 3.25f}));
    // let variables are still 0 when the mem code runs.
    EXPECT_EQ(outputs("let a = 5\nmem z = a\nout = z", 2), (std::vector<float>{0, 0}));
    // The mem start and the body both run on the first sample, so the first output is 10 + 1 = 11.
    EXPECT_EQ(outputs("mem c = 10\nc = c + 1\nout = c", 3), (std::vector<float>{11, 12, 13}));
    // A name read before its assignment gives the previous sample's value.
    EXPECT_EQ(outputs("out = out * 0.5 + in", 3, 4.0f), (std::vector<float>{4, 6, 7}));

    // Instances of one program keep separate variables and states.
    auto program = compile_program("mem c = 0\nc = c + 1\nout = c + phasor(sr / 4)", IN_B_JACKS, 48000.0f);
    ASSERT_TRUE(program);
    // The program is const and shared by both modules, so whatever changes while running has to
    // live in the module.
    auto shared = std::make_shared<const FormulaProgram>(std::move(*program));
    FormulaModule one(shared, 48000.0f), two(shared, 48000.0f);
    float o1[1], o2[1];
    for (int i = 0; i < 3; ++i) one.tick({}, 0, {}, o1);
    two.tick({}, 0, {}, o2);
    // Three ticks give c = 3 and a phase of 0.75; the single tick of the other module gives 1 +
    // 0.25.
    EXPECT_EQ(o1[0], 3.75f);
    EXPECT_EQ(o2[0], 1.25f);
}

TEST(FormulaModule, TimeIsKeptIn64BitsAndShownIn32) {
    auto m = make_module("let x = t", IN_B_JACKS);
    // The period is rounded to a float first and widened only when it is added, so the sum below
    // must start from the same rounded value to match.
    const float dt = 1.0f / 48000.0f;
    double expected = 0.0;
    for (std::size_t n = 0; n < 1'000'000; ++n) {
        m->tick({}, 0, {}, {});
        const float t = m->variables().back();
        // Checks the first samples and then about every two seconds of the 20.8 simulated; a sum
        // kept in 32 bits would have drifted from this one by then.
        if (n < 3 || n % 99991 == 0) {
            ASSERT_EQ(t, static_cast<float>(expected)) << n;
        }
        expected += static_cast<double>(dt);
    }
}

TEST(FormulaModule, ProcessTakesInputsFlagsAndControlsFromIo) {
    // Each term has its own weight, so the sum tells which of them took part: with no flag set it
    // is 0.5 + 1000 * 0.002 = 2.5, and bit 0 adds 10.
    auto m = make_module("out = in + 10 * connected(in) + 100 * connected(b) + 1000 * gain", IN_B_JACKS);
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> ins{}, outs{};
    params[0] = 0.002f;
    ins[0] = 0.5f;
    outs.fill(-1.0f);
    // Io points at the arrays, so later writes to params and ins are seen by the next process call
    // without rebuilding it.
    Io io{params.data(), ins.data(), outs.data(), 0};
    const std::uint32_t masks[] = {0, 1, 2, 3, 0xFFFFFFFF};
    const float want[] = {2.5f, 12.5f, 100.0f, 100.0f, 100.0f};  // limited to 100 V
    for (std::size_t i = 0; i < 5; ++i) {
        io.connected = masks[i];
        m->process(Ctx{}, io);
        EXPECT_EQ(outs[0], want[i]) << i;
    }
    EXPECT_EQ(outs[1], -1.0f);  // only the declared output is written
    // Without the gain term and with a negative input, the sum for b alone is -0.5 + 100 = 99.5,
    // just under the limit, so its weight can be checked exactly.
    params[0] = 0.0f;
    ins[0] = -0.5f;
    io.connected = 2;
    m->process(Ctx{}, io);
    EXPECT_EQ(outs[0], 99.5f);

    EXPECT_FALSE(m->audio_out());
    EXPECT_FALSE(m->sends_midi());
    EXPECT_FALSE(m->wants_audio_in());
}

TEST(FormulaModule, WritesExactlyTheDeclaredOutputs) {
    std::array<float, MAX_PORTS> outs;
    {
        auto none = make_module("let x = 5", names({}, {}, {}));
        outs.fill(7.0f);
        none->tick({}, 0, {}, outs);
        for (float v : outs) EXPECT_EQ(v, 7.0f);
    }
    FormulaNames sixteen;
    std::string code;
    for (int i = 0; i < 16; ++i) {
        sixteen.outputs.push_back("o" + std::to_string(i));
        // Output i gets i + 1, so no expected value equals the 0 that the array is filled with.
        code += "o" + std::to_string(i) + " = " + std::to_string(i + 1) + "\n";
    }
    auto all = make_module(code, sixteen);
    outs.fill(0.0f);
    all->tick({}, 0, {}, outs);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(outs[i], static_cast<float>(i + 1));
    // Fewer slots than outputs: only those are written.
    std::array<float, 3> few{};
    all->tick({}, 0, {}, few);
    EXPECT_EQ(few, (std::array<float, 3>{1, 2, 3}));
}

TEST(FormulaModule, TheDeepestAcceptedExpressionRunsWithinTheStack) {
    // Each open "1+(" leaves a 1 waiting on the stack. The first expression holds 59 of them plus
    // the innermost 1, which makes 60 values; the second holds 57 plus the three arguments of mix,
    // again 60. The results are 59 + 1 = 60 and 57 + 2 = 59.
    auto m = make_module("let r = " + repeat("1+(", 59) + "1" + repeat(")", 59) + "\nlet q = " + repeat("1+(", 57) +
                             "mix(1, 3, 0.5)" + repeat(")", 57),
                         IN_B_JACKS);
    ASSERT_TRUE(m);
    m->tick({}, 0, {}, {});
    const auto v = m->variables();
    EXPECT_EQ(v[v.size() - 2], 60.0f);
    EXPECT_EQ(v.back(), 59.0f);
}

TEST(FormulaModule, ProcessAllocatesNothing) {
    // Puts the stateful functions, a table, a mem variable and a light into one formula, so that a
    // single run covers all of their code.
    const char* code =
        "table w = [1, 2, 3]\n"
        "mem m = noise()\n"
        "let g = square(2, 0.5) > 0 ? 10 : 0\n"
        "let s = phasor(110) + sine(110) + saw(220) + tri(55) + noise() + w[g]\n"
        "let f = lp(s, 800) + hp(s, 200) + lp2(s, 1000, 0.5) + bp(s, 500, 0.2) + hp2(s, 300, 0.9) + slew(s, 0.01)\n"
        "let e = env(g, 0.01, 0.1) * sh(s, g) + count(g, 4) + prev(s) + pulse(g, 0.01) + trig(g)\n"
        "out = delay(f + e + m, 0.5 + 0.25 * in) * gain + sin(s) + fold(s) + clamp(s, -1, 1)\n"
        "led1 = e";
    auto m = make_module(code, IN_B_JACKS);
    ASSERT_TRUE(m);
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> ins{}, outs{};
    std::array<float, MAX_LIGHTS> lights{};
    params[0] = 0.5f;
    Io io{params.data(), ins.data(), outs.data(), 1};
    Ctx ctx;
    // Counting begins only here because compiling the formula and building the module do allocate.
    vantorium::test::AllocScope scope;
    for (int i = 0; i < 9600; ++i) {
        // The input moves between 0 and 0.6, which shifts the delay time between 0.5 and 0.65
        // seconds while running.
        ins[0] = static_cast<float>(i % 7) * 0.1f;
        m->process(ctx, io);
        if (i % 64 == 0) m->lights(lights);
    }
    EXPECT_EQ(scope.counts().allocs, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
    EXPECT_TRUE(std::isfinite(outs[0]));
}

TEST(FormulaModule, CreateCompilesAndKeepsTheTypeInfo) {
    // Static because the module keeps a reference to this object and does not copy it, as the
    // address comparison below shows.
    static const ModuleInfo info{"myfx", "MY FX", "My modules", "", {}, {}, {}, 4, 4};
    auto m = FormulaModule::create("out = in", IN_B_JACKS, 44100.0f, info);
    ASSERT_TRUE(m);
    EXPECT_EQ(&(*m)->info(), &info);
    // 44100 differs from the 48000 used elsewhere, so a default rate would be noticed here.
    EXPECT_EQ((*m)->variables()[SLOT_SR], 44100.0f);
    EXPECT_EQ((*m)->variables()[SLOT_DT], 1.0f / 44100.0f);
    // A compile error comes back through the result of create, with the place of the unknown name:
    // nope starts at column 7.
    auto bad = FormulaModule::create("out = nope", IN_B_JACKS, 44100.0f, info);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "line 1, column 7: \"nope\" is unknown: declare it with let or mem, or add a jack or control with this name");
}
