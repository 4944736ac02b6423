#pragma once
// The stack machine: runs one op list of a compiled formula for one sample.
#include <cstddef>
#include <span>
#include <vector>

#include "formula/builtins.h"
#include "formula/compiler.h"

namespace vantorium::formula {

inline constexpr std::size_t STACK_DEPTH = 64;

// Runs the ops in order. Only for ops, state specs and tables of one program from
// compile_program, with a variable array and call states made for it: then no
// position, slot, state or table number is out of range. Allocates nothing and
// cannot fail; bad arithmetic yields infinity or NaN, cleaned by the caller.
void run_ops(std::span<const Op> ops, std::span<const StateSpec> state_specs,
             std::span<const std::vector<float>> tables, std::span<float> vars,
             std::span<FnState> states) noexcept;

}  // namespace vantorium::formula
