/*
 * Reads and writes JSON text, and lets a parsed value tree be read through the same calls as a
 * text. On the text side a cursor moves forward over the input: a peek names the kind of the next
 * value, and the matching read, which skips no whitespace itself, consumes it. Containers are
 * walked by open, repeated next calls and a close. The first failure travels up as a returned
 * error string, placed by line and column when the source is a text. Writing goes the other way: a
 * tree is walked iteratively, and one output object handles commas, line breaks and indentation.
 */
#include "formats/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.h"

namespace vantorium::json_io {

namespace {

constexpr std::string_view HEX = "0123456789abcdef";

// The found value of an invalid-type error.
constexpr std::string_view FOUND_NULL = "null";
constexpr std::string_view FOUND_SEQUENCE = "sequence";
constexpr std::string_view FOUND_MAP = "map";
constexpr std::string_view FOUND_BINARY = "binary data";  // only a tree built in code holds it
std::string found_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
// The value is quoted and escaped as in JSON, so a line break inside it appears as \n and the
// message stays on one line.
std::string found_string(std::string_view s) {
    std::string out = "string ";
    append_quoted(out, s);
    return out;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit; hex4 tests for a negative result before it uses
// the value.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shortest round-trip text; a whole number gets ".0" so it reads back as a float.
template <typename F>
void append_shortest(std::string& out, F v) {
    // to_chars would print inf or nan here, which JSON has no notation for.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
    // r.ec is not looked at.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out += text;
    // 5.0 prints as "5" and becomes "5.0". 100000.0 prints as "1e+05", which is shorter than
    // "100000"; its exponent already makes read_number return a float, so nothing is added.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Whether a decimal text that from_chars found out of range was too large
// (rather than too small): the power of ten of its first significant digit,
// plus the exponent, is above zero.
bool overflows(std::string_view text) {
    // Expects a text that read_number has already checked: not empty, and with at least one digit
    // after an exponent mark. "123e400" gives place 3 and exponent 400, and 403 is above zero, so
    // it was too large. "0.001e-400" gives place -2 and exponent -400, so it was too small.
    std::size_t i = text[0] == '-' ? 1 : 0;
    long long place = 0;  // power of ten of the first significant digit, plus one
    bool seen = false, in_fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            in_fraction = true;
            continue;
        }
        // Must come before the two tests below: the first significant digit counts itself in the
        // whole part, and in the fraction it already stops the countdown.
        if (!seen && text[i] != '0') seen = true;
        if (!in_fraction && seen) ++place;
        if (in_fraction && !seen) --place;
    }
    long long exp = 0;
    if (i < text.size()) {
        ++i;
        bool neg = false;
        if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
        // Further digits are ignored once the exponent reaches a billion, so it stays below ten
        // billion and cannot overflow however many digits the text holds.
        for (; i < text.size(); ++i)
            if (exp < 1'000'000'000) exp = exp * 10 + (text[i] - '0');
        if (neg) exp = -exp;
    }
    return place + exp > 0;
}

}  // namespace

// ---- error texts -----------------------------------------------------------

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
// These builders add no position. TextSource places their text through error or peek_error, while
// ValueSource returns it unchanged.
std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// ---- numbers and descriptions ---------------------------------------------

std::string describe(const Number& n) {
    switch (n.form) {
        case Number::Form::Unsigned: return "integer `" + std::to_string(n.u) + "`";
        case Number::Form::Negative: return "integer `" + std::to_string(n.i) + "`";
        case Number::Form::Float: break;
    }
    // Printed with the writer's own routine, so a whole value shows its ".0" and can be told apart
    // from an integer in the message.
    std::string s = "floating point `";
    append_f64(s, n.f);
    return s + "`";
}

std::string describe(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded: return std::string(FOUND_NULL);
        case T::boolean: return found_bool(v.get<bool>());
        case T::number_unsigned: return describe(Number{Number::Form::Unsigned, v.get<std::uint64_t>(), 0, 0.0});
        case T::number_integer: {
            const auto i = v.get<std::int64_t>();
            // A tree built in code may hold 5 as a signed integer. Filing it under Unsigned
            // matches the form read_number gives the text 5.
            if (i >= 0) return describe(Number{Number::Form::Unsigned, static_cast<std::uint64_t>(i), 0, 0.0});
            return describe(Number{Number::Form::Negative, 0, i, 0.0});
        }
        case T::number_float: return describe(Number{Number::Form::Float, 0, 0, v.get<double>()});
        case T::string: return found_string(v.get_ref<const std::string&>());
        case T::array: return std::string(FOUND_SEQUENCE);
        case T::object: return std::string(FOUND_MAP);
        case T::binary: break;
    }
    return std::string(FOUND_BINARY);
}

float to_f32(double d) noexcept {
    // Halfway between FLT_MAX and the next power of two rounds to infinity;
    // a bare cast of anything beyond FLT_MAX is undefined.
    constexpr double limit = 0x1.ffffffp127;
    // NaN fails both comparisons and reaches the cast, which keeps it NaN.
    if (d >= limit) return std::numeric_limits<float>::infinity();
    if (d <= -limit) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Integers are cast straight from 64 bits, so they are rounded once; going through double first
// could round twice. Even the largest unsigned value, about 1.8e19, lies far inside the float
// range, so no limit test is needed.
float to_f32(const Number& n) noexcept {
    switch (n.form) {
        case Number::Form::Unsigned: return static_cast<float>(n.u);
        case Number::Form::Negative: return static_cast<float>(n.i);
        case Number::Form::Float: break;
    }
    return to_f32(n.f);
}

// ---- writing ---------------------------------------------------------------

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test
        // below. As unsigned values they go to the output unchanged, which keeps UTF-8 text as it
        // is; its validity is not checked here.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void append_f32(std::string& out, float v) { append_shortest(out, v); }
void append_f64(std::string& out, double v) { append_shortest(out, v); }

// Only the bracket is written. The line break waits for the first item, so that an empty container
// can close on the same line.
void TextOut::open(char bracket) {
    out_ += bracket;
    ++depth_;
}

// The separator is written in front of an element rather than behind it, so no comma has to be
// taken back at the end. The caller starts `first` as true for each container and passes the same
// variable for all its elements.
void TextOut::item(bool& first) {
    if (!first) out_ += ',';
    first = false;
    if (!pretty()) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void TextOut::key(std::string_view k) {
    append_quoted(out_, k);
    out_ += pretty() ? ": " : ":";
}

void TextOut::close(char bracket, bool empty) {
    // The depth drops before the indent is written, which lines the closing bracket up with the
    // line that opened the container. Each open needs one matching close, or all later indentation
    // shifts.
    --depth_;
    if (!empty && pretty()) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    out_ += bracket;
}

void write_free(TextOut& out, const nlohmann::json& root) {
    using T = nlohmann::json::value_t;
    // The open containers, innermost last: a value tree of any depth (a formula's
    // blocks can nest without bound) is written without recursion.
    struct Open {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
        bool first = true;
    };
    std::vector<Open> open;
    // The same buffer that out.open, out.item and out.key append to, so scalars written through
    // `s` land in the right order. Indentation starts from the depth `out` already has, so a tree
    // can be written in the middle of a larger document.
    std::string& s = out.raw();
    const nlohmann::json* v = &root;
    for (;;) {
        // Null right after a container was closed: there is nothing to write then, and the loop
        // goes on with the parent's next element.
        if (v) {
            switch (v->type()) {
                case T::boolean: s += v->get<bool>() ? "true" : "false"; break;
                case T::number_unsigned: s += std::to_string(v->get<std::uint64_t>()); break;
                case T::number_integer: s += std::to_string(v->get<std::int64_t>()); break;
                case T::number_float: append_f64(s, v->get<double>()); break;
                case T::string: append_quoted(s, v->get_ref<const std::string&>()); break;
                case T::array:
                case T::object:
                    out.open(v->is_array() ? '[' : '{');
                    // Only the container's start is handled here. Its elements follow in later
                    // passes, because it is now the innermost entry of the stack.
                    open.push_back(Open{v, v->cbegin()});
                    break;
                case T::null:
                case T::binary:
                case T::discarded: s += "null"; break;
            }
        }
        if (open.empty()) return;
        // The reference is taken after any push of this pass, since a push may move the vector's
        // storage.
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            // `first` is still true only if no item was started, so it doubles as the sign of an
            // empty container.
            out.close(top.container->is_array() ? ']' : '}', top.first);
            open.pop_back();
            v = nullptr;
            continue;
        }
        out.item(top.first);
        if (top.container->is_object()) out.key(top.next.key());
        v = &*top.next;
        // The iterator moves on before the element is written. If that element is a container, the
        // walk resumes at its next sibling once it has been closed.
        ++top.next;
    }
}

std::string pretty(const nlohmann::json& v) {
    TextOut out;
    write_free(out, v);
    return out.take();
}

// Gives text such as {"a":[1,2.0]}.
std::string compact(const nlohmann::json& v) {
    TextOut out(TextOut::Layout::Compact);
    write_free(out, v);
    return out.take();
}

// ---- text source -----------------------------------------------------------

std::string TextSource::placed(std::string_view msg, std::size_t end) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(s_[i]);
        if (c == '\n') {
            ++line;
            column = 0;
        } else if ((c & 0xC0) != 0x80) {  // count characters, not UTF-8 continuation bytes
            ++column;
        }
    }
    std::string out(msg);
    out += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return out;
}

