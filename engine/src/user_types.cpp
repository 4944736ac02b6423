/*
 * Holds one process-wide pointer to the service table, with the built-in table in place from the
 * start; the release store pairs with the acquire load, so readers see a table fully written.
 */
#include "user_types.h"

#include <atomic>

#include "user_modules.h"

namespace vantorium {

namespace {

// Formula modules and assemblies.
const UserTypeServices DEFAULT_SERVICES{validate_module_def, build_module_info, instantiate_user_module};
std::atomic<const UserTypeServices*> current{&DEFAULT_SERVICES};

}  // namespace

void set_user_type_services(const UserTypeServices* services) noexcept {
    current.store(services ? services : &DEFAULT_SERVICES, std::memory_order_release);
}

const UserTypeServices& user_type_services() noexcept {
    return *current.load(std::memory_order_acquire);
}

}  // namespace vantorium
