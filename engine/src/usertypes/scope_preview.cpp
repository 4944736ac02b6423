/*
 * Runs a formula module offline on made-up input and returns, as JSON, what its outputs and LEDs
 * did over time. scope_preview compiles the definition, then for each sample it makes the inputs,
 * ticks the module and folds the results into the Trace column for that moment. Rounding and JSON
 * come only after the loop, so the size of the answer depends on the columns and not on the number
 * of samples.
 */
#include "usertypes/scope_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/numeric.h"
#include "formula/module.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

// The test signals: a 110 Hz sawtooth of +-5 V on audio inputs, and on gate
// inputs a 2 Hz gate, high 40 % of each period, from 20 ms on; CV inputs get 0.
constexpr float SAW_HZ = 110.0f;
constexpr float SAW_VOLTS = 5.0f;
constexpr double GATE_START = 0.02;
constexpr double GATE_HZ = 2.0;
constexpr double GATE_HIGH_SHARE = 0.4;

// f counts gate periods since the start and keeps the fraction: at t = 0.12 it is 0.2 and the gate
// gives 10 V, at t = 0.27 it is 0.5 and the gate gives 0.
float gate_signal(double t) {
    if (t < GATE_START) return 0.0f;
    double f = (t - GATE_START) * GATE_HZ;
    f -= std::floor(f);
    return f < GATE_HIGH_SHARE ? 10.0f : 0.0f;
}

// Half away from zero at three decimals; an empty column or a value that is
// not finite shows 0.
double shown(float v) {
    if (!std::isfinite(v)) return 0.0;
    return std::round(static_cast<double>(v) * 1000.0) / 1000.0;
}

// Applied before a value reaches a Trace: an infinity would otherwise stay as the column's
// extreme, and shown would then print 0 in place of the real peak.
float finite_or_0(float v) { return std::isfinite(v) ? v : 0.0f; }

struct Trace {
    std::vector<float> lo, hi;
    // The reversed infinities let the first value added set both ends, and they mark a column that
    // received none.
    explicit Trace(std::size_t columns)
        : lo(columns, std::numeric_limits<float>::infinity()), hi(columns, -std::numeric_limits<float>::infinity()) {}
    void add(std::size_t column, float v) {
        lo[column] = std::min(lo[column], v);
        hi[column] = std::max(hi[column], v);
    }
};

nlohmann::json column_values(const std::vector<float>& values) {
    nlohmann::json a = nlohmann::json::array();
    for (float v : values) a.push_back(shown(v));
    return a;
}

nlohmann::json trace_value(std::string id, std::string name, bool led, const Trace& t) {
    return nlohmann::json{{"id", std::move(id)}, {"name", std::move(name)}, {"led", led},
                          {"min", column_values(t.lo)}, {"max", column_values(t.hi)}};
}

}  // namespace

std::expected<nlohmann::json, std::string> scope_preview(const ModuleDef& def, float seconds, std::size_t columns) {
    if (def.kind != KIND_FORMULA) return std::unexpected(std::string(SCOPE_FORMULAS_ONLY));
    auto program = formula::compile_program(def.code, formula_names(def), SCOPE_SAMPLE_RATE);
    if (!program) return std::unexpected(code_error_text(program.error()));
    // Read here because the next statement moves the program away.
    const bool leds = program->assigns_led;
    formula::FormulaModule module(std::make_shared<const formula::FormulaProgram>(std::move(*program)),
                                  SCOPE_SAMPLE_RATE);

    std::array<float, MAX_PARAMS> controls{};
    for (std::size_t k = 0; k < def.params.size() && k < MAX_PARAMS; ++k) controls[k] = def.params[k].default_value;
    const std::size_t n_in = std::min(def.inputs.size(), MAX_PORTS);
    const std::size_t n_out = std::min(def.outputs.size(), MAX_PORTS);
    // One low bit per input: 3 inputs give binary 111, which is 7.
    const std::uint32_t connected = n_in == 0 ? 0u : static_cast<std::uint32_t>((1ull << n_in) - 1);

    // NaN seconds give no samples at all.
    const std::uint64_t samples =
        std::isnan(seconds)
            ? 0
            : saturate_cast<std::uint64_t>(std::clamp(seconds, SCOPE_MIN_SECONDS, SCOPE_MAX_SECONDS) * SCOPE_SAMPLE_RATE);
    const std::size_t cols = std::clamp(columns, SCOPE_MIN_COLUMNS, SCOPE_MAX_COLUMNS);

    // Outputs take the first n_out places and the LEDs follow; the loops below rely on that order.
    std::vector<Trace> traces(n_out + (leds ? formula::FORMULA_LEDS : 0), Trace(cols));
    std::array<float, MAX_PORTS> in{}, out{};
    float phase = 0.0f;
    for (std::uint64_t i = 0; i < samples; ++i) {
        phase = phase + SAW_HZ / SCOPE_SAMPLE_RATE;
        // Keeps phase in [0, 1), so the audio input runs from -5 V to just under 5 V.
        phase = phase - std::floor(phase);
        const double t = static_cast<double>(i) / static_cast<double>(SCOPE_SAMPLE_RATE);
        for (std::size_t k = 0; k < n_in; ++k) {
            const std::string& kind = def.inputs[k].kind;
            in[k] = kind == "audio" ? (2.0f * phase - 1.0f) * SAW_VOLTS : kind == "gate" ? gate_signal(t) : 0.0f;
        }
        module.tick(in, connected, controls, out);
        // Spreads the samples evenly: 24000 samples over 800 columns put 30 in each, so sample 30
        // opens column 1. When there are fewer samples than columns, some columns stay empty. With
        // 0 samples the loop is not entered, so this never divides by 0.
        const std::size_t column = static_cast<std::size_t>(std::min<std::uint64_t>(cols - 1, i * cols / samples));
        for (std::size_t k = 0; k < n_out; ++k) traces[k].add(column, finite_or_0(out[k]));
        if (leds) {
            const auto l = module.led_values();
            for (std::size_t k = 0; k < formula::FORMULA_LEDS; ++k) traces[n_out + k].add(column, finite_or_0(l[k]));
        }
    }

    nlohmann::json list = nlohmann::json::array();
    for (std::size_t k = 0; k < n_out; ++k) list.push_back(trace_value(def.outputs[k].id, def.outputs[k].name, false, traces[k]));
    if (leds)
        for (std::size_t k = 0; k < formula::FORMULA_LEDS; ++k) {
            const std::string n = std::to_string(k + 1);
            list.push_back(trace_value("led" + n, "LED " + n, true, traces[n_out + k]));
        }
    return nlohmann::json{{"secs", static_cast<double>(seconds)}, {"traces", std::move(list)}};
}

}  // namespace vantorium
