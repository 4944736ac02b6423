#pragma once
// The engine does not clear outputs between samples, so a module must write
// every output on every call. This drives a type with its outputs poisoned
// before each call, through idle, gate-high and moving inputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/module.h"
#include "modules/registry.h"

namespace vantorium::test {

inline void expect_writes_every_output(std::string_view type, float sr = 48000.0f) {
    auto m = modules::create(type, sr);
    ASSERT_TRUE(m) << type;
    const ModuleInfo& info = m->info();
    std::array<float, MAX_PARAMS> params{};
    for (std::size_t i = 0; i < info.params.size(); ++i) params[i] = info.params[i].default_value;
    std::array<float, MAX_PORTS> in{}, out{};
    const Ctx ctx{std::nullopt, sr, 1.0f / sr};
    for (int n = 0; n < 4000; ++n) {
        const int phase = n / 1000;  // idle, all high, square waves, all unpatched
        for (std::size_t i = 0; i < MAX_PORTS; ++i)
            in[i] = phase == 1 ? 10.0f : phase == 2 ? ((n / (7 + static_cast<int>(i))) % 2) * 10.0f : 0.0f;
        const std::uint32_t connected = phase == 3 ? 0u : 0xFFFFu;
        out.fill(std::numeric_limits<float>::quiet_NaN());
        Io io{params.data(), in.data(), out.data(), connected};
        m->process(ctx, io);
        for (std::size_t k = 0; k < info.outputs.size(); ++k)
            ASSERT_FALSE(std::isnan(out[k])) << type << " output " << info.outputs[k].id << " at sample " << n;
    }
}

}  // namespace vantorium::test
