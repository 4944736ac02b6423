#pragma once
// The running module of a formula type: copies its jacks and controls into the
// formula's variables, runs the compiled program once per sample, and cleans
// what leaves it (outputs limited to +-100 V, non-finite outputs and LEDs to 0).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "formula/builtins.h"
#include "formula/compiler.h"
#include "formula/error.h"
#include "core/module.h"

namespace vantorium::formula {

inline constexpr float OUTPUT_LIMIT = 100.0f;

class FormulaModule final : public Module {
public:
    // Everything a tick touches is made here. `info` is the type's description:
    // held by the module when given shared, else it must outlive the module;
    // without one the module reports an empty description (for offline runs).
    FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate,
                  std::shared_ptr<const ModuleInfo> info);
    FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate, const ModuleInfo& info);
    FormulaModule(std::shared_ptr<const FormulaProgram> program, float sample_rate);

    // Compiles `code` against `names` at `sample_rate` and builds an instance:
    // what an instance of a user formula type is made with.
    static std::expected<std::unique_ptr<FormulaModule>, FormulaError> create(std::string_view code,
                                                                              const FormulaNames& names,
                                                                              float sample_rate,
                                                                              const ModuleInfo& info);

    // One sample. `connected` has bit i set when input i has a cable; outputs
    // beyond outputs.size() are not written.
    void tick(std::span<const float> inputs, std::uint32_t connected, std::span<const float> controls,
              std::span<float> outputs) noexcept;

    const ModuleInfo& info() const override { return *info_; }
    void process(const Ctx& ctx, Io& io) override;
    void reset(float sample_rate) noexcept override;
    void lights(std::array<float, MAX_LIGHTS>& out) override;

    const FormulaProgram& program() const noexcept { return *program_; }
    // The variable array as the last tick left it (slot layout: FormulaProgram).
    std::span<const float> variables() const noexcept { return vars_; }
    // The four LED values after the last tick.
    std::array<float, FORMULA_LEDS> led_values() const noexcept;

private:
    std::shared_ptr<const FormulaProgram> program_;
    std::shared_ptr<const ModuleInfo> info_owner_;
    const ModuleInfo* info_;
    std::vector<float> vars_;
    std::vector<FnState> states_;
    double time_ = 0.0;
    bool started_ = false;
};

}  // namespace vantorium::formula
