#pragma once
// The three services the registry needs from the user-defined module kinds
// (formula modules and assemblies). They are installed at run time so the
// registry does not depend on the formula language; tests install fakes.
// The registry never holds its lock while calling them: they look types up
// and create inner modules through the registry themselves.
#include <memory>
#include <optional>
#include <string>

#include "module.h"
#include "module_def.h"

namespace vantorium {

struct UserTypeServices {
    // Nothing when the definition may be registered, else the first failing rule's message.
    std::optional<std::string> (*validate)(const ModuleDef& def) = nullptr;
    // The description of the type; it must live for the rest of the process.
    const ModuleInfo& (*build_info)(const ModuleDef& def) = nullptr;
    // A running module for the definition, or null when a part cannot be made.
    std::unique_ptr<Module> (*instantiate)(const ModuleDef& def, const ModuleInfo& info, float sr) = nullptr;
};

// Installs the services; null restores the built-in default. The object must
// outlive every later registry call.
void set_user_type_services(const UserTypeServices* services) noexcept;
const UserTypeServices& user_type_services() noexcept;

}  // namespace vantorium
