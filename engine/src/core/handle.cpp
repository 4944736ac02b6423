#include "core/handle.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "base/module_memory.h"

namespace vantorium {

namespace {
std::string port_pair(unsigned from_output, unsigned to_input) {
    return std::to_string(from_output) + "->" + std::to_string(to_input);
}

// Jack indices past 255 cannot be routed; connect refuses them as unknown.
std::uint8_t jack_index(std::size_t i) { return static_cast<std::uint8_t>(std::min<std::size_t>(i, 255)); }

// Runs in the engine for a module that could not be built: the engine clears
// a slot's outputs when it inserts the module, so its jacks give 0 V. It keeps
// its type's description alive, as every module does.
class StandIn final : public Module {
public:
    explicit StandIn(std::shared_ptr<const ModuleInfo> info) noexcept : info_(std::move(info)) {}
    const ModuleInfo& info() const override { return *info_; }
    void process(const Ctx&, Io&) override {}
    void reset(float) noexcept override {}

private:
    std::shared_ptr<const ModuleInfo> info_;
};

}  // namespace

EngineHandle::EngineHandle(float sample_rate, const ModuleTypes& types, std::size_t module_memory_budget,
                           RingProducer<Command> commands, RingConsumer<RetiredModule> retired,
                           RingConsumer<LightSnapshot> lights)
    : types_(&types),
      slots_(MAX_MODULES),
      lights_(MAX_MODULES, std::array<float, MAX_LIGHTS>{}),
      commands_(std::move(commands)),
      retired_(std::move(retired)),
      light_ring_(std::move(lights)),
      sample_rate_(sample_rate),
      module_memory_budget_(module_memory_budget) {}

EngineHandle::~EngineHandle() = default;

// Null stands for both an id out of range and an empty slot; the range test has to come first
// because it guards the indexing. The pointer goes into slots_, which keeps its size, so it holds
// until that slot is reset.
HandleSlot* EngineHandle::occupied(std::uint16_t slot_id) {
    if (slot_id >= MAX_MODULES || !slots_[slot_id]) return nullptr;
    return &*slots_[slot_id];
}
const HandleSlot* EngineHandle::occupied(std::uint16_t slot_id) const {
    if (slot_id >= MAX_MODULES || !slots_[slot_id]) return nullptr;
    return &*slots_[slot_id];
}

const HandleSlot* EngineHandle::slot(std::uint16_t slot_id) const { return occupied(slot_id); }

void EngineHandle::drop_cables_into(std::uint16_t to_slot, std::uint8_t to_input) {
    // An input holds at most one cable, so its destination is enough to identify it. Nothing
    // happens when the input is unplugged.
    std::erase_if(cables_, [&](const HandleCable& c) { return c.to_slot == to_slot && c.to_input == to_input; });
}

EngineResult<void> EngineHandle::send(Command cmd) {
    // A value coming back means that the ring refused the command. It then ends here together with
    // any module it owns, so callers must not touch that module after a failed send.
    if (auto back = commands_.push(std::move(cmd))) return std::unexpected(EngineError::queue_full());
    return {};
}

EngineResult<std::uint16_t> EngineHandle::add_module(std::string_view type_id) {
    return add_module_with_params(type_id, nullptr);
}

EngineResult<std::uint16_t> EngineHandle::add_module_with_params(std::string_view type_id,
                                                                 const std::map<std::string, float>* values) {
    // Looked up before building, so a full rack or an unknown type costs no construction. The slot
    // is not reserved by this; it counts as taken only once insert has filled it.
    const auto slot_id = slot_for(type_id);
    if (!slot_id) return std::unexpected(slot_id.error());
    auto built = build_module(type_id);
    if (!built) return std::unexpected(built.error());
    auto [module, memory] = std::move(*built);
    if (!module) return std::unexpected(EngineError::unknown_type(std::string(type_id)));
    // The module's own description: it lives as long as the module does.
    const ModuleInfo& own = module->info();
    // Moving the unique_ptr leaves the module at its address, so the reference into it stays valid
    // during the call.
    return insert(*slot_id, own, std::move(module), memory, values);
}

EngineResult<std::uint16_t> EngineHandle::add_stand_in(std::string_view type_id,
                                                       const std::map<std::string, float>* values) {
    const auto slot_id = slot_for(type_id);
    if (!slot_id) return std::unexpected(slot_id.error());
    auto info = types_->shared_info(type_id);
    if (!info) return std::unexpected(EngineError::unknown_type(std::string(type_id)));
    auto module = std::make_unique<StandIn>(std::move(info));
    const ModuleInfo& own = module->info();
    auto inserted = insert(*slot_id, own, std::move(module), 0, values);
    // Must follow insert, which writes a fresh HandleSlot with silent false.
    if (inserted) slots_[*inserted]->silent = true;
    return inserted;
}

EngineResult<std::uint16_t> EngineHandle::slot_for(std::string_view type_id) const {
    if (!types_->find_info(type_id)) return std::unexpected(EngineError::unknown_type(std::string(type_id)));
    // Freed ids are used again: with 0, 1 and 3 taken, the next module gets 2. The old module's
    // Remove was queued before the slot became free, so it comes ahead of the new Insert.
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id)
        if (!slots_[id]) return id;
    return std::unexpected(EngineError::no_free_slot());
}

