// Cost of one sample of each built-in type at its default settings, the
// module's own process call only (no engine around it). Input 0, when there
// is one, carries a 110 Hz sine of 5 V so filters and effects have work;
// for the sound sources whose input 0 is a pitch, BM_ModuleHeld holds it at
// 0.25 V instead, a note held as from a keyboard.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>

#include "base/denormals.h"
#include "modules/catalogue.h"
#include "modules/registry.h"

using namespace vantorium;

namespace {

constexpr std::size_t BLOCK = 64;
constexpr float SR = 48000.0f;

void module_sample(benchmark::State& state, const ModuleInfo* type, bool held) {
    const ModuleInfo& info = *type;
    auto module = modules::create(info.type_id, SR);
    Ctx ctx;
    ctx.sr = SR;
    ctx.dt = 1.0f / SR;
    std::array<float, MAX_PARAMS> params{};
    for (std::size_t i = 0; i < info.params.size(); ++i) params[i] = info.params[i].default_value;
    std::array<float, MAX_PORTS> inputs{}, outputs{};
    const std::uint32_t connected = info.inputs.empty() ? 0u : 1u;
    std::array<float, BLOCK> in0{};
    for (std::size_t i = 0; i < BLOCK; ++i) in0[i] = held ? 0.25f : 5.0f * std::sin(6.2831853f * 110.0f * i / SR);
    const bool host = module->wants_audio_in();
    const bool sends = module->sends_midi();
    const bool out = module->has_audio_out();

    // As inside the engine's process call.
    const DenormalGuard no_subnormals;
    for (auto _ : state) {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            inputs[0] = in0[i];
            if (host) module->audio_in(in0[i] * 0.2f, in0[i] * 0.2f);
            Io io{params.data(), inputs.data(), outputs.data(), connected};
            module->process(ctx, io);
            if (sends)
                while (module->midi_out()) {
                }
            if (out) benchmark::DoNotOptimize(module->audio_out());
        }
        benchmark::DoNotOptimize(outputs.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One benchmark per built-in type, named by its id. The descriptions are
// constant tables, so listing them before main is safe.
[[maybe_unused]] const bool registered = [] {
    for (const ModuleInfo* info : modules::builtin_infos())
        benchmark::RegisterBenchmark(("BM_Module/" + std::string(info->type_id)).c_str(), module_sample, info, false);
    for (const ModuleInfo* info : modules::builtin_infos())
        if (info->category == modules::CAT_SOURCES && !info->inputs.empty() && info->inputs[0].id.starts_with("voct"))
            benchmark::RegisterBenchmark(("BM_ModuleHeld/" + std::string(info->type_id)).c_str(), module_sample, info,
                                         true);
    return true;
}();

}  // namespace
