#pragma once
// A module driven sample by sample outside an engine: parameters start at
// their defaults, inputs are set by id, and every output is poisoned with NaN
// before each call so an output the module forgets to write shows up.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "modules/mod.h"
#include "module.h"

namespace vantorium::test {

struct Rig {
    explicit Rig(std::string_view type_id, float sr = 48000.0f) : m(modules::create(type_id, sr)) {
        ctx.sr = sr;
        ctx.dt = 1.0f / sr;
        if (!m) {
            ADD_FAILURE() << "no module type " << type_id;
            return;
        }
        info = &m->info();
        for (std::size_t i = 0; i < info->params.size(); ++i) params[i] = info->params[i].default_value;
    }

    void set(std::string_view id, float v) {
        const auto i = info->param_index(id);
        ASSERT_TRUE(i.has_value()) << "no parameter " << id;
        params[*i] = v;
    }
    // Sets an input and marks it patched.
    void feed(std::string_view id, float v) {
        const auto i = info->input_index(id);
        ASSERT_TRUE(i.has_value()) << "no input " << id;
        in[*i] = v;
        connected |= 1u << *i;
    }
    void unplug(std::string_view id) {
        const auto i = info->input_index(id);
        ASSERT_TRUE(i.has_value()) << "no input " << id;
        in[*i] = 0.0f;
        connected &= ~(1u << *i);
    }
    float out(std::string_view id) const {
        const auto i = info->output_index(id);
        EXPECT_TRUE(i.has_value()) << "no output " << id;
        return i ? outs[*i] : std::numeric_limits<float>::quiet_NaN();
    }

    void step() {
        outs.fill(std::numeric_limits<float>::quiet_NaN());
        Io io{params.data(), in.data(), outs.data(), connected};
        m->process(ctx, io);
    }
    void run(int samples) {
        for (int i = 0; i < samples; ++i) step();
    }
    // One clock pulse: `high` samples at 10 V on the input, then `low` at 0 V.
    void pulse(std::string_view input, int high, int low) {
        feed(input, 10.0f);
        run(high);
        feed(input, 0.0f);
        run(low);
    }
    std::array<float, MAX_LIGHTS> lights() {
        std::array<float, MAX_LIGHTS> l{};
        m->lights(l);
        return l;
    }

    std::unique_ptr<Module> m;
    const ModuleInfo* info = nullptr;
    Ctx ctx;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> in{};
    std::array<float, MAX_PORTS> outs{};
    std::uint32_t connected = 0;
};

}  // namespace vantorium::test
