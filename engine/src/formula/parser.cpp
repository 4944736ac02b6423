#include "formula/parser.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace vantorium::formula {

namespace {

constexpr std::string_view MSG_STATEMENT_START = "a statement must start with a name, found ";
constexpr std::string_view MSG_NAME_EXPECTED = "name expected after \"";
constexpr std::string_view MSG_EXPECTED = "expected \"";
constexpr std::string_view MSG_END_OF_LINE = "expected end of line, found ";
constexpr std::string_view MSG_TABLE_NUMBERS = "a table only contains numbers, found ";
constexpr std::string_view MSG_TABLE_SIZE = "a table holds 1 to 4096 numbers";
constexpr std::string_view MSG_VALUE_EXPECTED = "value expected, found ";

constexpr int POWER_TERNARY = 1;
constexpr int POWER_PREFIX = 8;
constexpr int POWER_POW = 9;
constexpr int POWER_NONE = 10;  // above every operator: an operand alone

FormulaError error_at(const Token& t, std::string message) {
    return FormulaError{std::move(message), t.line, t.column};
}

FormulaError found_error(std::string_view message, const Token& t) {
    return error_at(t, std::string(message) + describe_token(t));
}

// The binding power of a token in operator position, 0 when it is none.
int binary_power(const Token& t) noexcept {
    if (t.kind != TokenKind::Symbol) return 0;
    const std::string& s = t.text;
    if (s == "?") return POWER_TERNARY;
    if (s == "||") return 2;
    if (s == "&&") return 3;
    if (s == "==" || s == "!=") return 4;
    if (s == "<" || s == ">" || s == "<=" || s == ">=") return 5;
    if (s == "+" || s == "-") return 6;
    if (s == "*" || s == "/" || s == "%") return 7;
    if (s == "^") return POWER_POW;
    return 0;
}

ExprPtr make_node(Expr::Kind kind, std::string text = {}) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->text = std::move(text);
    return e;
}

ExprPtr make_named(Expr::Kind kind, const Token& name) {
    auto e = make_node(kind, name.text);
    e->line = name.line;
    e->column = name.column;
    return e;
}

// What an enclosing construct still waits for. The machine below is the
// precedence-climbing recursion with its call stack made explicit.
enum class Wait : unsigned char {
    Operators,  // an expression at `power`: its left operand, then operators
    Prefix,     // the operand of a prefix "-" or "!"
    Paren,      // the inside of "(", then ")"
    CallArgs,   // the next argument, then "," or ")"
    IndexArg,   // the index, then "]"
    BinRight,   // the right operand of `text`
    TernMiddle, // the value if true, then ":"
    TernLast,   // the value if false
};

struct Frame {
    Wait wait;
    int power = 0;
    ExprPtr a;
    ExprPtr b;
    std::vector<ExprPtr> args;
    Token token;  // the operator or name that opened the frame
    // Paren: how many "(" in a row it stands for. Nested parentheses with
    // nothing between them wait for the same things, so one frame counts them
    // and a text of parentheses costs no memory per parenthesis.
    std::size_t count = 1;
};

Frame frame(Wait wait, int power = 0) { return Frame{wait, power, nullptr, nullptr, {}, {}, 1}; }
Frame frame(Wait wait, Token token, ExprPtr a = nullptr) {
    return Frame{wait, 0, std::move(a), nullptr, {}, std::move(token), 1};
}

}  // namespace

Expr::~Expr() {
    if (kids.empty()) return;
    // Move every descendant onto a flat list first, so each node dies childless.
    std::vector<ExprPtr> pending = std::move(kids);
    while (!pending.empty()) {
        ExprPtr e = std::move(pending.back());
        pending.pop_back();
        for (ExprPtr& k : e->kids) pending.push_back(std::move(k));
        e->kids.clear();
    }
}

Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    if (tokens_.empty() || tokens_.back().kind != TokenKind::EndOfCode) {
        Token end;
        if (!tokens_.empty()) {
            end.line = tokens_.back().line;
            end.column = tokens_.back().column;
        }
        tokens_.push_back(std::move(end));
    }
    current_ = tokens_[0];
}

