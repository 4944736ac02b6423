#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/compiler.h"
#include "formula_test_util.h"
#include "support/alloc_counter.h"

using namespace vantorium;
using namespace vantorium::formula;
using vantorium::test::compile_result;
using vantorium::test::names;
using vantorium::test::repeat;

namespace {

const FormulaNames IN_VOCT_JACKS = names({"in", "voct"}, {"gain"}, {"out"});

// "1+(1+(...(inner)...))" with n plus signs: inner sits at stack depth n.
std::string right_nested(std::size_t n, std::string_view inner) {
    return repeat("1+(", n) + std::string(inner) + repeat(")", n);
}

// n statements, one call of fn each: "let v0 = prev(1)\nlet v1 = prev(1)..."
std::string calls(std::size_t n, std::string_view call) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "let v" + std::to_string(i) + " = " + std::string(call) + "\n";
    return s;
}

}  // namespace

TEST(FormulaCompiler, ErrorMessagesAndPlaces) {
    struct Case {
        const char* code;
        const char* display;
    };
    const Case cases[] = {
        {"mem x = x", "line 1, column 9: \"x\" is unknown: declare it with let or mem, or add a jack or control with this name"},
        {"let a = 1\nlet a = 2", "line 2, column 5: \"a\" already exists"},
        {"let in = 1", "line 1, column 5: \"in\" already exists"},
        {"mem led2 = 1", "line 1, column 5: \"led2\" already exists"},
        {"let sin = 1", "line 1, column 5: \"sin\" is a reserved word"},
        {"let connected = 1", "line 1, column 5: \"connected\" is a reserved word"},
        {"mem t = 1", "line 1, column 5: \"t\" is a reserved word"},
        {"let table = 1", "line 1, column 5: \"table\" is a reserved word"},
        {"let let = 1", "line 1, column 5: \"let\" is a reserved word"},
        {"table sin = [1]", "line 1, column 7: \"sin\" already exists"},
        {"table connected = [1]", "line 1, column 7: \"connected\" already exists"},
        {"table tau = [1]", "line 1, column 7: \"tau\" already exists"},
        {"table gain = [1]", "line 1, column 7: \"gain\" already exists"},
        {"table w = [1]\ntable w = [2]", "line 2, column 7: \"w\" already exists"},
        {"let w = 1\ntable w = [2]", "line 2, column 7: \"w\" already exists"},
        {"x = 1", "line 1, column 1: \"x\" is unknown: to create a variable, write \"let x = ...\""},
        {"t = 0", "line 1, column 1: \"t\" cannot be changed (input, control or constant)"},
        {"in = 0", "line 1, column 1: \"in\" cannot be changed (input, control or constant)"},
        {"  gain = 0", "line 1, column 3: \"gain\" cannot be changed (input, control or constant)"},
        {"out = y", "line 1, column 7: \"y\" is unknown: declare it with let or mem, or add a jack or control with this name"},
        {"out = 1 + w[0]", "line 1, column 11: \"w\" is not a table: declare it with \"table w = [ ... ]\""},
        {"out = foo(1)", "line 1, column 7: unknown function \"foo\""},
        {"out = noise(1)", "line 1, column 7: \"noise\" expects 0 argument, got 1"},
        {"out = sin()", "line 1, column 7: \"sin\" expects 1 argument, got 0"},
        {"out = min(1)", "line 1, column 7: \"min\" expects 2 arguments, got 1"},
        {"out = env(1, 2)", "line 1, column 7: \"env\" expects 3 arguments, got 2"},
        {"out = connected(gain)", "line 1, column 7: connected(...) expects an input name, for example connected(voct)"},
        {"out = connected(in, in)", "line 1, column 7: connected(...) expects an input name, for example connected(voct)"},
        {"out = connected(1)", "line 1, column 7: connected(...) expects an input name, for example connected(voct)"},
        {"out = connected()", "line 1, column 7: connected(...) expects an input name, for example connected(voct)"},
        // A call is checked before its arguments; operands left to right.
        {"out = foo(y)", "line 1, column 7: unknown function \"foo\""},
        {"out = sin(y) + z", "line 1, column 11: \"y\" is unknown: declare it with let or mem, or add a jack or control with this name"},
        // The statement's own checks come before its expression's.
        {"x = y", "line 1, column 1: \"x\" is unknown: to create a variable, write \"let x = ...\""},
        // Syntax errors come through unchanged.
        {"out = (1", "line 1, column 9: expected \")\", found the end of the code"},
        {"out = 1 & 2", "line 1, column 9: unexpected character \"&\""},
    };
    for (const Case& c : cases) EXPECT_EQ(compile_result(c.code, IN_VOCT_JACKS), c.display) << c.code;

    for (const char* ok : {"out = out + 1", "table w = [1]\nlet w = 2\nout = w + w[0]", "out = connected(voct)",
                           "mem m = in\nm = m * 0.5\nled4 = m"}) {
        EXPECT_EQ(compile_result(ok, IN_VOCT_JACKS), "ok") << ok;
    }
    // Let is no keyword: an assignment to an output of that name.
    EXPECT_EQ(compile_result("Let = 1", names({}, {}, {"Let"})), "ok");
}

