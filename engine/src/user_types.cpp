#include "user_types.h"

#include <atomic>

namespace vantorium {

namespace {

// Until the formula language and assemblies are installed, every definition
// is refused with this text.
std::optional<std::string> refuse_all(const ModuleDef&) {
    return std::string("user-defined modules are not available");
}
const ModuleInfo& no_info(const ModuleDef&) {
    static const ModuleInfo empty{};
    return empty;
}
std::unique_ptr<Module> no_module(const ModuleDef&, const ModuleInfo&, float) { return nullptr; }

const UserTypeServices DEFAULT_SERVICES{refuse_all, no_info, no_module};
std::atomic<const UserTypeServices*> current{&DEFAULT_SERVICES};

}  // namespace

void set_user_type_services(const UserTypeServices* services) noexcept {
    current.store(services ? services : &DEFAULT_SERVICES, std::memory_order_release);
}

const UserTypeServices& user_type_services() noexcept {
    return *current.load(std::memory_order_acquire);
}

}  // namespace vantorium
