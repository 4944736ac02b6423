// What a host save and restore and an activation cost the studio: the studio
// document and the plug-in document written, a document read back into the
// handle, and the engine rebuilt, for a large rack of 256 modules (the
// built-in types in catalogue order, over nine racks), 200 cables and 32
// macro knobs. A save waits at most 400 ms for the studio lock.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "formats/json_text.h"
#include "modules/registry.h"
#include "studio/studio.h"

using namespace vantorium;

namespace {

constexpr std::size_t MODULES = 256;
constexpr std::size_t CABLES = 200;
constexpr std::size_t MACRO_KNOBS = 32;

struct BigStudio {
    Studio studio;
    Engine engine;

    // The engine takes the queued commands, the handle frees the retired modules.
    void drain() {
        engine.process_no_input({}, {});
        studio.poll();
    }
};

BigStudio make_big_studio() {
    auto [studio, engine] = Studio::create(INITIAL_SAMPLE_RATE, StudioKind::Instrument);
    BigStudio big{std::move(studio), std::move(engine)};
    Studio& s = big.studio;
    s.clear();
    for (std::size_t i = 1; i < MAX_RACKS; ++i) (void)s.add_rack("monolith144");
    const auto types = modules::catalogue();
    for (std::size_t i = 0; i < MODULES; ++i)
        if (!s.add_module(types[i % types.size()], std::nullopt)) return big;
    // Cables from each module's first output to a spread of inputs.
    for (std::size_t i = 0; s.handle().cables().size() < CABLES && i < MODULES * 16; ++i) {
        const auto from = static_cast<std::uint16_t>(i % MODULES);
        const auto to = static_cast<std::uint16_t>((i * 7 + 3) % MODULES);
        const ModuleInfo* a = s.module_info(from);
        const ModuleInfo* b = s.module_info(to);
        if (from == to || a->outputs.empty() || b->inputs.empty()) continue;
        (void)s.connect(from, i % a->outputs.size(), to, i / MODULES % b->inputs.size());
    }
    for (std::uint16_t id = 0, knobs = 0; id < MODULES && knobs < MACRO_KNOBS; ++id)
        if (const ModuleInfo* info = s.module_info(id); !info->params.empty()) {
            s.assign_macro(id, info->params[0].id, KnobMacro{static_cast<std::uint8_t>(knobs % MACRO_COUNT), 0.1f, 0.9f});
            ++knobs;
        }
    big.drain();
    return big;
}

bool check(benchmark::State& state, const Studio& s) {
    if (s.module_ids().size() == MODULES && s.handle().cables().size() == CABLES) return true;
    state.SkipWithError("the studio did not get its modules and cables");
    return false;
}

void BM_StudioWriteJson(benchmark::State& state) {
    BigStudio big = make_big_studio();
    if (!check(state, big.studio)) return;
    for (auto _ : state) benchmark::DoNotOptimize(big.studio.write_json());
}
BENCHMARK(BM_StudioWriteJson)->Unit(benchmark::kMillisecond);

// What a host save builds under the studio lock: the whole plug-in document text.
void BM_StudioPluginDocument(benchmark::State& state) {
    BigStudio big = make_big_studio();
    if (!check(state, big.studio)) return;
    const nlohmann::json view = {{"pan", {0.0, 0.0}}, {"zoom", 7.0}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = big.studio.plugin_document(view);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StudioPluginDocument)->Unit(benchmark::kMillisecond);

// A restore under the studio lock: `read` puts the document back into the
// handle (every module built anew); the engine's draining is left out.
template <typename Read>
void read_back(benchmark::State& state, Read read) {
    BigStudio big = make_big_studio();
    if (!check(state, big.studio)) return;
    const nlohmann::json document = big.studio.write_json();
    const std::string text = json_io::compact(document);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(big.studio, document, text));
        state.PauseTiming();
        big.drain();
        state.ResumeTiming();
    }
    check(state, big.studio);
}

void BM_StudioReadJson(benchmark::State& state) {
    read_back(state, [](Studio& s, const nlohmann::json& document, const std::string&) { return s.read_json(document); });
}
BENCHMARK(BM_StudioReadJson)->Unit(benchmark::kMillisecond);

// The text parsed first, as a restore gets it from the host.
void BM_StudioParseAndReadJson(benchmark::State& state) {
    read_back(state, [](Studio& s, const nlohmann::json&, const std::string& text) { return s.load_rack_file(text); });
}
BENCHMARK(BM_StudioParseAndReadJson)->Unit(benchmark::kMillisecond);

// An activation's rebuild at the host's rate; the old engine is destroyed
// outside the measured time, as the activation does after the rebuild.
void BM_StudioRebuildEngine(benchmark::State& state) {
    BigStudio big = make_big_studio();
    if (!check(state, big.studio)) return;
    for (auto _ : state) {
        Engine fresh = big.studio.rebuild_engine(44100.0f);
        state.PauseTiming();
        big.engine = std::move(fresh);
        big.drain();
        state.ResumeTiming();
    }
    check(state, big.studio);
}
BENCHMARK(BM_StudioRebuildEngine)->Unit(benchmark::kMillisecond);

}  // namespace
