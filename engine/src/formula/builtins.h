#pragma once
// The formula language's built-in functions: the name table the compiler
// consults, and the computation of each function for the stack machine.
// Pure functions depend only on their arguments; each call of a stateful
// function in the text owns one FnState.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dsp/dsp.h"

namespace vantorium::formula {

enum class PureFn : std::uint8_t {
    Sin, Cos, Tan, Asin, Acos, Atan, Exp, Log, Log2, Sqrt, Abs, Floor, Ceil, Round, Fract, Sign, Tanh,
    Hz, Db, Min, Max, Pow, Atan2, Step, Clamp, Mix, Quant, Fold,
    // Known to the name table only, so that it is reserved; the compiler turns
    // a call of connected into a load of the input's flag.
    Connected,
};

enum class StatefulFn : std::uint8_t {
    Phasor, Sine, Saw, Square, Tri, Noise, Lp, Hp, Lp2, Bp, Hp2, Slew, Trig, Sh, Delay, Env, Count, Prev, Pulse,
};

enum class StateKind : std::uint8_t {
    Osc, Noise, OnePole, TwoPole, Trig, SampleHold, Delay, Env, Counter, Prev, Pulse,
};

inline constexpr std::string_view CONNECTED_NAME = "connected";

// π and 2π as 32-bit floats: the constants pi and tau, and the oscillators' 2π.
inline constexpr float FORMULA_PI = PI;
inline constexpr float FORMULA_TAU = TWO_PI;

struct BuiltinFunction {
    bool stateful = false;
    std::uint8_t number = 0;  // a PureFn or a StatefulFn
    std::uint8_t arg_count = 0;
};

// Exact, case-sensitive lookup; none when the name is no function.
std::optional<BuiltinFunction> builtin_function(std::string_view name) noexcept;

StateKind state_kind(StatefulFn fn) noexcept;
std::uint8_t stateful_arg_count(StatefulFn fn) noexcept;

// The state of one stateful call. Everything starts at zero with the gate
// mark off, except the noise word, which starts from the call's seed.
struct FnState {
    StateKind kind = StateKind::Osc;
    dsp::Schmitt gate;
    float v1 = 0.0f;  // phase, level, held value, count, remaining time or previous value
    float v2 = 0.0f;  // second integrator of the two-pole filters
    dsp::Rng rng{0};
    std::optional<dsp::DelayLine> line;  // delay calls only
};

// fn is a PureFn below Connected; unused arguments are ignored.
float call_pure(std::uint8_t fn, float a, float b, float c) noexcept;

// args holds the call's arguments in text order (up to three); sr and dt are
// the formula's own sample rate and period.
float call_stateful(std::uint8_t fn, FnState& state, const float* args, float sr, float dt) noexcept;

}  // namespace vantorium::formula
