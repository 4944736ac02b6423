// Every built-in type recovers from non-finite values: after one block of NaN,
// infinities and huge values on every input and parameter, a second of
// ordinary signals brings its outputs back to finite values, and a fresh
// module's sound is not lost. A NaN left hidden in a state shows once the
// parameters are swept through their ranges afterwards. Parameters take the
// hostile values as every way into a module passes them on (param_value:
// the engine, the handle and assemblies), inputs take them raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/module.h"
#include "module_rig.h"
#include "modules/registry.h"
#include "support/numbers.h"

using namespace vantorium;
using vantorium::test::builtin_type_name;
using vantorium::test::INF;
using vantorium::test::NaN;
using vantorium::test::SECOND;
using vantorium::test::SR;

namespace {

constexpr std::size_t BLOCK = 64;
constexpr float NON_FINITE_AND_HUGE[] = {NaN, INF, -INF, 1e30f, -1e30f};

// Ordinary signals by jack kind: a 5 V sine for audio, a slow 1 V sine for
// CV, an 8 Hz clock of 5 ms pulses for gates. Inputs differ a little in phase.
float ordinary_input(const PortInfo& port, std::size_t k, std::size_t j) {
    const float t = static_cast<float>(j) / SR;
    const float phase = 0.37f * static_cast<float>(k);
    switch (port.kind) {
        case PortKind::Audio: return 5.0f * std::sin(6.2831853f * 220.0f * t + phase);
        case PortKind::Cv: return std::sin(6.2831853f * 1.3f * t + phase);
        case PortKind::Gate: return (j + 97 * k) % 6000 < 240 ? 10.0f : 0.0f;
    }
    return 0.0f;
}

// A point of the parameter's range, different for each segment and parameter;
// Step parameters take whole numbers.
float swept_param(const ParamInfo& p, std::size_t i, std::size_t segment) {
    const float f = std::fmod(0.37f * static_cast<float>(segment) + 0.23f * static_cast<float>(i), 1.0f);
    const float v = p.min + (p.max - p.min) * f;
    return p.curve == Curve::Step ? std::clamp(std::round(v), p.min, p.max) : v;
}

// How the jacks are patched in a run: everything, or everything but the gate
// inputs, so that free-running clocks and phases get their share too.
enum class Patching { All, NoGates };

std::uint32_t connected_mask(const ModuleInfo& info, Patching how) {
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < info.inputs.size(); ++k)
        if (how == Patching::All || info.inputs[k].kind != PortKind::Gate) mask |= 1u << k;
    return mask;
}

// One module with its parameters, jacks and what it gave on its last sample.
// An input without a cable reads 0, as in the engine.
struct Driven {
    Driven(const ModuleInfo& i, Patching how)
        : info(i), module(modules::create(i.type_id, SR)), connected(connected_mask(i, how)) {
        ctx.sr = SR;
        ctx.dt = 1.0f / SR;
        defaults();
    }
    void defaults() {
        for (std::size_t i = 0; i < info.params.size(); ++i) params[i] = info.params[i].default_value;
    }
    void ordinary(std::size_t j) {
        for (std::size_t k = 0; k < info.inputs.size(); ++k) inputs[k] = ordinary_input(info.inputs[k], k, j);
        host = {0.5f * std::sin(0.01f * static_cast<float>(j)), -0.25f};
    }
    void hostile(float v) {
        for (std::size_t i = 0; i < info.params.size(); ++i) params[i] = param_value(info.params[i], v);
        for (std::size_t k = 0; k < info.inputs.size(); ++k) inputs[k] = v;
        host = {v, -v};
    }
    void step() {
        for (std::size_t k = 0; k < info.inputs.size(); ++k)
            if (!((connected >> k) & 1u)) inputs[k] = 0.0f;
        if (module->wants_audio_in()) module->audio_in(host[0], host[1]);
        Io io{params.data(), inputs.data(), outputs.data(), connected};
        module->process(ctx, io);
        if (module->sends_midi())
            while (module->midi_out()) {
            }
        audio = module->audio_out().value_or(std::pair{0.0f, 0.0f});
    }
    // The first non-finite value among the outputs, the mix pair and the lights.
    std::string non_finite() {
        for (std::size_t k = 0; k < info.outputs.size(); ++k)
            if (!std::isfinite(outputs[k])) return "output " + std::string(info.outputs[k].id);
        if (!std::isfinite(audio.first) || !std::isfinite(audio.second)) return "audio out";
        std::array<float, MAX_LIGHTS> l{};
        module->lights(l);
        for (std::size_t k = 0; k < MAX_LIGHTS; ++k)
            if (!std::isfinite(l[k])) return "light " + std::to_string(k);
        return {};
    }
    // What all outputs and the mix pair give together: their energy and how
    // much they move from sample to sample (a frozen state moves nothing).
    void accumulate() {
        const auto add = [&](float v, float& last) {
            energy += double(v) * v;
            motion += std::fabs(double(v) - last);
            last = v;
        };
        for (std::size_t k = 0; k < info.outputs.size(); ++k) add(outputs[k], last_out[k]);
        add(audio.first, last_audio[0]);
        add(audio.second, last_audio[1]);
    }

