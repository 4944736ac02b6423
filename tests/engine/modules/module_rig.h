#pragma once
// Drives one built-in module directly, sample by sample, the way the engine
// does: fixed parameter values (no smoothing), inputs with their connected
// mask, outputs that are not cleared between samples.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/midi.h"
#include "core/module.h"
#include "modules/registry.h"

namespace vantorium::test {

class ModuleRig {
public:
    explicit ModuleRig(std::string_view type_id, float sr = 48000.0f) : module_(modules::create(type_id, sr)) {
        if (!module_) throw std::runtime_error("no such module type");
        ctx.sr = sr;
        ctx.dt = 1.0f / sr;
        const ModuleInfo& inf = module_->info();
        for (std::size_t i = 0; i < inf.params.size(); ++i) params[i] = inf.params[i].default_value;
    }

    const ModuleInfo& info() const { return module_->info(); }
    Module& module() { return *module_; }

    void set(std::string_view param_id, float v) { params.at(index(info().param_index(param_id))) = v; }
    // Plugs a cable carrying v into an input.
    void plug(std::string_view input_id, float v) {
        const std::size_t i = index(info().input_index(input_id));
        inputs[i] = v;
        connected |= 1u << i;
    }
    void unplug(std::string_view input_id) {
        const std::size_t i = index(info().input_index(input_id));
        inputs[i] = 0.0f;
        connected &= ~(1u << i);
    }

    // One sample; then drains the module's outgoing MIDI into `sent`.
    void step() {
        Io io{params.data(), inputs.data(), outputs.data(), connected};
        module_->process(ctx, io);
        ++samples_;
        if (module_->sends_midi())
            while (auto m = module_->midi_out()) sent.push_back(*m);
    }
    // Raises a gate input for one sample, then drops it again for the next.
    void pulse(std::string_view input_id) {
        plug(input_id, 10.0f);
        step();
        plug(input_id, 0.0f);
    }
    std::uint64_t samples() const { return samples_; }
    void run(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) step();
    }
    // The values of one output over the next n samples.
    std::vector<float> record(std::string_view output_id, std::size_t n) {
        const std::size_t k = index(info().output_index(output_id));
        std::vector<float> v;
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            step();
            v.push_back(outputs[k]);
        }
        return v;
    }
    float out(std::string_view output_id) const { return outputs[index(info().output_index(output_id))]; }

    // A message as the engine hands it over: with the parameters as they stand.
    void midi(const MidiMsg& m) { module_->midi_in(m, params); }
    void midi(std::uint8_t status, std::uint8_t a, std::uint8_t b) { midi(MidiMsg::three(status, a, b)); }
    void midi_raw(std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> v(bytes);
        if (auto m = MidiMsg::from_bytes(v)) midi(*m);
    }
    void midi_one(std::uint8_t status) { midi(MidiMsg::one(status)); }

    std::array<float, MAX_LIGHTS> lights() {
        std::array<float, MAX_LIGHTS> l{};
        module_->lights(l);
        return l;
    }

    Ctx ctx;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> inputs{};
    std::array<float, MAX_PORTS> outputs{};
    std::uint32_t connected = 0;
    std::vector<MidiMsg> sent;

private:
    static std::size_t index(std::optional<std::size_t> i) {
        if (!i) throw std::out_of_range("no such parameter or jack");
        return *i;
    }
    std::unique_ptr<Module> module_;
    std::uint64_t samples_ = 0;
};

// An independent xorshift32, to derive expected random draws from a seed.
struct RefXorshift {
    std::uint32_t s;
    float unit() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

// Frequency of a periodic signal from its upward zero crossings, interpolated.
inline double crossing_hz(const std::vector<float>& v, float sr) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return (count - 1) * static_cast<double>(sr) / (last - first);
}

// Names each case of a test over the built-in types by the type's id.
inline std::string builtin_type_name(const testing::TestParamInfo<const ModuleInfo*>& p) {
    return std::string(p.param->type_id);
}

}  // namespace vantorium::test
