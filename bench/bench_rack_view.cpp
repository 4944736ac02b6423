// What one editor frame costs, for the "pad" demo, for 128 modules with 100
// cables over nine racks and for the fullest studio (256 modules, 240
// cables), every rack fitted into a 1280 × 800 view:
// - on the GUI thread without the GPU: the whole editor_update on the
//   headless harness (panels, rack view, faceplates, cables, ImGui's draw
//   lists);
// - in a real window: the editor in the framework's top-level window on an
//   Xvfb of the benchmark's own, rendered by Mesa's software OpenGL
//   (llvmpipe), editor_update, the renderer's draw calls, the buffer swap and
//   glFinish, in wall time (Mesa rasterises on threads of its own).
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>

#include "gui/editor_frame.h"
#include "framework/gui/gl_window.h"
#include "gui/headless.h"
#include "gui/window_editor.h"
#include "host/test_display.h"
#include "studio_fill.h"

using namespace vantorium;
using namespace vantorium::editor;
using vantorium::bench::Fill;
using vantorium::bench::FULLEST;
using vantorium::bench::MANY;
using vantorium::bench::PAD;

namespace {

struct HalfMacros final : MacroSource {
    std::array<float, MACRO_COUNT> macro_values() const override {
        std::array<float, MACRO_COUNT> v;
        v.fill(0.5f);
        return v;
    }
};

std::shared_ptr<StudioShared> studio_for(Fill fill) {
    auto shared = StudioShared::create(StudioKind::Instrument);
    bench::fill_studio(*shared->lock_studio(), fill);
    return shared;
}

void run_frames(benchmark::State& bench, Fill fill) {
    auto shared = studio_for(fill);
    EditorState state(shared, std::make_shared<HalfMacros>());
    HeadlessEditor gui;
    gui.open(state);
    gui.move({640.0f, 400.0f});
    for (int i = 0; i < 3; ++i) gui.frame(state);
    for (auto _ : bench) gui.frame(state);
    bench.counters["modules"] = static_cast<double>(shared->lock_studio()->module_ids().size());
    // What the renderer gets to draw each frame.
    const ImDrawData* drawn = gui.draw_data();
    std::size_t commands = 0, indices = 0;
    for (int i = 0; i < drawn->CmdListsCount; ++i) {
        commands += static_cast<std::size_t>(drawn->CmdLists[i]->CmdBuffer.Size);
        indices += static_cast<std::size_t>(drawn->CmdLists[i]->IdxBuffer.Size);
    }
    bench.counters["vertices"] = static_cast<double>(drawn->TotalVtxCount);
    bench.counters["draw_calls"] = static_cast<double>(commands);
    bench.counters["triangles"] = static_cast<double>(indices / 3);
}

void BM_EditorFramePad(benchmark::State& bench) { run_frames(bench, PAD); }
void BM_EditorFrame128Modules(benchmark::State& bench) { run_frames(bench, MANY); }
void BM_EditorFrame256Modules(benchmark::State& bench) { run_frames(bench, FULLEST); }

// ---- in a real window

constexpr std::uint32_t WINDOW_WIDTH = 1280, WINDOW_HEIGHT = 800;
constexpr double FRAME_STEP = 1.0 / 60.0;

// editor_update's own share of the window frame (what VANTORIUM_PROFILE
// reports), summed by the hook below; the GUI thread is the benchmark's.
double update_seconds = 0.0;

void timed_update(EditorState& state) {
    const auto start = std::chrono::steady_clock::now();
    editor_update(state);
    update_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_window_frames(benchmark::State& bench, Fill fill) {
    if (const std::string& error = host::x11::display_error(); !error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    std::string error;
    auto window = fw::gui::GlWindow::create(
        {.width = WINDOW_WIDTH, .height = WINDOW_HEIGHT, .title = "Vantorium frame benchmark"}, error);
    if (!window) {
        bench.SkipWithError(error.c_str());
        return;
    }
    auto shared = studio_for(fill);
    WindowEditor editor(EditorState(shared, std::make_shared<HalfMacros>()),
                        std::make_shared<fw::EditorWindowState>(WINDOW_WIDTH, WINDOW_HEIGHT),
                        std::make_shared<fw::RedrawFlag>(), "Vantorium", EditorHooks{editor_build, timed_update});
    fw::gui::GlWindow::Current current(*window);
    // Every frame drawn in full: these measure a frame that changes the picture.
    fw::EditorFrame frame{.width = WINDOW_WIDTH, .height = WINDOW_HEIGHT, .scale = 1.0f, .time = 0.0, .redraw = true};
    if (!current.ok() || !editor.open(nullptr, frame)) {
        bench.SkipWithError("the editor did not open in the window");
        return;
    }
    const auto one_frame = [&] {
        (void)window->pump(editor);
        frame.time += FRAME_STEP;
        editor.draw(frame);
        current.swap();
        glFinish();
    };
    for (int i = 0; i < 5; ++i) one_frame();
    update_seconds = 0.0;
    for (auto _ : bench) one_frame();
    const double n = static_cast<double>(bench.iterations());
    bench.counters["update_ms"] = n > 0 ? update_seconds * 1000.0 / n : 0.0;
    bench.counters["modules"] = static_cast<double>(shared->lock_studio()->module_ids().size());
    if (const auto* renderer = glGetString(GL_RENDERER)) bench.SetLabel(reinterpret_cast<const char*>(renderer));
    editor.close();
}

void BM_EditorWindowFramePad(benchmark::State& bench) { run_window_frames(bench, PAD); }
void BM_EditorWindowFrame128Modules(benchmark::State& bench) { run_window_frames(bench, MANY); }
void BM_EditorWindowFrame256Modules(benchmark::State& bench) { run_window_frames(bench, FULLEST); }

}  // namespace

BENCHMARK(BM_EditorFramePad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrame128Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrame256Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorWindowFramePad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorWindowFrame128Modules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorWindowFrame256Modules)->Unit(benchmark::kMillisecond)->UseRealTime();