void TextSource::skip_ws() noexcept {
    while (pos_ < s_.size()) {
        const char c = s_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

Result<Kind> TextSource::peek() {
    // Leaves pos_ on the first character of the value, where the read functions expect it. Only
    // that character is judged, so "nul" passes as Kind::Null and fails later in read_null.
    skip_ws();
    if (at_end()) return std::unexpected(peek_error(fault::EOF_VALUE));
    switch (s_[pos_]) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default:
            if (s_[pos_] == '-' || is_digit(s_[pos_])) return Kind::Number;
            return std::unexpected(peek_error(fault::EXPECTED_VALUE));
    }
}

Status TextSource::ident(std::string_view rest) {
    for (const char want : rest) {
        if (at_end()) return std::unexpected(error(fault::EOF_VALUE));
        // The wrong character is consumed before the comparison, so the error position takes it
        // in: "nulx" is reported at column 4.
        if (s_[pos_++] != want) return std::unexpected(error(fault::EXPECTED_IDENT));
    }
    return {};
}

Status TextSource::read_null() {
    // Steps over the first letter, which peek has already matched.
    ++pos_;
    return ident("ull");
}

Result<bool> TextSource::read_bool() {
    // The first letter decides which word must follow. This holds because peek lets only 't' and
    // 'f' through as Kind::Bool.
    const bool value = s_[pos_++] == 't';
    if (auto r = ident(value ? "rue" : "alse"); !r) return std::unexpected(r.error());
    return value;
}

Status TextSource::hex4(std::uint32_t& out) {
    out = 0;
    // Exactly four digits, of either case: "00e9" gives 14 * 16 + 9 = 233.
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return std::unexpected(error(fault::EOF_STRING));
        const int h = hex_value(s_[pos_++]);
        if (h < 0) return std::unexpected(error(fault::INVALID_ESCAPE));
        out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return {};
}

Status TextSource::escape(std::string& out) {
    // The backslash is already consumed when this is called.
    if (at_end()) return std::unexpected(error(fault::EOF_STRING));
    const char c = s_[pos_++];
    switch (c) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        default: return std::unexpected(error(fault::INVALID_ESCAPE));
    }
    std::uint32_t hi = 0;
    if (auto r = hex4(hi); !r) return r;
    // A low surrogate cannot come first. What remains is either an ordinary character, appended at
    // once, or a high surrogate that needs its partner.
    if (hi >= 0xDC00 && hi <= 0xDFFF) return std::unexpected(error(fault::LONE_SURROGATE));
    if (hi < 0xD800 || hi > 0xDBFF) {
        utf8::append(out, hi);
        return {};
    }
    // A character beyond the BMP: a second escape must hold the low surrogate.
    for (const char want : {'\\', 'u'}) {
        if (at_end()) return std::unexpected(error(fault::EOF_STRING));
        if (s_[pos_++] != want) return std::unexpected(error(fault::END_OF_HEX_ESCAPE));
    }
    std::uint32_t lo = 0;
    if (auto r = hex4(lo); !r) return r;
    if (lo < 0xDC00 || lo > 0xDFFF) return std::unexpected(error(fault::LONE_SURROGATE));
    utf8::append(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    return {};
}

// One multi-byte UTF-8 character, checked: no overlong forms, no surrogates,
// nothing above U+10FFFF.
Status TextSource::utf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(s_[pos_]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // The leads C0 and C1 are left out because they could only encode characters below U+0080,
    // which take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        // The second byte settles the remaining limits: E0 followed by less than A0 would be below
        // U+0800, and ED followed by more than 9F would be a surrogate.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        // F0 followed by less than 90 would be below U+10000, and F4 followed by more than 8F
        // would be above U+10FFFF.
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte or an impossible lead. It is consumed so that the error
        // position lies behind it.
        ++pos_;
        return std::unexpected(error(fault::INVALID_CODE_POINT));
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (pos_ + k >= s_.size()) {
            pos_ = s_.size();
            return std::unexpected(error(fault::EOF_STRING));
        }
        const auto c = static_cast<unsigned char>(s_[pos_ + k]);
        // Only the second byte has a narrowed range; later ones need just the continuation pattern
        // 10xxxxxx.
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
        if (!ok) {
            pos_ += k + 1;
            return std::unexpected(error(fault::INVALID_CODE_POINT));
        }
    }
    // Nothing is appended or consumed until the whole character has been checked.
    out.append(s_.substr(pos_, len));
    pos_ += len;
    return {};
}

