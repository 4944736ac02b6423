// A draw list past 65536 vertices aborts in ImGui unless the renderer offsets
// vertices. Without that, the painter leaves out what would not fit, so a
// very full rack view draws less instead of ending the host.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/headless.h"
#include "gui/imgui_painter.h"

using namespace vantorium::editor;

TEST(ImGuiPainterLimits, WithoutVertexOffsetsTheListStaysIndexable) {
    HeadlessEditor gui;
    std::size_t vertices = 0;
    const auto draw_many = [&] {
        ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
        ImGui::Begin("many");
        ImDrawList& list = *ImGui::GetWindowDrawList();
        ImGuiPainter painter(list);
        for (int i = 0; i < 4000; ++i) painter.fill_circle({50.0f + i % 100, 50.0f + i / 100}, 40.0f, WHITE);
        painter.text({10, 10}, "still drawn? no: no room left", 14.0f, WHITE, TextWeight::Regular, 0.0f);
        vertices = static_cast<std::size_t>(list.VtxBuffer.Size);
        ImGui::End();
    };
    gui.frame(draw_many);  // ImGui's own check runs as the frame renders
    EXPECT_GT(vertices, 30000u);
    EXPECT_LT(vertices, 65536u);
}
