/*
 * Checks the formula parser by comparing text: the tree of an accepted expression is printed in
 * prefix form, and a rejected code is compared by its full error message, line and column
 * included. Tables of cases feed two small helpers that sit in front of parse_formula, one for
 * trees and one for errors. Statement kinds, positions and table values are read straight from the
 * parsed list. The last test sends very long texts through the whole compile on a small stack,
 * where recursion that follows the text's depth would overflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formula/compiler.h"
#include "formula/parser.h"
#include "formula_test_util.h"

using namespace vantorium;
using namespace vantorium::formula;
using vantorium::test::bits;
using vantorium::test::on_small_stack;
using vantorium::test::repeat;

namespace {

// Prefix form of a small tree: (+ a (* b 2)), calls as (f: a b), reads as (w[] i).
std::string sexpr(const Expr& e) {
    // Each operator prints its own parentheses, which makes grouping visible: a - b - c gives (-
    // (- a b) c), where grouping to the right would give (- a (- b c)). The function calls itself
    // once per tree level, so it suits the short cases only.
    switch (e.kind) {
        case Expr::Kind::Num: return plain_float_text(e.value);
        case Expr::Kind::Var: return e.text;
        case Expr::Kind::Un: return "(" + e.text + " " + sexpr(*e.kids[0]) + ")";
        case Expr::Kind::Bin: return "(" + e.text + " " + sexpr(*e.kids[0]) + " " + sexpr(*e.kids[1]) + ")";
        case Expr::Kind::Tern:
            return "(? " + sexpr(*e.kids[0]) + " " + sexpr(*e.kids[1]) + " " + sexpr(*e.kids[2]) + ")";
        case Expr::Kind::Call: {
            std::string s = "(" + e.text + ":";
            for (const auto& k : e.kids) s += " " + sexpr(*k);
            return s + ")";
        }
        case Expr::Kind::Index: return "(" + e.text + "[] " + sexpr(*e.kids[0]) + ")";
    }
    // Each case above returns, so this is reached only if kind holds a value outside the listed
    // ones.
    return "?";
}

// Wraps the expression in an assignment because parse_formula takes statements. A failed parse
// returns its message in place of a tree, so the failing comparison shows the reason.
std::string parse_one(const std::string& expr) {
    auto stmts = parse_formula("x = " + expr);
    if (!stmts) return stmts.error().display();
    return sexpr(*stmts->at(0).expr);
}

// An accepted code gives "ok", which equals none of the expected messages, so a case that wrongly
// parses fails its comparison.
std::string parse_error(std::string_view code) {
    auto stmts = parse_formula(code);
    return stmts ? std::string("ok") : stmts.error().display();
}

}  // namespace

TEST(FormulaParser, PrecedenceAndGrouping) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // Unary operators bind looser than ^ but tighter than *: -x^2 negates the power, while -a*b
    // multiplies the negated a. An exponent may itself start with a sign, as in 2^-1. Powers and
    // ?: group to the right, the other chained operators here to the left. The long || to ^ case
    // lists one operator per level from loosest to tightest, so each one nests in the right
    // operand of the one before. A unary plus leaves no node.
    const Case cases[] = {
        {"-x^2", "(- (^ x 2))"},
        {"-a*b", "(* (- a) b)"},
        {"!a == b", "(== (! a) b)"},
        {"2^-1", "(^ 2 (- 1))"},
        {"2^3^2", "(^ 2 (^ 3 2))"},
        {"a - b - c", "(- (- a b) c)"},
        {"a / b % c * d", "(* (% (/ a b) c) d)"},
        {"a < b < c", "(< (< a b) c)"},
        {"a ? b : c ? d : e", "(? a b (? c d e))"},
        {"a || b ? c : d || e", "(? (|| a b) c (|| d e))"},
        {"a ? b ? c : d : e", "(? a (? b c d) e)"},
        {"a || b && c == d < e + f * g ^ h", "(|| a (&& b (== c (< d (+ e (* f (^ g h)))))))"},
        {"a != b >= c", "(!= a (>= b c))"},
        {"((((x))))", "x"},
        {"+x", "x"},
        {"- -+x", "(- (- x))"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"f()", "(f:)"},
        {"f (a, b + 1, g(c))", "(f: a (+ b 1) (g: c))"},
        {"w[i + 1] * 2", "(* (w[] (+ i 1)) 2)"},
        {"-w[0]^2", "(- (^ (w[] 0) 2))"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_one(c.text), c.tree) << c.text;
}

TEST(FormulaParser, StatementsKindsPositionsAndTables) {
    auto stmts = parse_formula("let a = 1\n\n  mem b = 2; c = a\n# note\ntable w = [1 -2 3,\n 4,]\nLet = 1\ntable z = [-0]");
    ASSERT_TRUE(stmts) << stmts.error().display();
    ASSERT_EQ(stmts->size(), 6u);
    struct Want {
        Stmt::Kind kind;
        const char* name;
        std::size_t line, column;
    };
    // Line and column are those of the name, not of the keyword before it: "let a" gives column 5.
    // Keywords are case sensitive, so Let is an ordinary name being assigned.
    const Want want[] = {
        {Stmt::Kind::Let, "a", 1, 5},       {Stmt::Kind::Mem, "b", 3, 7},    {Stmt::Kind::Assign, "c", 3, 14},
        {Stmt::Kind::TableDef, "w", 5, 7},  {Stmt::Kind::Assign, "Let", 7, 1}, {Stmt::Kind::TableDef, "z", 8, 7},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const Stmt& s = (*stmts)[i];
        EXPECT_EQ(s.kind, want[i].kind) << i;
        EXPECT_EQ(s.name, want[i].name) << i;
        EXPECT_EQ(s.line, want[i].line) << i;
        EXPECT_EQ(s.column, want[i].column) << i;
    }
    // Spaces, commas and line ends all separate numbers, a comma may trail, and "1 -2" is two
    // values rather than a subtraction.
    EXPECT_EQ((*stmts)[3].values, (std::vector<float>{1.0f, -2.0f, 3.0f, 4.0f}));
    ASSERT_EQ((*stmts)[5].values.size(), 1u);
    // Compared by bits because -0.0f == 0.0f is true; only the sign bit tells them apart.
    EXPECT_EQ(bits((*stmts)[5].values[0]), 0x80000000u);  // negative zero

    // Code without statements is a success with an empty list, not an error.
    for (const char* empty : {"", "\n\n", "# only a comment\n// and another", " ; ;\n"}) {
        auto none = parse_formula(empty);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
    }
}

TEST(FormulaParser, ErrorsCarryTheTokenAndItsPlace) {
    struct Case {
        const char* code;
        const char* display;
    };
    // Columns count from 1, and the end of the code lies one past the last character: "out"
    // reports column 4. A line end closes an expression even inside parentheses, so "(a +\nb)"
    // fails at the line end, unlike a table. A number too large for a float reads as inf and is no
    // error by itself; the message concerns its place.
    const Case cases[] = {
        {"1 = 2", "line 1, column 1: a statement must start with a name, found the number 1"},
        {"x = 1\n= 2", "line 2, column 1: a statement must start with a name, found \"=\""},
        {"x = a\n+ b", "line 2, column 1: a statement must start with a name, found \"+\""},
        {"let = 1", "line 1, column 5: name expected after \"let\""},
        {"mem 3 = 1", "line 1, column 5: name expected after \"mem\""},
        {"table [1]", "line 1, column 7: name expected after \"table\""},
        {"out", "line 1, column 4: expected \"=\", found the end of the code"},
        {"out\n", "line 1, column 4: expected \"=\", found an end of line"},
        {"let x 1", "line 1, column 7: expected \"=\", found the number 1"},
        {"sin(x) = 1", "line 1, column 4: expected \"=\", found \"(\""},
        {"x = 2x", "line 1, column 6: expected end of line, found \"x\""},
        {"x = 1e50 y", "line 1, column 10: expected end of line, found \"y\""},
        {"x = (1) 1e50", "line 1, column 9: expected end of line, found the number inf"},
        {"x = f(a,)", "line 1, column 9: value expected, found \")\""},
        {"x = (a +\nb)", "line 1, column 9: value expected, found an end of line"},
        {"x = (a\n)", "line 1, column 7: expected \")\", found an end of line"},
        {"x = f(a\n)", "line 1, column 8: expected \")\", found an end of line"},
        {"x = a ? b", "line 1, column 10: expected \":\", found the end of the code"},
        {"x = w[1", "line 1, column 8: expected \"]\", found the end of the code"},
        {"x = ", "line 1, column 5: value expected, found the end of the code"},
        {"x = * 2", "line 1, column 5: value expected, found \"*\""},
        {"table w = 1", "line 1, column 11: expected \"[\", found the number 1"},
        {"table w = [1, x]", "line 1, column 15: a table only contains numbers, found \"x\""},
        {"table w = [,1]", "line 1, column 12: a table only contains numbers, found \",\""},
        {"table w = [1,,2]", "line 1, column 14: a table only contains numbers, found \",\""},
        {"table w = [- x]", "line 1, column 14: a table only contains numbers, found \"x\""},
        {"table w = [+1]", "line 1, column 12: a table only contains numbers, found \"+\""},
        {"table w = [1, 2", "line 1, column 16: a table only contains numbers, found the end of the code"},
        {"table w = []", "line 1, column 7: a table holds 1 to 4096 numbers"},
        {"table w = [1] 2", "line 1, column 15: expected end of line, found the number 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.code), c.display) << c.code;
}

TEST(FormulaParser, TableSizeLimitIsCheckedAtTheClosingBracket) {
    // Line ends alone separate the 4096 numbers, the largest count accepted.
    const std::string ok = "\ntable big = [" + repeat("1\n", 4096) + "]";
    auto stmts = parse_formula(ok);
    ASSERT_TRUE(stmts) << stmts.error().display();
    EXPECT_EQ(stmts->at(0).values.size(), 4096u);
    EXPECT_EQ(parse_error("\ntable big = [" + repeat("1,", 4097) + "]"),
              "line 2, column 7: a table holds 1 to 4096 numbers");
}

// Each text goes through the lexer, the parser and the compiler, and its tree
// is destroyed; parentheses and prefix operators add no stack depth.
TEST(FormulaParser, DeepNestingAndLongChainsNeedNoDeepRecursion) {
    constexpr std::size_t N = 30000;
    struct Case {
        std::string code;
        std::string result;
    };
    const std::string too_long = "line 1, column 1: code too long";
    const std::string too_deep = "line 1, column 1: expression nested too deeply";
    // The length limit does not count characters: the first case has 4 + 30000 + 1 + 30000 = 60005
    // and passes, while 30000 minus signs fail with about half as many. The chains of ^ and ?:
    // nest to the right and meet the depth limit instead. In the unclosed case the missing value
    // is at column 4 + N + 1 = 30005.
    const Case cases[] = {
        {"x = " + repeat("(", N) + "1" + repeat(")", N), "ok"},
        {"x = " + repeat("-", 8000) + "1", "ok"},
        {"x = " + repeat("-", N) + "1", too_long},
        {"x = " + repeat("!(", N) + "1" + repeat(")", N), too_long},
        {"x = 1" + repeat(" + 1", N), too_long},
        {"table w = [1]\nx = " + repeat("w[", N) + "0" + repeat("]", N), too_long},
        {"x = " + repeat("sin(", N) + "1" + repeat(")", N), too_long},
        {"x = 2" + repeat("^2", N), too_deep},
        {"x = 1" + repeat(" ? 1 : 1", N), too_deep},
        {"x = " + repeat("(", N), "line 1, column " + std::to_string(N + 5) + ": value expected, found the end of the code"},
    };
    std::vector<std::string> results;
    auto work = [&] {
        // Only collects the results; they are compared after on_small_stack returns, through the
        // captured vector.
        for (const Case& c : cases) results.push_back(test::compile_result(c.code, test::names({}, {}, {"x"})));
    };
    on_small_stack(work);
    ASSERT_EQ(results.size(), std::size(cases));
    // The code is cut to 24 characters because a failure would otherwise print tens of thousands.
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], cases[i].result) << cases[i].code.substr(0, 24);
}
