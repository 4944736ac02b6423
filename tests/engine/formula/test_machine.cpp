#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula_test_util.h"
#include "support/numbers.h"

using namespace vantorium;
using vantorium::test::bits;
using vantorium::test::eval;
using vantorium::test::INF;
using vantorium::test::make_module;
using vantorium::test::names;
using vantorium::test::NaN;

namespace {

struct Exact {
    const char* expr;
    float value;
};

// Equal bit for bit, except that any NaN matches a NaN.
void expect_values(std::span<const Exact> cases, std::string_view prelude = "") {
    for (const Exact& c : cases) {
        const float got = eval(c.expr, prelude);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.expr << " gave " << got;
        } else {
            EXPECT_EQ(bits(got), bits(c.value)) << c.expr << " gave " << got << ", want " << c.value;
        }
    }
}

// Runs `let r = expr` over the given values of input a; returns r per sample.
std::vector<float> run(std::string_view expr, const std::vector<float>& a, float sr = 48000.0f, float b = 0.0f) {
    auto m = make_module("let r = " + std::string(expr), names({"a", "b"}, {}, {}), sr);
    std::vector<float> out;
    if (!m) return out;
    for (float x : a) {
        const float in[2] = {x, b};
        m->tick(in, 0, {}, {});
        out.push_back(m->variables().back());
    }
    return out;
}

}  // namespace

TEST(FormulaMachine, OperatorsFollowTheirNaNAndSignRules) {
    const Exact cases[] = {
        {"-7 % 3", 2.0f},      {"7 % -3", 1.0f},      {"-7 % -3", 2.0f},     {"7.5 % 2", 1.5f},
        {"-7.5 % 2", 0.5f},    {"5 % 0", NaN},        {"1 / 0", INF},        {"-1 / 0", -INF},
        {"0 / 0", NaN},        {"2 ^ 10", 1024.0f},   {"8 - 2 - 1", 5.0f},   {"7 * 0.5", 3.5f},
        {"-(0)", -0.0f},       {"-(-(0))", 0.0f},     {"!0", 1.0f},          {"!(-(0))", 1.0f},
        {"!(0/0)", 0.0f},      {"!2", 0.0f},          {"(0/0) ? 1 : 2", 1.0f}, {"0 ? 1 : 2", 2.0f},
        {"-(0) ? 1 : 2", 2.0f}, {"0.1 ? 1 : 2", 1.0f},
        {"(0/0) == (0/0)", 0.0f}, {"(0/0) != (0/0)", 1.0f}, {"(0/0) < 1", 0.0f}, {"(0/0) > 1", 0.0f},
        {"(0/0) <= 1", 0.0f},  {"1 >= (0/0)", 0.0f},  {"2 != 2", 0.0f},      {"-(0) == 0", 1.0f},
        {"1 < 2", 1.0f},       {"2 <= 2", 1.0f},      {"3 > 2", 1.0f},       {"2 >= 3", 0.0f},
        {"(0/0) && 1", 1.0f},  {"0 || (0/0)", 1.0f},  {"2 && 0", 0.0f},      {"0 || 0", 0.0f},
        {"log(-1)", NaN},      {"sqrt(-1)", NaN},
    };
    expect_values(cases);
    // Neg flips the sign bit of a NaN too.
    EXPECT_EQ(bits(eval("-(0/0)")), bits(eval("0/0")) ^ 0x80000000u);
}

TEST(FormulaMachine, TableReadsWrapFloorAndTreatNonFiniteAsZero) {
    const Exact cases[] = {
        {"w[0]", 10.0f},   {"w[3]", 40.0f},     {"w[4]", 10.0f},    {"w[-1]", 40.0f},   {"w[-5]", 40.0f},
        {"w[-0.5]", 40.0f}, {"w[2.7]", 30.0f},  {"w[0/0]", 10.0f},  {"w[1/0]", 10.0f},  {"w[-1/0]", 10.0f},
        {"w[1e30]", 40.0f},   // saturates to the largest 64-bit integer, 3 mod 4
        {"w[-1e30]", 10.0f},  // the smallest, 0 mod 4
        {"w[9]", 20.0f},   {"w[-(0)]", 10.0f},  {"v[-7.2]", -0.0f},
    };
    expect_values(cases, "table w = [10, 20, 30, 40]\ntable v = [-0]");
}