Parser::Parser(std::string_view text) : lexer_(std::in_place, text) {
    current_.kind = TokenKind::Symbol;  // not yet the end: the first advance reads the first token
    advance();
}

void Parser::advance() {
    if (!lexer_) {
        if (pos_ + 1 < tokens_.size()) current_ = tokens_[++pos_];
        return;
    }
    if (current_.kind == TokenKind::EndOfCode) return;
    auto t = lexer_->next();
    if (t) {
        current_ = std::move(*t);
        return;
    }
    lex_error_ = t.error();
    current_ = Token{TokenKind::EndOfCode, 0.0f, {}, t.error().line, t.error().column};
}

Token Parser::next_token() {
    Token t = current_;
    advance();
    return t;
}

std::expected<void, FormulaError> Parser::expect_symbol(std::string_view s) {
    if (is_symbol(s)) {
        next_token();
        return {};
    }
    return std::unexpected(
        error_at(current(), std::string(MSG_EXPECTED) + std::string(s) + "\", found " + describe_token(current())));
}

namespace {

// Where the expression loop goes after a finished value: another operand, or out.
enum class Next { Operand, Done };

// One operand. A construct that needs more (a prefix, a call, an index, a
// parenthesis) opens its frames instead and gives no value.
std::expected<ExprPtr, FormulaError> read_operand(Parser& parser, std::vector<Frame>& stack) {
    const Token& cur = parser.current();
    if (cur.is_symbol("-") || cur.is_symbol("!")) {
        stack.push_back(frame(Wait::Prefix, parser.next_token()));
        stack.push_back(frame(Wait::Operators, POWER_PREFIX));
        return ExprPtr{};
    }
    if (cur.is_symbol("+")) {
        parser.next_token();
        // The operand of a prefix "+" is a chain of "^", which the frame below
        // builds the same way whenever it takes "^" at all (power 9 or less):
        // only under parse_primary does the "+" need a frame of its own.
        if (stack.back().power > POWER_POW) stack.push_back(frame(Wait::Operators, POWER_PREFIX));
        return ExprPtr{};
    }
    Token t = parser.next_token();
    if (t.kind == TokenKind::Number) {
        ExprPtr value = make_node(Expr::Kind::Num);
        value->value = t.number;
        return value;
    }
    if (t.kind == TokenKind::Name && parser.is_symbol("(")) {
        parser.next_token();
        if (parser.is_symbol(")")) {
            parser.next_token();
            return make_named(Expr::Kind::Call, t);
        }
        stack.push_back(frame(Wait::CallArgs, std::move(t)));
        stack.push_back(frame(Wait::Operators, 0));
        return ExprPtr{};
    }
    if (t.kind == TokenKind::Name && parser.is_symbol("[")) {
        parser.next_token();
        stack.push_back(frame(Wait::IndexArg, std::move(t)));
        stack.push_back(frame(Wait::Operators, 0));
        return ExprPtr{};
    }
    if (t.kind == TokenKind::Name) return make_named(Expr::Kind::Var, t);
    if (t.is_symbol("(")) {
        // The expression of a parenthesis whose first token is another "(".
        if (stack.size() >= 2 && stack[stack.size() - 2].wait == Wait::Paren) {
            ++stack[stack.size() - 2].count;
            return ExprPtr{};
        }
        stack.push_back(frame(Wait::Paren));
        stack.push_back(frame(Wait::Operators, 0));
        return ExprPtr{};
    }
    return std::unexpected(found_error(MSG_VALUE_EXPECTED, t));
}

// A frame that takes operators, given a finished value: the next operator as
// strong as the frame admits opens the frames of its right side (true); a
// weaker one, or none, closes the frame (false).
bool take_operator(Parser& parser, std::vector<Frame>& stack, ExprPtr& value) {
    const int p = binary_power(parser.current());
    if (p == 0 || p < stack.back().power) {
        stack.pop_back();
        return false;
    }
    Token op = parser.next_token();
    if (op.text == "?") {
        stack.push_back(frame(Wait::TernMiddle, std::move(op), std::move(value)));
        stack.push_back(frame(Wait::Operators, 0));
    } else {
        const int right = p == POWER_POW ? POWER_POW : p + 1;
        stack.push_back(frame(Wait::BinRight, std::move(op), std::move(value)));
        stack.push_back(frame(Wait::Operators, right));
    }
    return true;
}

// The node of a frame that waited for its last operand, which `value` is.
ExprPtr wrap(Frame& f, ExprPtr value) {
    ExprPtr node;
    switch (f.wait) {
        case Wait::BinRight:
            node = make_node(Expr::Kind::Bin, std::move(f.token.text));
            node->kids.push_back(std::move(f.a));
            break;
        case Wait::TernLast:
            node = make_node(Expr::Kind::Tern);
            node->kids.push_back(std::move(f.a));
            node->kids.push_back(std::move(f.b));
            break;
        default:  // Wait::Prefix
            node = make_node(Expr::Kind::Un, std::move(f.token.text));
            break;
    }
    node->kids.push_back(std::move(value));
    return node;
}

// A frame that waits for a delimiter after `value`: a ":", a ")", a "," or a
// "]". True when it then needs another operand.
std::expected<bool, FormulaError> close_delimited(Parser& parser, std::vector<Frame>& stack, ExprPtr& value) {
    Frame& f = stack.back();
    switch (f.wait) {
        case Wait::TernMiddle:
            if (auto r = parser.expect_symbol(":"); !r) return std::unexpected(std::move(r.error()));
            f.b = std::move(value);
            f.wait = Wait::TernLast;
            stack.push_back(frame(Wait::Operators, POWER_TERNARY));
            return true;
        case Wait::Paren:
            if (auto r = parser.expect_symbol(")"); !r) return std::unexpected(std::move(r.error()));
            if (f.count > 1) {
                // Back in the expression of the enclosing parenthesis.
                --f.count;
                stack.push_back(frame(Wait::Operators, 0));
            } else {
                stack.pop_back();
            }
            return false;
        case Wait::CallArgs: {
            f.args.push_back(std::move(value));
            if (parser.is_symbol(",")) {
                parser.next_token();
                stack.push_back(frame(Wait::Operators, 0));
                return true;
            }
            if (auto r = parser.expect_symbol(")"); !r) return std::unexpected(std::move(r.error()));
            ExprPtr call = make_named(Expr::Kind::Call, f.token);
            call->kids = std::move(f.args);
            value = std::move(call);
            stack.pop_back();
            return false;
        }
        default: {  // Wait::IndexArg
            if (auto r = parser.expect_symbol("]"); !r) return std::unexpected(std::move(r.error()));
            ExprPtr index = make_named(Expr::Kind::Index, f.token);
            index->kids.push_back(std::move(value));
            value = std::move(index);
            stack.pop_back();
            return false;
        }
    }
}

// Hands a finished value outwards until a frame needs another operand or the
// outermost frame closes, leaving the whole expression in `value`.
std::expected<Next, FormulaError> hand_outwards(Parser& parser, std::vector<Frame>& stack, ExprPtr& value) {
    for (;;) {
        switch (stack.back().wait) {
            case Wait::Operators:
                if (take_operator(parser, stack, value)) return Next::Operand;
                if (stack.empty()) return Next::Done;
                break;
            case Wait::BinRight:
            case Wait::TernLast:
            case Wait::Prefix:
                value = wrap(stack.back(), std::move(value));
                stack.pop_back();
                break;
            case Wait::TernMiddle:
            case Wait::Paren:
            case Wait::CallArgs:
            case Wait::IndexArg: {
                auto operand = close_delimited(parser, stack, value);
                if (!operand) return std::unexpected(std::move(operand.error()));
                if (*operand) return Next::Operand;
                break;
            }
        }
    }
}

}  // namespace

