/*
 * Checks the tokens that tokenize makes from formula text: kind, value, line and column, and the
 * message when the text is refused. Good text mostly goes through lex, which unwraps the result,
 * and then shape, which flattens the tokens into one string so that a single comparison covers
 * kind, value and place. Bad text goes through lex_error. Number values are compared as bit
 * patterns where rounding matters, so a result one float step away fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/lexer.h"
#include "formula_test_util.h"

using namespace vantorium;
using namespace vantorium::formula;
using vantorium::test::bits;

namespace {

std::vector<Token> lex(std::string_view text) {
    auto t = tokenize(text);
    EXPECT_TRUE(t) << text << ": " << (t ? "" : t.error().display());
    // After a failure the caller gets an empty vector. Empty text is different: it still gives one
    // EndOfCode token.
    return t ? *t : std::vector<Token>{};
}

// kind letter, value and position of every token: "N2@1:5 S;@1:6 E@2:1"
std::string shape(const std::vector<Token>& toks) {
    std::string s;
    for (const Token& t : toks) {
        if (!s.empty()) s += ' ';
        switch (t.kind) {
            case TokenKind::Number: s += "N" + plain_float_text(t.number); break;
            case TokenKind::Name: s += "A" + t.text; break;
            case TokenKind::Symbol: s += "S" + t.text; break;
            case TokenKind::EndOfCode: s += "E"; break;
        }
        s += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
    }
    return s;
}

std::string lex_error(std::string_view text) {
    auto t = tokenize(text);
    // Text that is wrongly accepted comes back as "ok", so it shows up as a plain mismatch with
    // the expected message.
    return t ? std::string("ok") : t.error().display();
}

}  // namespace

TEST(FormulaLexer, TokensCarryLinesAndColumnsInCharacters) {
    EXPECT_EQ(shape(lex("")), "E@1:1");
    // The line break becomes a semicolon token at 1:13, where the comment starts, although the
    // break itself stands at column 19.
    EXPECT_EQ(shape(lex("let x = 2.5 # note\nout=x>=1||y")),
              "Alet@1:1 Ax@1:5 S=@1:7 N2.5@1:9 S;@1:13 Aout@2:1 S=@2:4 Ax@2:5 S>=@2:6 N1@2:8 S||@2:9 Ay@2:11 E@2:12");
    // A tab and a character of several UTF-8 bytes each advance the column by one;
    // a carriage return is plain white space.
    EXPECT_EQ(shape(lex("\té = 日本\r\n x")), "Aé@1:2 S=@1:4 A日本@1:6 S;@1:9 Ax@2:2 E@2:3");
    // A comment to the end of the text leaves EndOfCode where it began.
    EXPECT_EQ(shape(lex("x = 1 // all this")), "Ax@1:1 S=@1:3 N1@1:5 E@1:7");
    // A single slash is a symbol; only two in a row start a comment, as # does alone.
    EXPECT_EQ(shape(lex("a/b #c")), "Aa@1:1 S/@1:2 Ab@1:3 E@1:5");
}

TEST(FormulaLexer, WrittenSemicolonAndLineBreakGiveTheSameTokens) {
    const auto one = lex("a = 1; b = 2");
    const auto two = lex("a = 1\nb = 2");
    // Stops here on different lengths, since the loop indexes both vectors with one counter.
    ASSERT_EQ(one.size(), two.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].kind, two[i].kind);
        EXPECT_EQ(one[i].text, two[i].text);
        EXPECT_EQ(bits(one[i].number), bits(two[i].number));
    }
    EXPECT_EQ(two[3].line, 1u);
    EXPECT_EQ(two[4].line, 2u);
}

TEST(FormulaLexer, NamesUseUnicodeLettersAndNumerics) {
    // The numeral ⅷ can be a whole name, but the digit ٣ is accepted only after a first character:
    // ٣x is an error further down.
    EXPECT_EQ(shape(lex("_x2 é x٣ Ωmega ⅷ")), "A_x2@1:1 Aé@1:5 Ax٣@1:7 AΩmega@1:10 Aⅷ@1:16 E@1:17");
    // A digit cannot start a name: 2x is a number, then a name.
    EXPECT_EQ(shape(lex("2x")), "N2@1:1 Ax@1:2 E@1:3");
}

TEST(FormulaLexer, NumbersAreCorrectlyRoundedWithInfinityAndZeroOutOfRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    // The values sit on the edges of float rounding and range. 16777219 lies halfway between
    // 16777218 and 16777220 and goes to the even one. 3.4028236e38 is more than half a step above
    // the largest float, so it becomes infinity, and 1e-46 is under half the smallest subnormal,
    // so it becomes 0. Exponents too long for an integer type must still end at infinity or 0,
    // leading zeros must not count toward the size, and a zero mantissa stays 0 whatever its
    // exponent.
    const Case cases[] = {
        {"2", 2.0f},
        {".5", 0.5f},
        {"1.", 1.0f},
        {"1.e3", 1000.0f},
        {"0.1", 0.1f},
        {"2E-1", 0.2f},
        {"16777217", 16777216.0f},  // halfway: to even
        {"16777219", 16777220.0f},
        // Just above the halfway point between 1 and the next float; rounding
        // through a double would land on the halfway point and then on 1.
        {"1.0000000596046448", 1.00000011920928955078125f},
        {"1.000000059604644775390625", 1.0f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"3.4028236e38", inf},
        {"1e50", inf},
        {"1e99999999999999999999999", inf},
        {"0000000000000000000000000000000000000000012e37", 1.2e38f},
        {"1e-40", 1e-40f},  // subnormal, not zero
        {"1e-46", 0.0f},
        {"0.00000000000000000000000000000000000000000000000001e3", 0.0f},
        {"123456789012345678901234567890e-99999999999999999999", 0.0f},
        {"0e99999", 0.0f},
    };
    for (const Case& c : cases) {
        const auto toks = lex(c.text);
        // Two tokens, the number and EndOfCode, prove that the whole text was read as one number.
        ASSERT_EQ(toks.size(), 2u) << c.text;
        EXPECT_EQ(toks[0].kind, TokenKind::Number) << c.text;
        EXPECT_EQ(bits(toks[0].number), bits(c.value)) << c.text << " gave " << toks[0].number;
    }
}

TEST(FormulaLexer, ErrorsNameTheCharacterOrNumberAndItsPlace) {
    using namespace std::string_literals;
    // The fields are std::string because the last case holds a NUL byte, which would cut a C
    // string short.
    struct Case {
        std::string text;
        std::string display;
    };
    // A bad number is quoted from its first character to the end of the run that looks numeric,
    // and the column is that of its start: 2e+x reports "2e+" at column 5, without the x. The
    // cut-off two-byte sequence gives one replacement character, not two.
    const Case cases[] = {
        {"x = 1.2.3", "line 1, column 5: invalid number \"1.2.3\""},
        {"1e", "line 1, column 1: invalid number \"1e\""},
        {"\n  5.e", "line 2, column 3: invalid number \"5.e\""},
        {"y = 2e+x", "line 1, column 5: invalid number \"2e+\""},
        {"a & b", "line 1, column 3: unexpected character \"&\""},
        {"a | b", "line 1, column 3: unexpected character \"|\""},
        {"x.y", "line 1, column 2: unexpected character \".\""},
        {"é = ¤", "line 1, column 5: unexpected character \"¤\""},
        {"\tx = $", "line 1, column 6: unexpected character \"$\""},
        {"٣x", "line 1, column 1: unexpected character \"٣\""},
        // Malformed UTF-8 reads as U+FFFD.
        {"a = \xff", "line 1, column 5: unexpected character \"\xEF\xBF\xBD\""},
        {"a = \xe6\x97", "line 1, column 5: unexpected character \"\xEF\xBF\xBD\""},
        {"a\0b"s, "line 1, column 2: unexpected character \"\0\""s},
    };
    for (const Case& c : cases) EXPECT_EQ(lex_error(c.text), c.display) << c.text;
}

TEST(FormulaLexer, DescribeTokenNamesTokensForMessages) {
    // Builds the token directly, so that the tested float does not depend on the lexer.
    auto num = [](float v) { return describe_token(Token{TokenKind::Number, v, {}, 1, 1}); };
    EXPECT_EQ(num(2.0f), "the number 2");
    EXPECT_EQ(num(0.5f), "the number 0.5");
    EXPECT_EQ(num(1e-7f), "the number 0.0000001");
    EXPECT_EQ(num(123.456f), "the number 123.456");
    // The digits are the fewest that read back as the same float, so 0.1f does not show its stored
    // tail, and no exponent is used however large or small the value is.
    EXPECT_EQ(num(0.1f), "the number 0.1");
    EXPECT_EQ(num(16777216.0f), "the number 16777216");
    EXPECT_EQ(num(1e30f), "the number 1000000000000000000000000000000");
    EXPECT_EQ(num(std::numeric_limits<float>::infinity()), "the number inf");
    EXPECT_EQ(num(std::numeric_limits<float>::min()), "the number 0.000000000000000000000000000000000000011754944");
    EXPECT_EQ(describe_token(lex("x")[0]), "\"x\"");
    EXPECT_EQ(describe_token(lex("==")[0]), "\"==\"");
    EXPECT_EQ(describe_token(lex(";")[0]), "an end of line");
    // A blank line also yields a semicolon token, so both spellings share one description.
    EXPECT_EQ(describe_token(lex("\n")[0]), "an end of line");
    EXPECT_EQ(describe_token(lex("")[0]), "the end of the code");
}
