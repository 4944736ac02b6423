/*
 * Looks up built-in functions by name and computes them one sample at a time. A lookup gives a
 * flag, a number and an argument count; the flag decides whether the number belongs to call_pure
 * or call_stateful, which cast it back to their enum. Stateful functions keep their memory in the
 * FnState passed in and give its fields different meanings, so a state must stay with one call and
 * be advanced once per sample, in order.
 */
#include "formula/builtins.h"

#include <array>
#include <cmath>

namespace vantorium::formula {

namespace {

struct NameEntry {
    std::string_view name;
    BuiltinFunction fn;
};

// The number alone is ambiguous, since Sin and Phasor are both 0; the stateful flag set here and
// in stateful() tells them apart.
constexpr BuiltinFunction pure(PureFn f, std::uint8_t argc) {
    return BuiltinFunction{false, static_cast<std::uint8_t>(f), argc};
}
constexpr BuiltinFunction stateful(StatefulFn f, std::uint8_t argc) {
    return BuiltinFunction{true, static_cast<std::uint8_t>(f), argc};
}

// Row order is free because searches go by name. The argument count must cover what the function's
// case reads from its arguments.
constexpr NameEntry FUNCTIONS[] = {
    {"sin", pure(PureFn::Sin, 1)},        {"cos", pure(PureFn::Cos, 1)},
    {"tan", pure(PureFn::Tan, 1)},        {"asin", pure(PureFn::Asin, 1)},
    {"acos", pure(PureFn::Acos, 1)},      {"atan", pure(PureFn::Atan, 1)},
    {"exp", pure(PureFn::Exp, 1)},        {"log", pure(PureFn::Log, 1)},
    {"log2", pure(PureFn::Log2, 1)},      {"sqrt", pure(PureFn::Sqrt, 1)},
    {"abs", pure(PureFn::Abs, 1)},        {"floor", pure(PureFn::Floor, 1)},
    {"ceil", pure(PureFn::Ceil, 1)},      {"round", pure(PureFn::Round, 1)},
    {"fract", pure(PureFn::Fract, 1)},    {"sign", pure(PureFn::Sign, 1)},
    {"tanh", pure(PureFn::Tanh, 1)},      {"hz", pure(PureFn::Hz, 1)},
    {"db", pure(PureFn::Db, 1)},          {"min", pure(PureFn::Min, 2)},
    {"max", pure(PureFn::Max, 2)},        {"pow", pure(PureFn::Pow, 2)},
    {"atan2", pure(PureFn::Atan2, 2)},    {"step", pure(PureFn::Step, 2)},
    {"clamp", pure(PureFn::Clamp, 3)},    {"mix", pure(PureFn::Mix, 3)},
    {"quant", pure(PureFn::Quant, 1)},    {"fold", pure(PureFn::Fold, 1)},
    {CONNECTED_NAME, pure(PureFn::Connected, 1)},
    {"phasor", stateful(StatefulFn::Phasor, 1)}, {"sine", stateful(StatefulFn::Sine, 1)},
    {"saw", stateful(StatefulFn::Saw, 1)},       {"square", stateful(StatefulFn::Square, 2)},
    {"tri", stateful(StatefulFn::Tri, 1)},       {"noise", stateful(StatefulFn::Noise, 0)},
    {"lp", stateful(StatefulFn::Lp, 2)},         {"hp", stateful(StatefulFn::Hp, 2)},
    {"lp2", stateful(StatefulFn::Lp2, 3)},       {"bp", stateful(StatefulFn::Bp, 3)},
    {"hp2", stateful(StatefulFn::Hp2, 3)},       {"slew", stateful(StatefulFn::Slew, 2)},
    {"trig", stateful(StatefulFn::Trig, 1)},     {"sh", stateful(StatefulFn::Sh, 2)},
    {"delay", stateful(StatefulFn::Delay, 2)},   {"env", stateful(StatefulFn::Env, 3)},
    {"count", stateful(StatefulFn::Count, 2)},   {"prev", stateful(StatefulFn::Prev, 1)},
    {"pulse", stateful(StatefulFn::Pulse, 2)},
};

// Argument counts indexed by StatefulFn, built at compile time. The size relies on Pulse being the
// last enumerator; a table row with a higher number would index past the array and stop the build.
constexpr auto STATEFUL_ARGS = [] {
    std::array<std::uint8_t, static_cast<std::size_t>(StatefulFn::Pulse) + 1> counts{};
    for (const NameEntry& e : FUNCTIONS) {
        if (e.fn.stateful) counts[e.fn.number] = e.fn.arg_count;
    }
    return counts;
}();

// Middle C for 0 V.
constexpr float HZ_AT_0V = 261.62558f;

// The smaller / larger; if one is NaN, the other.
float min_nan(float a, float b) noexcept { return std::fmin(a, b); }
float max_nan(float a, float b) noexcept { return std::fmax(a, b); }

// Using floor keeps negative input in range: -0.25 gives -0.25 - (-1) = 0.75.
float fract(float x) noexcept { return x - std::floor(x); }

// x mod 1, moved into 0..1 when negative.
float wrap_unit(float x) noexcept {
    // fmod keeps the sign of x, so -0.25 stays -0.25 until 1 is added, giving 0.75.
    const float r = std::fmod(x, 1.0f);
    return r < 0.0f ? r + 1.0f : r;
}

bool is_finite(float x) noexcept { return std::isfinite(x); }

// The phase moves before it is used, so the first sample of a fresh state is already one step in.
// At 440 Hz and 48000 samples per second the step is about 0.0092; a negative frequency runs the
// phase backwards.
float osc(StatefulFn fn, FnState& s, float freq, float width, float dt) noexcept {
    const float inc = dsp::clamp_nan(freq * dt, -0.5f, 0.5f);
    s.v1 = wrap_unit(s.v1 + inc);
    const float phase = s.v1;
    // The width handed to poly_blep stays above zero even when the frequency is 0 and the phase
    // stands still.
    const float w = max_nan(std::fabs(inc), 0.000001f);
    switch (fn) {
        case StatefulFn::Sine: return std::sin(FORMULA_TAU * phase);
        // Phase 0 gives -1, 0.25 gives 0 and 0.5 gives the peak of 1.
        case StatefulFn::Tri: return 1.0f - 4.0f * std::fabs(phase - 0.5f);
        case StatefulFn::Saw: return (2.0f * phase - 1.0f) - dsp::poly_blep(phase, w);
        case StatefulFn::Square: {
            // The limits leave room for both levels in each cycle, whatever width is asked for.
            const float pw = dsp::clamp_nan(width, 0.02f, 0.98f);
            // The phase measured from the falling edge at pw. The rising edge at 0 gets its
            // correction added, the falling one subtracted.
            const float p2 = wrap_unit(phase - pw);
            return (phase < pw ? 1.0f : -1.0f) + dsp::poly_blep(phase, w) - dsp::poly_blep(p2, w);
        }
        default: return phase;
    }
}

// Hp is the input minus the same low-pass state that Lp returns. At 1000 Hz and 48000 samples per
// second, a is 1 - exp(-0.131), about 0.12.
float one_pole(StatefulFn fn, FnState& s, float x, float cutoff, float sr, float dt) noexcept {
    const float fc = dsp::clamp_nan(cutoff, 1.0f, 0.49f * sr);
    const float a = 1.0f - std::exp(-FORMULA_TAU * fc * dt);
    s.v1 = s.v1 + a * (x - s.v1);
    // A NaN or infinity left in the state would feed every later sample.
    if (!is_finite(s.v1)) s.v1 = 0.0f;
    return fn == StatefulFn::Hp ? x - s.v1 : s.v1;
}

float two_pole(StatefulFn fn, FnState& s, float x, float cutoff, float res, float sr) noexcept {
    // A NaN cutoff becomes 5 here, and a NaN resonance becomes 0 below.
    float fc = max_nan(cutoff, 5.0f);
    if (fc > 0.49f * sr) fc = 0.49f * sr;
    float r = max_nan(res, 0.0f);
    if (r > 1.0f) r = 1.0f;
    const float g = dsp::svf_g(fc, sr);
    // k falls from 2 at no resonance to 0.02 at full resonance, so it never reaches zero.
    const float k = 2.0f - 1.98f * r;
    // FnState keeps only the two integrators, so a filter is rebuilt around them for each sample
    // and they are copied back afterwards.
    dsp::Svf svf{s.v1, s.v2};
    const dsp::SvfOut o = svf.process(x, g, k);
    s.v1 = svf.s1;
    s.v2 = svf.s2;
    const float out = fn == StatefulFn::Lp2 ? o.lp : fn == StatefulFn::Bp ? o.bp : o.hp;
    if (!is_finite(out)) {
        s.v1 = 0.0f;
        s.v2 = 0.0f;
        return 0.0f;
    }
    return out;
}

// Attack and release share the level in v1, so a gate that changes midway continues from the
// current level without a jump. The gate is processed first so that this sample's value decides
// the branch.
float env(FnState& s, float gate, float attack, float release, float dt) noexcept {
    s.gate.process(gate);
    if (s.gate.is_high()) {
        // The curve aims at 1.2 and is cut off at 1, which it therefore reaches in finite time.
        // From 0 that takes ln 6, about 1.79, time constants, hence the division.
        const float k = dsp::tau_coef(max_nan(attack, 0.0005f) / 1.79f, dt);
        s.v1 = min_nan(s.v1 + (1.2f - s.v1) * k, 1.0f);
    } else {
        // After 4.6 time constants about 1% is left, so release is the time to fall to a
        // hundredth. The lower bound also replaces a NaN time.
        const float k = dsp::tau_coef(max_nan(release, 0.0005f) / 4.6f, dt);
        s.v1 = s.v1 + (0.0f - s.v1) * k;
    }
    return s.v1;
}

}  // namespace

std::optional<BuiltinFunction> builtin_function(std::string_view name) noexcept {
    for (const NameEntry& e : FUNCTIONS) {
        if (e.name == name) return e.fn;
    }
    return std::nullopt;
}

// A grouping by the sort of state needed; call_stateful does not consult it and dispatches on the
// function itself.
StateKind state_kind(StatefulFn fn) noexcept {
    switch (fn) {
        case StatefulFn::Phasor: case StatefulFn::Sine: case StatefulFn::Saw:
        case StatefulFn::Square: case StatefulFn::Tri:
            return StateKind::Osc;
        case StatefulFn::Noise: return StateKind::Noise;
        case StatefulFn::Lp: case StatefulFn::Hp: case StatefulFn::Slew: return StateKind::OnePole;
        case StatefulFn::Lp2: case StatefulFn::Bp: case StatefulFn::Hp2: return StateKind::TwoPole;
        case StatefulFn::Trig: return StateKind::Trig;
        case StatefulFn::Sh: return StateKind::SampleHold;
        case StatefulFn::Delay: return StateKind::Delay;
        case StatefulFn::Env: return StateKind::Env;
        case StatefulFn::Count: return StateKind::Counter;
        case StatefulFn::Prev: return StateKind::Prev;
        case StatefulFn::Pulse: return StateKind::Pulse;
    }
    return StateKind::Osc;
}

// The bounds test makes a number past the last function give 0 instead of reading beyond the
// array.
std::uint8_t stateful_arg_count(StatefulFn fn) noexcept {
    const auto i = static_cast<std::size_t>(fn);
    return i < STATEFUL_ARGS.size() ? STATEFUL_ARGS[i] : 0;
}

float call_pure(std::uint8_t fn, float a, float b, float c) noexcept {
    switch (static_cast<PureFn>(fn)) {
        case PureFn::Sin: return std::sin(a);
        case PureFn::Cos: return std::cos(a);
        case PureFn::Tan: return std::tan(a);
        case PureFn::Asin: return std::asin(a);
        case PureFn::Acos: return std::acos(a);
        case PureFn::Atan: return std::atan(a);
        case PureFn::Exp: return std::exp(a);
        case PureFn::Log: return std::log(a);
        case PureFn::Log2: return std::log2(a);
        case PureFn::Sqrt: return std::sqrt(a);
        case PureFn::Abs: return std::fabs(a);
        case PureFn::Floor: return std::floor(a);
        case PureFn::Ceil: return std::ceil(a);
        case PureFn::Round: return std::round(a);
        case PureFn::Fract: return fract(a);
        // NaN fails both comparisons and gives 0.
        case PureFn::Sign: return a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f;
        case PureFn::Tanh: return dsp::fast_tanh(a);
        // Each volt doubles the frequency: 1 V gives about 523.25 Hz and -1 V about 130.81 Hz.
        case PureFn::Hz: return HZ_AT_0V * std::exp2(a);
        // Decibels to an amplitude factor: 0 gives 1, 20 gives 10 and -6 about 0.5.
        case PureFn::Db: return std::pow(10.0f, a / 20.0f);
        case PureFn::Min: return min_nan(a, b);
        case PureFn::Max: return max_nan(a, b);
        case PureFn::Pow: return std::pow(a, b);
        case PureFn::Atan2: return std::atan2(a, b);
        // The first argument is the threshold, and meeting it exactly counts as reached.
        case PureFn::Step: return a <= b ? 1.0f : 0.0f;
        // The upper bound is applied last, so it wins when the bounds are crossed; a NaN value
        // becomes the lower bound.
        case PureFn::Clamp: return min_nan(max_nan(a, b), c);
        // c is not limited, so values outside 0..1 extrapolate beyond a and b.
        case PureFn::Mix: return a + c * (b - a);
        // Rounds to twelfths of a volt, one semitone each: 0.3 becomes 3.6, then 4, then about
        // 0.333.
        case PureFn::Quant: return std::round(12.0f * a) / 12.0f;
        case PureFn::Fold: return 4.0f * std::fabs(fract((a + 1.0f) / 4.0f) - 0.5f) - 1.0f;
        case PureFn::Connected: break;
    }
    return 0.0f;
}

// args must hold as many values as the function's argument count. The helpers use sr, dt or both,
// so the two must describe the same rate.
float call_stateful(std::uint8_t fn, FnState& s, const float* args, float sr, float dt) noexcept {
    const auto f = static_cast<StatefulFn>(fn);
    switch (f) {
        case StatefulFn::Phasor: case StatefulFn::Sine: case StatefulFn::Saw: case StatefulFn::Tri:
            return osc(f, s, args[0], 0.0f, dt);
        case StatefulFn::Square: return osc(f, s, args[0], args[1], dt);
        case StatefulFn::Noise: return s.rng.bipolar();
        case StatefulFn::Lp: case StatefulFn::Hp: return one_pole(f, s, args[0], args[1], sr, dt);
        case StatefulFn::Lp2: case StatefulFn::Bp: case StatefulFn::Hp2:
            return two_pole(f, s, args[0], args[1], args[2], sr);
        case StatefulFn::Slew: {
            const float time = args[1];
            // A third of the time as time constant covers about 95% of a step within it. A tiny,
            // negative or NaN time gives 1, which follows the input at once.
            const float k = time > 0.00001f ? dsp::tau_coef(time / 3.0f, dt) : 1.0f;
            s.v1 = s.v1 + k * (args[0] - s.v1);
            return s.v1;
        }
        case StatefulFn::Trig: return s.gate.process(args[0]) ? 1.0f : 0.0f;
        case StatefulFn::Sh:
            // Between triggers the held value stays, whatever the input does.
            if (s.gate.process(args[1])) s.v1 = args[0];
            return s.v1;
        case StatefulFn::Delay: {
            if (!s.line) return 0.0f;
            // Writing 0 for a non-finite input keeps it from coming back out later.
            s.line->write(is_finite(args[0]) ? args[0] : 0.0f);
            // The time is in seconds, so 0.01 at 48000 samples per second reads 480 samples back.
            // Shorter, negative or NaN times are raised to one sample.
            return s.line->read(max_nan(args[1] * sr, 1.0f));
        }
        case StatefulFn::Env: return env(s, args[0], args[1], args[2], dt);
        case StatefulFn::Count: {
            // A whole number of at least 1, so fmod never divides by zero. With 4, successive
            // triggers from 0 give 1, 2, 3, 0.
            const float n = std::floor(max_nan(args[1], 1.0f));
            if (s.gate.process(args[0])) s.v1 = std::fmod(s.v1 + 1.0f, n);
            // Covers a limit lowered between triggers: a count of 6 drops to 0 as soon as the
            // limit becomes 4.
            if (s.v1 >= n) s.v1 = 0.0f;
            return s.v1;
        }
        case StatefulFn::Prev: {
            // Read before it is overwritten, so the result is one sample old and the first call on
            // a fresh state gives 0.
            const float out = s.v1;
            s.v1 = args[0];
            return out;
        }
        case StatefulFn::Pulse: {
            // A new trigger restarts the remaining time instead of adding to it.
            if (s.gate.process(args[0])) s.v1 = max_nan(args[1], 0.0f);
            // Tested before dt is taken off, so any positive length lasts at least one sample.
            // With a length of 0.5 and dt of 0.25 the output is 1, 1, 0.
            const float out = s.v1 > 0.0f ? 1.0f : 0.0f;
            s.v1 = s.v1 - dt;
            return out;
        }
    }
    return 0.0f;
}

}  // namespace vantorium::formula
