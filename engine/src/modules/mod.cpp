/*
 * Turns a type id into a description or a new module, looking first in a built-in table made once
 * on first use, then in a lock-guarded list of user definitions. Readers of that list take a
 * shared lock and copy out what they need, while registering and unregistering take it
 * exclusively. Checking, describing and instantiating a user definition is left to
 * user_type_services(), whose validate and build_info must be callable before the first
 * registration.
 */
#include "mod.h"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "../user_types.h"
#include "builtin.h"

namespace vantorium::modules {

// constexpr, so it is filled before any code runs: the registry may be asked
// during another file's static initialisation.
constexpr std::string_view CATALOGUE[71] = {
    // Sources
    "osc110", "prisme", "duocore", "table", "swarm", "vox", "chords", "harmonia", "anneau", "strike",
    "alea", "wander",
    // Filters
    "echelle", "trimode", "screamer", "pair", "comb", "vowel", "phase",
    // Modulation
    "adsr", "twinad", "vca", "ondule", "quartet", "matheo", "pulsar", "billes", "coin", "follow",
    "glide", "porte",
    // Sequencing & Rhythm
    "pas8", "stage8", "arp", "beats", "topo", "horloge", "diviseur", "euclide", "burst", "ruban",
    "quant", "router", "percu",
    // Effects & Utilities
    "mix4", "quadvca", "fade", "attenu", "adder", "mult", "logique", "plieur", "drive", "crush",
    "ring", "skew", "duck", "echo", "spring", "ensemble", "nuage", "looper", "brume",
    // MIDI
    "midicv", "midi4", "midicc", "midiclk", "miditrig", "midiout",
    // Output
    "sortie", "hostin",
};

namespace {

// The two vectors run in parallel: index i is the same type in both. The second lets
// builtin_infos() return a span without building a list.
struct BuiltinTable {
    std::vector<BuiltinType> types;       // catalogue order
    std::vector<const ModuleInfo*> infos;  // the same, descriptions only
};

// The static local is filled on the first call, under the language's thread-safe initialisation,
// and is not changed afterwards. Lookups therefore need no lock, and pointers into it stay valid.
const BuiltinTable& builtins() {
    static const BuiltinTable table = [] {
        using TypesFn = std::span<const BuiltinType> (*)();
        static constexpr TypesFn files[] = {
            sortie_types,    osc110_types,      prisme_types,   echelle_types,    trimode_types,
            adsr_types,      vca_types,         mix4_types,     echo_types,       brume_types,
            horloge_types,   pas8_types,        quant_types,    ondule_types,     alea_types,
            filters2_types,  utilitaires_types, midi_types,     sources2_types,   percu_types,
            effects_types,   sequencing_types,  modulation2_types, modulation_types, sons_types,
        };
        std::vector<BuiltinType> found;
        for (TypesFn fn : files)
            for (const BuiltinType& t : fn()) found.push_back(t);
        // The outer loop over CATALOGUE sets the order, whatever the order of the function list
        // above. An id with no matching type adds nothing, a type absent from CATALOGUE is left
        // out, and the break keeps the first of two types sharing an id.
        BuiltinTable out;
        for (std::string_view id : CATALOGUE)
            for (const BuiltinType& t : found)
                if (t.info->type_id == id) {
                    out.types.push_back(t);
                    out.infos.push_back(t.info);
                    break;
                }
        return out;
    }();
    return table;
}

const BuiltinType* find_builtin(std::string_view id) {
    for (const BuiltinType& t : builtins().types)
        if (t.info->type_id == id) return &t;
    return nullptr;
}

// The definition is shared so that it can outlive its entry; the description is a plain pointer
// that the entry does not own.
struct UserTypeEntry {
    const ModuleInfo* info;
    std::shared_ptr<const ModuleDef> def;
};

struct UserTypes {
    std::shared_mutex lock;
    std::vector<UserTypeEntry> entries;
};

UserTypes& user_types() {
    static UserTypes list;
    return list;
}

// The caller must hold u.lock, shared or exclusive, and stop using the result before releasing it:
// a later insert or erase can move the entries.
const UserTypeEntry* find_user_locked(const UserTypes& u, std::string_view id) {
    for (const UserTypeEntry& e : u.entries)
        if (e.info->type_id == id) return &e;
    return nullptr;
}

}  // namespace

std::span<const ModuleInfo* const> builtin_infos() { return builtins().infos; }

bool is_builtin(std::string_view type_id) { return find_builtin(type_id) != nullptr; }

// Built-ins are searched first, so a user type with the same id does not replace one here or in
// create().
const ModuleInfo* find_info(std::string_view type_id) {
    if (const BuiltinType* b = find_builtin(type_id)) return b->info;
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    const UserTypeEntry* e = find_user_locked(u, type_id);
    return e ? e->info : nullptr;
}

std::unique_ptr<Module> create(std::string_view type_id, float sr) {
    if (const BuiltinType* b = find_builtin(type_id)) return b->create(sr);
    const ModuleInfo* info = nullptr;
    std::shared_ptr<const ModuleDef> def;
    {
        UserTypes& u = user_types();
        std::shared_lock lock(u.lock);
        const UserTypeEntry* e = find_user_locked(u, type_id);
        if (!e) return nullptr;
        info = e->info;
        // This copy keeps the definition alive if another thread unregisters the type once the
        // lock is gone.
        def = e->def;
    }
    // Instantiation may create inner modules through the registry: no lock here.
    const UserTypeServices& s = user_type_services();
    if (!s.instantiate) return nullptr;
    return s.instantiate(*def, *info, sr);
}

// Built-ins come first in catalogue order, then user types in order of first registration.
std::vector<const ModuleInfo*> all_infos() {
    std::vector<const ModuleInfo*> out(builtins().infos.begin(), builtins().infos.end());
    UserTypes& u = user_types();
    std::shared_lock lock(u.lock);
    for (const UserTypeEntry& e : u.entries) out.push_back(e.info);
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

// Checking and describing happen before the lock is taken, so a rejected definition leaves the
// list untouched.
std::expected<const ModuleInfo*, std::string> register_user_type(ModuleDef def) {
    const UserTypeServices& s = user_type_services();
    if (auto err = s.validate(def)) return std::unexpected(std::move(*err));
    // This must come before the move below, which empties def. The address goes into the list, so
    // the description has to outlive this call.
    const ModuleInfo* info = &s.build_info(def);
    auto shared = std::make_shared<const ModuleDef>(std::move(def));
    UserTypes& u = user_types();
    std::unique_lock lock(u.lock);
    // Registering a known id again swaps the entry in place, which keeps its position in
    // all_infos().
    for (UserTypeEntry& e : u.entries)
        if (e.info->type_id == info->type_id) {
            e = UserTypeEntry{info, std::move(shared)};
            return info;
        }
    u.entries.push_back(UserTypeEntry{info, std::move(shared)});
    return info;
}

// Locals are destroyed in reverse order, so declaring the vector before the lock is what delays
// the release. An unknown id changes nothing.
void unregister_user_type(std::string_view type_id) {
    std::vector<std::shared_ptr<const ModuleDef>> dropped;  // released after the lock
    UserTypes& u = user_types();
    std::unique_lock lock(u.lock);
    std::erase_if(u.entries, [&](UserTypeEntry& e) {
        if (e.info->type_id != type_id) return false;
        dropped.push_back(std::move(e.def));
        return true;
    });
}

// A type used by two nodes appears twice, and nested definitions are not followed. Each node takes
// the lock anew, so the result is not one snapshot of the list.
std::vector<std::string> user_types_used_by(const ModuleDef& def) {
    std::vector<std::string> out;
    for (const NodeDef& n : def.nodes)
        if (is_user_type(n.type)) out.push_back(n.type);
    return out;
}

}  // namespace vantorium::modules
