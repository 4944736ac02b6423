// Real-time factor of each demo patch at 48 kHz: seconds of audio one core
// computes per second, in blocks of 64 with the preset's tempo playing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "presets/presets.h"

using namespace vantorium;

namespace {

constexpr float SR = 48000.0f;
constexpr std::size_t BLOCK = 64;

void preset_rtf(benchmark::State& state, const Preset* preset) {
    auto [handle, engine] = Engine::create(SR, modules::registry());
    if (!preset->builder(handle)) {
        state.SkipWithError("preset failed to build");
        return;
    }
    engine.ctx.host = HostTransport{0.0, preset->tempo, true};
    std::vector<float> l(BLOCK), r(BLOCK);
    // A second of warm-up so envelopes, reverbs and sequencers are running.
    for (std::size_t i = 0; i < 48000 / BLOCK; ++i) engine.process_no_input(l, r);
    for (auto _ : state) {
        engine.process_no_input(l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK / SR, benchmark::Counter::kIsRate);
}

[[maybe_unused]] const bool registered = [] {
    for (const Preset& p : PRESETS)
        benchmark::RegisterBenchmark(("BM_Preset/" + std::string(p.id)).c_str(), preset_rtf, &p);
    return true;
}();

}  // namespace