Result<std::string> TextSource::read_string() {
    // Called with pos_ on the opening quote, both for values and, from next_key, for keys. Each
    // pass of the loop copies one run and then deals with the single byte that stopped it.
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
        // Plain characters are copied in runs.
        const std::size_t start = pos_;
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            // These are the bytes that need a decision: the end, an escape, a forbidden control
            // character or the start of a multi-byte character.
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        out.append(s_.substr(start, pos_ - start));
        if (at_end()) return std::unexpected(error(fault::EOF_STRING));
        const auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            ++pos_;
            if (auto r = escape(out); !r) return std::unexpected(r.error());
        } else if (c < 0x20) {
            ++pos_;
            return std::unexpected(error(fault::CONTROL_CHARACTER));
        } else if (auto r = utf8(out); !r) {
            return std::unexpected(r.error());
        }
    }
}

Result<Number> TextSource::read_number() {
    const std::size_t start = pos_;
    // Expects pos_ on a '-' or a digit, as peek ensures. The start is kept because a float is
    // converted later from the whole text, sign included.
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (at_end()) return std::unexpected(error(fault::EOF_VALUE));
    std::uint64_t mag = 0;
    bool too_long = false;
    if (s_[pos_] == '0') {
        ++pos_;
        // A leading zero must stand alone, so "01" is refused while "0", "0.5" and "0e1" pass.
        if (!at_end() && is_digit(s_[pos_])) return std::unexpected(peek_error(fault::INVALID_NUMBER));
    } else if (is_digit(s_[pos_])) {
        while (!at_end() && is_digit(s_[pos_])) {
            const auto d = static_cast<std::uint64_t>(s_[pos_++] - '0');
            // Tests mag * 10 + d against the 64-bit maximum, 18446744073709551615, without
            // overflowing. With mag 1844674407370955161, the digit 5 still fits and 6 does not.
            // After that the remaining digits are only consumed.
            if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) too_long = true;
            if (!too_long) mag = mag * 10 + d;
        }
    } else {
        ++pos_;
        return std::unexpected(error(fault::INVALID_NUMBER));
    }
    // A whole number too long for 64 bits is still valid and becomes a double.
    bool is_float = too_long;
    // At least one digit must follow a point or an exponent, so "1." and "1e+" fail.
    auto digits = [this]() -> Status {
        if (at_end()) return std::unexpected(peek_error(fault::EOF_VALUE));
        if (!is_digit(s_[pos_])) return std::unexpected(peek_error(fault::INVALID_NUMBER));
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        return {};
    };
    if (!at_end() && s_[pos_] == '.') {
        ++pos_;
        is_float = true;
        if (auto r = digits(); !r) return std::unexpected(r.error());
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        is_float = true;
        if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        if (auto r = digits(); !r) return std::unexpected(r.error());
    }
    if (!is_float) {
        // 2^63, the magnitude of the smallest signed value. It does not fit a positive int64, so
        // that one value is returned as a constant below instead of being negated.
        constexpr auto lowest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (!negative) return Number{Number::Form::Unsigned, mag, 0, 0.0};
        // -0 and integers below the 64-bit range are kept as doubles.
        if (mag != 0 && mag < lowest) return Number{Number::Form::Negative, 0, -static_cast<std::int64_t>(mag), 0.0};
        if (mag == lowest) return Number{Number::Form::Negative, 0, std::numeric_limits<std::int64_t>::min(), 0.0};
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    double d = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same code. "1e400" is an error,
        // while "1e-400" becomes zero with the sign of the text.
        if (overflows(text)) return std::unexpected(error(fault::NUMBER_OUT_OF_RANGE));
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return std::unexpected(error(fault::INVALID_NUMBER));
    }
    return Number{Number::Form::Float, 0, 0, d};
}

