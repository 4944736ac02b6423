/*
 * Turns formula text into tokens one at a time, and turns tokens and floats back into text for
 * messages. Lexer::next skips blanks and comments, then picks the number, name or symbol reader by
 * the first character. These share pos_, line_ and column_: pos_ counts bytes for indexing, while
 * column_ counts characters for messages, so each reader has to move both. A token carries the
 * position where it starts, so it is built from, or remembers, the old column before column_
 * moves. tokenize simply repeats next until the end token or the first error.
 */
#include "formula/lexer.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace vantorium::formula {

namespace {

// Both messages end in an open quote; the place that reports the error appends the offending text
// and the closing quote.
constexpr std::string_view MSG_UNEXPECTED_CHAR = "unexpected character \"";
constexpr std::string_view MSG_INVALID_NUMBER = "invalid number \"";

// Two-character symbols are tried before the single ones.
constexpr std::string_view TWO_CHAR_SYMBOLS[] = {"==", "!=", "<=", ">=", "&&", "||"};
// A lone "&", "|" or "." is not listed, so next reports it as an unexpected character.
constexpr std::string_view ONE_CHAR_SYMBOLS = "+-*/%^()[],=<>!?:;";

// Unicode White_Space without the line feed, which is a token of its own.
bool is_space(char32_t c) noexcept { return c != 0x0A && utf8::is_white_space(c); }

using utf8::Decoded;

// ASCII digits only, the ones from_chars reads; this also lets number count its bytes as columns.
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_letter(char32_t c) noexcept {
    return c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// The mask covers every Unicode number category, not just decimal digits, so "x²" is one name
// although "²" cannot start one.
bool is_name_char(char32_t c) noexcept {
    return is_letter(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

// from_chars leaves the value unset when it is out of float range; tell
// overflow (infinity) from underflow (0) by the decimal magnitude of the first
// significant digit. Float limits lie near 1e38 and 1e-45, far from 1.
float out_of_range_value(std::string_view mantissa, std::string_view exponent) noexcept {
    // Digits stop being added once e reaches the cap, so e stays below 1e16 and a very long
    // exponent cannot overflow the 64-bit sum below.
    constexpr std::int64_t EXP_CAP = 1'000'000'000'000'000;
    std::int64_t e = 0;
    bool neg = false;
    for (char c : exponent) {
        if (c == '-') neg = true;
        if (is_digit(c) && e < EXP_CAP) e = e * 10 + (c - '0');
    }
    if (neg) e = -e;
    std::int64_t int_digits = 0;
    std::int64_t first_nonzero = -1;
    std::int64_t index = 0;
    bool after_point = false;
    for (char c : mantissa) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (first_nonzero < 0 && c != '0') first_nonzero = index;
        if (!after_point) ++int_digits;
        ++index;
    }
    if (first_nonzero < 0) return 0.0f;
    // The power of ten of the first nonzero digit. "0.001e50" has int_digits 1 and first_nonzero
    // 3, so 1 - 1 - 3 + 50 = 47 and the result is infinity; "12e-60" gives 2 - 1 - 0 - 60 = -59
    // and the result is 0.
    const std::int64_t magnitude = int_digits - 1 - first_nonzero + e;
    return magnitude >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

}  // namespace

std::string FormulaError::display() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

Lexer::Lexer(std::string_view text) noexcept : text_(text) {}

Token Lexer::symbol_token(std::string_view s) const {
    return Token{TokenKind::Symbol, 0.0f, std::string(s), line_, column_};
}

// Digits and points, then an optional exponent; more than one point, or an
// exponent without digits, is an invalid number.
std::expected<Token, FormulaError> Lexer::number() {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    // A reference, so scanning moves the lexer itself. column_ stays at the number's start until
    // the token is built, and an error reports that start too.
    std::size_t& i = pos_;
    const std::size_t start = i;
    std::size_t dots = 0;
    // Takes every point in the run, so "1.2.3" is refused as a whole instead of splitting into
    // "1.2" and ".3".
    while (i < n && (is_digit(text[i]) || text[i] == '.')) {
        if (text[i] == '.') ++dots;
        ++i;
    }
    const std::size_t mantissa_end = i;
    bool exponent_ok = true;
    // An "e" straight after the digits is always read as an exponent: "2exp" fails as the invalid
    // number "2e" and is not a number followed by a name.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits_start = i;
        while (i < n && is_digit(text[i])) ++i;
        exponent_ok = i > digits_start;
    }
    const std::string_view taken = text.substr(start, i - start);
    float value = 0.0f;
    bool valid = dots <= 1 && exponent_ok;
    if (valid) {
        const auto r = std::from_chars(taken.data(), taken.data() + taken.size(), value);
        if (r.ec == std::errc::result_out_of_range && r.ptr == taken.data() + taken.size()) {
            value = out_of_range_value(text.substr(start, mantissa_end - start),
                                       text.substr(mantissa_end, i - mantissa_end));
        } else if (r.ec != std::errc{} || r.ptr != taken.data() + taken.size()) {
            valid = false;
        }
    }
    if (!valid) {
        return std::unexpected(FormulaError{std::string(MSG_INVALID_NUMBER) + std::string(taken) + "\"", line_, column_});
    }
    Token t{TokenKind::Number, value, {}, line_, column_};
    column_ += taken.size();  // all ASCII
    return t;
}

// A letter, then letters and digits; the column counts characters.
Token Lexer::name() {
    // next has already checked that a letter starts here, so the loop takes at least one character
    // and the name is never empty.
    const std::size_t start = pos_;
    const std::size_t start_column = column_;
    std::size_t chars = 0;
    while (pos_ < text_.size()) {
        const Decoded nd = utf8::decode(text_, pos_);
        if (!is_name_char(nd.cp)) break;
        pos_ += nd.len;
        ++chars;
    }
    column_ += chars;
    return Token{TokenKind::Name, 0.0f, std::string(text_.substr(start, pos_ - start)), line_, start_column};
}

// Trying pairs first makes "<=" one token; otherwise it would come out as "<" and "=". Nothing
// moves when no symbol matches, so next can still report the character at its own position.
std::optional<Token> Lexer::symbol() {
    const std::string_view text = text_;
    const std::size_t i = pos_;
    if (i + 1 < text.size()) {
        for (std::string_view two : TWO_CHAR_SYMBOLS) {
            if (text[i] == two[0] && text[i + 1] == two[1]) {
                Token t = symbol_token(two);
                column_ += 2;
                pos_ += 2;
                return t;
            }
        }
    }
    if (ONE_CHAR_SYMBOLS.find(text[i]) != std::string_view::npos) {
        Token t = symbol_token(text.substr(i, 1));
        ++column_;
        ++pos_;
        return t;
    }
    return std::nullopt;
}

std::expected<Token, FormulaError> Lexer::next() {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    std::size_t& i = pos_;

    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            // Built before line_ and column_ change, so the token sits at the end of the line it
            // closes, not at the start of the next.
            Token t = symbol_token(";");
            ++line_;
            column_ = 1;
            ++i;
            return t;
        }
        const Decoded d = utf8::decode(text, i);
        if (is_space(d.cp)) {
            ++column_;
            i += d.len;
            continue;
        }
        // Must come before the symbol test, which would take "/" as a division. The scan stops at
        // the line feed without consuming it, so a commented line still yields its ";". column_
        // can stay behind because that line feed resets it.
        if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        // A point starts a number only when a digit follows, so ".5" is read here.
        if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(text[i + 1]))) return number();
        if (is_letter(d.cp)) return name();
        if (auto t = symbol()) return std::move(*t);
        std::string msg(MSG_UNEXPECTED_CHAR);
        utf8::append(msg, d.cp);
        msg += '"';
        return std::unexpected(FormulaError{std::move(msg), line_, column_});
    }
    return Token{TokenKind::EndOfCode, 0.0f, {}, line_, column_};
}

