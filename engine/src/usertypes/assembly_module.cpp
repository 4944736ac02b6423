/*
 * Runs several inner modules as one, a sample per process call. Inner cables read the outputs of
 * the previous sample while new outputs go to a second buffer, so the result of a cable does not
 * depend on module order and feedback loops need no special case. Controls are copied into the
 * inner parameters before both audio and MIDI are handled.
 */
#include "usertypes/assembly_module.h"

#include <algorithm>
#include <utility>

namespace vantorium {

// The buffer sizes come from the member inner_, declared before the buffers and so already filled;
// the argument has been moved from by then.
AssemblyModule::AssemblyModule(std::shared_ptr<const ModuleInfo> info, std::vector<Inner> inner,
                               std::vector<std::uint32_t> routes,
                               std::vector<std::uint32_t> connected_masks, std::vector<std::vector<Feed>> input_feeds,
                               std::vector<Tap> output_taps, std::vector<ControlTap> control_taps)
    : info_(std::move(info)),
      inner_(std::move(inner)),
      routes_(std::move(routes)),
      connected_masks_(std::move(connected_masks)),
      input_feeds_(std::move(input_feeds)),
      output_taps_(std::move(output_taps)),
      control_taps_(std::move(control_taps)),
      outputs_a_(inner_.size() * MAX_PORTS, 0.0f),
      outputs_b_(inner_.size() * MAX_PORTS, 0.0f),
      prev_(outputs_a_.data()),
      cur_(outputs_b_.data()) {}

void AssemblyModule::reset(float sr) noexcept {
    for (Inner& m : inner_) m.module->reset(sr);
    std::fill(outputs_a_.begin(), outputs_a_.end(), 0.0f);
    std::fill(outputs_b_.begin(), outputs_b_.end(), 0.0f);
    prev_ = outputs_a_.data();
    cur_ = outputs_b_.data();
    midi_cursor_ = 0;
}

// A control's range may be wider than its inner parameter's: the inner
// module gets what the engine would give it.
void AssemblyModule::take_controls(const float* params) noexcept {
    for (const ControlTap& t : control_taps_)
        inner_[t.module].params[t.param] = param_value(*t.info, params[t.control]);
}

void AssemblyModule::process(const Ctx& ctx, Io& io) {
    // What the last call wrote becomes the source for cables, and the older buffer is overwritten.
    std::swap(prev_, cur_);
    take_controls(io.params);
    float inputs[MAX_PORTS];
    for (std::size_t i = 0; i < inner_.size(); ++i) {
        Inner& m = inner_[i];
        for (float& v : inputs) v = 0.0f;
        // Each module owns MAX_PORTS consecutive entries; an entry is a flat output index, source
        // module * MAX_PORTS + port, or NO_ROUTE.
        const std::uint32_t* route = &routes_[i * MAX_PORTS];
        for (std::size_t k = 0; k < m.input_count; ++k)
            if (route[k] != NO_ROUTE) inputs[k] = prev_[route[k]];
        std::uint32_t mask = connected_masks_[i];
        // The assembly's own inputs are added without delay, so a jack with both a cable and a
        // feed gets their sum. A feed marks the jack connected only when the outer jack is.
        for (const Feed& f : input_feeds_[i]) {
            inputs[f.inner_input] += io.inputs[f.assembly_input];
            if (io.is_connected(f.assembly_input)) mask |= 1u << f.inner_input;
        }
        Io inner_io{m.params.data(), inputs, cur_ + i * MAX_PORTS, mask};
        m.module->process(ctx, inner_io);
    }
    // Taps read the current buffer after every inner module has run, so the way out adds no delay.
    for (std::size_t j = 0; j < output_taps_.size() && j < MAX_PORTS; ++j)
        io.outputs[j] = cur_[output_taps_[j].module * MAX_PORTS + output_taps_[j].port];
}

// The inner modules filter by the controls as they stand, as a module in a
// slot of its own does.
void AssemblyModule::midi_in(const MidiMsg& msg, std::span<const float, MAX_PARAMS> params) {
    take_controls(params.data());
    for (Inner& m : inner_) m.module->midi_in(msg, m.params);
}

bool AssemblyModule::sends_midi() const {
    for (const Inner& m : inner_)
        if (m.module->sends_midi()) return true;
    return false;
}

std::optional<MidiMsg> AssemblyModule::midi_out() {
    const std::size_t n = inner_.size();
    if (n == 0) return std::nullopt;
    midi_cursor_ %= n;
    // Asks each module at most once, wrapping round: with three modules and the cursor at 2 the
    // order is 2, 0, 1. The cursor stays on a module that answered, so the next call asks it again
    // first.
    for (std::size_t asked = 0; asked < n; ++asked) {
        if (auto m = inner_[midi_cursor_].module->midi_out()) return m;
        midi_cursor_ = (midi_cursor_ + 1) % n;
    }
    return std::nullopt;
}

}  // namespace vantorium
