// The studio editor in a real window: a plug-in of the test's own whose
// editor is the WindowEditor, embedded in a host window on a virtual X
// server (Xvfb, started here and stopped by its pid), on the framework's own
// GUI thread. Screenshots stay in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "../../studio/data_folder_rig.h"
#include "gui/editor_frame.h"
#include "gui/headless.h"
#include "gui/texts.h"
#include "gui/ui.h"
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

constexpr std::uint32_t RACK_VIEW = 0x141518;
constexpr std::uint32_t METER_RED = 0xff5a5a;

std::string shot_path(const std::string& name) { return std::string(EDITOR_SHOT_DIR) + "/" + name + ".xwd"; }

// Screenshots of `window` until `wanted` holds for one, up to about three seconds.
std::optional<hx::Image> shot_until(unsigned long window, const std::string& name,
                                    const std::function<bool(const hx::Image&)>& wanted) {
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30; ++tries) {
        img = hx::screenshot(window, shot_path(name));
        if (img && wanted(*img)) break;
        std::this_thread::sleep_for(100ms);
    }
    return img;
}

bool drawn(const hx::Image& img) { return hx::near_rgb(img.at(6, 60), RACK_VIEW) && img.colours() >= 8; }

// Whether the top bar's right half holds the meters' red.
bool meter_red(const hx::Image& img) {
    for (int y = 8; y < 44; ++y)
        for (int x = img.width / 2; x < img.width; ++x)
            if (hx::near_rgb(img.at(x, y), METER_RED, 6)) return true;
    return false;
}

