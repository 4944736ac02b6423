/*
 * Keeps a control-side copy of the rack (slots, parameter values, cables, lights) and turns edits
 * into commands pushed on a ring to the engine. An edit checks its arguments against the copy,
 * sends its command, and changes the copy only once the ring has taken it, so a full queue is
 * reported as an error and the refused step is recorded nowhere. In the other direction poll
 * drains the rings that bring back retired modules and light values, so lights are only as fresh
 * as the last poll. Patches are written from the copy, and loaded by clearing the rack and
 * replaying the patch through the same edits.
 */
#include "handle.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "modules/mod.h"

namespace vantorium {

namespace {
// Text for an unknown-port error: output 2 to input 5 gives "2->5", so the message names both ends
// whichever of them was refused.
std::string port_pair(unsigned from_output, unsigned to_input) {
    return std::to_string(from_output) + "->" + std::to_string(to_input);
}

// Jack indices past 255 cannot be routed; connect refuses them as unknown.
std::uint8_t jack_index(std::size_t i) { return static_cast<std::uint8_t>(std::min<std::size_t>(i, 255)); }

// The definitions of the user types among `types` and of every user type they
// use, each written after the ones it uses (depth first, uses in node order),
// so that a reader registering them in list order finds every inner type.
std::vector<nlohmann::json> definitions_for(const std::vector<std::string>& types) {
    // One frame of an explicit depth-first stack, so deeply nested user types do not use up the
    // call stack. The next field is the index of the first inner type not yet looked at; the frame
    // is finished when it reaches the size of uses.
    struct Visit {
        std::shared_ptr<const ModuleDef> def;
        std::vector<std::string> uses;
        std::size_t next = 0;
    };
    // Holds the types still on the stack as well as the finished ones. A type used in two places
    // is therefore written once, and a chain of uses that leads back to itself ends instead of
    // looping.
    std::set<std::string, std::less<>> entered;
    std::vector<Visit> stack;
    std::vector<nlohmann::json> out;
    auto enter = [&](const std::string& id) {
        if (entered.contains(id)) return;
        // An id with no user type behind it, such as a built-in one, pushes nothing and so adds
        // nothing to the list.
        auto def = modules::user_type(id);
        if (!def) return;
        entered.insert(id);
        stack.push_back(Visit{def, modules::user_types_used_by(*def), 0});
    };
    // With A using B and C, and B using C: A, B and C are pushed in turn, C is written first, then
    // B; A then meets C again, skips it as entered, and is written last. The list reads C, B, A.
    for (const std::string& type : types) {
        enter(type);
        while (!stack.empty()) {
            Visit& top = stack.back();
            if (top.next < top.uses.size()) {
                // The index moves on before the call because enter may push a frame and reallocate
                // the stack, which leaves top dangling. Nothing may touch top after enter; the
                // loop takes a new reference on its next turn.
                const std::string next = top.uses[top.next++];
                enter(next);
                continue;
            }
            // Reached only when no use is left to visit, so each inner user type that was found
            // has been written already, unless it is still open further down the stack in a cycle.
            out.push_back(top.def->to_value());
            stack.pop_back();
        }
    }
    return out;
}
}  // namespace

// Slots and lights get their full size here and are not resized by the code below, so a slot id
// below MAX_MODULES can index both, and a pointer from occupied stays usable until its slot is
// emptied.
EngineHandle::EngineHandle(float sample_rate, RingProducer<Command> commands, RingConsumer<RetiredModule> retired,
                           RingConsumer<LightSnapshot> lights)
    : slots_(MAX_MODULES),
      lights_(MAX_MODULES, std::array<float, MAX_LIGHTS>{}),
      commands_(std::move(commands)),
      retired_(std::move(retired)),
      light_ring_(std::move(lights)),
      sample_rate_(sample_rate) {}

EngineHandle::~EngineHandle() = default;

// The range test must come first, as it keeps an id past the end from indexing slots_. Null means
// either out of range or free, and callers report both as an unknown module. The pointer leads
// into slots_, so writing through it changes the copy itself.
HandleSlot* EngineHandle::occupied(std::uint16_t slot_id) {
    if (slot_id >= MAX_MODULES || !slots_[slot_id]) return nullptr;
    return &*slots_[slot_id];
}
const HandleSlot* EngineHandle::occupied(std::uint16_t slot_id) const {
    if (slot_id >= MAX_MODULES || !slots_[slot_id]) return nullptr;
    return &*slots_[slot_id];
}

const HandleSlot* EngineHandle::slot(std::uint16_t slot_id) const { return occupied(slot_id); }

// Changes only the copy; the caller must already have sent the matching command. Matching on the
// destination alone is enough, because connect keeps at most one cable per input. An input with no
// cable is left as it is.
void EngineHandle::drop_cables_into(std::uint16_t to_slot, std::uint8_t to_input) {
    std::erase_if(cables_, [&](const HandleCable& c) { return c.to_slot == to_slot && c.to_input == to_input; });
}

// The push hands the command back when the ring has no room. It is then dropped here, with
// whatever it owns, and the caller sees queue_full; nothing is retried, so callers must not touch
// the copy before this succeeds.
EngineResult<void> EngineHandle::send(Command cmd) {
    if (auto back = commands_.push(std::move(cmd))) return std::unexpected(EngineError::queue_full());
    return {};
}

EngineResult<std::uint16_t> EngineHandle::add_module(std::string_view type_id) {
    return add_module_with_params(type_id, nullptr);
}

// Builds the module on this side and passes its ownership to the engine inside the insert command.
// Unknown keys in values are ignored, missing ones keep their default, and a null values pointer
// means defaults throughout.
EngineResult<std::uint16_t> EngineHandle::add_module_with_params(std::string_view type_id,
                                                                 const std::map<std::string, float>* values) {
    const ModuleInfo* info = modules::find_info(type_id);
    if (!info) return std::unexpected(EngineError::unknown_type(std::string(type_id)));
    // Takes the lowest free slot, so an id freed by remove_module is used again: with 0, 1 and 3
    // taken, the new module gets 2. Reaching MAX_MODULES means that the rack is full.
    std::uint16_t slot_id = 0;
    while (slot_id < MAX_MODULES && slots_[slot_id]) ++slot_id;
    if (slot_id == MAX_MODULES) return std::unexpected(EngineError::no_free_slot());
    auto module = modules::create(type_id, sample_rate_);
    if (!module) return std::unexpected(EngineError::unknown_type(std::string(type_id)));

    // Entries past the type's own parameters stay zero. The bound by MAX_PARAMS keeps a type with
    // more parameters than that from writing past the array; its further parameters are neither
    // stored nor sent.
    std::array<float, MAX_PARAMS> params{};
    const std::size_t count = std::min(info->params.size(), MAX_PARAMS);
    for (std::size_t i = 0; i < count; ++i) params[i] = info->params[i].default_value;
    if (values)
        for (const auto& [key, value] : *values)
            if (auto i = info->param_index(key); i && *i < count) {
                // With a range of 0 to 1, a stored 1.7 becomes 1 and an infinite value lands on
                // the nearer bound.
                const ParamInfo& p = info->params[*i];
                // NaN would pass the clamp and make the patch unsavable.
                params[*i] = std::isnan(value) ? p.default_value : std::clamp(value, p.min, p.max);
            }

    // Sent before the slot is marked as taken: when the queue is full the slot stays free and the
    // new module is destroyed with the refused command.
    if (auto r = send(Command::insert(slot_id, params, std::move(module))); !r) return std::unexpected(r.error());
    // Records the same parameter array that went into the command, so both sides start from equal
    // values. The metadata starts as JSON null until set_meta or load_patch fills it.
    slots_[slot_id] = HandleSlot{nlohmann::json(), info, params};
    // Clears what an earlier module in this slot left behind, so the new one does not start out
    // showing its lights.
    lights_[slot_id] = {};
    return slot_id;
}

// Unplugs every cable that touches the slot, then removes the module. The copy follows command by
// command, so if the queue fills halfway the copy holds exactly the steps that were accepted, the
// module is still listed, and a later call carries on with the cables that remain.
EngineResult<void> EngineHandle::remove_module(std::uint16_t slot_id) {
    if (!occupied(slot_id)) return std::unexpected(EngineError::unknown_module(slot_id));
    // The ends are gathered first because drop_cables_into erases from cables_, which would
    // invalidate a loop running over it. A cable is named by its input end alone, and one from the
    // module to itself is gathered once.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> ends;
    for (const HandleCable& c : cables_)
        if (c.from_slot == slot_id || c.to_slot == slot_id) ends.emplace_back(c.to_slot, c.to_input);
    for (auto [to_slot, to_input] : ends) {
        if (auto r = send(Command::disconnect(to_slot, to_input)); !r) return r;
        drop_cables_into(to_slot, to_input);
    }
    // Goes last, so that no cable in the copy refers to a slot that has been emptied.
    if (auto r = send(Command::remove(slot_id)); !r) return r;
    slots_[slot_id].reset();
    return {};
}

// Stops at the first refused command. Modules removed up to then stay removed, and calling it
// again goes on with the rest.
EngineResult<void> EngineHandle::clear() {
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id)
        if (slots_[id])
            if (auto r = remove_module(id); !r) return r;
    return {};
}