TEST(FormulaCompiler, NamesUsedTwiceAreRefusedWithTheirListWord) {
    struct Case {
        FormulaNames n;
        const char* display;
    };
    const Case cases[] = {
        {names({"sr"}, {}, {}), "line 1, column 1: the name \"sr\" is used twice (input)"},
        {names({"a", "a"}, {}, {}), "line 1, column 1: the name \"a\" is used twice (input)"},
        {names({"x"}, {"x"}, {}), "line 1, column 1: the name \"x\" is used twice (control)"},
        {names({}, {"pi"}, {}), "line 1, column 1: the name \"pi\" is used twice (control)"},
        {names({"x"}, {}, {"x"}), "line 1, column 1: the name \"x\" is used twice (output)"},
        {names({}, {}, {"led1"}), "line 1, column 1: the name \"led1\" is used twice (LED)"},
    };
    for (const Case& c : cases) EXPECT_EQ(compile_result("", c.n), c.display);
    // An input may take a function's name; only let, mem and table may not.
    EXPECT_EQ(compile_result("out = sin + sin(sin)", names({"sin"}, {}, {"out"})), "ok");
}

TEST(FormulaCompiler, LimitsPassBelowAndFailAtTheBoundary) {
    const FormulaNames out = names({}, {}, {"out"});
    struct Case {
        std::string code;
        std::string display;
    };
    const Case cases[] = {
        // Stack depth: a value at depth 59 is the deepest allowed.
        {"out = " + right_nested(59, "1"), "ok"},
        {"out = " + right_nested(60, "1"), "line 1, column 1: expression nested too deeply"},
        {"out = " + right_nested(57, "mix(1, 1, 1)"), "ok"},
        {"out = " + right_nested(58, "mix(1, 1, 1)"), "line 1, column 1: expression nested too deeply"},
        {"out = " + repeat("1 ? 1 : ", 29) + "1", "ok"},
        {"out = " + repeat("1 ? 1 : ", 30) + "1", "line 1, column 1: expression nested too deeply"},
        {"out = 1" + repeat(" + 1", 3000), "ok"},
        // Stateful calls: the 513th fails at its own place.
        {calls(512, "prev(1)") + "out = v0", "ok"},
        {calls(513, "prev(1)"), "line 513, column 12: too many stateful functions"},
        {"out = " + repeat("prev(", 513) + "1" + repeat(")", 513), "line 1, column 7: too many stateful functions"},
        {calls(16, "delay(1, 0.1)"), "ok"},
        {calls(16, "delay(1, 0.1)") + "out = 1 + delay(1, 1)", "line 17, column 11: at most 16 delays per module"},
        // Ops: out = 1 is Push, Store; each "+ 1" adds Push, BinOp; a mem adds its own two.
        {"out = 1" + repeat("+1", 4095), "ok"},
        {"out = -1" + repeat("+1", 4095), "line 1, column 1: code too long"},
        {"mem m = 1\nout = 1" + repeat("+1", 4094), "ok"},
        {"mem m = -1\nout = 1" + repeat("+1", 4094), "line 1, column 1: code too long"},
        // A later statement's own error is still found first.
        {"out = -1" + repeat("+1", 4095) + "\nout = y", "line 2, column 7: \"y\" is unknown: declare it with let or mem, or add a jack or control with this name"},
    };
    for (const Case& c : cases) EXPECT_EQ(compile_result(c.code, out), c.display) << c.code.substr(0, 60);
}

