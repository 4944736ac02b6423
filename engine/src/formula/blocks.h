#pragma once
// A formula as the block tree the module editor's visual view shows: one
// object per statement, each expression a nest of small objects. Only lexed
// and parsed, never compiled, so formulas that would not compile still convert.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formula/parser.h"

namespace vantorium::formula {

// The statements as a JSON array, or the lexer's or parser's error as
// "line {}, column {}: {}". Objects keep their keys sorted (nlohmann's map);
// numbers are the 32-bit values widened, an infinite one is null.
std::expected<nlohmann::json, std::string> formula_to_blocks(std::string_view text);

// One expression's block. Walks the tree with a work list of its own, so a
// chain or nest of any depth cannot exhaust the thread's stack.
nlohmann::json expr_to_blocks(const Expr& expr);

}  // namespace vantorium::formula
