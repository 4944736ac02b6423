#include "formula/compiler.h"

#include <optional>
#include <utility>

#include "base/numeric.h"

namespace vantorium::formula {

namespace {

struct CompileContext {
    struct NameSlot {
        std::size_t slot;
        bool writable;
    };
    std::unordered_map<std::string, NameSlot> names;
    std::unordered_map<std::string, std::size_t> connected;  // input name to its flag slot
    std::unordered_map<std::string, std::size_t> tables;     // table name to its number
    std::vector<std::vector<float>> table_values;
    std::vector<StateSpec> states;
    std::size_t delay_count = 0;
    std::size_t next_slot = 0;
    float sample_rate = 48000.0f;
};

// Appends the ops of one expression whose value sits at stack position depth.
std::expected<void, FormulaError> compile_expr(CompileContext& ctx, const Expr& expr, std::vector<Op>& ops,
                                               std::size_t depth);

// Gives the name the next free slot; list_word names its list in the message.
std::expected<std::size_t, FormulaError> declare_name(CompileContext& ctx, const std::string& name, bool writable,
                                                      std::string_view list_word);

constexpr std::string_view MSG_CODE_TOO_LONG = "code too long";
constexpr std::string_view MSG_TOO_DEEP = "expression nested too deeply";
constexpr std::string_view MSG_TOO_MANY_STATEFUL = "too many stateful functions";
constexpr std::string_view MSG_CONNECTED_USE = "connected(...) expects an input name, for example connected(voct)";
constexpr std::string_view MSG_TOO_MANY_TABLES = "too many tables (at most 65536)";

constexpr std::string_view LED_NAMES[FORMULA_LEDS] = {"led1", "led2", "led3", "led4"};
constexpr std::string_view FIXED_NAMES[] = {"sr", "dt", "t", "pi", "tau"};
// Names no let, mem or table may take, beside the built-in functions.
constexpr std::string_view RESERVED_NAMES[] = {"t", "sr", "dt", "pi", "tau", "let", "mem", "table", CONNECTED_NAME};

constexpr std::uint32_t NOISE_SEED_STEP = 7919;
constexpr std::uint32_t NOISE_SEED_MIX = 0x2545F491;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

FormulaError unplaced(std::string_view message) { return FormulaError{std::string(message), 1, 1}; }

FormulaError at_stmt(const Stmt& st, std::string message) { return FormulaError{std::move(message), st.line, st.column}; }

FormulaError at_name(const Expr& e, std::string message) { return FormulaError{std::move(message), e.line, e.column}; }

bool is_reserved(std::string_view name) noexcept {
    for (std::string_view r : RESERVED_NAMES) {
        if (r == name) return true;
    }
    return builtin_function(name).has_value();
}

// Slots and state numbers stay far below 65536 for any program within
// MAX_CODE_OPS (every let or mem emits at least two ops), and table numbers are
// refused at MAX_TABLES, so the narrowing never loses bits in an accepted program.
std::uint16_t operand(std::size_t n) noexcept { return static_cast<std::uint16_t>(n); }

Op op(OpCode code, std::uint8_t sub = 0, std::size_t operand_value = 0) {
    return Op{code, sub, operand(operand_value), 0.0f};
}

std::uint8_t bin_op_kind(std::string_view s) noexcept {
    constexpr std::string_view TEXTS[] = {"+", "-", "*", "/", "%", "^", "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
    for (std::uint8_t i = 0; i < std::size(TEXTS); ++i) {
        if (TEXTS[i] == s) return i;
    }
    return 0;
}

// The stack depth of child i of a node at depth d.
std::size_t child_depth(const Expr& e, std::size_t i, std::size_t d) noexcept {
    switch (e.kind) {
        case Expr::Kind::Bin: case Expr::Kind::Tern: case Expr::Kind::Call: return d + i;
        default: return d;
    }
}

// The checks made on entering a node, and the ops of leaves. Returns whether
// the node still needs its children compiled and its own op emitted after them.
std::expected<bool, FormulaError> enter(CompileContext& ctx, const Expr& e, std::vector<Op>& ops, std::size_t depth) {
    if (depth + 1 > MAX_NESTING) return std::unexpected(unplaced(MSG_TOO_DEEP));
    switch (e.kind) {
        case Expr::Kind::Num:
            ops.push_back(Op{OpCode::Push, 0, 0, e.value});
            return false;
        case Expr::Kind::Var: {
            const auto it = ctx.names.find(e.text);
            if (it == ctx.names.end()) {
                return std::unexpected(at_name(
                    e, quoted(e.text) + " is unknown: declare it with let or mem, or add a jack or control with this name"));
            }
            ops.push_back(op(OpCode::Load, 0, it->second.slot));
            return false;
        }
        case Expr::Kind::Index:
            if (!ctx.tables.contains(e.text)) {
                return std::unexpected(
                    at_name(e, quoted(e.text) + " is not a table: declare it with \"table " + e.text + " = [ ... ]\""));
            }
            return true;
        case Expr::Kind::Call: {
            if (e.text == CONNECTED_NAME) {
                if (e.kids.size() == 1 && e.kids[0]->kind == Expr::Kind::Var) {
                    const auto it = ctx.connected.find(e.kids[0]->text);
                    if (it != ctx.connected.end()) {
                        ops.push_back(op(OpCode::Load, 0, it->second));
                        return false;
                    }
                }
                return std::unexpected(at_name(e, std::string(MSG_CONNECTED_USE)));
            }
            const auto fn = builtin_function(e.text);
            if (!fn) return std::unexpected(at_name(e, "unknown function " + quoted(e.text)));
            if (e.kids.size() != fn->arg_count) {
                return std::unexpected(at_name(e, quoted(e.text) + " expects " + std::to_string(fn->arg_count) +
                                                      " argument" + (fn->arg_count >= 2 ? "s" : "") + ", got " +
                                                      std::to_string(e.kids.size())));
            }
            return true;
        }
        case Expr::Kind::Un: case Expr::Kind::Bin: case Expr::Kind::Tern:
            return true;
    }
    return true;
}

// The op of a node whose children are compiled.
std::expected<void, FormulaError> leave(CompileContext& ctx, const Expr& e, std::vector<Op>& ops) {
    switch (e.kind) {
        case Expr::Kind::Un:
            ops.push_back(op(e.text == "-" ? OpCode::Neg : OpCode::Not));
            return {};
        case Expr::Kind::Bin:
            ops.push_back(op(OpCode::BinOp, bin_op_kind(e.text)));
            return {};
        case Expr::Kind::Tern:
            ops.push_back(op(OpCode::Select));
            return {};
        case Expr::Kind::Index:
            ops.push_back(op(OpCode::TableGet, 0, ctx.tables.at(e.text)));
            return {};
        case Expr::Kind::Call: {
            const BuiltinFunction fn = *builtin_function(e.text);
            if (!fn.stateful) {
                const OpCode code = fn.arg_count == 1 ? OpCode::Fn1 : fn.arg_count == 2 ? OpCode::Fn2 : OpCode::Fn3;
                ops.push_back(op(code, fn.number));
                return {};
            }
            if (ctx.states.size() >= MAX_STATEFUL_CALLS) {
                return std::unexpected(at_name(e, std::string(MSG_TOO_MANY_STATEFUL)));
            }
            const auto sf = static_cast<StatefulFn>(fn.number);
            StateSpec call{fn.number, state_kind(sf), 0, 0};
            if (sf == StatefulFn::Delay) {
                if (ctx.delay_count >= MAX_DELAYS) {
                    return std::unexpected(
                        at_name(e, "at most " + std::to_string(MAX_DELAYS) + " delays per module"));
                }
                ++ctx.delay_count;
                call.delay_length = floor_cast<std::size_t>(2.0f * ctx.sample_rate) + 8;
            }
            const std::size_t number = ctx.states.size();
            if (sf == StatefulFn::Noise) {
                call.seed = (static_cast<std::uint32_t>(number) * NOISE_SEED_STEP) ^ NOISE_SEED_MIX;
            }
            ctx.states.push_back(call);
            ops.push_back(op(OpCode::CallState, 0, number));
            return {};
        }
        case Expr::Kind::Num: case Expr::Kind::Var:
            break;
    }
    return {};
}

std::expected<std::size_t, FormulaError> declare_name(CompileContext& ctx, const std::string& name, bool writable,
                                                      std::string_view list_word) {
    if (ctx.names.contains(name)) {
        return std::unexpected(unplaced("the name " + quoted(name) + " is used twice (" + std::string(list_word) + ")"));
    }
    const std::size_t slot = ctx.next_slot++;
    ctx.names.emplace(name, CompileContext::NameSlot{slot, writable});
    return slot;
}

// Depth-first over an explicit stack: a node is entered (checked) before its
// children and left (its op emitted) after them, as a recursive walk would,
// so the first error found is the same.
std::expected<void, FormulaError> compile_expr(CompileContext& ctx, const Expr& expr, std::vector<Op>& ops,
                                               std::size_t depth) {
    struct Visit {
        const Expr* e;
        std::size_t depth;
        std::size_t next_kid;
    };
    auto root = enter(ctx, expr, ops, depth);
    if (!root) return std::unexpected(std::move(root.error()));
    if (!*root) return {};
    std::vector<Visit> stack{Visit{&expr, depth, 0}};
    while (!stack.empty()) {
        Visit& v = stack.back();
        if (v.next_kid < v.e->kids.size()) {
            const Expr& kid = *v.e->kids[v.next_kid];
            const std::size_t d = child_depth(*v.e, v.next_kid, v.depth);
            ++v.next_kid;
            auto go = enter(ctx, kid, ops, d);
            if (!go) return std::unexpected(std::move(go.error()));
            if (*go) stack.push_back(Visit{&kid, d, 0});
            continue;
        }
        if (auto r = leave(ctx, *v.e, ops); !r) return r;
        stack.pop_back();
    }
    return {};
}

// The fixed names, then the inputs, their connected flags, the controls, the
// outputs and the LEDs, each in its own run of slots.
std::expected<void, FormulaError> declare_names(CompileContext& ctx, const FormulaNames& names, FormulaProgram& prog) {
    for (std::string_view n : FIXED_NAMES) (void)declare_name(ctx, std::string(n), false, "");
    prog.input_base = ctx.next_slot;
    prog.input_count = names.inputs.size();
    for (const std::string& n : names.inputs) {
        if (auto r = declare_name(ctx, n, false, "input"); !r) return std::unexpected(std::move(r.error()));
    }
    prog.connected_base = ctx.next_slot;
    for (const std::string& n : names.inputs) ctx.connected.emplace(n, ctx.next_slot++);
    prog.control_base = ctx.next_slot;
    prog.control_count = names.controls.size();
    for (const std::string& n : names.controls) {
        if (auto r = declare_name(ctx, n, false, "control"); !r) return std::unexpected(std::move(r.error()));
    }
    prog.output_base = ctx.next_slot;
    prog.output_count = names.outputs.size();
    for (const std::string& n : names.outputs) {
        if (auto r = declare_name(ctx, n, true, "output"); !r) return std::unexpected(std::move(r.error()));
    }
    prog.led_base = ctx.next_slot;
    for (std::string_view n : LED_NAMES) {
        if (auto r = declare_name(ctx, std::string(n), true, "LED"); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

// One statement's ops, into the per-sample or the first-sample list.
std::expected<void, FormulaError> compile_statement(CompileContext& ctx, Stmt& st, FormulaProgram& prog,
                                                    std::vector<Op>& scratch) {
    switch (st.kind) {
        case Stmt::Kind::Let:
        case Stmt::Kind::Mem: {
            if (is_reserved(st.name)) return std::unexpected(at_stmt(st, quoted(st.name) + " is a reserved word"));
            if (ctx.names.contains(st.name)) return std::unexpected(at_stmt(st, quoted(st.name) + " already exists"));
            scratch.clear();
            if (auto r = compile_expr(ctx, *st.expr, scratch, 0); !r) return std::unexpected(std::move(r.error()));
            const std::size_t slot = *declare_name(ctx, st.name, true, "");
            std::vector<Op>& dest = st.kind == Stmt::Kind::Mem ? prog.init_ops : prog.main_ops;
            dest.insert(dest.end(), scratch.begin(), scratch.end());
            dest.push_back(op(OpCode::Store, 0, slot));
            return {};
        }
        case Stmt::Kind::Assign: {
            const auto it = ctx.names.find(st.name);
            if (it == ctx.names.end()) {
                return std::unexpected(at_stmt(st, quoted(st.name) + " is unknown: to create a variable, write \"let " +
                                                       st.name + " = ...\""));
            }
            if (!it->second.writable) {
                return std::unexpected(
                    at_stmt(st, quoted(st.name) + " cannot be changed (input, control or constant)"));
            }
            const std::size_t slot = it->second.slot;
            if (slot >= prog.led_base && slot < prog.led_base + FORMULA_LEDS) prog.assigns_led = true;
            if (auto r = compile_expr(ctx, *st.expr, prog.main_ops, 0); !r) {
                return std::unexpected(std::move(r.error()));
            }
            prog.main_ops.push_back(op(OpCode::Store, 0, slot));
            return {};
        }
        case Stmt::Kind::TableDef: {
            if (ctx.names.contains(st.name) || ctx.tables.contains(st.name) || is_reserved(st.name)) {
                return std::unexpected(at_stmt(st, quoted(st.name) + " already exists"));
            }
            if (ctx.table_values.size() >= MAX_TABLES) {
                return std::unexpected(at_stmt(st, std::string(MSG_TOO_MANY_TABLES)));
            }
            ctx.tables.emplace(st.name, ctx.table_values.size());
            ctx.table_values.push_back(std::move(st.values));
            return {};
        }
    }
    return {};
}

// A text with more op-making tokens than this cannot compile: each of them
// becomes an op of its own. The margin over MAX_CODE_OPS keeps the first error
// of a text a few times too long what it always was (a deeper nesting, say);
// past it the text is refused before it is parsed.
constexpr std::size_t PRESCAN_OPS = 16 * MAX_CODE_OPS;

// Counts, token by token, ops that the text is sure to make if it compiles:
// each number outside a table list (Push), each "=" of a let, mem or
// assignment (Store), each "-", "!", "?" and binary operator but "+" (Neg,
// Not, Select, BinOp), and each name where a value is read (Load, a call, a
// table read), but for the input named inside connected( ). Statement names,
// "+" (it may be a prefix), brackets and line ends make none of their own.
class OpLowerBound {
public:
    // The token's ops; true once the count has passed `limit`.
    bool add(const Token& t, std::size_t limit) noexcept {
        count_ += ops_of(t);
        before_last_ = last_;
        last_ = t;
        return count_ > limit;
    }

private:
    std::size_t ops_of(const Token& t) noexcept {
        if (in_table_list_) {  // numbers, signs, commas and line ends up to "]"
            if (t.is_symbol("]")) in_table_list_ = false;
            return 0;
        }
        if (t.is_symbol(";")) {
            place_ = 0;
            return 0;
        }
        if (place_ == 0) table_statement_ = t.kind == TokenKind::Name && t.text == "table";
        const std::size_t place = place_++;
        if (table_statement_ && place <= 3) {  // table NAME = [
            if (place == 3 && t.is_symbol("[")) in_table_list_ = true;
            return 0;
        }
        switch (t.kind) {
            case TokenKind::Number: return 1;
            case TokenKind::Name:
                if (last_.kind != TokenKind::Symbol || last_.text == ";") return 0;
                if (last_.is_symbol("(") && before_last_.kind == TokenKind::Name && before_last_.text == CONNECTED_NAME)
                    return 0;
                return 1;
            case TokenKind::Symbol:
                return t.text == "+" || t.text == "(" || t.text == ")" || t.text == "[" || t.text == "]" ||
                               t.text == "," || t.text == ":" || t.text == ";"
                           ? 0
                           : 1;
            case TokenKind::EndOfCode: break;
        }
        return 0;
    }

    std::size_t count_ = 0;
    Token last_;  // EndOfCode before the first token
    Token before_last_;
    std::size_t place_ = 0;  // the next token's place in its statement
    bool table_statement_ = false;
    bool in_table_list_ = false;
};

// Lexes the whole text without keeping its tokens: its first lexical error,
// or "code too long" once the text is certain to make too many ops.
std::optional<FormulaError> scan_text(std::string_view code) {
    Lexer lexer(code);
    OpLowerBound bound;
    for (;;) {
        auto t = lexer.next();
        if (!t) return std::move(t.error());
        if (t->kind == TokenKind::EndOfCode) return std::nullopt;
        if (bound.add(*t, PRESCAN_OPS)) return unplaced(MSG_CODE_TOO_LONG);
    }
}

}  // namespace

// Memory stays within what the text can compile to: the text is scanned
// before it is parsed, and then parsed and compiled one statement at a time.
// The errors come in the order of the stages all the same: any lexical error
// first, then any parse error, then the first compile error, then the size.
std::expected<FormulaProgram, FormulaError> compile_program(std::string_view code, const FormulaNames& names,
                                                            float sample_rate) {
    if (auto e = scan_text(code)) return std::unexpected(std::move(*e));

    CompileContext ctx;
    ctx.sample_rate = sample_rate;
    FormulaProgram prog;
    std::optional<FormulaError> compile_error;
    if (auto r = declare_names(ctx, names, prog); !r) compile_error = std::move(r.error());
    std::vector<Op> scratch;
    Parser parser(code);
    for (;;) {
        auto st = parse_statement(parser);
        if (!st) return std::unexpected(std::move(st.error()));
        if (!*st) break;
        if (compile_error) continue;  // parsing goes on: a later parse error comes first
        if (auto r = compile_statement(ctx, **st, prog, scratch); !r) compile_error = std::move(r.error());
    }
    if (parser.lex_error()) return std::unexpected(*parser.lex_error());
    if (compile_error) return std::unexpected(std::move(*compile_error));

    if (prog.main_ops.size() + prog.init_ops.size() > MAX_CODE_OPS) return std::unexpected(unplaced(MSG_CODE_TOO_LONG));
    prog.states = std::move(ctx.states);
    prog.table_values = std::move(ctx.table_values);
    prog.var_count = ctx.next_slot;
    return prog;
}

}  // namespace vantorium::formula