// Checks both ends against the copy before anything is sent. An input takes one cable, so
// connecting to an occupied input replaces the cable there, while an output may feed several
// inputs. Both ends may be on the same module.
EngineResult<void> EngineHandle::connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                                         std::uint8_t to_input, std::uint32_t color) {
    const HandleSlot* from = occupied(from_slot);
    if (!from) return std::unexpected(EngineError::unknown_module(from_slot));
    if (from_output >= std::min(from->info->outputs.size(), MAX_PORTS))
        return std::unexpected(EngineError::unknown_port(port_pair(from_output, to_input)));
    const HandleSlot* to = occupied(to_slot);
    if (!to) return std::unexpected(EngineError::unknown_module(to_slot));
    if (to_input >= std::min(to->info->inputs.size(), MAX_PORTS))
        return std::unexpected(EngineError::unknown_port(port_pair(from_output, to_input)));
    // The old cable leaves the copy only after the command is accepted. If slot 1 feeds input 0 of
    // slot 2 and slot 3 is now connected there, a full queue leaves the cable from slot 1 listed;
    // otherwise only the one from slot 3 remains.
    if (auto r = send(Command::connect(from_slot, from_output, to_slot, to_input)); !r) return r;
    drop_cables_into(to_slot, to_input);
    cables_.push_back(HandleCable{color, from_slot, to_slot, from_output, to_input});
    return {};
}

