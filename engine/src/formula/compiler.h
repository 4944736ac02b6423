#pragma once
// Formula text to a FormulaProgram: two flat op lists for the stack machine,
// the stateful calls' specs, the tables and the layout of the variable array.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/builtins.h"
#include "formula/error.h"
#include "formula/parser.h"

namespace vantorium::formula {

// An expression may hold at most this many values on the machine's stack at once.
inline constexpr std::size_t MAX_NESTING = 60;
inline constexpr std::size_t MAX_STATEFUL_CALLS = 512;
inline constexpr std::size_t MAX_DELAYS = 16;
// main_ops and init_ops together.
inline constexpr std::size_t MAX_CODE_OPS = 8192;
// Table numbers travel in the ops' 16-bit operand.
inline constexpr std::size_t MAX_TABLES = 65536;
inline constexpr std::size_t FORMULA_LEDS = 4;

// The fixed slots at the start of the variable array.
inline constexpr std::size_t SLOT_SR = 0;
inline constexpr std::size_t SLOT_DT = 1;
inline constexpr std::size_t SLOT_T = 2;
inline constexpr std::size_t SLOT_PI = 3;
inline constexpr std::size_t SLOT_TAU = 4;

enum class OpCode : std::uint8_t {
    Push, Load, Store, Neg, Not, BinOp, Fn1, Fn2, Fn3, Select, CallState, TableGet,
};

enum class BinOpKind : std::uint8_t { Add, Sub, Mul, Div, Mod, Pow, Lt, Gt, Le, Ge, Eq, Ne, And, Or };

// One instruction; fields an op does not use are 0.
struct Op {
    OpCode code = OpCode::Push;
    std::uint8_t sub = 0;        // BinOpKind or function number
    std::uint16_t operand = 0;   // slot, state or table number
    float value = 0.0f;          // Push
    friend bool operator==(const Op&, const Op&) = default;
};
static_assert(sizeof(Op) == 8);

struct StateSpec {
    std::uint8_t function = 0;  // a StatefulFn
    StateKind kind = StateKind::Osc;
    std::uint32_t seed = 0;          // the noise word's start; 0 for other kinds
    std::size_t delay_length = 0;    // delay calls: the line's length in samples
};

// The names a formula is compiled against, each list in declaration order.
struct FormulaNames {
    std::vector<std::string> inputs;
    std::vector<std::string> controls;
    std::vector<std::string> outputs;
};

// Immutable once built; instances share it.
struct FormulaProgram {
    std::vector<Op> main_ops;  // every sample: let and assignment statements
    std::vector<Op> init_ops;  // the first sample: mem statements
    std::vector<StateSpec> states;
    std::vector<std::vector<float>> table_values;
    std::size_t var_count = 0;
    std::size_t input_base = 0;
    std::size_t input_count = 0;
    std::size_t connected_base = 0;
    std::size_t control_base = 0;
    std::size_t control_count = 0;
    std::size_t output_base = 0;
    std::size_t output_count = 0;
    std::size_t led_base = 0;
    bool assigns_led = false;
};

std::expected<FormulaProgram, FormulaError> compile_program(std::string_view code, const FormulaNames& names,
                                                            float sample_rate);

}  // namespace vantorium::formula
