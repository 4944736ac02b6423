// The studio editor in a real window: a plug-in of the test's own whose
// editor is the WindowEditor, embedded in a host window on a virtual X
// server (Xvfb, started here and stopped by its pid), on the framework's own
// GUI thread. Screenshots stay in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/editor_frame.h"
#include "gui/window_editor.h"
#include "host/test_display.h"
#include "host/x11_display.h"
#include "instance.h"
#include "framework/gui/editor_session.h"

namespace hx = host::x11;
namespace fw = vantorium::fw;
namespace ve = vantorium::editor;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t WIDTH = 1280, HEIGHT = 800;

struct HalfMacros final : ve::MacroSource {
    std::array<float, vantorium::MACRO_COUNT> macro_values() const override {
        std::array<float, vantorium::MACRO_COUNT> v;
        v.fill(0.5f);
        return v;
    }
};

// No audio, no parameters: only the editor of a studio.
class ShellPlugin final : public fw::Plugin {
public:
    struct NoParams final : fw::Params {
        std::vector<fw::ParamEntry> param_map() override { return {}; }
    };
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig&) override { return true; }
    fw::ProcessStatus process(fw::AudioBuffer&, fw::ProcessContext&) override { return fw::ProcessStatus::Normal; }
    std::unique_ptr<fw::Editor> editor() override {
        return std::make_unique<ve::WindowEditor>(
            ve::EditorState(shared, std::make_shared<HalfMacros>()), std::make_shared<fw::EditorWindowState>(WIDTH, HEIGHT),
            std::make_shared<fw::RedrawFlag>(), "Vantorium", ve::EditorHooks{ve::editor_build, ve::editor_update});
    }
    std::shared_ptr<vantorium::StudioShared> shared = vantorium::StudioShared::create(vantorium::StudioKind::Effect);

private:
    std::shared_ptr<NoParams> params_ = std::make_shared<NoParams>();
};

constexpr fw::AudioLayout LAYOUTS[] = {{2, 2}};
constexpr fw::PluginInfo INFO{
    .name = "Shell",
    .vendor = "Vantorium Test",
    .version = "1.0",
    .clap_id = "org.vantorium.test.shell",
    .vst3_class_id = fw::Vst3ClassId("VantoriumTestShl"),
    .layouts = LAYOUTS,
};
const fw::PluginType TYPE{&INFO, [] { return std::unique_ptr<fw::Plugin>(new ShellPlugin); }};

using hx::display_error;

class WindowEditor : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(display_error(), "") << "no X display for the editor tests"; }
};

TEST_F(WindowEditor, DrawsTheShellAndReopensWithoutLeaking) {
    fw::Instance inst(TYPE);
    hx::HostWindow parent(WIDTH, HEIGHT);
    ASSERT_TRUE(parent.ok());
    int base_threads = -1;
    for (int round = 0; round < 3; ++round) {
        {
            auto session = fw::gui::EditorSession::open(inst, parent.xid(), fw::gui::EditorSession::Drive::Thread);
            ASSERT_TRUE(session) << round;
            std::this_thread::sleep_for(1000ms);
            const std::string shot = std::string(EDITOR_SHOT_DIR) + "/shell-editor-" + std::to_string(round) + ".xwd";
            std::optional<hx::Image> img;
            for (int tries = 0; tries < 20; ++tries) {
                img = hx::screenshot(parent.xid(), shot);
                if (img && hx::near_rgb(img->at(6, 60), 0x141518)) break;
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(img);
            EXPECT_GE(img->colours(), 8u) << "a blank picture";
            EXPECT_TRUE(hx::near_rgb(img->at(6, 60), 0x141518)) << std::hex << img->at(6, 60);  // the rack view
            EXPECT_TRUE(hx::near_rgb(img->at(640, 790), 0x1c1e22)) << std::hex << img->at(640, 790);  // the status bar
            // The title's orange somewhere at the top left.
            bool title = false;
            for (int y = 10; y < 42 && !title; ++y)
                for (int x = 8; x < 120 && !title; ++x) title = hx::near_rgb(img->at(x, y), 0xff6a2b);
            EXPECT_TRUE(title);
        }
        ASSERT_TRUE(parent.children().empty()) << "a window left behind in round " << round;
        if (base_threads < 0) base_threads = hx::thread_count();
        EXPECT_EQ(hx::thread_count(), base_threads) << "a thread left behind in round " << round;
    }
}

}  // namespace