std::string TextSource::unexpected(std::string_view expected) {
    // Scalars are read completely, so their error lies behind them. For an array or object only
    // the opening bracket counts, and at_peek makes the position take it in while it stays unread.
    auto fail = [&](const std::string& found, bool at_peek) {
        const std::string msg = invalid_type(found, expected);
        return at_peek ? peek_error(msg) : error(msg);
    };
    auto kind = peek();
    // A malformed value gives its own syntax error, which goes ahead of the type mismatch.
    if (!kind) return kind.error();
    switch (*kind) {
        case Kind::Null:
            if (auto r = read_null(); !r) return r.error();
            return fail(std::string(FOUND_NULL), false);
        case Kind::Bool: {
            auto b = read_bool();
            if (!b) return b.error();
            return fail(found_bool(*b), false);
        }
        case Kind::Number: {
            auto n = read_number();
            if (!n) return n.error();
            return fail(describe(*n), false);
        }
        case Kind::String: {
            auto s = read_string();
            if (!s) return s.error();
            return fail(found_string(*s), false);
        }
        case Kind::Array: return fail(std::string(FOUND_SEQUENCE), true);
        case Kind::Object: break;
    }
    return fail(std::string(FOUND_MAP), true);
}

Status TextSource::open() {
    // Counting down from 128, 127 containers can be open at once and the next one is refused. The
    // close functions give the level back, so siblings do not use up the allowance.
    if (--allowance_ == 0) return std::unexpected(peek_error(fault::RECURSION_LIMIT));
    ++pos_;
    return {};
}