    const ModuleInfo& info;
    std::unique_ptr<Module> module;
    std::uint32_t connected;
    Ctx ctx;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> inputs{};
    std::array<float, MAX_PORTS> outputs{};
    std::array<float, 2> host{};
    std::pair<float, float> audio{0.0f, 0.0f};
    double energy = 0.0, motion = 0.0;
    std::array<float, MAX_PORTS> last_out{};
    std::array<float, 2> last_audio{};
};

void hit_and_recover(const ModuleInfo& info, Patching how) {
    Driven hit(info, how), fresh(info, how);
    ASSERT_TRUE(hit.module && fresh.module);

    // A little ordinary sound first, so filters, envelopes and delays hold state.
    std::size_t j = 0;
    for (; j < SECOND / 10; ++j) {
        hit.ordinary(j);
        hit.step();
    }
    // One block per hostile value on everything, then one block mixing them
    // sample by sample. Parameters take them as the engine passes them on.
    for (float v : NON_FINITE_AND_HUGE)
        for (std::size_t n = 0; n < BLOCK; ++n) {
            hit.hostile(v);
            hit.step();
        }
    for (std::size_t n = 0; n < BLOCK; ++n) {
        hit.hostile(NON_FINITE_AND_HUGE[n % std::size(NON_FINITE_AND_HUGE)]);
        hit.step();
    }
    // Hostile inputs while the parameters take ordinary values across their
    // ranges, so that modes such as recording meet them too.
    for (std::size_t segment = 0; segment < 8; ++segment)
        for (std::size_t n = 0; n < 4 * BLOCK; ++n) {
            hit.hostile(NON_FINITE_AND_HUGE[(n / 16) % std::size(NON_FINITE_AND_HUGE)]);
            for (std::size_t i = 0; i < info.params.size(); ++i) hit.params[i] = swept_param(info.params[i], i, segment);
            hit.step();
        }

    // A second of ordinary signals at the default parameters, for both the
    // hit module and a fresh one; the last half of it is compared.
    hit.defaults();
    for (std::size_t n = 0; n < SECOND; ++n) {
        hit.ordinary(n);
        fresh.ordinary(n);
        hit.step();
        fresh.step();
        if (n >= SECOND / 2) {
            hit.accumulate();
            fresh.accumulate();
        }
    }
    const std::string bad = hit.non_finite();
    ASSERT_EQ(bad, "") << "still not finite after a second of ordinary signals";
    // What a fresh module sounds, the recovered one sounds too: not silent, not frozen.
    EXPECT_GE(hit.energy, 1e-4 * fresh.energy);
    EXPECT_GE(hit.motion, 1e-2 * fresh.motion);

    // Half a second of swept parameters: a non-finite value kept in a state
    // that the defaults leave unused shows here.
    for (std::size_t n = 0; n < SECOND / 2; ++n, ++j) {
        if (n % 1200 == 0)
            for (std::size_t i = 0; i < info.params.size(); ++i) hit.params[i] = swept_param(info.params[i], i, n / 1200);
        hit.ordinary(j);
        hit.step();
        const std::string late = hit.non_finite();
        ASSERT_EQ(late, "") << "not finite at sample " << n << " of the parameter sweep";
    }
}

class EveryTypeRecovers : public testing::TestWithParam<const ModuleInfo*> {};

TEST_P(EveryTypeRecovers, WithEveryJackPatched) { hit_and_recover(*GetParam(), Patching::All); }

TEST_P(EveryTypeRecovers, WithTheGateJacksFree) { hit_and_recover(*GetParam(), Patching::NoGates); }

INSTANTIATE_TEST_SUITE_P(Builtin, EveryTypeRecovers,
                         testing::ValuesIn(modules::builtin_infos().begin(), modules::builtin_infos().end()),
                         builtin_type_name);

}  // namespace
