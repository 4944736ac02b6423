#pragma once
// A user definition started from a built-in type: its panel (width, controls,
// jacks) copied into a new definition, with jack ids that a formula can use.
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"
#include "formats/module_def.h"

namespace vantorium {

// Derived display names are cut to this many characters before " F" or " +".
inline constexpr std::size_t SHORT_NAME_CHARS = 21;

// A formula shares one name space between controls, inputs and outputs; a
// built-in type may not. The jack ids to use in a definition derived from it:
// an input named like a parameter gets "_in", an output named like a
// parameter or an input (the type's or a renamed one) gets "_out".
struct PortIds {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};
PortIds unique_port_ids(const ModuleInfo& info);

// The first 21 characters (Unicode scalar values) of a display name.
std::string short_name(std::string_view name);

// A definition with the type's width, controls and jacks, category "My modules",
// description "Based on {name}: {description}", and nothing else: no code,
// no inner modules, no assembly links.
ModuleDef def_from_builtin(const ModuleInfo& info, std::string id, std::string name, std::string_view kind);

}  // namespace vantorium
