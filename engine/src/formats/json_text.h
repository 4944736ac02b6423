#pragma once
// The JSON reader and writers behind the engine's stored records.
//
// Two sources feed the record readers of json_record.h through one interface:
// TextSource pulls tokens from a document text, so a fault is reported where
// the reader stopped (" at line L column C"), keys may repeat and nesting is
// limited; ValueSource walks a parsed nlohmann::json tree, whose errors carry
// no position. nlohmann serves only as the value tree: its parser messages
// and number printing do not match ours.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorium::json_io {

using Status = std::expected<void, std::string>;
template <typename T>
using Result = std::expected<T, std::string>;

// Arrays and objects that may be open at once, plus one: the opening that
// brings the allowance to 0 is refused.
inline constexpr int NESTING_ALLOWANCE = 128;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// The reader's own descriptions of malformed text.
namespace fault {
inline constexpr std::string_view EOF_LIST = "EOF while parsing a list";
inline constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
inline constexpr std::string_view EOF_STRING = "EOF while parsing a string";
inline constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
inline constexpr std::string_view EXPECTED_COLON = "expected `:`";
inline constexpr std::string_view EXPECTED_LIST_COMMA = "expected `,` or `]`";
inline constexpr std::string_view EXPECTED_OBJECT_COMMA = "expected `,` or `}`";
inline constexpr std::string_view EXPECTED_IDENT = "expected ident";
inline constexpr std::string_view EXPECTED_VALUE = "expected value";
inline constexpr std::string_view INVALID_ESCAPE = "invalid escape";
inline constexpr std::string_view INVALID_NUMBER = "invalid number";
inline constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
inline constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
inline constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view KEY_MUST_BE_A_STRING = "key must be a string";
inline constexpr std::string_view LONE_SURROGATE = "lone leading surrogate in hex escape";
inline constexpr std::string_view END_OF_HEX_ESCAPE = "unexpected end of hex escape";
inline constexpr std::string_view TRAILING_COMMA = "trailing comma";
inline constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
inline constexpr std::string_view RECURSION_LIMIT = "recursion limit exceeded";
}  // namespace fault

// What the record readers expect, as their errors name it.
namespace expect {
inline constexpr std::string_view STRING = "a string";
inline constexpr std::string_view SEQUENCE = "a sequence";
inline constexpr std::string_view MAP = "a map";
inline constexpr std::string_view PAIR = "a tuple of size 2";
inline constexpr std::string_view F32 = "f32";
inline constexpr std::string_view FEWER_ELEMENTS = "fewer elements in array";
}  // namespace expect

// The record readers' errors.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

// A JSON number as the reader classifies it: a whole number without fraction
// or exponent that fits 64 bits stays an integer, everything else is a double.
struct Number {
    enum class Form : std::uint8_t { Unsigned, Negative, Float };
    Form form = Form::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// "integer `5`", "floating point `1.0`".
std::string describe(const Number& n);
// The found-value text of an invalid-type error for a value tree node.
std::string describe(const nlohmann::json& v);
// The nearest 32-bit float; beyond the 32-bit range an infinity.
float to_f32(const Number& n) noexcept;
float to_f32(double d) noexcept;

// Writing primitives shared by every writer.
void append_quoted(std::string& out, std::string_view s);
void append_f32(std::string& out, float v);   // shortest 32-bit form, ".0" on whole numbers, null if not finite
void append_f64(std::string& out, double v);  // the same for a 64-bit value

// The text layouts: pretty (two spaces per level, one member or element per
// line, "[]" and "{}" when empty) or compact (no spaces or line breaks).
class TextOut {
public:
    enum class Layout : std::uint8_t { Pretty, Compact };
    explicit TextOut(Layout layout = Layout::Pretty) noexcept : layout_(layout) {}

    void open(char bracket);
    // Starts the next member or element; `first` belongs to the caller's container.
    void item(bool& first);
    void key(std::string_view k);
    void close(char bracket, bool empty);
    std::string& raw() noexcept { return out_; }
    std::string take() noexcept { return std::move(out_); }

private:
    bool pretty() const noexcept { return layout_ == Layout::Pretty; }
    std::string out_;
    int depth_ = 0;
    Layout layout_;
};

// A free-form value in the writer's layout, objects in the tree's key order.
void write_free(TextOut& out, const nlohmann::json& v);

class TextSource {
public:
    explicit TextSource(std::string_view text) noexcept : s_(text) {}

    Result<Kind> peek();
    Result<std::string> read_string();
    Result<Number> read_number();
    Status read_null();
    Result<bool> read_bool();
    // Reads the value that is next and returns the invalid-type error for it.
    std::string unexpected(std::string_view expected);

    Status open();  // '[' or '{'
    Result<bool> next_element(bool& first);
    Status close_array();
    // After the last field of a record or pair given as an array.
    Status end_fixed_array();
    Result<std::optional<std::string>> next_key(bool& first);
    Status colon();
    Status close_object();

    Status skip();
    Result<nlohmann::json> read_any();
    // Only whitespace may follow the document.
    Status finish();

    // An error text placed after the last character read.
    std::string error(std::string_view msg) const { return placed(msg, pos_); }

private:
    std::string peek_error(std::string_view msg) const { return placed(msg, pos_ < s_.size() ? pos_ + 1 : pos_); }
    std::string placed(std::string_view msg, std::size_t end) const;
    void skip_ws() noexcept;
    bool at_end() const noexcept { return pos_ >= s_.size(); }
    Status ident(std::string_view rest);
    Status hex4(std::uint32_t& out);
    Status escape(std::string& out);
    Status utf8(std::string& out);
    Status any(nlohmann::json* out);

    std::string_view s_;
    std::size_t pos_ = 0;
    int allowance_ = NESTING_ALLOWANCE;
};

class ValueSource {
public:
    explicit ValueSource(const nlohmann::json& v) : cur_(&v) {}

    Result<Kind> peek();
    Result<std::string> read_string();
    Result<Number> read_number();
    Status read_null() { return {}; }
    Result<bool> read_bool() { return cur_->get<bool>(); }
    std::string unexpected(std::string_view expected);

    Status open();
    Result<bool> next_element(bool& first);
    Status close_array();
    Status end_fixed_array();
    Result<std::optional<std::string>> next_key(bool& first);
    Status colon() { return {}; }
    Status close_object();

    Status skip() { return {}; }
    Result<nlohmann::json> read_any() { return *cur_; }

    std::string error(std::string_view msg) const { return std::string(msg); }

private:
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    const nlohmann::json* cur_;
    std::vector<Frame> frames_;
};

// A whole document parsed into a value tree: the nesting limit holds, a
// repeated key keeps its last value, and only whitespace may follow.
Result<nlohmann::json> parse(std::string_view text);
// A value tree in the pretty text form.
std::string pretty(const nlohmann::json& v);
// A value tree as compact text: objects in the tree's key order (ascending
// bytes), integers without a fraction, floats as append_f64 prints them.
std::string compact(const nlohmann::json& v);

}  // namespace vantorium::json_io