// Pixels that differ between two pictures within a box.
int differing(const hx::Image& a, const hx::Image& b, int cx, int cy, int half) {
    int n = 0;
    for (int y = std::max(cy - half, 0); y < std::min(cy + half, a.height); ++y)
        for (int x = std::max(cx - half, 0); x < std::min(cx + half, a.width); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

nlohmann::json read_dump(const std::string& path) {
    std::ifstream f(path);
    return nlohmann::json::parse(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()),
                                 nullptr, false);
}

// The first knob of the widget dump.
std::optional<nlohmann::json> first_knob(const nlohmann::json& dump) {
    if (!dump.is_object() || !dump["controls"].is_array()) return std::nullopt;
    for (const auto& c : dump["controls"])
        if (c["kind"] == "param") return c;
    return std::nullopt;
}

// Where the effect's editor draws the "Patch" button, from the same editor
// on the headless harness at the window's size.
std::optional<ve::Vec2> patch_button() {
    const auto shared = vantorium::StudioShared::create(vantorium::StudioKind::Effect);
    ve::EditorState state(shared, std::make_shared<HalfMacros>());
    ve::HeadlessEditor gui({static_cast<float>(WIDTH), static_cast<float>(HEIGHT)});
    std::vector<ve::ui::DrawnText> texts;
    ve::ui::set_text_log(&texts);
    gui.open(state);
    for (int i = 0; i < 3; ++i) {
        texts.clear();
        gui.frame(state);
    }
    ve::ui::set_text_log(nullptr);
    for (const auto& t : texts)
        if (t.text == ve::gui_text::PATCH_MENU) return ve::Vec2{(t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f};
    return std::nullopt;
}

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

// The library thread starts with the first listing the editor asks for (the
// Patch menu lists the Rack Library) and is joined when the window closes;
// the editor, and its state, stay for the next opening.
TEST_F(WindowEditor, TheLibraryThreadEndsWithTheWindow) {
    const vantorium::test::DataFolderRig data;
    vantorium::test::DataFolderRig::write(data.racks() / "a.json", R"({"modules":[]})");
    const auto patch = patch_button();
    ASSERT_TRUE(patch);
    fw::Instance inst(TYPE);
    hx::HostWindow parent(WIDTH, HEIGHT);
    ASSERT_TRUE(parent.ok());
    const auto open_window = [&](bool click_patch) {
        auto session = fw::gui::EditorSession::open(inst, parent.xid(), fw::gui::EditorSession::Drive::Thread);
        ASSERT_TRUE(session);
        ASSERT_EQ(parent.children().size(), 1u);
        const Window editor = parent.children()[0];
        ASSERT_TRUE(shot_until(parent.xid(), "library-thread", drawn));
        if (!click_patch) return;
        const int open_threads = hx::thread_count();
        const int x = static_cast<int>(patch->x), y = static_cast<int>(patch->y);
        parent.motion(editor, x, y);
        std::this_thread::sleep_for(100ms);
        parent.click(editor, x, y);
        for (int i = 0; i < 300 && hx::thread_count() == open_threads; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(hx::thread_count(), open_threads + 1) << "no library thread after the Patch menu opened";
    };
    // The threads an opening leaves behind, counted after a first one.
    open_window(false);
    const int base_threads = hx::thread_count();
    open_window(true);
    EXPECT_EQ(hx::thread_count(), base_threads) << "the library thread outlived the window";
    open_window(true);
    EXPECT_EQ(hx::thread_count(), base_threads) << "the library thread outlived the window, opened again";
}

// Once the window has settled nothing is rendered again, so a change must
// still reach the screen: a meter moving, a knob dragged, and the whole
// picture after the window was hidden and shown again (an Expose).
TEST_F(WindowEditor, AnIdleWindowStillDrawsEveryChange) {
    const std::string dump = std::string(EDITOR_SHOT_DIR) + "/idle-window-dump.json";
    ::setenv("VANTORIUM_GUI_DUMP", dump.c_str(), 1);
    fw::Instance inst(TYPE);
    auto& plugin = static_cast<ShellPlugin&>(inst.plugin());
    hx::HostWindow parent(WIDTH, HEIGHT);
    ASSERT_TRUE(parent.ok());
    auto session = fw::gui::EditorSession::open(inst, parent.xid(), fw::gui::EditorSession::Drive::Thread);
    ASSERT_TRUE(session);
    ASSERT_EQ(parent.children().size(), 1u);
    const Window editor = parent.children()[0];
    parent.motion(editor, 4, HEIGHT - 40);  // beside the racks, over nothing
    auto before = shot_until(parent.xid(), "idle-window", drawn);
    ASSERT_TRUE(before && drawn(*before));
    std::this_thread::sleep_for(500ms);  // settled: frames run, nothing is rendered
    before = hx::screenshot(parent.xid(), shot_path("idle-window"));
    ASSERT_TRUE(before);
    EXPECT_FALSE(meter_red(*before));

    plugin.shared->peak_left.store(1.0f);
    const auto meter = shot_until(parent.xid(), "idle-window-meter", meter_red);
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter_red(*meter)) << "the meter at 0 dB was not drawn";
    plugin.shared->peak_left.store(0.0f);

    const auto knob = first_knob(read_dump(dump));
    ASSERT_TRUE(knob) << "no knob in the dump";
    const int kx = static_cast<int>((*knob)["x"].get<float>()), ky = static_cast<int>((*knob)["y"].get<float>());
    const auto unmoved = shot_until(parent.xid(), "idle-window-unmoved", [](const hx::Image& i) { return !meter_red(i); });
    ASSERT_TRUE(unmoved);
    parent.button(editor, true, kx, ky);
    for (int dy = 10; dy <= 60; dy += 10) {
        parent.motion(editor, kx, ky - dy);
        std::this_thread::sleep_for(30ms);
    }
    parent.button(editor, false, kx, ky - 60);
    parent.motion(editor, 4, HEIGHT - 40);
    const auto moved = shot_until(parent.xid(), "idle-window-knob",
                                  [&](const hx::Image& i) { return differing(*unmoved, i, kx, ky, 14) > 20; });
    ASSERT_TRUE(moved);
    EXPECT_GT(differing(*unmoved, *moved, kx, ky, 14), 20) << "the dragged knob was not drawn";
    const auto after = first_knob(read_dump(dump));
    ASSERT_TRUE(after);
    EXPECT_NE((*after)["value"], (*knob)["value"]);

    session->hide();
    std::this_thread::sleep_for(200ms);
    session->show();
    const auto shown = shot_until(parent.xid(), "idle-window-shown-again", drawn);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(drawn(*shown)) << "not drawn after being shown again";
    session.reset();
    ::unsetenv("VANTORIUM_GUI_DUMP");
}

}  // namespace