EngineResult<std::uint16_t> EngineHandle::insert(std::uint16_t slot_id, const ModuleInfo& info,
                                                 std::unique_ptr<Module> module, std::size_t memory,
                                                 const std::map<std::string, float>* values) {
    std::array<float, MAX_PARAMS> params{};
    // Parameters past MAX_PARAMS have no place in the array and are left out; entries past count
    // stay 0. Keys in values that the type does not know are skipped without an error.
    const std::size_t count = std::min(info.params.size(), MAX_PARAMS);
    for (std::size_t i = 0; i < count; ++i) params[i] = info.params[i].default_value;
    if (values)
        for (const auto& [key, value] : *values)
            if (auto i = info.param_index(key); i && *i < count) {
                const ParamInfo& p = info.params[*i];
                // NaN would pass the clamp and make the patch unsavable.
                params[*i] = std::isnan(value) ? p.default_value : std::clamp(value, p.min, p.max);
            }

    // The push comes before any change to the mirror. On failure the slot stays free and the
    // budget untouched, and info may already be gone with the module, so it is not read again.
    if (auto r = send(Command::insert(slot_id, params, std::move(module))); !r) return std::unexpected(r.error());
    slots_[slot_id] = HandleSlot{nlohmann::json(), &info, params, memory};
    module_memory_ += memory;
    // Clears what the slot's previous module had lit, until a new snapshot comes in.
    lights_[slot_id] = {};
    return slot_id;
}

EngineResult<std::pair<std::unique_ptr<Module>, std::size_t>> EngineHandle::build_module(std::string_view type_id) {
    // The budget may have been lowered below what is in use, and the min keeps the unsigned
    // subtraction from wrapping: with 300 MiB used and a budget of 200 MiB it is 200 - 200, so 0
    // is left.
    const std::size_t left = module_memory_budget_ - std::min(module_memory_, module_memory_budget_);
    const ModuleMemoryBuild build(left);
    // A refused charge, or an allocation the system could not give, unwinds
    // the partly built module (and every inner module of an assembly) here.
    try {
        auto module = types_->create(type_id, sample_rate_);
        // The bytes used are read while build is still alive, after the module is complete.
        return std::pair{std::move(module), build.used()};
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both catches fall through to here, while other exceptions go on to the caller. The error
    // names the whole budget, not the part that was left.
    return std::unexpected(EngineError::out_of_memory(std::string(type_id), module_memory_budget_));
}

EngineResult<void> EngineHandle::remove_module(std::uint16_t slot_id) {
    if (!occupied(slot_id)) return std::unexpected(EngineError::unknown_module(slot_id));
    // The ends are copied first because drop_cables_into erases from cables_, which would break a
    // loop over it. A cable from the module to itself is listed once.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> ends;
    for (const HandleCable& c : cables_)
        if (c.from_slot == slot_id || c.to_slot == slot_id) ends.emplace_back(c.to_slot, c.to_input);
    for (auto [to_slot, to_input] : ends) {
        // Each cable leaves the mirror right after its own push. If the ring fills midway, the
        // module stays with its remaining cables, and a second call continues from there. Two
        // cables in and one out take three Disconnects and one Remove.
        if (auto r = send(Command::disconnect(to_slot, to_input)); !r) return r;
        drop_cables_into(to_slot, to_input);
    }
    if (auto r = send(Command::remove(slot_id)); !r) return r;
    // The bytes return to the budget once the Remove is queued; the module itself is destroyed
    // later, in poll.
    module_memory_ -= std::min(module_memory_, slots_[slot_id]->memory);
    slots_[slot_id].reset();
    return {};
}

std::size_t EngineHandle::commands_to_clear() const noexcept {
    std::size_t modules = 0;
    for (const auto& s : slots_) modules += s.has_value();
    // A cable between two modules counts once, since removing the first of them already drops it.
    // Three modules joined by two cables need 5 commands.
    return modules + cables_.size();
}

EngineResult<void> EngineHandle::clear() {
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id)
        if (slots_[id])
            if (auto r = remove_module(id); !r) return r;
    return {};
}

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
    // Connecting to a plugged input replaces its cable with this single command; the mirror drops
    // the old cable below and no Disconnect is sent.
    if (auto r = send(Command::connect(from_slot, from_output, to_slot, to_input)); !r) return r;
    drop_cables_into(to_slot, to_input);
    cables_.push_back(HandleCable{color, from_slot, to_slot, from_output, to_input});
    return {};
}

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
    // Colours go round in turn: counts 0 to 7 take the eight entries and count 8 takes the first
    // again. The count advances even if connect then refuses the cable.
    const std::uint32_t color = CABLE_COLORS[color_counter_ % CABLE_COLORS.size()];
    ++color_counter_;
    return connect(from_slot, jack_index(*out), to_slot, jack_index(*in), color);
}

