// What one editor frame costs on the GUI thread, as VANTORIUM_PROFILE
// measures it (editor_update, not the GL rendering after it): a studio of
// 64 modules of the built-in types in catalogue order, with cables and macro
// knobs, on the headless harness at 1280 × 800 with the module browser open
// and showing every section. Every frame takes the studio lock for its whole
// duration, and a save waits at most 400 ms for it.
#include <benchmark/benchmark.h>

#include "gui/editor_frame.h"
#include "gui/headless.h"
#include "support/big_studio.h"

using namespace vantorium;

namespace {

constexpr std::size_t MODULES = 64;
constexpr std::size_t CABLES = 48;
constexpr std::size_t MACRO_KNOBS = 16;

struct HalfMacros final : editor::MacroSource {
    std::array<float, MACRO_COUNT> macro_values() const override {
        std::array<float, MACRO_COUNT> v;
        v.fill(0.5f);
        return v;
    }
};

void BM_EditorFrame64Modules(benchmark::State& st) {
    auto shared = StudioShared::create(StudioKind::Instrument);
    {
        auto studio = shared->lock_studio();
        test::fill_studio(*studio, MODULES, CABLES, MACRO_KNOBS, 4);
        st.counters["modules"] = static_cast<double>(studio->module_ids().size());
    }
    editor::EditorState state(shared, std::make_shared<HalfMacros>());
    state.browser_open = true;
    state.search.assign(1, 'e');  // every section open
    editor::HeadlessEditor gui;
    gui.open(state);
    gui.move({640.0f, 400.0f});
    for (int i = 0; i < 10; ++i) gui.frame(state);
    for (auto _ : st) gui.frame(state);
}
BENCHMARK(BM_EditorFrame64Modules)->Unit(benchmark::kMillisecond);

}  // namespace
