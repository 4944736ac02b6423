#pragma once
// What the engine's handle knows of module types: looking a type up by id,
// building a running module of it, and listing them all. The registry
// (modules/registry.h) is the process-wide implementation; the handle is given
// it when the engine is made, so this layer depends on nothing above it.
#include <memory>
#include <string_view>
#include <vector>

#include "core/module.h"

namespace vantorium {

class ModuleTypes {
public:
    // The description of a type, or null for an id that is not known.
    virtual const ModuleInfo* find_info(std::string_view type_id) const = 0;
    // The same, kept alive while the pointer is held (a user type's may
    // otherwise be freed when it is registered again).
    virtual std::shared_ptr<const ModuleInfo> shared_info(std::string_view type_id) const = 0;
    // A module in its initial state at sample rate sr, or null.
    virtual std::unique_ptr<Module> create(std::string_view type_id, float sr) const = 0;
    // Every known type's description, in listing order.
    virtual std::vector<const ModuleInfo*> all_infos() const = 0;

protected:
    ~ModuleTypes() = default;
};

}  // namespace vantorium
