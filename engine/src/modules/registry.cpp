/*
 * Resolves a module type id to its description or to a new running module, looking first among the
 * built-in types and then in a process-wide list of user types. The built-in table is constant,
 * while the user list sits behind a reader-writer lock, shared for lookups and exclusive for
 * changes. Registering a definition passes it through the installed services, which validate and
 * describe it before the list is touched. Creating a user type copies the entry's shared pointers
 * and then calls the services unlocked. The lookup object near the end forwards to the same
 * functions, so both routes see one state.
 */
#include "modules/registry.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "modules/builtin.h"

namespace vantorium::modules {

// The catalogue. The entries are constant-initialised (addresses of constant
// objects), so the registry may be asked during another file's static
// initialisation.
#define VANTORIUM_CATALOGUE_ENTRY(id) &id##_type,
constexpr const BuiltinType* CATALOGUE[] = {VANTORIUM_BUILTIN_CATALOGUE(VANTORIUM_CATALOGUE_ENTRY)};
#undef VANTORIUM_CATALOGUE_ENTRY

namespace {

// The descriptions in catalogue order, checked once against the list: a
// module file that gives a type the description of another is a build fault.
const std::vector<const ModuleInfo*>& builtin_info_list() {
    // The lambda runs on the first call only, and the language makes concurrent first callers wait
    // for it, so later reads need no lock.
    static const std::vector<const ModuleInfo*> infos = [] {
        std::vector<const ModuleInfo*> out;
        for (std::size_t i = 0; i < std::size(CATALOGUE); ++i) {
            // Both lists are walked with one index, so position i must name the same type in each.
            // A mismatch aborts at first use, before catalogue() and builtin_infos() can disagree
            // about the order.
            if (CATALOGUE[i]->info->type_id != BUILTIN_IDS[i]) {
                std::fprintf(stderr, "module catalogue: %s is described as %.*s\n", std::string(BUILTIN_IDS[i]).c_str(),
                             static_cast<int>(CATALOGUE[i]->info->type_id.size()), CATALOGUE[i]->info->type_id.data());
                std::abort();
            }
            out.push_back(CATALOGUE[i]->info);
        }
        return out;
    }();
    return infos;
}

const BuiltinType* find_builtin(std::string_view id) {
    for (const BuiltinType* t : CATALOGUE)
        if (t->info->type_id == id) return t;
    return nullptr;
}

// The description is shared with the type's modules: an entry replaced or
// removed frees it once the last of them is gone.
struct UserTypeEntry {
    std::shared_ptr<const ModuleInfo> info;
    std::shared_ptr<const ModuleDef> def;
};

struct UserTypes {
    std::shared_mutex lock;
    std::vector<UserTypeEntry> entries;
};

// A function-local static is built on first use, which lets a lookup during another file's static
// initialisation find a constructed lock and list.
UserTypes& user_types() {
    static UserTypes list;
    return list;
}

// The result points into the vector, so it holds only while the caller keeps the lock: a later
// push_back or erase may move the entries.
const UserTypeEntry* find_user_locked(const UserTypes& u, std::string_view id) {
    for (const UserTypeEntry& e : u.entries)
        if (e.info->type_id == id) return &e;
    return nullptr;
}

}  // namespace

std::span<const std::string_view> catalogue() { return BUILTIN_IDS; }

std::span<const ModuleInfo* const> builtin_infos() { return builtin_info_list(); }

bool is_builtin(std::string_view type_id) { return find_builtin(type_id) != nullptr; }

const ModuleInfo* find_info(std::string_view type_id) {
    // Built-ins answer first and without the lock, so a built-in id takes precedence over a user
    // type of the same id.
    if (const BuiltinType* b = find_builtin(type_id)) return b->info;
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    const UserTypeEntry* e = find_user_locked(u, type_id);
    return e ? e->info.get() : nullptr;
}

// For a built-in, the aliasing constructor pairs the pointer with an empty owner: the result tests
// as non-null, yet its last copy frees nothing.
std::shared_ptr<const ModuleInfo> shared_info(std::string_view type_id) {
    // Built-in descriptions are constants: nothing to keep.
    if (const BuiltinType* b = find_builtin(type_id)) return std::shared_ptr<const ModuleInfo>(std::shared_ptr<void>(), b->info);
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    const UserTypeEntry* e = find_user_locked(u, type_id);
    return e ? e->info : nullptr;
}

std::unique_ptr<Module> create(std::string_view type_id, float sr) {
    if (const BuiltinType* b = find_builtin(type_id)) return b->create(sr);
    std::shared_ptr<const ModuleInfo> info;
    std::shared_ptr<const ModuleDef> def;
    {
        UserTypes& u = user_types();
        std::shared_lock lock(u.lock);
        const UserTypeEntry* e = find_user_locked(u, type_id);
        if (!e) return nullptr;
        // Copying both pointers keeps the definition and description alive if another thread
        // replaces or removes the type during instantiation.
        info = e->info;
        def = e->def;
    }
    // Instantiation may create inner modules through the registry: no lock here.
    const UserTypeServices& s = user_type_services();
    if (!s.instantiate) return nullptr;
    return s.instantiate(*def, std::move(info), sr);
}

std::vector<const ModuleInfo*> all_infos() {
    // Built-ins come first in catalogue order, then user types in registration order; a replaced
    // type keeps its slot.
    std::vector<const ModuleInfo*> out(builtin_info_list().begin(), builtin_info_list().end());
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    for (const UserTypeEntry& e : u.entries) out.push_back(e.info.get());
    return out;
}

bool is_user_type(std::string_view type_id) {
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    return find_user_locked(u, type_id) != nullptr;
}

std::shared_ptr<const ModuleDef> user_type(std::string_view type_id) {
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    const UserTypeEntry* e = find_user_locked(u, type_id);
    return e ? e->def : nullptr;
}

std::expected<const ModuleInfo*, std::string> register_user_type(ModuleDef def) {
    const UserTypeServices& s = user_type_services();
    if (auto err = s.validate(def)) return std::unexpected(std::move(*err));
    std::shared_ptr<const ModuleInfo> info = s.build_info(def);
    // Taken before `info` is moved away. The move hands over ownership but not the object's
    // address, so the pointer serves both the id search below and the return value.
    const ModuleInfo* made = info.get();
    // Declared before the lock and therefore destroyed after it, so freeing a replaced definition
    // does not hold up other threads' lookups.
    UserTypeEntry entry{std::move(info), std::make_shared<const ModuleDef>(std::move(def))};
    UserTypes& u = user_types();
    std::unique_lock lock(u.lock);
    for (UserTypeEntry& e : u.entries)
        if (e.info->type_id == made->type_id) {
            std::swap(e, entry);  // the replaced entry is released after the lock
            return made;
        }
    u.entries.push_back(std::move(entry));
    return made;
}

void unregister_user_type(std::string_view type_id) {
    std::vector<UserTypeEntry> dropped;  // released after the lock
    UserTypes& u = user_types();
    std::unique_lock lock(u.lock);
    std::erase_if(u.entries, [&](UserTypeEntry& e) {
        if (e.info->type_id != type_id) return false;
        dropped.push_back(std::move(e));
        return true;
    });
}

// Each node is looked up by itself, so a type used by two nodes appears twice in the result.
std::vector<std::string> user_types_used_by(const ModuleDef& def) {
    std::vector<std::string> out;
    for (const NodeDef& n : def.nodes)
        if (is_user_type(n.type)) out.push_back(n.type);
    return out;
}

namespace {

class Registry final : public TypeLookup {
public:
    const ModuleInfo* find_info(std::string_view id) const override { return modules::find_info(id); }
    std::unique_ptr<Module> create(std::string_view id, float sr) const override { return modules::create(id, sr); }
    std::vector<const ModuleInfo*> all_infos() const override { return modules::all_infos(); }
    bool is_builtin(std::string_view id) const override { return modules::is_builtin(id); }
    std::shared_ptr<const ModuleDef> user_type(std::string_view id) const override { return modules::user_type(id); }
    std::shared_ptr<const ModuleInfo> shared_info(std::string_view id) const override {
        return modules::shared_info(id);
    }
};

// The object has no data members and needs no run-time construction, so registry() can be used
// during static initialisation.
constinit const Registry REGISTRY;

}  // namespace

const TypeLookup& registry() noexcept { return REGISTRY; }

}  // namespace vantorium::modules

namespace vantorium {

namespace {

// Formula modules and assemblies, looking their inner types up in the registry.
std::optional<std::string> default_validate(const ModuleDef& def) {
    return validate_module_def(def, modules::registry());
}
std::unique_ptr<Module> default_instantiate(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info, float sr) {
    return instantiate_user_module(def, std::move(info), sr, modules::registry());
}
const UserTypeServices DEFAULT_SERVICES{default_validate, build_module_info, default_instantiate};
std::atomic<const UserTypeServices*> current_services{&DEFAULT_SERVICES};

}  // namespace

void set_user_type_services(const UserTypeServices* services) noexcept {
    // The release store pairs with the acquire load in user_type_services(), so a thread that sees
    // the new pointer also sees the table filled in before it was installed.
    current_services.store(services ? services : &DEFAULT_SERVICES, std::memory_order_release);
}

const UserTypeServices& user_type_services() noexcept { return *current_services.load(std::memory_order_acquire); }

}  // namespace vantorium
