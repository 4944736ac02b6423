/*
 * Turns formula text into JSON blocks: the parser yields statements, each becomes an object, and
 * its expression tree is converted without recursion. The conversion makes two passes, first
 * listing the nodes with parents ahead of children, then building blocks from the end of that
 * list, so each finished child can be moved into its parent.
 */
#include "formula/blocks.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantorium::formula {

namespace {

// The return after the switch only serves a value outside the enumerators.
std::string_view statement_kind(Stmt::Kind k) noexcept {
    switch (k) {
        case Stmt::Kind::Let: return "let";
        case Stmt::Kind::Mem: return "mem";
        case Stmt::Kind::Assign: return "set";
        case Stmt::Kind::TableDef: return "table";
    }
    return "set";
}

// JSON has no NaN or infinity, so both become null. Widening is exact and shows the float's real
// value: 0.1 comes out as about 0.100000001.
nlohmann::json number(float v) {
    if (!std::isfinite(v)) return nullptr;
    return static_cast<double>(v);
}

// The block of one node whose children's blocks are ready, in child order.
nlohmann::json node_block(const Expr& e, std::vector<nlohmann::json>&& kids) {
    nlohmann::json b = nlohmann::json::object();
    // at() throws when an operator node has fewer children than it needs; the ternary and the call
    // take however many there are.
    switch (e.kind) {
        case Expr::Kind::Num: b["num"] = number(e.value); break;
        case Expr::Kind::Var: b["var"] = e.text; break;
        case Expr::Kind::Un:
            b["un"] = e.text;
            b["a"] = std::move(kids.at(0));
            break;
        case Expr::Kind::Bin:
            b["bin"] = e.text;
            b["a"] = std::move(kids.at(0));
            b["b"] = std::move(kids.at(1));
            break;
        case Expr::Kind::Tern: {
            nlohmann::json parts = nlohmann::json::array();
            for (nlohmann::json& k : kids) parts.push_back(std::move(k));
            b["tern"] = std::move(parts);
            break;
        }
        case Expr::Kind::Call: {
            // Starting from an explicit array makes a call without arguments, such as noise(),
            // give [] instead of null.
            nlohmann::json args = nlohmann::json::array();
            for (nlohmann::json& k : kids) args.push_back(std::move(k));
            b["call"] = e.text;
            b["args"] = std::move(args);
            break;
        }
        case Expr::Kind::Index:
            b["index"] = e.text;
            b["i"] = std::move(kids.at(0));
            break;
    }
    return b;
}

}  // namespace

nlohmann::json expr_to_blocks(const Expr& expr) {
    // The nodes in pre-order, each with the positions of its children in that
    // order. A child always comes after its parent, so building the blocks from
    // the back finds every node's children done.
    std::vector<const Expr*> order;
    // For a + b * c the order is +, a, *, b, c, so entry 0 holds 1 and 2, and entry 2 holds 3 and
    // 4.
    std::vector<std::vector<std::size_t>> kids_of;
    std::vector<std::pair<const Expr*, std::size_t>> pending{{&expr, SIZE_MAX}};  // node, its parent's position
    while (!pending.empty()) {
        // Copied out, not referenced, because the pop destroys the entry.
        const auto [e, parent] = pending.back();
        pending.pop_back();
        const std::size_t me = order.size();
        order.push_back(e);
        kids_of.emplace_back();
        if (parent != SIZE_MAX) kids_of[parent].push_back(me);
        // Pushed in reverse, so that the children are visited in their own order.
        for (std::size_t k = e->kids.size(); k-- > 0;) pending.emplace_back(e->kids[k].get(), me);
    }
    std::vector<nlohmann::json> done(order.size());
    for (std::size_t n = order.size(); n-- > 0;) {
        std::vector<nlohmann::json> kids;
        kids.reserve(kids_of[n].size());
        for (std::size_t k : kids_of[n]) kids.push_back(std::move(done[k]));
        done[n] = node_block(*order[n], std::move(kids));
    }
    // The root was visited first, so it sits at 0; without the move the whole tree would be
    // copied.
    return std::move(done[0]);
}

// All or nothing: a single error in the text gives the message and no partial array.
std::expected<nlohmann::json, std::string> formula_to_blocks(std::string_view text) {
    auto stmts = parse_formula(text);
    if (!stmts) return std::unexpected(stmts.error().display());
    nlohmann::json out = nlohmann::json::array();
    for (const Stmt& s : *stmts) {
        nlohmann::json b = nlohmann::json::object();
        b["k"] = statement_kind(s.kind);
        b["name"] = s.name;
        b["line"] = s.line;
        // A table carries its numbers under "values"; other statements carry "e", which is absent
        // when there is no expression.
        if (s.kind == Stmt::Kind::TableDef) {
            nlohmann::json values = nlohmann::json::array();
            for (float v : s.values) values.push_back(number(v));
            b["values"] = std::move(values);
        } else if (s.expr) {
            b["e"] = expr_to_blocks(*s.expr);
        }
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace vantorium::formula
