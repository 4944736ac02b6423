#pragma once
// Two ready-made starting points for a user module based on a built-in type:
// the type as a formula module (from its teaching formula), and an assembly
// that wraps one instance of it. Neither is validated or registered here.
#include <optional>
#include <string_view>

#include "formats/module_def.h"

namespace vantorium {

// "perso.{id}_formule", named "{short name} F", with the teaching formula as
// code; none for an unknown type or one whose entry has no formula.
std::optional<ModuleDef> formula_version_of(std::string_view type_id);

// "perso.{id}_plus", named "{short name} +": one inner module "m" of the type,
// every control and jack passed straight through to it; none for an unknown
// type and for OUTPUT and DAW IN, which cannot work inside an assembly.
std::optional<ModuleDef> assembly_wrapper_of(std::string_view type_id);

}  // namespace vantorium