// Turns jack names into indices and picks the next palette colour, then leaves the range checks
// and the sending to connect. An unknown name is reported by that name rather than as a pair of
// numbers.
EngineResult<void> EngineHandle::connect_named(std::uint16_t from_slot, std::string_view output_id,
                                               std::uint16_t to_slot, std::string_view input_id) {
    const HandleSlot* from = occupied(from_slot);
    if (!from) return std::unexpected(EngineError::unknown_module(from_slot));
    auto out = from->info->output_index(output_id);
    if (!out) return std::unexpected(EngineError::unknown_port(std::string(output_id)));
    const HandleSlot* to = occupied(to_slot);
    if (!to) return std::unexpected(EngineError::unknown_module(to_slot));
    auto in = to->info->input_index(input_id);
    if (!in) return std::unexpected(EngineError::unknown_port(std::string(input_id)));
    // The remainder makes the palette repeat: with four colours the fifth cable gets the first one
    // again. The counter moves only after both names were found, so a mistyped name uses up no
    // colour.
    const std::uint32_t color = CABLE_COLORS[color_counter_ % CABLE_COLORS.size()];
    ++color_counter_;
    return connect(from_slot, jack_index(*out), to_slot, jack_index(*in), color);
}

// An input with no cable, or a slot with no module, is no error here: the command is sent all the
// same and there is nothing to erase from the copy.
EngineResult<void> EngineHandle::disconnect(std::uint16_t slot_id, std::uint8_t input) {
    // Refuse what the engine cannot index rather than trusting the caller.
    if (slot_id >= MAX_MODULES) return std::unexpected(EngineError::unknown_module(slot_id));
    if (input >= MAX_PORTS) return std::unexpected(EngineError::unknown_port(std::to_string(input)));
    if (auto r = send(Command::disconnect(slot_id, input)); !r) return r;
    drop_cables_into(slot_id, input);
    return {};
}