// Table numbers travel in the ops' 16-bit operand: the 65537th table is
// refused instead of wrapping to table 0, and the last accepted one is reached.
TEST(FormulaCompiler, TableCountThatWouldOverflowTheOperandIsRefused) {
    std::string code;
    for (std::size_t i = 0; i < 65536; ++i) code += "table w" + std::to_string(i) + " = [" + std::to_string(i) + "]\n";
    const std::string read_last = "out = w65535[0] - 65500";
    auto m = test::make_module(code + read_last, names({}, {}, {"out"}));
    ASSERT_TRUE(m);
    float o[1] = {0.0f};
    m->tick({}, 0, {}, o);
    EXPECT_EQ(o[0], 35.0f);
    EXPECT_EQ(compile_result(code + "table extra = [1]\n" + read_last, names({}, {}, {"out"})),
              "line 65537, column 7: too many tables (at most 65536)");
}

TEST(FormulaCompiler, OpsSlotsAndLayout) {
    auto p = compile_program(
        "mem m = 2\ntable w = [5, 6]\nlet a = -in * gain\nout = a > 1 ? sin(a) : lp(a, 100)\nled2 = !w[m] + "
        "connected(voct) + clamp(a, 0, 1)",
        IN_VOCT_JACKS, 48000.0f);
    ASSERT_TRUE(p) << p.error().display();
    // sr dt t pi tau | in voct | flags of in, voct | gain | out | led1..4 | m a
    EXPECT_EQ(p->input_base, 5u);
    EXPECT_EQ(p->input_count, 2u);
    EXPECT_EQ(p->connected_base, 7u);
    EXPECT_EQ(p->control_base, 9u);
    EXPECT_EQ(p->control_count, 1u);
    EXPECT_EQ(p->output_base, 10u);
    EXPECT_EQ(p->output_count, 1u);
    EXPECT_EQ(p->led_base, 11u);
    EXPECT_EQ(p->var_count, 17u);
    EXPECT_TRUE(p->assigns_led);
    using C = OpCode;
    auto o = [](C code, std::uint8_t sub = 0, std::uint16_t operand = 0, float value = 0.0f) {
        return Op{code, sub, operand, value};
    };
    EXPECT_EQ(p->init_ops, (std::vector<Op>{o(C::Push, 0, 0, 2.0f), o(C::Store, 0, 15)}));
    const std::vector<Op> main = {
        // let a = -in * gain
        o(C::Load, 0, 5), o(C::Neg), o(C::Load, 0, 9), o(C::BinOp, 2), o(C::Store, 0, 16),
        // out = a > 1 ? sin(a) : lp(a, 100)
        o(C::Load, 0, 16), o(C::Push, 0, 0, 1.0f), o(C::BinOp, 7), o(C::Load, 0, 16), o(C::Fn1, 0),
        o(C::Load, 0, 16), o(C::Push, 0, 0, 100.0f), o(C::CallState, 0, 0), o(C::Select), o(C::Store, 0, 10),
        // led2 = !w[m] + connected(voct) + clamp(a, 0, 1)
        o(C::Load, 0, 15), o(C::TableGet, 0, 0), o(C::Not), o(C::Load, 0, 8), o(C::BinOp, 0),
        o(C::Load, 0, 16), o(C::Push, 0, 0, 0.0f), o(C::Push, 0, 0, 1.0f), o(C::Fn3, 24), o(C::BinOp, 0),
        o(C::Store, 0, 12),
    };
    EXPECT_EQ(p->main_ops, main);
    ASSERT_EQ(p->states.size(), 1u);
    EXPECT_EQ(p->states[0].function, 6);  // lp
    EXPECT_EQ(p->states[0].kind, StateKind::OnePole);
    EXPECT_EQ(p->table_values, (std::vector<std::vector<float>>{{5.0f, 6.0f}}));

    struct LedCase {
        const char* code;
        bool assigns;
    };
    const LedCase leds[] = {{"led1 = 1", true}, {"led4 = 0", true}, {"out = led1 + led3", false}, {"out = 1", false}};
    for (const LedCase& c : leds) {
        auto q = compile_program(c.code, IN_VOCT_JACKS, 48000.0f);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->assigns_led, c.assigns) << c.code;
    }
}

