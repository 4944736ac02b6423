#include "core/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/denormals.h"
#include "base/numeric.h"
#include "core/handle.h"

namespace vantorium {

Command Command::insert(std::uint16_t slot, const std::array<float, MAX_PARAMS>& params,
                        std::unique_ptr<Module> module) {
    Command c;
    c.kind = Kind::Insert;
    c.slot = slot;
    c.params = params;
    if (module) c.facts = SlotFacts::of(*module);
    c.module = std::move(module);
    return c;
}

SlotFacts SlotFacts::of(const Module& m) {
    SlotFacts f;
    f.info = &m.info();
    for (std::size_t i = 0; i < f.info->params.size() && i < MAX_PARAMS; ++i)
        if (f.info->params[i].curve != Curve::Step) f.smoothing_mask |= 1u << i;
    const std::size_t inputs = std::min(f.info->inputs.size(), MAX_PORTS);
    f.input_mask = inputs == MAX_PORTS ? 0xFFFFu : (1u << inputs) - 1u;
    f.flags = static_cast<std::uint8_t>((m.wants_audio_in() ? SLOT_AUDIO_IN : 0) | (m.sends_midi() ? SLOT_MIDI_OUT : 0) |
                                        (m.has_audio_out() ? SLOT_AUDIO_OUT : 0));
    return f;
}
Command Command::remove(std::uint16_t slot) {
    Command c;
    c.kind = Kind::Remove;
    c.slot = slot;
    return c;
}
Command Command::connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                         std::uint8_t to_input) {
    Command c;
    c.kind = Kind::Connect;
    c.from_slot = from_slot;
    c.from_output = from_output;
    c.slot = to_slot;
    c.port = to_input;
    return c;
}
Command Command::disconnect(std::uint16_t slot, std::uint8_t input) {
    Command c;
    c.kind = Kind::Disconnect;
    c.slot = slot;
    c.port = input;
    return c;
}
Command Command::set_param(std::uint16_t slot, std::uint8_t index, float value) {
    Command c;
    c.kind = Kind::SetParam;
    c.slot = slot;
    c.port = index;
    c.value = value;
    return c;
}

std::pair<EngineHandle, Engine> Engine::create(float sample_rate, const ModuleTypes& types,
                                               std::size_t module_memory_budget) {
    auto [cmd_tx, cmd_rx] = make_ring<Command>(COMMAND_QUEUE_LEN);
    auto [ret_tx, ret_rx] = make_ring<RetiredModule>(RETIRED_QUEUE_LEN);
    auto [light_tx, light_rx] = make_ring<LightSnapshot>(LIGHT_QUEUE_LEN);
    return {EngineHandle(sample_rate, types, module_memory_budget, std::move(cmd_tx), std::move(ret_rx),
                         std::move(light_rx)),
            Engine(sample_rate, std::move(cmd_rx), std::move(ret_tx), std::move(light_tx))};
}

Engine::Engine(float sample_rate, RingConsumer<Command> commands, RingProducer<RetiredModule> retired,
               RingProducer<LightSnapshot> lights)
    : slots_(MAX_MODULES),
      out_a_(MAX_MODULES * MAX_PORTS, 0.0f),
      out_b_(MAX_MODULES * MAX_PORTS, 0.0f),
      routing_(MAX_MODULES * MAX_PORTS, UNPLUGGED),
      commands_(std::move(commands)),
      retired_(std::move(retired)),
      lights_(std::move(lights)) {
    order_.reserve(2 * MAX_MODULES);
    place_.fill(UNLISTED);
    running_.reserve(MAX_MODULES);
    gathers_.reserve(MAX_MODULES * MAX_PORTS);
    prev_ = out_a_.data();
    cur_ = out_b_.data();
    ctx.sr = sample_rate;
    ctx.dt = 1.0f / sample_rate;
    light_interval_ = saturate_cast<std::uint64_t>(sample_rate / LIGHT_RATE);
    smoothing_coef_ = 1.0f - std::exp(-1.0f / (SMOOTHING_TIME * sample_rate));
}

Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

void Engine::retire(std::unique_ptr<Module> m) noexcept {
    if (!m) return;
    // A full ring hands the module back; it is then destroyed here, on the audio thread.
    auto back = retired_.push(std::move(m));
    back.reset();
}

