#pragma once
// User-defined module types: the validation of a definition, the description
// built for it, and its running instances (formula modules and assemblies).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula_compiler.h"
#include "formula_error.h"
#include "module.h"
#include "module_def.h"

namespace vantorium {

inline constexpr std::size_t MAX_MODULE_ID_LEN = 48;
inline constexpr std::size_t MAX_MODULE_NAME_CHARS = 24;
inline constexpr unsigned HP_MIN = 2;
inline constexpr unsigned HP_MAX = 64;
inline constexpr std::size_t MAX_USER_CONTROLS = 32;
inline constexpr std::size_t MAX_USER_JACKS = 16;
inline constexpr std::size_t MAX_ASSEMBLY_MODULES = 64;
inline constexpr float CHECK_SAMPLE_RATE = 48000.0f;
// Nested assemblies multiply; the whole expansion of one type is bounded.
inline constexpr std::size_t MAX_ASSEMBLY_EXPANSION = 4096;

inline constexpr std::string_view KIND_FORMULA = "formule";
inline constexpr std::string_view KIND_ASSEMBLY = "assemblage";
inline constexpr std::string_view DEFAULT_USER_CATEGORY = "My modules";

std::optional<std::string> validate_module_def(const ModuleDef& def);
std::optional<std::string> validate_assembly(const ModuleDef& def);
std::optional<std::string> check_declarations(std::span<const std::string_view> ids, std::string_view word);
bool is_identifier(std::string_view text);
bool def_contains(const ModuleDef& def, std::string_view id, int depth);

// The names a formula is compiled against: input, control and output ids in order.
FormulaNames formula_names(const ModuleDef& def);
std::string code_error_text(const FormulaError& error);

const ModuleInfo& build_module_info(const ModuleDef& def);
std::unique_ptr<Module> instantiate_user_module(const ModuleDef& def, const ModuleInfo& info, float sr);

// Modules the complete expansion of an assembly makes (inner modules at every
// level, assemblies included); 1 for any other kind; SIZE_MAX past the bound
// or for a type that is not known.
std::size_t assembly_expansion(const ModuleDef& def);

// Unicode white space trimmed from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vantorium
