#include "modules/patch_io.h"

#include <algorithm>
#include <map>
#include <set>

#include "modules/registry.h"

namespace vantorium {

namespace {

// Jack indices past 255 cannot be routed; connect refuses them as unknown.
std::uint8_t jack_index(std::size_t i) { return static_cast<std::uint8_t>(std::min<std::size_t>(i, 255)); }

// The definitions of the user types among `types` and of every user type they
// use, each written after the ones it uses (depth first, uses in node order),
// so that a reader registering them in list order finds every inner type.
std::vector<nlohmann::json> definitions_for(const std::vector<std::string>& types) {
    struct Visit {
        std::shared_ptr<const ModuleDef> def;
        std::vector<std::string> uses;
        std::size_t next = 0;
    };
    std::set<std::string, std::less<>> entered;
    std::vector<Visit> stack;
    std::vector<nlohmann::json> out;
    auto enter = [&](const std::string& id) {
        if (entered.contains(id)) return;
        auto def = modules::user_type(id);
        if (!def) return;
        entered.insert(id);
        stack.push_back(Visit{def, modules::user_types_used_by(*def), 0});
    };
    for (const std::string& type : types) {
        enter(type);
        while (!stack.empty()) {
            Visit& top = stack.back();
            if (top.next < top.uses.size()) {
                const std::string next = top.uses[top.next++];
                enter(next);
                continue;
            }
            out.push_back(top.def->to_value());
            stack.pop_back();
        }
    }
    return out;
}

}  // namespace

Patch to_patch(const EngineHandle& handle) {
    std::vector<PatchModule> modules;
    std::vector<std::string> types;
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id) {
        const HandleSlot* s = handle.slot(id);
        if (!s) continue;
        PatchModule m{id, std::string(s->info->type_id), {}, s->meta};
        const std::size_t count = std::min(s->info->params.size(), MAX_PARAMS);
        // A repeated parameter id keeps the first parameter's value, as loading finds the first.
        for (std::size_t i = 0; i < count; ++i) m.params.emplace(std::string(s->info->params[i].id), s->params[i]);
        types.push_back(m.type);
        modules.push_back(std::move(m));
    }
    std::vector<PatchCable> cables;
    for (const HandleCable& c : handle.cables()) {
        const HandleSlot* from = handle.slot(c.from_slot);
        const HandleSlot* to = handle.slot(c.to_slot);
        if (!from || !to || c.from_output >= from->info->outputs.size() || c.to_input >= to->info->inputs.size())
            continue;
        cables.push_back(PatchCable{{c.from_slot, std::string(from->info->outputs[c.from_output].id)},
                                    {c.to_slot, std::string(to->info->inputs[c.to_input].id)},
                                    c.color});
    }
    Patch patch = Patch::create(std::move(modules), std::move(cables));
    patch.definitions = definitions_for(types);
    return patch;
}

std::vector<std::string> register_patch_definitions(const Patch& patch) {
    std::vector<std::string> warnings;
    for (const nlohmann::json& value : patch.definitions) {
        auto def = ModuleDef::from_value(value);
        if (!def) {
            warnings.push_back("unreadable definition in the patch: " + def.error());
            continue;
        }
        if (modules::find_info(def->id)) continue;  // built-in and registered types win over the patch's copy
        if (auto r = modules::register_user_type(std::move(*def)); !r)
            warnings.push_back("custom module from the patch rejected: " + r.error());
    }
    return warnings;
}

PatchLoadSize patch_load_size(const Patch& patch) {
    PatchLoadSize size;
    std::map<std::uint16_t, const ModuleInfo*> info_of;  // patch id -> type; a repeated id names the later module
    for (const PatchModule& m : patch.modules)
        if (const ModuleInfo* info = modules::find_info(m.type)) {
            ++size.modules;
            info_of[m.id] = info;
        }
    for (const PatchCable& c : patch.cables) {
        const auto from = info_of.find(c.from.first);
        const auto to = info_of.find(c.to.first);
        if (from == info_of.end() || to == info_of.end()) continue;
        const auto out = from->second->output_index(c.from.second);
        const auto in = to->second->input_index(c.to.second);
        if (!out || !in) continue;
        ++size.cables;
        size.unroutable = size.unroutable || *out >= MAX_PORTS || *in >= MAX_PORTS;
    }
    return size;
}