void Engine::clear_slot_io(std::uint16_t slot) noexcept {
    const std::size_t base = std::size_t{slot} * MAX_PORTS;
    for (std::size_t k = 0; k < MAX_PORTS; ++k)
        if (routing_[base + k] != UNPLUGGED) route(base + k, UNPLUGGED);
    std::fill_n(out_a_.begin() + static_cast<std::ptrdiff_t>(base), MAX_PORTS, 0.0f);
    std::fill_n(out_b_.begin() + static_cast<std::ptrdiff_t>(base), MAX_PORTS, 0.0f);
}

// Every routing entry changes here, so each slot knows how many inputs read
// its outputs and a removal searches the table only when some do.
void Engine::route(std::size_t entry, std::uint32_t source) noexcept {
    const std::uint32_t was = routing_[entry];
    if (was != UNPLUGGED) --readers_[was / MAX_PORTS];
    if (source != UNPLUGGED) ++readers_[source / MAX_PORTS];
    routing_[entry] = source;
}

// ---------------------------------------------------------------- commands

void Engine::apply(Command& cmd) noexcept {
    switch (cmd.kind) {
        case Command::Kind::Insert: apply_insert(cmd); break;
        case Command::Kind::Remove: apply_remove(cmd.slot); break;
        case Command::Kind::Connect: apply_connect(cmd.from_slot, cmd.from_output, cmd.slot, cmd.port); break;
        case Command::Kind::Disconnect: apply_disconnect(cmd.slot, cmd.port); break;
        case Command::Kind::SetParam: apply_set_param(cmd.slot, cmd.port, cmd.value); break;
    }
}

void Engine::apply_insert(Command& cmd) noexcept {
    auto& slot = slots_[cmd.slot];
    if (slot) retire(std::move(slot->module));
    EngineSlot& s = slot ? *slot : slot.emplace();
    s.inputs.fill(0.0f);
    s.target = cmd.params;
    s.smoothed = cmd.params;
    s.module = std::move(cmd.module);
    s.info = cmd.facts.info;
    s.smoothing_mask = cmd.facts.smoothing_mask;
    s.moving = cmd.facts.smoothing_mask;
    s.connected = 0;
    s.input_mask = cmd.facts.input_mask;
    s.flags = cmd.facts.flags;
    clear_slot_io(cmd.slot);
    list(cmd.slot);
}

// `order_` during a drain: a removal leaves its entry behind as a gap and
// an insertion appends, each at once; the gaps close when the drain ends, or
// when the list is full.
void Engine::list(std::uint16_t slot) noexcept {
    if (place_[slot] != UNLISTED) return;
    if (order_.size() == order_.capacity()) close_gaps();
    place_[slot] = static_cast<std::uint16_t>(order_.size());
    order_.push_back(slot);
}

void Engine::close_gaps() noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const std::uint16_t id = order_[i];
        if (place_[id] != i) continue;
        place_[id] = static_cast<std::uint16_t>(kept);
        order_[kept++] = id;
    }
    order_.resize(kept);
}

void Engine::apply_remove(std::uint16_t slot_id) noexcept {
    auto& slot = slots_[slot_id];
    if (slot) {
        retire(std::move(slot->module));
        slot.reset();
    }
    place_[slot_id] = UNLISTED;
    // Unplug every input that read one of this slot's outputs. The handle
    // unplugs a module's cables before it removes it, so the search runs
    // only for a removal command sent on its own.
    const std::uint32_t lo = std::uint32_t{slot_id} * MAX_PORTS;
    const std::uint32_t hi = lo + MAX_PORTS;
    for (std::size_t e = 0; readers_[slot_id] != 0 && e < routing_.size(); ++e) {
        if (routing_[e] == UNPLUGGED || routing_[e] < lo || routing_[e] >= hi) continue;
        route(e, UNPLUGGED);
        if (auto& dest = slots_[e / MAX_PORTS]) unplug(*dest, e % MAX_PORTS);
    }
    clear_slot_io(slot_id);
}

