#pragma once
// The registry of module types: the built-in catalogue and the process-wide
// list of user-defined types. `registry()` is the same registry as an object,
// for the engine's handle and the user types, which look types up through it.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"
#include "formats/module_def.h"
#include "usertypes/user_types.h"

namespace vantorium::modules {

// The built-in type ids in catalogue order.
std::span<const std::string_view> catalogue();

bool is_builtin(std::string_view type_id);
// A user type's description stays valid while the type is registered or a
// module of it runs; shared_info keeps it for as long as the pointer is held.
const ModuleInfo* find_info(std::string_view type_id);
std::shared_ptr<const ModuleInfo> shared_info(std::string_view type_id);
std::unique_ptr<Module> create(std::string_view type_id, float sr);
std::vector<const ModuleInfo*> all_infos();
std::span<const ModuleInfo* const> builtin_infos();

bool is_user_type(std::string_view type_id);
std::shared_ptr<const ModuleDef> user_type(std::string_view type_id);
std::expected<const ModuleInfo*, std::string> register_user_type(ModuleDef def);
void unregister_user_type(std::string_view type_id);

// The inner-module types of a definition that are registered user types, in node order.
std::vector<std::string> user_types_used_by(const ModuleDef& def);

// The functions above as one object.
const TypeLookup& registry() noexcept;

}  // namespace vantorium::modules

namespace vantorium {

// What the registry does with a user type's definition: validate it, describe
// it, build its instances. The default is the real formula and assembly code;
// tests stack fakes on top. The registry never holds its lock while calling
// these: they look types up and create inner modules through it themselves.
struct UserTypeServices {
    // Nothing when the definition may be registered, else the first failing rule's message.
    std::optional<std::string> (*validate)(const ModuleDef& def) = nullptr;
    // The description of the type, shared by the registry and the type's modules.
    std::shared_ptr<const ModuleInfo> (*build_info)(const ModuleDef& def) = nullptr;
    // A running module for the definition, or null when a part cannot be made;
    // it must keep `info` for as long as it lives.
    std::unique_ptr<Module> (*instantiate)(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info,
                                           float sr) = nullptr;
};

// Installs the services; null restores the default. The object must outlive
// every later registry call.
void set_user_type_services(const UserTypeServices* services) noexcept;
const UserTypeServices& user_type_services() noexcept;

}  // namespace vantorium