TEST(FormulaMachine, PureFunctions) {
    const float pi = 3.14159265358979f;
    const Exact cases[] = {
        {"tanh(100)", 1.0f},     {"tanh(-100)", -1.0f},    {"tanh(3)", 1.0f},       {"tanh(0/0)", NaN},
        {"tanh(1)", 7.0f / 9.0f},  // 1 * 28 / 36
        {"quant(0.04)", 0.0f},   {"quant(0.05)", 1.0f / 12.0f}, {"quant(-0.05)", -1.0f / 12.0f},
        {"fold(0.5)", -0.5f},    {"fold(2)", 0.0f},        {"fold(-0.25)", 0.25f},  {"fold(3)", 1.0f},
        {"min(0/0, 2)", 2.0f},   {"min(2, 0/0)", 2.0f},    {"max(0/0, -1)", -1.0f}, {"max(3, 4)", 4.0f},
        {"clamp(5, 3, 1)", 1.0f}, {"clamp(0/0, 0, 1)", 0.0f}, {"clamp(-2, -1, 1)", -1.0f},
        {"step(1, 1)", 1.0f},    {"step(1.5, 1)", 0.0f},   {"step(0/0, 1)", 0.0f},  {"step(1, 0/0)", 0.0f},
        {"sign(-3)", -1.0f},     {"sign(2)", 1.0f},        {"sign(-(0))", 0.0f},    {"sign(0/0)", 0.0f},
        {"round(2.5)", 3.0f},    {"round(-2.5)", -3.0f},   {"floor(-0.5)", -1.0f},  {"ceil(-0.5)", -0.0f},
        {"fract(-0.25)", 0.75f}, {"fract(2.5)", 0.5f},     {"abs(-(0))", 0.0f},     {"abs(-2)", 2.0f},
        {"hz(0)", 261.62558f},   {"hz(1)", 523.25116f},    {"hz(-1)", 130.81279f},
        {"mix(2, 4, 0.25)", 2.5f}, {"pow(2, 10)", 1024.0f}, {"log2(8)", 3.0f},      {"sqrt(9)", 3.0f},
        {"exp(0)", 1.0f},        {"log(1)", 0.0f},         {"db(0)", 1.0f},         {"atan2(0, 1)", 0.0f},
        {"sin(0)", 0.0f},        {"cos(0)", 1.0f},         {"tan(0)", 0.0f},        {"asin(1) * 2", pi},
        {"acos(2)", NaN},        {"atan(0)", 0.0f},
        {"pi", pi},              {"tau", 2.0f * pi},       {"sr", 48000.0f},        {"dt", 1.0f / 48000.0f},
    };
    expect_values(cases);
    EXPECT_NEAR(eval("db(20)"), 10.0f, 1e-5f);
    EXPECT_NEAR(eval("db(-20)"), 0.1f, 1e-7f);
    EXPECT_NEAR(eval("atan2(1, 0)"), pi / 2.0f, 1e-6f);
    EXPECT_NEAR(eval("atan2(-1, -1)"), -0.75f * pi, 1e-6f);
}

