#pragma once
// Formula text to tokens. A line break is a ";" symbol, exactly as a written
// one is; the list always ends with one EndOfCode token.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/error.h"

namespace vantorium::formula {

enum class TokenKind : unsigned char { Number, Name, Symbol, EndOfCode };

struct Token {
    TokenKind kind = TokenKind::EndOfCode;
    float number = 0.0f;  // Number
    std::string text;     // Name: the name; Symbol: the symbol text
    std::size_t line = 1;
    std::size_t column = 1;

    bool is_symbol(std::string_view s) const noexcept { return kind == TokenKind::Symbol && text == s; }
};

// The tokens of a text one at a time, as tokenize gives them, none kept: the
// memory a long text needs does not grow with its length. After the end every
// call gives EndOfCode again.
class Lexer {
public:
    explicit Lexer(std::string_view text) noexcept;
    std::expected<Token, FormulaError> next();

private:
    // Each reads one token at pos_, which starts it, and moves past it.
    std::expected<Token, FormulaError> number();
    Token name();
    // Nothing when no symbol starts here.
    std::optional<Token> symbol();
    Token symbol_token(std::string_view s) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

std::expected<std::vector<Token>, FormulaError> tokenize(std::string_view text);

// How a token is named inside messages: "the number 2", "\"x\"", "an end of line", ...
std::string describe_token(const Token& token);

// A float in its shortest decimal form that reads back to the same value,
// written without an exponent (1e-7 gives 0.0000001, infinity gives inf).
std::string plain_float_text(float value);

}  // namespace vantorium::formula