// Operators by precedence climbing over an explicit stack of frames, so deep
// nesting costs heap, not call depth.
std::expected<ExprPtr, FormulaError> parse_expr(Parser& parser, int min_power) {
    std::vector<Frame> stack;
    stack.push_back(frame(Wait::Operators, min_power));
    for (;;) {
        auto operand = read_operand(parser, stack);
        if (!operand) return std::unexpected(std::move(operand.error()));
        if (!*operand) continue;
        ExprPtr value = std::move(*operand);
        auto next = hand_outwards(parser, stack, value);
        if (!next) return std::unexpected(std::move(next.error()));
        if (*next == Next::Done) return value;
    }
}

std::expected<ExprPtr, FormulaError> parse_primary(Parser& parser) { return parse_expr(parser, POWER_NONE); }

namespace {

void skip_line_ends(Parser& parser) {
    while (parser.is_symbol(";")) parser.next_token();
}

// After "[": numbers, optionally negated, separated by commas or line ends.
std::expected<std::vector<float>, FormulaError> parse_table_list(Parser& parser, const Token& name) {
    std::vector<float> values;
    for (;;) {
        skip_line_ends(parser);
        if (parser.is_symbol("]")) {
            parser.next_token();
            if (values.empty() || values.size() > MAX_TABLE_LEN) {
                return std::unexpected(error_at(name, std::string(MSG_TABLE_SIZE)));
            }
            return values;
        }
        bool negate = false;
        if (parser.is_symbol("-")) {
            parser.next_token();
            negate = true;
        }
        const Token t = parser.next_token();
        if (t.kind != TokenKind::Number) return std::unexpected(found_error(MSG_TABLE_NUMBERS, t));
        // A sign-bit flip, so -0 is stored as negative zero. Past the most a
        // table holds the list fails at its "]" whatever follows: one more is kept to tell.
        if (values.size() <= MAX_TABLE_LEN)
            values.push_back(negate ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(t.number) ^ 0x80000000u)
                                    : t.number);
        skip_line_ends(parser);
        if (parser.is_symbol(",")) parser.next_token();
    }
}

}  // namespace

