/*
 * Evaluates one op list as postfix code: operands go onto a local float stack, operators replace
 * them with their result, and Store moves the top into a variable. The stack is gone when the call
 * returns, so whatever must last from one sample to the next lives in the caller's variables and
 * call states.
 */
#include "formula/machine.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/numeric.h"

namespace vantorium::formula {

namespace {

float bin_op(std::uint8_t sub, float a, float b) noexcept {
    switch (static_cast<BinOpKind>(sub)) {
        case BinOpKind::Add: return a + b;
        case BinOpKind::Sub: return a - b;
        case BinOpKind::Mul: return a * b;
        case BinOpKind::Div: return a / b;
        case BinOpKind::Mod: {
            // Into 0..abs(b) whatever the signs.
            const float r = std::fmod(a, b);
            // fmod keeps the sign of a, so -1 % 3 first gives -1 and then 2. A zero b gives NaN,
            // which fails the test and is returned as it is.
            return r < 0.0f ? r + std::fabs(b) : r;
        }
        case BinOpKind::Pow: return std::pow(a, b);
        case BinOpKind::Lt: return a < b ? 1.0f : 0.0f;
        case BinOpKind::Gt: return a > b ? 1.0f : 0.0f;
        case BinOpKind::Le: return a <= b ? 1.0f : 0.0f;
        case BinOpKind::Ge: return a >= b ? 1.0f : 0.0f;
        case BinOpKind::Eq: return a == b ? 1.0f : 0.0f;
        case BinOpKind::Ne: return a != b ? 1.0f : 0.0f;
        // NaN counts as not 0.
        case BinOpKind::And: return a != 0.0f && b != 0.0f ? 1.0f : 0.0f;
        case BinOpKind::Or: return a != 0.0f || b != 0.0f ? 1.0f : 0.0f;
    }
    return 0.0f;
}

float table_get(const std::vector<float>& table, float x) noexcept {
    // NaN and infinity have no integer value to wrap, so they read the first entry; the table must
    // not be empty.
    if (!std::isfinite(x)) return table[0];
    const auto n = static_cast<std::int64_t>(table.size());
    // Flooring before wrapping keeps negative positions in step: with 4 entries, -0.5 becomes -1
    // and then 3, while 5.7 becomes 5 and then 1.
    std::int64_t r = floor_cast<std::int64_t>(x) % n;
    if (r < 0) r += n;
    return table[static_cast<std::size_t>(r)];
}

}  // namespace

void run_ops(std::span<const Op> ops, std::span<const StateSpec> state_specs,
             std::span<const std::vector<float>> tables, std::span<float> vars,
             std::span<FnState> states) noexcept {
    float stack[STACK_DEPTH];
    std::size_t sp = 0;  // values on the stack; the top is stack[sp - 1]
    // Read once, so a Store during this run does not change what stateful calls receive.
    const float sr = vars[SLOT_SR];
    const float dt = vars[SLOT_DT];
    for (const Op& op : ops) {
        switch (op.code) {
            case OpCode::Push: stack[sp++] = op.value; break;
            case OpCode::Load: stack[sp++] = vars[op.operand]; break;
            case OpCode::Store: vars[op.operand] = stack[--sp]; break;
            case OpCode::Neg:
                stack[sp - 1] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(stack[sp - 1]) ^ 0x80000000u);
                break;
            case OpCode::Not: stack[sp - 1] = stack[sp - 1] == 0.0f ? 1.0f : 0.0f; break;
            case OpCode::BinOp:
                --sp;
                // The right operand was pushed last and still sits just above the new top: pushing
                // 5 then 3 makes Sub compute 5 - 3.
                stack[sp - 1] = bin_op(op.sub, stack[sp - 1], stack[sp]);
                break;
            case OpCode::Fn1: stack[sp - 1] = call_pure(op.sub, stack[sp - 1], 0.0f, 0.0f); break;
            case OpCode::Fn2:
                --sp;
                stack[sp - 1] = call_pure(op.sub, stack[sp - 1], stack[sp], 0.0f);
                break;
            case OpCode::Fn3:
                sp -= 2;
                stack[sp - 1] = call_pure(op.sub, stack[sp - 1], stack[sp], stack[sp + 1]);
                break;
            // Both candidate values are already computed by now; this only picks one.
            case OpCode::Select:
                sp -= 2;
                // NaN counts as not 0.
                stack[sp - 1] = stack[sp - 1] != 0.0f ? stack[sp] : stack[sp + 1];
                break;
            case OpCode::CallState: {
                // One operand indexes both arrays, so specs and states must stay in the same
                // order.
                const std::uint8_t fn = state_specs[op.operand].function;
                sp -= stateful_arg_count(static_cast<StatefulFn>(fn));
                // The arguments are stack[sp ...]; the result takes the first one's place.
                stack[sp] = call_stateful(fn, states[op.operand], &stack[sp], sr, dt);
                // With no arguments nothing was popped, and the stack grows by one.
                ++sp;
                break;
            }
            case OpCode::TableGet: stack[sp - 1] = table_get(tables[op.operand], stack[sp - 1]); break;
        }
    }
}

}  // namespace vantorium::formula