EngineResult<void> EngineHandle::disconnect_named(std::uint16_t slot_id, std::string_view input_id) {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    auto in = s->info->input_index(input_id);
    // The bound is tested before the cast below, as an index of 256 would otherwise wrap to 0 and
    // unplug the wrong input.
    if (!in || *in >= MAX_PORTS) return std::unexpected(EngineError::unknown_port(std::string(input_id)));
    return disconnect(slot_id, static_cast<std::uint8_t>(*in));
}

// Returns the value that was really sent and stored, which may differ from the one asked for: with
// a range of 0 to 1, asking for 3 returns 1. Infinity gives the default here, not the nearer
// bound.
EngineResult<float> EngineHandle::set_param(std::uint16_t slot_id, std::size_t index, float value) {
    HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    if (index >= std::min(s->info->params.size(), MAX_PARAMS))
        return std::unexpected(EngineError::unknown_param(std::to_string(index)));
    const ParamInfo& p = s->info->params[index];
    // A non-finite target would freeze the smoothed value and could not be
    // saved; it becomes the default, as on the engine's direct path.
    if (!std::isfinite(value))
        value = p.default_value;
    else
        value = std::clamp(value, p.min, p.max);
    if (auto r = send(Command::set_param(slot_id, static_cast<std::uint8_t>(index), value)); !r)
        return std::unexpected(r.error());
    // Stored only after the send, so param_named and to_patch do not report a value that the queue
    // refused.
    s->params[index] = value;
    return value;
}

EngineResult<float> EngineHandle::set_param_named(std::uint16_t slot_id, std::string_view param_id, float value) {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    auto i = s->info->param_index(param_id);
    if (!i) return std::unexpected(EngineError::unknown_param(std::string(param_id)));
    return set_param(slot_id, *i, value);
}

// Answers from the copy, without asking the engine: it is the last value accepted for sending,
// which the engine may not have taken up yet. None for a free slot, an unknown name or a parameter
// past MAX_PARAMS.
std::optional<float> EngineHandle::param_named(std::uint16_t slot_id, std::string_view param_id) const {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::nullopt;
    auto i = s->info->param_index(param_id);
    if (!i || *i >= MAX_PARAMS) return std::nullopt;
    return s->params[*i];
}

// Sends no command. The metadata lives only in the copy, replaces what was there as a whole, and
// travels with the module through to_patch and load_patch.
EngineResult<void> EngineHandle::set_meta(std::uint16_t slot_id, nlohmann::json meta) {
    HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    s->meta = std::move(meta);
    return {};
}

// Returns a copy of what poll last stored; an id past the end gives all zeros rather than an
// error.
std::array<float, MAX_LIGHTS> EngineHandle::lights(std::uint16_t slot_id) const {
    if (slot_id >= MAX_MODULES) return {};
    return lights_[slot_id];
}

std::vector<const ModuleInfo*> EngineHandle::module_types() const { return modules::all_infos(); }

