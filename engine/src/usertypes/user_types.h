#pragma once
// User-defined module types: the validation of a definition, the description
// built for it, and its running instances (formula modules and assemblies).
// Inner types are looked up and built through a TypeLookup, which the
// registry provides (it passes itself), so this layer sits below it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/module.h"
#include "core/module_types.h"
#include "formats/module_def.h"
#include "formula/compiler.h"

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

// The module types a definition may name: the built-in ones and the
// registered user types with their definitions.
class TypeLookup : public ModuleTypes {
public:
    virtual bool is_builtin(std::string_view type_id) const = 0;
    virtual std::shared_ptr<const ModuleDef> user_type(std::string_view type_id) const = 0;

protected:
    ~TypeLookup() = default;
};

// Nothing when the definition may be registered, else the first failing rule's message.
std::optional<std::string> validate_module_def(const ModuleDef& def, const TypeLookup& types);

// A formula's compile error as validation reports it: "code, line {}, column {}: {}".
std::string code_error_text(const formula::FormulaError& e);

// The description of the type. It lives while the registry or a module holds
// it: running modules keep their own description.
std::shared_ptr<const ModuleInfo> build_module_info(const ModuleDef& def);

// A running module for the definition, or null when a part cannot be made.
// The module keeps `info` alive.
std::unique_ptr<Module> instantiate_user_module(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info,
                                                float sr, const TypeLookup& types);

// The names a formula is compiled against: input, control and output ids in order.
formula::FormulaNames formula_names(const ModuleDef& def);

// Modules the complete expansion of an assembly makes (inner modules at every
// level, assemblies included); 1 for any other kind; SIZE_MAX past the bound
// or for a type that is not known.
std::size_t assembly_expansion(const TypeLookup& types, const ModuleDef& def);

}  // namespace vantorium
