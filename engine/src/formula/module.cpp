/*
 * Runs a compiled formula as an engine module, pairing a shared read-only program with variables
 * and call states of its own. Each tick copies the inputs, cable flags, controls and time into the
 * variables, runs the ops over them and reads the outputs back from the same array. A reset
 * restores the starting state and makes the next tick run the init ops ahead of the main ops.
 */
#include "formula/module.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/module_memory.h"
#include "formula/machine.h"

namespace vantorium::formula {

namespace {

const ModuleInfo& no_info() noexcept {
    // Static because the module keeps only a pointer to it.
    static const ModuleInfo empty{};
    return empty;
}

}  // namespace

FormulaModule::FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate,
                             const ModuleInfo& info)
    : program_(std::move(program)), info_(&info) {
    const FormulaProgram& p = *program_;
    // The program is shared; what each instance adds is its variables and call
    // states (the delay lines charge themselves).
    charge_module_memory(sizeof(FormulaModule));
    // At least SLOT_TAU + 1 variables, so the constants reset writes have a slot even in a smaller
    // program. The resize below must use the same size for the charge to match.
    charge_module_memory(bytes_of<float>(std::max(p.var_count, SLOT_TAU + 1)));
    charge_module_memory(bytes_of<FnState>(p.states.size()));
    vars_.resize(std::max(p.var_count, SLOT_TAU + 1));
    states_.resize(p.states.size());
    for (std::size_t i = 0; i < p.states.size(); ++i)
        if (p.states[i].kind == StateKind::Delay) states_[i].line.emplace(p.states[i].delay_length);
    // Comes last because it indexes both arrays and clears the delay lines made above.
    reset(sample_rate);
}

// The variables and call states a new instance starts from; the delay lines
// keep their storage.
void FormulaModule::reset(float sample_rate) noexcept {
    const FormulaProgram& p = *program_;
    std::fill(vars_.begin(), vars_.end(), 0.0f);
    vars_[SLOT_SR] = sample_rate;
    vars_[SLOT_DT] = 1.0f / sample_rate;
    vars_[SLOT_PI] = FORMULA_PI;
    vars_[SLOT_TAU] = FORMULA_TAU;
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        const StateSpec& call = p.states[i];
        FnState& s = states_[i];
        s.kind = call.kind;
        s.gate = {};
        s.v1 = 0.0f;
        s.v2 = 0.0f;
        // Starting again from the program's seed gives the same generator after every reset.
        s.rng = dsp::Rng(call.seed);
        if (s.line) s.line->clear();
    }
    time_ = 0.0;
    started_ = false;
}

FormulaModule::FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate)
    : FormulaModule(std::move(program), sample_rate, no_info()) {}

FormulaModule::FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate,
                             std::shared_ptr<const ModuleInfo> info)
    : FormulaModule(std::move(program), sample_rate, *info) {
    // Moving the pointer leaves the description where it is, so the address already in info_ stays
    // valid. info must not be null, as it is dereferenced first.
    info_owner_ = std::move(info);
}

std::expected<std::unique_ptr<FormulaModule>, FormulaError> FormulaModule::create(std::string_view code,
                                                                                  const FormulaNames& names,
                                                                                  float sample_rate,
                                                                                  const ModuleInfo& info) {
    auto program = compile_program(code, names, sample_rate);
    if (!program) return std::unexpected(std::move(program.error()));
    return std::make_unique<FormulaModule>(std::make_shared<const FormulaProgram>(std::move(*program)), sample_rate,
                                           info);
}

void FormulaModule::tick(std::span<const float> inputs, std::uint32_t connected, std::span<const float> controls,
                         std::span<float> outputs) noexcept {
    const FormulaProgram& p = *program_;
    // Inputs missing from a shorter span keep their previous values.
    const std::size_t n_in = std::min(p.input_count, inputs.size());
    std::copy_n(inputs.begin(), n_in, vars_.begin() + static_cast<std::ptrdiff_t>(p.input_base));
    for (std::size_t i = 0; i < p.input_count; ++i) {
        // The mask has 32 bits and a longer shift is undefined, so inputs from 32 on count as
        // unplugged.
        const bool plugged = i < 32 && ((connected >> i) & 1u) != 0;
        vars_[p.connected_base + i] = plugged ? 1.0f : 0.0f;
    }
    const std::size_t n_ctl = std::min(p.control_count, controls.size());
    std::copy_n(controls.begin(), n_ctl, vars_.begin() + static_cast<std::ptrdiff_t>(p.control_base));
    vars_[SLOT_T] = static_cast<float>(time_);

    // Runs after the copies above, so the init ops already see the first sample's inputs, controls
    // and time 0.
    if (!started_) {
        started_ = true;
        run_ops(p.init_ops, p.states, p.table_values, vars_, states_);
    }
    run_ops(p.main_ops, p.states, p.table_values, vars_, states_);
    // Summed in double: at 48 kHz a float sum would stop growing at 512 s, where 1/48000 is less
    // than half a float step.
    time_ += static_cast<double>(vars_[SLOT_DT]);

    const std::size_t n_out = std::min(p.output_count, outputs.size());
    for (std::size_t i = 0; i < n_out; ++i) {
        const float v = vars_[p.output_base + i];
        // Infinity becomes 0, not the limit, while 250 becomes 100. The variable itself keeps the
        // raw value.
        outputs[i] = std::isfinite(v) ? std::clamp(v, -OUTPUT_LIMIT, OUTPUT_LIMIT) : 0.0f;
    }
    for (std::size_t i = 0; i < FORMULA_LEDS; ++i) {
        // Cleaned in place, so led_values can copy them unchecked; unlike outputs they are not
        // clamped.
        float& led = vars_[p.led_base + i];
        if (!std::isfinite(led)) led = 0.0f;
    }
}

void FormulaModule::process(const Ctx& /*ctx*/, Io& io) {
    tick(std::span<const float>(io.inputs, MAX_PORTS), io.connected, std::span<const float>(io.params, MAX_PARAMS),
         std::span<float>(io.outputs, MAX_PORTS));
}

void FormulaModule::lights(std::array<float, MAX_LIGHTS>& out) {
    const auto leds = led_values();
    // Entries of out past the formula's LEDs are left as they were.
    std::copy(leds.begin(), leds.end(), out.begin());
}

std::array<float, FORMULA_LEDS> FormulaModule::led_values() const noexcept {
    std::array<float, FORMULA_LEDS> leds{};
    std::copy_n(vars_.begin() + static_cast<std::ptrdiff_t>(program_->led_base), FORMULA_LEDS, leds.begin());
    return leds;
}

}  // namespace vantorium::formula
