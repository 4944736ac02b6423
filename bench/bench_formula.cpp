// Formula module cost per sample, and the cost of compiling a typical formula.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "formula/module.h"

using namespace vantorium;
using namespace vantorium::formula;

namespace {

// Times two things on one synthesiser voice: running the compiled formula sample by sample, and
// compiling it from text. The name lists are inputs, parameters and outputs in turn, and their
// order gives the array slots filled in below, so params[0] is cutoff and ins[1] is gate.
const FormulaNames NAMES{{"voct", "gate"}, {"cutoff", "res"}, {"out"}};

constexpr const char* VOICE =
    "let f = hz(voct)\n"
    "let e = env(gate, 0.005, 0.3)\n"
    "let o = saw(f) * 0.6 + square(f * 1.005, 0.4) * 0.4\n"
    "out = lp2(o, cutoff * (1 + 4 * e), res) * e * 5\n"
    "led1 = e";

void BM_FormulaVoiceSample(benchmark::State& state) {
    static const ModuleInfo info{};
    auto m = FormulaModule::create(VOICE, NAMES, 48000.0f, info);
    if (!m) {
        state.SkipWithError("does not compile");
        return;
    }
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> ins{}, outs{};
    params[0] = 800.0f;
    params[1] = 0.3f;
    ins[1] = 10.0f;
    // The mask 3 has bits 0 and 1 set, marking both voct and gate as connected.
    Io io{params.data(), ins.data(), outs.data(), 3};
    const Ctx ctx;
    for (auto _ : state) {
        (*m)->process(ctx, io);
        benchmark::DoNotOptimize(outs[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulaVoiceSample);

void BM_FormulaCompile(benchmark::State& state) {
    // The result is destroyed at the end of each pass, so its release is timed too.
    for (auto _ : state) {
        auto p = compile_program(VOICE, NAMES, 48000.0f);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FormulaCompile);

}  // namespace