TEST(FormulaCompiler, StateNumbersFollowCompletionOrderAndSeedNoise) {
    auto p = compile_program("mem m = noise()\nout = noise() + delay(noise(), 0.1) + lp2(1, 1, 1)", IN_VOCT_JACKS, 44100.0f);
    ASSERT_TRUE(p) << p.error().display();
    ASSERT_EQ(p->states.size(), 5u);
    // init_ops and main_ops share one numbering; arguments complete before their call.
    const StateKind kinds[] = {StateKind::Noise, StateKind::Noise, StateKind::Noise, StateKind::Delay,
                               StateKind::TwoPole};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p->states[i].kind, kinds[i]) << i;
    // (n * 7919) xor 0x2545F491
    EXPECT_EQ(p->states[0].seed, 0x2545F491u);
    EXPECT_EQ(p->states[1].seed, 0x2545EA7Eu);
    EXPECT_EQ(p->states[2].seed, 0x2545C94Fu);
    EXPECT_EQ(p->states[3].seed, 0u);
    // floor(2 * sr) + 8
    EXPECT_EQ(p->states[3].delay_length, 88208u);
    EXPECT_EQ(p->init_ops.back(), (Op{OpCode::Store, 0, 15, 0.0f}));
}

// Texts a hostile file may carry, a few megabytes each: whatever their length,
// compiling holds no more memory than what they can compile to. A million
// tokens kept as they were read took over 50 MB; a tree of them more.
TEST(FormulaCompiler, LongTextsCompileInBoundedMemory) {
    constexpr std::size_t N = 1'000'000;
    constexpr std::size_t BOUND = 1u << 20;
    const FormulaNames out = test::names({}, {}, {"out"});
    const std::string too_long = "line 1, column 1: code too long";
    struct Case {
        std::string code;
        std::string display;
    };
    const Case cases[] = {
        // Line ends, parentheses and prefix "+" make no ops: these compile.
        {std::string(4 * N, ';') + "out = 1", "ok"},
        {std::string(2 * N, '\n') + "out = 1\n" + std::string(N, '\n'), "ok"},
        {"out = " + repeat("(", N) + "1" + repeat(")", N), "ok"},
        {"out = " + repeat("(+", N) + "1" + repeat(")", N), "ok"},
        {"out = " + repeat("+", 2 * N) + "1", "ok"},
        // Certain to make too many ops: refused while the text is read, even
        // with an error further on that it used to reach first.
        {"out = 1" + repeat("*1", N), too_long},
        {"out = 1" + repeat("*1", N) + " $", too_long},
        {"out = " + repeat("-", 2 * N) + "1", too_long},
        // A table list past 4096 numbers fails at its end, as before.
        {"table w = [" + repeat("1 ", N) + "]", "line 1, column 7: a table holds 1 to 4096 numbers"},
        // Within the margin, the first error is what it always was.
        {"out = 1" + repeat("*1", 20000) + " $", "line 1, column 40009: unexpected character \"$\""},
    };
    for (const Case& c : cases) {
        test::AllocScope scope;
        EXPECT_EQ(compile_result(c.code, out), c.display) << c.code.substr(0, 24);
        EXPECT_LT(scope.counts().peak_bytes, BOUND) << c.code.substr(0, 24);
    }
}