EngineResult<void> EngineHandle::disconnect(std::uint16_t slot_id, std::uint8_t input) {
    // Refuse what the engine cannot index rather than trusting the caller.
    if (slot_id >= MAX_MODULES) return std::unexpected(EngineError::unknown_module(slot_id));
    if (input >= MAX_PORTS) return std::unexpected(EngineError::unknown_port(std::to_string(input)));
    // An empty slot or an unplugged input is no error here: the command is still sent, and the
    // mirror has nothing to drop.
    if (auto r = send(Command::disconnect(slot_id, input)); !r) return r;
    drop_cables_into(slot_id, input);
    return {};
}

EngineResult<void> EngineHandle::disconnect_named(std::uint16_t slot_id, std::string_view input_id) {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    auto in = s->info->input_index(input_id);
    // The bound has to precede the cast below, which would turn index 256 into 0 and unplug
    // another jack.
    if (!in || *in >= MAX_PORTS) return std::unexpected(EngineError::unknown_port(std::string(input_id)));
    return disconnect(slot_id, static_cast<std::uint8_t>(*in));
}

EngineResult<float> EngineHandle::set_param(std::uint16_t slot_id, std::size_t index, float value) {
    HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    if (index >= std::min(s->info->params.size(), MAX_PARAMS))
        return std::unexpected(EngineError::unknown_param(std::to_string(index)));
    // A non-finite target would freeze the smoothed value and could not be
    // saved; it becomes the default, as on the engine's direct path.
    value = param_value(s->info->params[index], value);
    if (auto r = send(Command::set_param(slot_id, static_cast<std::uint8_t>(index), value)); !r)
        return std::unexpected(r.error());
    s->params[index] = value;
    // Returns the value as stored, which can differ from the one asked for.
    return value;
}

EngineResult<float> EngineHandle::set_param_named(std::uint16_t slot_id, std::string_view param_id, float value) {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    auto i = s->info->param_index(param_id);
    if (!i) return std::unexpected(EngineError::unknown_param(std::string(param_id)));
    return set_param(slot_id, *i, value);
}

std::optional<float> EngineHandle::param_named(std::uint16_t slot_id, std::string_view param_id) const {
    const HandleSlot* s = occupied(slot_id);
    if (!s) return std::nullopt;
    auto i = s->info->param_index(param_id);
    if (!i || *i >= MAX_PARAMS) return std::nullopt;
    // This is the last accepted target from the mirror, not the smoothed value the engine has
    // reached.
    return s->params[*i];
}

EngineResult<void> EngineHandle::set_meta(std::uint16_t slot_id, nlohmann::json meta) {
    HandleSlot* s = occupied(slot_id);
    if (!s) return std::unexpected(EngineError::unknown_module(slot_id));
    // Meta stays on this side and needs no command, so a full ring cannot refuse it.
    s->meta = std::move(meta);
    return {};
}

std::array<float, MAX_LIGHTS> EngineHandle::lights(std::uint16_t slot_id) const {
    if (slot_id >= MAX_MODULES) return {};
    return lights_[slot_id];
}

std::vector<const ModuleInfo*> EngineHandle::module_types() const { return types_->all_infos(); }

// In the first loop m is an optional around a unique_ptr, so reset() there deletes the module on
// this thread; it is not Module::reset, which takes a float.
void EngineHandle::poll() {
    while (auto m = retired_.pop()) m->reset();
    // Snapshots are taken in ring order, so when a slot has several waiting the last one stays.
    while (auto snap = light_ring_.pop())
        if (snap->slot < MAX_MODULES) lights_[snap->slot] = snap->values;
}

}  // namespace vantorium
