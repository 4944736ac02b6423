#pragma once
// Tokens to statements with their expression trees. Only trees are built here:
// names, functions and limits are the compiler's concern.
//
// Nothing recurses with the input: expressions are parsed by an explicit frame
// stack, and trees are destroyed by an explicit work list, so a formula nested
// or chained to any depth cannot exhaust the thread's stack.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/error.h"
#include "formula/lexer.h"

namespace vantorium::formula {

inline constexpr std::size_t MAX_TABLE_LEN = 4096;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind : unsigned char { Num, Var, Un, Bin, Tern, Call, Index };

    Kind kind = Kind::Num;
    float value = 0.0f;  // Num
    // Var, Call, Index: the name. Un, Bin: the operator text.
    std::string text;
    // Un: operand. Bin: left, right. Tern: condition, if true, if false.
    // Call: the arguments. Index: the index.
    std::vector<ExprPtr> kids;
    // Var, Call, Index: the position of the name.
    std::size_t line = 1;
    std::size_t column = 1;

    Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    ~Expr();
};

struct Stmt {
    enum class Kind : unsigned char { Let, Mem, Assign, TableDef };

    Kind kind = Kind::Let;
    std::string name;
    ExprPtr expr;               // Let, Mem, Assign
    std::vector<float> values;  // TableDef
    // The position of the statement's name.
    std::size_t line = 1;
    std::size_t column = 1;
};

class Parser {
public:
    // The list must end with EndOfCode (tokenize's always does); one is added if missing.
    explicit Parser(std::vector<Token> tokens);
    // Lexes the text as it goes, keeping one token. For a text that tokenizes:
    // a lexical error ends the tokens there (lex_error tells it).
    explicit Parser(std::string_view text);

    const Token& current() const noexcept { return current_; }
    bool is_symbol(std::string_view s) const noexcept { return current().is_symbol(s); }
    // The current token; moves on by one, but never past the final EndOfCode.
    Token next_token();
    std::expected<void, FormulaError> expect_symbol(std::string_view s);
    const std::optional<FormulaError>& lex_error() const noexcept { return lex_error_; }

private:
    void advance();

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::optional<Lexer> lexer_;
    std::optional<FormulaError> lex_error_;
    Token current_;
};

std::expected<std::vector<Stmt>, FormulaError> parse_statements(Parser& parser);
// The next statement, or none at the end of the code: parse_statements one at a time.
std::expected<std::optional<Stmt>, FormulaError> parse_statement(Parser& parser);
// One expression whose operators all bind at least min_power (0 for a whole expression).
std::expected<ExprPtr, FormulaError> parse_expr(Parser& parser, int min_power);
// One operand: a number, name, call, table read, parenthesised or prefixed expression.
std::expected<ExprPtr, FormulaError> parse_primary(Parser& parser);

// tokenize then parse_statements.
std::expected<std::vector<Stmt>, FormulaError> parse_formula(std::string_view text);

}  // namespace vantorium::formula
