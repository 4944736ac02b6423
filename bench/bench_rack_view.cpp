// What one editor frame costs on the GUI thread, without the GPU: the whole
// editor_update on the headless harness (panels, rack view, faceplates,
// cables, ImGui's draw lists), for the "pad" demo and for 128 modules with
// 100 cables over nine racks, every rack fitted into a 1280 × 800 view.
#include <benchmark/benchmark.h>

#include <memory>

#include "gui/editor_frame.h"
#include "gui/headless.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"
#include "studio/shared.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

constexpr std::size_t MANY_MODULES = 128;
constexpr std::size_t MANY_CABLES = 100;

struct HalfMacros final : MacroSource {
    std::array<float, MACRO_COUNT> macro_values() const override {
        std::array<float, MACRO_COUNT> v;
        v.fill(0.5f);
        return v;
    }
};

void fill_many(Studio& s) {
    s.clear();
    for (std::size_t i = 1; i < MAX_RACKS; ++i) (void)s.add_rack("monolith144");
    const auto types = modules::catalogue();
    for (std::size_t i = 0; i < MANY_MODULES; ++i) (void)s.add_module(types[i % types.size()], std::nullopt);
    const auto ids = s.module_ids();
    for (std::size_t i = 0; s.handle.cables().size() < MANY_CABLES && i < ids.size() * 16; ++i) {
        const auto from = ids[i % ids.size()], to = ids[(i * 7 + 3) % ids.size()];
        const ModuleInfo* a = s.module_info(from);
        const ModuleInfo* b = s.module_info(to);
        if (from == to || a->outputs.empty() || b->inputs.empty()) continue;
        (void)s.connect(from, i % a->outputs.size(), to, i / ids.size() % b->inputs.size());
    }
}

void run_frames(benchmark::State& bench, bool many) {
    auto shared = StudioShared::create(StudioKind::Instrument);
    {
        auto studio = shared->lock_studio();
        if (many)
            fill_many(*studio);
        else
            (void)studio->load_demo(*DemoRack::by_id("pad"));
    }
    EditorState state(shared, std::make_shared<HalfMacros>());
    HeadlessEditor gui;
    gui.open(state);
    gui.move({640.0f, 400.0f});
    for (int i = 0; i < 3; ++i) gui.frame(state);
    for (auto _ : bench) gui.frame(state);
    bench.counters["modules"] = static_cast<double>(shared->lock_studio()->module_ids().size());
}

void BM_EditorFramePad(benchmark::State& bench) { run_frames(bench, false); }
void BM_EditorFrame128Modules(benchmark::State& bench) { run_frames(bench, true); }

}  // namespace

BENCHMARK(BM_EditorFramePad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrame128Modules)->Unit(benchmark::kMillisecond);
