// Engine cost per module-sample, and of an empty engine per sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/probe_types.h"

using namespace vantorium;

namespace {

// Each benchmark builds its engine untimed and then times repeated blocks through
// process_no_input. BM_EngineModules divides by samples and modules, BM_EngineEmpty by samples
// alone, so the empty figure is the fixed part that the first spreads over its modules.
constexpr std::size_t BLOCK = 64;

void ensure_type() {
    // The static initialiser registers the type once per process, though the library may enter the
    // benchmark function several times.
    static const bool done = [] {
        test::install_probe_services();
        return modules::register_user_type(test::probe_def("bench.trivial", "", 4, 4, 8)).has_value();
    }();
    if (!done) std::abort();
}

// n trivial modules in a ring, each with 4 connected inputs and 4 smoothed
// parameters that are moved once so smoothing has work to do.
void BM_EngineModules(benchmark::State& state) {
    ensure_type();
    const auto n = static_cast<std::uint16_t>(state.range(0));
    auto [handle, engine] = Engine::create(48000.0f, modules::registry());
    for (std::uint16_t i = 0; i < n; ++i) (void)handle.add_module("bench.trivial");
    // Wiring waits until all modules exist, because module i is fed by i + 1. With n = 16, module
    // 15 takes its inputs from module 0; with n = 1 the module feeds itself.
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint16_t src = static_cast<std::uint16_t>((i + 1) % n);
        for (std::uint8_t k = 0; k < 4; ++k) (void)handle.connect(src, k, i, k, 0);
        for (std::size_t p = 0; p < 3; ++p) (void)handle.set_param(i, p, 1.0f);
    }
    std::vector<float> l(BLOCK), r(BLOCK);
    // An untimed first block keeps any first-call work out of the loop.
    engine.process_no_input(l, r);
    for (auto _ : state) {
        engine.process_no_input(l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BLOCK) * n);
    // Inverting the rate gives the time per module-sample in seconds, which the console prints
    // with an SI suffix.
    state.counters["ns_per_module_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK * n,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineModules)->Arg(1)->Arg(16)->Arg(256);

void BM_EngineEmpty(benchmark::State& state) {
    auto [handle, engine] = Engine::create(48000.0f, modules::registry());
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        engine.process_no_input(l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineEmpty);

}  // namespace