std::expected<std::vector<Token>, FormulaError> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    Lexer lexer(text);
    for (;;) {
        auto t = lexer.next();
        if (!t) return std::unexpected(std::move(t.error()));
        const bool end = t->kind == TokenKind::EndOfCode;
        tokens.push_back(std::move(*t));
        if (end) return tokens;
    }
}

std::string plain_float_text(float value) {
    // Non-finite values have to leave first: their text has no exponent part, which the layout
    // below relies on finding.
    if (value != value) return "NaN";
    if (value == std::numeric_limits<float>::infinity()) return "inf";
    if (value == -std::numeric_limits<float>::infinity()) return "-inf";
    // Shortest round-trip digits in scientific form, then laid out plainly.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string out;
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c == '-') out += '-';
        else if (is_digit(c)) digits += c;
    }
    int exp = 0;
    // from_chars accepts a minus sign but not a plus, so a "+" is stepped over.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    if (exp >= 0) {
        // The number of digits before the point. 1234.5 is "1.2345e+03", so digits is "12345",
        // int_len is 4 and the result is "1234.5"; 1e20 has one digit and is padded with 20 zeros.
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
        } else {
            out += digits.substr(0, int_len);
            out += '.';
            out += digits.substr(int_len);
        }
    } else {
        out += "0.";
        // The first digit stands at decimal place -exp, so -exp - 1 zeros precede it: 0.05 has exp
        // -2 and gets one.
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

std::string describe_token(const Token& token) {
    switch (token.kind) {
        case TokenKind::Number: return "the number " + plain_float_text(token.number);
        case TokenKind::Name: return "\"" + token.text + "\"";
        // A written ";" and a line break give the same token text, so both are described as an end
        // of line.
        case TokenKind::Symbol: return token.text == ";" ? std::string("an end of line") : "\"" + token.text + "\"";
        case TokenKind::EndOfCode: break;
    }
    return "the end of the code";
}

}  // namespace vantorium::formula