// Writes the rack from the copy alone, so edits the engine has not yet taken up are included.
// Modules come out in slot order, with their slot ids as patch ids.
Patch EngineHandle::to_patch() const {
    std::vector<PatchModule> modules;
    std::vector<std::string> types;
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id) {
        const HandleSlot* s = occupied(id);
        if (!s) continue;
        PatchModule m{id, std::string(s->info->type_id), {}, s->meta};
        const std::size_t count = std::min(s->info->params.size(), MAX_PARAMS);
        // A repeated parameter id keeps the first parameter's value, as loading finds the first.
        for (std::size_t i = 0; i < count; ++i) m.params.emplace(std::string(s->info->params[i].id), s->params[i]);
        // The type is copied out before the module is moved on the next line, which would leave
        // its string unspecified. These types decide which user definitions the patch must carry.
        types.push_back(m.type);
        modules.push_back(std::move(m));
    }
    std::vector<PatchCable> cables;
    for (const HandleCable& c : cables_) {
        // Both ends and both jack indices are checked before the jack names are looked up by index
        // below; a cable that fails is left out of the patch.
        const HandleSlot* from = occupied(c.from_slot);
        const HandleSlot* to = occupied(c.to_slot);
        if (!from || !to || c.from_output >= from->info->outputs.size() || c.to_input >= to->info->inputs.size())
            continue;
        cables.push_back(PatchCable{{c.from_slot, std::string(from->info->outputs[c.from_output].id)},
                                    {c.to_slot, std::string(to->info->inputs[c.to_input].id)},
                                    c.color});
    }
    Patch patch = Patch::create(std::move(modules), std::move(cables));
    // Puts the definitions in the order load_patch needs, inner types first, so that the patch
    // also opens where these user types were never registered.
    patch.definitions = definitions_for(types);
    return patch;
}

// Replaces the whole rack. What cannot be understood (a definition, a module type, a jack name)
// becomes a warning and loading goes on; a command that cannot be sent, or a rack with no slot
// left, ends it with an error and leaves loaded what was accepted so far.
EngineResult<std::vector<std::string>> EngineHandle::load_patch(const Patch& patch) {
    if (auto r = clear(); !r) return std::unexpected(r.error());
    std::vector<std::string> warnings;

    // Definitions go first because add_module_with_params looks each type up among the registered
    // ones. They are registered in list order, which definitions_for arranged so that inner types
    // come before the types that use them.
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

    std::map<std::uint16_t, std::uint16_t> slot_of;  // patch id -> slot; a repeated id maps to the later module
    // Modules get new slots from the lowest free one upwards, whatever their ids were: patch ids 5
    // and 9 become slots 0 and 1. The cables below must therefore go through slot_of and not use
    // the patch ids directly.
    for (const PatchModule& m : patch.modules) {
        auto slot = add_module_with_params(m.type, &m.params);
        if (!slot) {
            // Only an unknown type is skipped. A full queue or a full rack would hit the following
            // modules too, so it ends the load.
            if (slot.error().kind() != EngineError::Kind::UnknownType) return std::unexpected(slot.error());
            warnings.push_back("module skipped: " + m.type);
            continue;
        }
        // Written straight into the slot that was just filled, so it needs no lookup that could
        // fail.
        slots_[*slot]->meta = m.meta;
        slot_of[m.id] = *slot;
    }

    for (const PatchCable& c : patch.cables) {
        const auto from = slot_of.find(c.from.first);
        const auto to = slot_of.find(c.to.first);
        // One end belongs to a module that was skipped above with its own warning, or to an id the
        // patch does not hold, so the cable is dropped without a further one.
        if (from == slot_of.end() || to == slot_of.end()) continue;
        const auto out = slots_[from->second]->info->output_index(c.from.second);
        const auto in = slots_[to->second]->info->input_index(c.to.second);
        if (!out || !in) {
            warnings.push_back("cable skipped: " + c.from.second + "\u2192" + c.to.second);
            continue;
        }
        // When a patch lists two cables into one input, connect lets the later one replace the
        // earlier.
        if (auto r = connect(from->second, jack_index(*out), to->second, jack_index(*in), c.color); !r)
            return std::unexpected(r.error());
    }
    return warnings;
}

// Must be called regularly: it empties the ring of retired modules, releasing them on the calling
// thread, and brings the lights up to date. Both loops run until their ring is empty and do
// nothing when it already is.
void EngineHandle::poll() {
    while (auto m = retired_.pop()) m->reset();
    // Snapshots are applied in the order they arrive, so when several for one slot are waiting the
    // newest stays. The range test keeps a snapshot with a bad slot number from writing past
    // lights_.
    while (auto snap = light_ring_.pop())
        if (snap->slot < MAX_MODULES) lights_[snap->slot] = snap->values;
}

}  // namespace vantorium
