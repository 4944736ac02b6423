#pragma once
// How a parameter's value reads to the user: option names, note names,
// ratios, pulse counts, channels, then numbers with their units.
#include <string>
#include <string_view>

#include "core/module.h"

namespace vantorium::editor {

// The display text of `value` for parameter `param` of type `type_id`.
std::string param_value_text(std::string_view type_id, const ParamInfo& param, float value);

}  // namespace vantorium::editor