Result<bool> TextSource::next_element(bool& first) {
    skip_ws();
    if (at_end()) return std::unexpected(peek_error(fault::EOF_LIST));
    // The ']' stays unread for close_array. When the result is true, pos_ is in front of an
    // element that has not been looked at yet.
    if (s_[pos_] == ']') return false;
    if (s_[pos_] == ',' && !first) {
        ++pos_;
        skip_ws();
        if (at_end()) return std::unexpected(peek_error(fault::EOF_VALUE));
        if (s_[pos_] == ']') return std::unexpected(peek_error(fault::TRAILING_COMMA));
        return true;
    }
    if (!first) return std::unexpected(peek_error(fault::EXPECTED_LIST_COMMA));
    // A comma directly after '[' also gets here; the read of the element then reports it as
    // "expected value".
    first = false;
    return true;
}

Status TextSource::close_array() {
    ++pos_;  // next_element stopped at ']'
    ++allowance_;
    return {};
}

Status TextSource::end_fixed_array() {
    skip_ws();
    if (at_end()) return std::unexpected(peek_error(fault::EOF_LIST));
    if (s_[pos_] == ']') return close_array();
    // All fields have been read, so a comma is an error either way: [1,2,] has a trailing comma,
    // and [1,2,3] has trailing characters when two fields were wanted.
    if (s_[pos_] == ',') {
        ++pos_;
        skip_ws();
        if (!at_end() && s_[pos_] == ']') return std::unexpected(peek_error(fault::TRAILING_COMMA));
    }
    return std::unexpected(peek_error(fault::TRAILING_CHARACTERS));
}