// The first value of each stateful function from its starting state.
TEST(FormulaMachine, StatefulFunctionsFirstValuesFromTheirSeeds) {
    const float dt = 1.0f / 48000.0f;
    struct Case {
        const char* expr;
        float value;
        float tolerance;  // 0: exact
    };
    const Case cases[] = {
        {"phasor(1000)", 1000.0f * dt, 0.0f},
        {"phasor(sr)", 0.5f, 0.0f},            // the increment is limited to half a cycle
        {"phasor(-sr)", 0.5f, 0.0f},
        {"phasor(0/0)", NaN, 0.0f},
        {"sine(12000)", 1.0f, 1e-6f},          // phase 0.25
        {"tri(12000)", 0.0f, 0.0f},
        {"saw(12000)", -0.5f, 0.0f},           // no correction at 0.25 with w = 0.25
        {"square(12000, 0.5)", 1.0f, 0.0f},
        {"square(6000, 0.5)", 1.0f, 0.0f},
        // xorshift from 0x2545F491: (x >> 8) * 2^-24 * 2 - 1
        {"noise()", 0.7589328289031982f, 0.0f},
        {"lp(1, 1e6)", 0.9539838f, 2e-7f},      // cutoff 0.49 sr: 1 - exp(-2 pi 0.49)
        {"hp(1, 1e6)", 0.0460162f, 2e-7f},
        {"lp(1, 0)", 1.3089113e-4f, 1e-7f},     // cutoff 1 Hz
        {"lp(1, 0/0)", 0.0f, 0.0f},            // a NaN level is reset to 0
        {"lp2(1, 1000, 0)", 0.0037837f, 1e-6f},
        {"bp(1, 1000, 0)", 0.0577281f, 1e-6f},
        {"hp2(1, 1000, 0)", 0.8807602f, 1e-6f},
        {"lp2(1, 0/0, 0/0)", 1.0702e-7f, 1e-10f},  // NaN cutoff and resonance read as 5 Hz and 0
        {"slew(1, 0)", 1.0f, 0.0f},
        {"slew(1, 0.00001)", 1.0f, 0.0f},
        {"slew(1, 3)", 2.0833e-5f, 1e-7f},     // 1 - exp(-dt / 1)
        {"trig(1)", 1.0f, 0.0f},
        {"trig(0.99)", 0.0f, 0.0f},
        {"sh(5, 1)", 5.0f, 0.0f},
        {"sh(5, 0.5)", 0.0f, 0.0f},
        {"delay(1, 0)", 0.0f, 0.0f},
        {"delay(1, 0/0)", 0.0f, 0.0f},
        {"env(10, 0.01, 0.1)", 0.0044667f, 2e-7f},  // 1.2 * (1 - exp(-dt * 179))
        {"env(0, 0.01, 0.1)", 0.0f, 0.0f},
        {"count(10, 4)", 1.0f, 0.0f},
        {"count(10, 0/0)", 0.0f, 0.0f},
        {"count(0, 4)", 0.0f, 0.0f},
        {"prev(3)", 0.0f, 0.0f},
        {"pulse(10, 0.5)", 1.0f, 0.0f},
        {"pulse(10, 0)", 0.0f, 0.0f},
        {"pulse(10, 0/0)", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const float got = eval(c.expr);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.expr;
        } else if (c.tolerance == 0.0f) {
            EXPECT_EQ(got, c.value) << c.expr;
        } else {
            EXPECT_NEAR(got, c.value, c.tolerance) << c.expr;
        }
    }
    // A second call has its own seed: state 1 starts from 0x2545EA7E.
    EXPECT_EQ(eval("noise() * 0 + noise()"), 0.19746887683868408f);
}

