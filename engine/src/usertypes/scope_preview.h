#pragma once
// The module editor's oscilloscope under a formula: the definition run offline
// at 48 kHz on fixed test signals, each output and LED reduced to its lowest
// and highest value per time column.
#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/module_def.h"

namespace vantorium {

inline constexpr float SCOPE_SAMPLE_RATE = 48000.0f;
inline constexpr float SCOPE_MIN_SECONDS = 0.001f;
inline constexpr float SCOPE_MAX_SECONDS = 10.0f;
inline constexpr std::size_t SCOPE_MIN_COLUMNS = 16;
inline constexpr std::size_t SCOPE_MAX_COLUMNS = 2000;

inline constexpr std::string_view SCOPE_FORMULAS_ONLY = "the scope shows formulas only";

// {"secs": seconds as given, "traces": [{"id", "name", "led", "min", "max"}, ...]}:
// one trace per output (the first 16), then, when the formula lights its LEDs,
// "led1" to "led4". Fails with SCOPE_FORMULAS_ONLY for another kind, or with
// validation's "code, ..." text when the code does not compile. At most
// 480000 samples of one formula, all on the caller's thread.
std::expected<nlohmann::json, std::string> scope_preview(const ModuleDef& def, float seconds, std::size_t columns);

}  // namespace vantorium