void Engine::apply_connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                           std::uint8_t to_input) noexcept {
    route(std::size_t{to_slot} * MAX_PORTS + to_input, std::uint32_t{from_slot} * MAX_PORTS + from_output);
    if (auto& dest = slots_[to_slot]) dest->connected |= 1u << to_input;
}

void Engine::apply_disconnect(std::uint16_t slot_id, std::uint8_t input) noexcept {
    route(std::size_t{slot_id} * MAX_PORTS + input, UNPLUGGED);
    if (auto& dest = slots_[slot_id]) unplug(*dest, input);
}

void Engine::unplug(EngineSlot& s, std::size_t input) noexcept {
    s.connected &= ~(1u << input);
    s.inputs[input] = 0.0f;
}

void Engine::apply_set_param(std::uint16_t slot_id, std::uint8_t index, float value) noexcept {
    auto& slot = slots_[slot_id];
    if (!slot) return;
    set_target(*slot, index, value);
}

// ---------------------------------------------------------------- one call

void Engine::apply_commands() noexcept {
    bool edited = false;
    while (auto cmd = commands_.pop()) {
        edited = edited || cmd->kind != Command::Kind::SetParam;
        apply(*cmd);
    }
    if (edited) {
        close_gaps();
        list_running();
    }
}

void Engine::process(std::span<float> left, std::span<float> right, std::optional<HostInput> input) {
    const DenormalGuard no_subnormals;
    apply_commands();
    deliver_midi();

    // Every cable reads the previous sample's outputs.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t j = 0; j < n; ++j) {
        std::swap(prev_, cur_);
        float in_l = 0.0f, in_r = 0.0f;
        if (input) {
            in_l = j < input->first.size() ? input->first[j] : 0.0f;
            in_r = j < input->second.size() ? input->second[j] : 0.0f;
        }
        float sum_l = 0.0f, sum_r = 0.0f;
        for (const Running& r : running_) step_slot(r, in_l, in_r, sum_l, sum_r);
        left[j] = sum_l;
        right[j] = sum_r;
        if (ctx.host && ctx.host->playing) ctx.host->beat += static_cast<double>(ctx.host->bpm / 60.0f * ctx.dt);
    }

    send_lights(n);
}

void Engine::list_running() noexcept {
    running_.clear();
    gathers_.clear();
    for (std::uint16_t id : order_) {
        auto& s = slots_[id];
        if (!s) continue;
        const std::uint32_t* route = &routing_[std::size_t{id} * MAX_PORTS];
        const auto first = static_cast<std::uint32_t>(gathers_.size());
        for (std::uint32_t mask = s->connected & s->input_mask; mask != 0; mask &= mask - 1) {
            const int k = __builtin_ctz(mask);
            // Below MAX_MODULES * MAX_PORTS: fits.
            gathers_.push_back({static_cast<std::uint16_t>(route[k]), static_cast<std::uint16_t>(k)});
        }
        // An even count, so the sample loop copies two at a time: the last
        // copy made twice writes the same value again.
        if ((gathers_.size() - first) % 2 != 0) gathers_.push_back(gathers_.back());
        running_.push_back({s->module.get(), &*s, static_cast<std::uint32_t>(id * MAX_PORTS), first,
                            static_cast<std::uint8_t>(gathers_.size() - first), s->flags});
    }
}

void Engine::reset() noexcept {
    const DenormalGuard no_subnormals;
    apply_commands();
    if (midi_in_)
        while (midi_in_.pop()) {
        }
    for (std::uint16_t id : order_) {
        auto& s = slots_[id];
        if (!s) continue;
        s->module->reset(ctx.sr);
        s->inputs.fill(0.0f);
        // As an insert leaves them: at their values, each to take one step.
        s->smoothed = s->target;
        s->moving = s->smoothing_mask;
    }
    std::fill(out_a_.begin(), out_a_.end(), 0.0f);
    std::fill(out_b_.begin(), out_b_.end(), 0.0f);
    light_counter_ = 0;
    // A studio read from its document runs its modules in the order of
    // their ids, which edits may have left behind; from here this one does.
    order_.clear();
    place_.fill(UNLISTED);
    for (std::uint16_t id = 0; id < MAX_MODULES; ++id)
        if (slots_[id]) list(id);
    list_running();
}