TEST(FormulaMachine, StatefulFunctionsOverTime) {
    // One 1 per crossing of 1, re-armed only at 0.1 or below.
    EXPECT_EQ(run("trig(a)", {0, 1, 1, 0.5f, 1, 0.1f, 1}), (std::vector<float>{0, 1, 0, 0, 0, 0, 1}));
    // count(trig, 4): 1, 2, 3, 0 on edges; n falling to 2 with the count at 3 resets it.
    EXPECT_EQ(run("count(a, 4)", {1, 0, 1, 0, 1, 0, 1, 0}), (std::vector<float>{1, 1, 2, 2, 3, 3, 0, 0}));
    EXPECT_EQ(run("count(a, b)", {1, 0, 1, 0, 1, 0}, 48000.0f, 3.0f), (std::vector<float>{1, 1, 2, 2, 0, 0}));
    {
        auto m = make_module("let r = count(a, b)", names({"a", "b"}, {}, {}));
        const float edge4[2] = {1, 4}, low4[2] = {0, 4}, low2[2] = {0, 2};
        for (int i = 0; i < 3; ++i) {
            m->tick(edge4, 0, {}, {});
            m->tick(low4, 0, {}, {});
        }
        EXPECT_EQ(m->variables().back(), 3.0f);
        m->tick(low2, 0, {}, {});
        EXPECT_EQ(m->variables().back(), 0.0f);
    }
    EXPECT_EQ(run("prev(a)", {5, 6, 7}), (std::vector<float>{0, 5, 6}));
    // At 64 Hz the sample period is exact, so these delays are whole or half samples.
    EXPECT_EQ(run("delay(a, dt)", {5, 6, 7}, 64.0f), (std::vector<float>{0, 5, 6}));
    EXPECT_EQ(run("delay(a, 0)", {5, 6, 7}, 64.0f), (std::vector<float>{0, 5, 6}));
    EXPECT_EQ(run("delay(a, 2 * dt)", {5, INF, 7, 8}, 64.0f), (std::vector<float>{0, 0, 5, 0}));
    // Two and a half samples: the Hermite read halfway between delays 2 and 3.
    EXPECT_EQ(run("delay(a, 2.5 * dt)", {4, 0, 0, 0, 0, 0}, 64.0f),
              (std::vector<float>{0, -0.25f, 2.25f, 2.25f, -0.25f, 0}));
    {
        // The longest delay is 2 sr + 5 samples (sr 100: a line of 208).
        std::vector<float> impulse(260, 0.0f);
        impulse[0] = 1.0f;
        const auto out = run("delay(a, 10)", impulse, 100.0f);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i == 205 ? 1.0f : 0.0f) << i;
    }
    // phasor(sr / 4) steps by a quarter cycle and wraps into 0..1.
    EXPECT_EQ(run("phasor(sr / 4)", {0, 0, 0, 0, 0}), (std::vector<float>{0.25f, 0.5f, 0.75f, 0, 0.25f}));
    EXPECT_EQ(run("phasor(-sr / 4)", {0, 0, 0, 0}), (std::vector<float>{0.75f, 0.5f, 0.25f, 0}));
    // Widths beyond 0.02..0.98 act as the limits.
    EXPECT_EQ(run("square(700, 0)", std::vector<float>(200)), run("square(700, 0.02)", std::vector<float>(200)));
    EXPECT_EQ(run("square(700, 1)", std::vector<float>(200)), run("square(700, 0.98)", std::vector<float>(200)));
    {
        // The pulse stays 1 while the remaining time is above 0 (sr 10: 0.25 s is 3 samples), and a new edge restarts it.
        const auto out = run("pulse(a, 0.25)", {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, 10.0f);
        EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0}));
    }
    {
        // env: attack toward 1.2 cut at 1, release once the gate falls to 0.1.
        std::vector<float> gate(4800, 10.0f);
        gate.resize(9600, 0.1f);
        const auto e = run("env(a, 0.01, 0.05)", gate);
        EXPECT_LT(e[470], 1.0f);  // 1 is reached after about 480 samples (10 ms)
        EXPECT_EQ(e[490], 1.0f);
        EXPECT_NEAR(e[4800 + 2399], 0.01f, 0.002f);  // about 1 % after the 50 ms release
        EXPECT_LT(e[4800], e[4799]);
    }
    {
        // slew reaches about 95 % of a step in its time.
        const auto s = run("slew(a, 0.01)", std::vector<float>(481, 1.0f));
        EXPECT_NEAR(s[479], 0.95f, 0.002f);
    }
}

TEST(FormulaMachine, NoiseCallsDifferWithinAFormulaAndRepeatAcrossInstances) {
    const char* code = "let x = noise()\nlet y = noise()\nout = x";
    auto m1 = make_module(code, names({}, {}, {"out"}));
    auto m2 = make_module(code, names({}, {}, {"out"}));
    int same_xy = 0;
    for (int i = 0; i < 64; ++i) {
        m1->tick({}, 0, {}, {});
        m2->tick({}, 0, {}, {});
        const auto v1 = m1->variables();
        const auto v2 = m2->variables();
        EXPECT_EQ(v1[v1.size() - 2], v2[v2.size() - 2]);
        EXPECT_EQ(v1.back(), v2.back());
        EXPECT_GE(v1.back(), -1.0f);
        EXPECT_LE(v1.back(), 1.0f);
        same_xy += v1[v1.size() - 2] == v1.back();
    }
    EXPECT_EQ(same_xy, 0);
}