Result<std::optional<std::string>> TextSource::next_key(bool& first) {
    skip_ws();
    if (at_end()) return std::unexpected(peek_error(fault::EOF_OBJECT));
    // The '}' stays unread for close_object. After a returned key, colon has to be called before
    // the value is read.
    if (s_[pos_] == '}') return std::nullopt;
    if (s_[pos_] == ',' && !first) {
        ++pos_;
        skip_ws();
    } else if (!first) {
        return std::unexpected(peek_error(fault::EXPECTED_OBJECT_COMMA));
    }
    first = false;
    if (at_end()) return std::unexpected(peek_error(fault::EOF_VALUE));
    // A '}' can be met here only after a comma, since one without a comma has already returned
    // above.
    if (s_[pos_] == '}') return std::unexpected(peek_error(fault::TRAILING_COMMA));
    if (s_[pos_] != '"') return std::unexpected(peek_error(fault::KEY_MUST_BE_A_STRING));
    auto key = read_string();
    if (!key) return std::unexpected(key.error());
    return std::optional<std::string>(std::move(*key));
}

Status TextSource::colon() {
    skip_ws();
    if (at_end()) return std::unexpected(peek_error(fault::EOF_OBJECT));
    if (s_[pos_] != ':') return std::unexpected(peek_error(fault::EXPECTED_COLON));
    ++pos_;
    return {};
}

Status TextSource::close_object() {
    ++pos_;  // next_key stopped at '}'
    ++allowance_;
    return {};
}

// Reads one value into `out`, or only checks it when `out` is null. The
// nesting allowance bounds the recursion.
Status TextSource::any(nlohmann::json* out) {
    // Serves both skip and read_any, so a value that is skipped is checked as strictly as one that
    // is kept. On failure `out` may be partly filled; read_any then drops it.
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
        case Kind::Null: {
            if (auto r = read_null(); !r) return r;
            if (out) *out = nullptr;
            return {};
        }
        case Kind::Bool: {
            auto b = read_bool();
            if (!b) return std::unexpected(b.error());
            if (out) *out = *b;
            return {};
        }
        case Kind::Number: {
            auto n = read_number();
            if (!n) return std::unexpected(n.error());
            if (out) {
                // The integer forms are stored as integers, so 5 is written back as 5 and not as
                // 5.0.
                switch (n->form) {
                    case Number::Form::Unsigned: *out = n->u; break;
                    case Number::Form::Negative: *out = n->i; break;
                    case Number::Form::Float: *out = n->f; break;
                }
            }
            return {};
        }
        case Kind::String: {
            auto s = read_string();
            if (!s) return std::unexpected(s.error());
            if (out) *out = std::move(*s);
            return {};
        }
        case Kind::Array: {
            if (auto r = open(); !r) return r;
            if (out) *out = nlohmann::json::array();
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                if (out) {
                    // Each element is completed in a local value before it joins the array, so no
                    // pointer into the array is held while it grows.
                    nlohmann::json e;
                    if (auto r = any(&e); !r) return r;
                    out->push_back(std::move(e));
                } else if (auto r = any(nullptr); !r) {
                    return r;
                }
            }
            return close_array();
        }
        case Kind::Object: break;
    }
    if (auto r = open(); !r) return r;
    if (out) *out = nlohmann::json::object();
    bool first = true;
    for (;;) {
        auto key = next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (auto r = colon(); !r) return r;
        if (out) {
            nlohmann::json e;
            if (auto r = any(&e); !r) return r;
            (*out)[**key] = std::move(e);  // a repeated key keeps its last value
        } else if (auto r = any(nullptr); !r) {
            return r;
        }
    }
    return close_object();
}