// Up to one batch of incoming MIDI, handed whole to each module in turn with
// its parameters as the commands just applied left them.
void Engine::deliver_midi() noexcept {
    if (!midi_in_) return;
    std::size_t count = 0;
    while (count < MAX_MIDI_PER_BLOCK) {
        auto m = midi_in_.pop();
        if (!m) break;
        midi_scratch_[count++] = *m;
    }
    if (count == 0) return;
    for (std::uint16_t id : order_)
        if (auto& s = slots_[id])
            for (std::size_t i = 0; i < count; ++i) s->module->midi_in(midi_scratch_[i], s->smoothed);
}

// One slot's sample: smooth, host audio, gather inputs, process, MIDI out, mix.
// Inlined into the sample loop: it runs once per slot per sample.
[[gnu::always_inline]] inline void Engine::step_slot(const Running& r, float in_l, float in_r, float& sum_l,
                                                    float& sum_r) noexcept {
    EngineSlot& s = *r.slot;
    for (std::uint32_t mask = s.moving; mask != 0; mask &= mask - 1) {
        const int i = __builtin_ctz(mask);
        const float was = s.smoothed[i];
        const float now = was + (s.target[i] - was) * smoothing_coef_;
        s.smoothed[i] = now;
        // The same inputs give the same step: a value that did not move stays put.
        if (std::bit_cast<std::uint32_t>(now) == std::bit_cast<std::uint32_t>(was)) s.moving &= ~(1u << i);
    }
    if (r.flags & SLOT_AUDIO_IN) r.module->audio_in(in_l, in_r);
    {
        // Locals, so the stores cannot make the compiler read the list again.
        const float* prev = prev_;
        float* in = s.inputs.data();
        const Gather* g = gathers_.data() + r.gathers;
        for (std::size_t k = 0, n = r.gathered; k < n; k += 2) {
            in[g[k].to] = prev[g[k].from];
            in[g[k + 1].to] = prev[g[k + 1].from];
        }
    }
    Io io{s.smoothed.data(), s.inputs.data(), cur_ + r.outputs, s.connected};
    r.module->process(ctx, io);
    if (r.flags & (SLOT_MIDI_OUT | SLOT_AUDIO_OUT)) [[unlikely]] {
        if (r.flags & SLOT_MIDI_OUT)
            while (auto m = r.module->midi_out())
                if (midi_out_) midi_out_.try_push(*m);
        if (r.flags & SLOT_AUDIO_OUT)
            if (auto pair = r.module->audio_out()) {
                sum_l += pair->first;
                sum_r += pair->second;
            }
    }
}

// The light values of every module that has lights, at most once per call.
void Engine::send_lights(std::size_t samples) noexcept {
    light_counter_ += samples;
    if (light_counter_ < light_interval_) return;
    light_counter_ = 0;
    for (std::uint16_t id : order_) {
        auto& s = slots_[id];
        if (!s || s->info->lights == 0) continue;
        LightSnapshot snap;
        s->module->lights(snap.values);
        snap.slot = id;
        lights_.try_push(snap);
    }
}

void Engine::set_param(std::uint16_t slot, std::size_t index, float value) noexcept {
    if (index >= MAX_PARAMS || slot >= MAX_MODULES) return;
    auto& s = slots_[slot];
    if (!s || index >= s->info->params.size()) return;
    const ParamInfo& p = s->info->params[index];
    set_target(*s, index, param_value(p, value));
}

// Smoothing moves `smoothed` towards `target` by a part of their difference,
// so the difference never grows once it fits a float. Only a range wider than
// the float range (a user control of +-3.4e38) lets it overflow, where it is
// set: the smoothing then starts from halfway.
void Engine::set_target(EngineSlot& s, std::size_t index, float value) noexcept {
    s.target[index] = value;
    if (!((s.smoothing_mask >> index) & 1u)) {
        s.smoothed[index] = value;
        return;
    }
    s.moving |= 1u << index;
    if (!std::isfinite(value - s.smoothed[index])) [[unlikely]]
        s.smoothed[index] = s.smoothed[index] * 0.5f + value * 0.5f;
}

}  // namespace vantorium