namespace {

// Whether the whole patch fits the handle once it is emptied: its slots, and
// the command ring for emptying it and for every insert and connect.
EngineResult<void> check_fits(EngineHandle& handle, const PatchLoadSize& size) {
    if (size.modules > MAX_MODULES) return std::unexpected(EngineError::no_free_slot());
    if (size.unroutable) return std::unexpected(EngineError::unknown_port("jack index past " + std::to_string(MAX_PORTS)));
    if (handle.commands_to_clear() + size.modules + size.cables > handle.command_room())
        return std::unexpected(EngineError::queue_full());
    return {};
}

// Adds one module of the patch; a module of a known type that cannot be
// built keeps its slot as a silent stand-in, with a warning. None when the
// module is left out (an unknown type, with its warning).
EngineResult<std::optional<std::uint16_t>> add_patch_module(EngineHandle& handle, const PatchModule& m,
                                                            std::vector<std::string>& warnings) {
    auto slot = handle.add_module_with_params(m.type, &m.params);
    if (slot) return std::optional<std::uint16_t>(*slot);
    const EngineError::Kind kind = slot.error().kind();
    if (kind != EngineError::Kind::OutOfMemory && kind != EngineError::Kind::UnknownType)
        return std::unexpected(slot.error());
    if (!modules::find_info(m.type)) {
        warnings.push_back("module skipped: " + m.type);
        return std::optional<std::uint16_t>();
    }
    warnings.push_back((kind == EngineError::Kind::OutOfMemory ? slot.error().message()
                                                                : "module " + m.type + " could not be built") +
                       "; kept silent");
    auto stand_in = handle.add_stand_in(m.type, &m.params);
    if (!stand_in) return std::unexpected(stand_in.error());
    return std::optional<std::uint16_t>(*stand_in);
}

}  // namespace

EngineResult<std::vector<std::string>> load_patch(EngineHandle& handle, const Patch& patch) {
    return load_registered_patch(handle, patch, register_patch_definitions(patch));
}

EngineResult<std::vector<std::string>> load_registered_patch(EngineHandle& handle, const Patch& patch,
                                                             std::vector<std::string> warnings) {
    // Refused before anything is touched: the rack stays as it was.
    if (auto fits = check_fits(handle, patch_load_size(patch)); !fits) return std::unexpected(fits.error());
    if (auto r = handle.clear(); !r) return std::unexpected(r.error());

    std::map<std::uint16_t, std::uint16_t> slot_of;  // patch id -> slot; a repeated id maps to the later module
    for (const PatchModule& m : patch.modules) {
        auto slot = add_patch_module(handle, m, warnings);
        if (!slot) return std::unexpected(slot.error());
        if (!*slot) continue;
        (void)handle.set_meta(**slot, m.meta);
        slot_of[m.id] = **slot;
    }

    for (const PatchCable& c : patch.cables) {
        const auto from = slot_of.find(c.from.first);
        const auto to = slot_of.find(c.to.first);
        if (from == slot_of.end() || to == slot_of.end()) continue;
        const auto out = handle.slot(from->second)->info->output_index(c.from.second);
        const auto in = handle.slot(to->second)->info->input_index(c.to.second);
        if (!out || !in) {
            warnings.push_back("cable skipped: " + c.from.second + "\u2192" + c.to.second);
            continue;
        }
        if (auto r = handle.connect(from->second, jack_index(*out), to->second, jack_index(*in), c.color); !r)
            return std::unexpected(r.error());
    }
    return warnings;
}

}  // namespace vantorium
