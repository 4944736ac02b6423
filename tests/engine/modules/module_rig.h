#pragma once
// A small bench for one built-in module: made through the registry, driven
// sample by sample with hand-set controls and jacks, as the engine would.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "module.h"
#include "modules/mod.h"

namespace vantorium::test {

class ModuleRig {
public:
    explicit ModuleRig(std::string_view type, float sr = 48000.0f) : m_(modules::create(type, sr)) {
        if (!m_) throw std::runtime_error("unknown module type");
        info_ = &m_->info();
        for (std::size_t i = 0; i < info_->params.size(); ++i) params_[i] = info_->params[i].default_value;
        ctx.sr = sr;
        ctx.dt = 1.0f / sr;
    }

    const ModuleInfo& info() const { return *info_; }
    Module& module() { return *m_; }

    void set(std::string_view param, float v) { params_[info_->param_index(param).value()] = v; }
    // Feeds an input through a cable.
    void in(std::string_view jack, float v) {
        const std::size_t i = info_->input_index(jack).value();
        inputs_[i] = v;
        connected_ |= 1u << i;
    }
    void unplug(std::string_view jack) {
        const std::size_t i = info_->input_index(jack).value();
        inputs_[i] = 0.0f;
        connected_ &= ~(1u << i);
    }
    float out(std::string_view jack) const { return outputs_[info_->output_index(jack).value()]; }

    void step() {
        Io io{params_.data(), inputs_.data(), outputs_.data(), connected_};
        m_->process(ctx, io);
        ++samples_;
    }
    void run(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) step();
    }
    // Raises a gate input for one sample, then drops it again for the next.
    void pulse(std::string_view jack) {
        in(jack, 10.0f);
        step();
        in(jack, 0.0f);
    }
    std::array<float, MAX_LIGHTS> lights() {
        std::array<float, MAX_LIGHTS> l{};
        m_->lights(l);
        return l;
    }
    std::uint64_t samples() const { return samples_; }

    Ctx ctx;

private:
    std::unique_ptr<Module> m_;
    const ModuleInfo* info_ = nullptr;
    std::array<float, MAX_PARAMS> params_{};
    std::array<float, MAX_PORTS> inputs_{};
    std::array<float, MAX_PORTS> outputs_{};
    std::uint32_t connected_ = 0;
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

}  // namespace vantorium::test
