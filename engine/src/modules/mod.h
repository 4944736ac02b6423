#pragma once
// The registry of module types: the built-in catalogue and the process-wide
// list of user-defined types.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../module.h"
#include "../module_def.h"

namespace vantorium::modules {

// The built-in type ids in catalogue order; a type not built yet is skipped.
extern const std::string_view CATALOGUE[71];

bool is_builtin(std::string_view type_id);
const ModuleInfo* find_info(std::string_view type_id);
std::unique_ptr<Module> create(std::string_view type_id, float sr);
std::vector<const ModuleInfo*> all_infos();
std::span<const ModuleInfo* const> builtin_infos();

bool is_user_type(std::string_view type_id);
std::shared_ptr<const ModuleDef> user_type(std::string_view type_id);
std::expected<const ModuleInfo*, std::string> register_user_type(ModuleDef def);
void unregister_user_type(std::string_view type_id);

// The inner-module types of a definition that are registered user types, in node order.
std::vector<std::string> user_types_used_by(const ModuleDef& def);

}  // namespace vantorium::modules