Status TextSource::skip() { return any(nullptr); }

Result<nlohmann::json> TextSource::read_any() {
    nlohmann::json v;
    if (auto r = any(&v); !r) return std::unexpected(r.error());
    return v;
}

Status TextSource::finish() {
    skip_ws();
    if (!at_end()) return std::unexpected(peek_error(fault::TRAILING_CHARACTERS));
    return {};
}

Result<nlohmann::json> parse(std::string_view text) {
    TextSource src(text);
    // read_any stops right behind the value, so "12 x" succeeds there and is refused by finish.
    auto v = src.read_any();
    if (!v) return v;
    if (auto r = src.finish(); !r) return std::unexpected(r.error());
    return v;
}

// ---- value source ----------------------------------------------------------

Result<Kind> ValueSource::peek() {
    using T = nlohmann::json::value_t;
    switch (cur_->type()) {
        case T::null:
        case T::discarded: return Kind::Null;
        case T::boolean: return Kind::Bool;
        case T::number_unsigned:
        case T::number_integer:
        case T::number_float: return Kind::Number;
        case T::string: return Kind::String;
        case T::array: return Kind::Array;
        case T::object: return Kind::Object;
        case T::binary: break;
    }
    // Binary data never comes from JSON text; refuse it as a type mismatch.
    return std::unexpected(invalid_type(FOUND_BINARY, "a JSON value"));
}

// Copies the string. peek must have reported Kind::String, since get throws on another type.
Result<std::string> ValueSource::read_string() { return cur_->get<std::string>(); }

Result<Number> ValueSource::read_number() {
    using T = nlohmann::json::value_t;
    if (cur_->type() == T::number_unsigned) return Number{Number::Form::Unsigned, cur_->get<std::uint64_t>(), 0, 0.0};
    if (cur_->type() == T::number_integer) {
        const auto i = cur_->get<std::int64_t>();
        // The same rule as in describe: a signed value that is not negative is reported as
        // Unsigned, so readers meet Negative only for values below zero.
        if (i >= 0) return Number{Number::Form::Unsigned, static_cast<std::uint64_t>(i), 0, 0.0};
        return Number{Number::Form::Negative, 0, i, 0.0};
    }
    return Number{Number::Form::Float, 0, 0, cur_->get<double>()};
}

std::string ValueSource::unexpected(std::string_view expected) { return invalid_type(describe(*cur_), expected); }

Status ValueSource::open() {
    // cur_ must be the array or object itself. The frame remembers the place in it, because cur_
    // moves on to the children.
    frames_.push_back(Frame{cur_, cur_->cbegin()});
    return {};
}

// A tree has no commas, so the flag for the first element is not needed. cur_ is set to the
// element, which the next read, skip or open then works on.
Result<bool> ValueSource::next_element(bool&) {
    Frame& f = frames_.back();
    if (f.next == f.container->cend()) return false;
    cur_ = &*f.next;
    ++f.next;
    return true;
}

Status ValueSource::close_array() {
    // cur_ is left on the last child visited; the parent's next next_element or next_key call sets
    // it again.
    frames_.pop_back();
    return {};
}

Status ValueSource::end_fixed_array() {
    // Copied because the frame is popped before it is examined, so both outcomes leave the stack
    // balanced. If two of three elements were read, the error says "invalid length 3, expected
    // fewer elements in array".
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.next != f.container->cend())
        return std::unexpected(invalid_length(f.container->size(), expect::FEWER_ELEMENTS));
    return {};
}

Result<std::optional<std::string>> ValueSource::next_key(bool&) {
    Frame& f = frames_.back();
    if (f.next == f.container->cend()) return std::nullopt;
    std::optional<std::string> key(f.next.key());
    // The value becomes current together with its key, which is why colon has nothing to do for
    // this source.
    cur_ = &f.next.value();
    ++f.next;
    return key;
}

Status ValueSource::close_object() {
    frames_.pop_back();
    return {};
}

}  // namespace vantorium::json_io