std::expected<std::vector<Stmt>, FormulaError> parse_statements(Parser& parser) {
    std::vector<Stmt> stmts;
    for (;;) {
        auto st = parse_statement(parser);
        if (!st) return std::unexpected(std::move(st.error()));
        if (!*st) return stmts;
        stmts.push_back(std::move(**st));
    }
}

std::expected<std::optional<Stmt>, FormulaError> parse_statement(Parser& parser) {
    {
        skip_line_ends(parser);
        if (parser.current().kind == TokenKind::EndOfCode) return std::nullopt;
        const Token first = parser.next_token();
        if (first.kind != TokenKind::Name) return std::unexpected(found_error(MSG_STATEMENT_START, first));

        Stmt st;
        const bool is_let = first.text == "let";
        const bool is_mem = first.text == "mem";
        const bool is_table = first.text == "table";
        if (is_let || is_mem || is_table) {
            const Token name = parser.next_token();
            if (name.kind != TokenKind::Name) {
                return std::unexpected(error_at(name, std::string(MSG_NAME_EXPECTED) + first.text + "\""));
            }
            st.name = name.text;
            st.line = name.line;
            st.column = name.column;
            if (auto r = parser.expect_symbol("="); !r) return std::unexpected(std::move(r.error()));
            if (is_table) {
                if (auto r = parser.expect_symbol("["); !r) return std::unexpected(std::move(r.error()));
                auto values = parse_table_list(parser, name);
                if (!values) return std::unexpected(std::move(values.error()));
                st.kind = Stmt::Kind::TableDef;
                st.values = std::move(*values);
            } else {
                auto e = parse_expr(parser, 0);
                if (!e) return std::unexpected(std::move(e.error()));
                st.kind = is_let ? Stmt::Kind::Let : Stmt::Kind::Mem;
                st.expr = std::move(*e);
            }
        } else {
            st.kind = Stmt::Kind::Assign;
            st.name = first.text;
            st.line = first.line;
            st.column = first.column;
            if (auto r = parser.expect_symbol("="); !r) return std::unexpected(std::move(r.error()));
            auto e = parse_expr(parser, 0);
            if (!e) return std::unexpected(std::move(e.error()));
            st.expr = std::move(*e);
        }

        const Token& after = parser.current();
        if (after.kind != TokenKind::EndOfCode && !after.is_symbol(";")) {
            return std::unexpected(found_error(MSG_END_OF_LINE, after));
        }
        return st;
    }
}

std::expected<std::vector<Stmt>, FormulaError> parse_formula(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    Parser parser(std::move(*tokens));
    return parse_statements(parser);
}

}  // namespace vantorium::formula
