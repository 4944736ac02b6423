// The studio editor in a real window: a plug-in of the test's own whose
// editor is the WindowEditor, embedded in a host window on a virtual X
// server (Xvfb, started here and stopped by its pid), on the framework's own
// GUI thread; and the editor's renderer drawing plain triangles in part into
// a window of the shell, against the same frame drawn whole. Screenshots stay
// in the build folder.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "../../studio/data_folder_rig.h"
#include "../../support/thread_count.h"
#include "gui/editor_context.h"
#include "gui/editor_frame.h"
#include "gui/gl_renderer.h"
#include "gui/headless.h"
#include "gui/texts.h"
#include "gui/ui.h"
#include "gui/window_editor.h"
#include "playable/demo_racks.h"
#include "host/test_display.h"
#include "host/x11_display.h"
#include "framework/instance.h"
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
template <vantorium::StudioKind KIND>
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
    std::shared_ptr<vantorium::StudioShared> shared = vantorium::StudioShared::create(KIND);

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
using EffectShell = ShellPlugin<vantorium::StudioKind::Effect>;
using InstrumentShell = ShellPlugin<vantorium::StudioKind::Instrument>;
const fw::PluginType TYPE{&INFO, [] { return std::unique_ptr<fw::Plugin>(new EffectShell); }};
const fw::PluginType INSTRUMENT_TYPE{&INFO, [] { return std::unique_ptr<fw::Plugin>(new InstrumentShell); }};

using hx::display_error;
using vantorium::test::base_thread_count;
using vantorium::test::thread_count;
using vantorium::test::thread_count_back_to;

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
        if (base_threads < 0) base_threads = base_thread_count();
        EXPECT_EQ(thread_count_back_to(base_threads), base_threads) << "a thread left behind in round " << round;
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
        const int open_threads = thread_count();
        const int x = static_cast<int>(patch->x), y = static_cast<int>(patch->y);
        parent.motion(editor, x, y);
        std::this_thread::sleep_for(100ms);
        parent.click(editor, x, y);
        for (int i = 0; i < 300 && thread_count() == open_threads; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(thread_count(), open_threads + 1) << "no library thread after the Patch menu opened";
    };
    // The threads an opening leaves behind, counted after a first one.
    open_window(false);
    const int base_threads = base_thread_count();
    open_window(true);
    EXPECT_EQ(thread_count_back_to(base_threads), base_threads) << "the library thread outlived the window";
    open_window(true);
    EXPECT_EQ(thread_count_back_to(base_threads), base_threads) << "the library thread outlived the window, opened again";
}

// Once the window has settled nothing is rendered again, so a change must
// still reach the screen: a meter moving, a knob dragged, and the whole
// picture after the window was hidden and shown again (an Expose).
TEST_F(WindowEditor, AnIdleWindowStillDrawsEveryChange) {
    const std::string dump = std::string(EDITOR_SHOT_DIR) + "/idle-window-dump.json";
    ::setenv("VANTORIUM_GUI_DUMP", dump.c_str(), 1);
    fw::Instance inst(TYPE);
    auto& plugin = static_cast<EffectShell&>(inst.plugin());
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

// The pixels of two pictures that differ, and where (the box around them).
struct Difference {
    int pixels = 0;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.pixels << " pixels differ, within (" << d.x0 << ", " << d.y0 << ")-(" << d.x1 << ", " << d.y1
               << ")";
}
Difference difference(const hx::Image& a, const hx::Image& b) {
    Difference d{.pixels = 0, .x0 = a.width, .y0 = a.height};
    if (a.width != b.width || a.height != b.height) return {.pixels = a.width * a.height};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            ++d.pixels;
            d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
        }
    return d;
}

// The instrument's editor in a top-level window ticked by the framework's
// glue on the test's own clock, a studio engine run on the test's thread
// between frames (no audio device), so that every frame is known.
class TickedEditor {
public:
    TickedEditor() : plugin_(static_cast<InstrumentShell&>(inst_.plugin())) {
        engine_ = plugin_.shared->lock_studio().take_idle_engine();
        driver_ = fw::gui::EditorDriver::open(inst_, 0);
        editor_ = dynamic_cast<ve::WindowEditor*>(inst_.editor());
    }
    bool ok() const { return engine_ && driver_ && editor_; }
    vantorium::StudioShared& shared() { return *plugin_.shared; }
    fw::gui::EditorDriver& driver() { return *driver_; }
    const ve::WindowEditor& editor() const { return *editor_; }

    // `n` frames, each after one block of the engine when `playing`; counts
    // the pictures that were drawn in part.
    void frames(int n, bool playing = false) {
        for (int i = 0; i < n; ++i) {
            if (playing) engine_->process_no_input(left_, right_);
            now_ += 40ms;  // past every gap: each tick runs a frame
            const std::uint64_t before = driver_->pictures();
            driver_->tick(now_);
            if (driver_->pictures() > before && !editor_->changed_regions().empty()) ++partial_;
        }
    }
    void input(const std::function<void(fw::Editor&)>& f) {
        driver_->forward(f);
        frames(1);
    }
    // What a second of a playing plug-in (its redraw flag raised with every
    // block) gave: the frames run, and the ticks that broke the pacing rule
    // on the times they were given. A loaded machine ticks late and draws
    // fewer frames, but never breaks the rule.
    struct Pacing {
        int frames = 0;
        int early = 0;       // a frame before its gap (a host's tick taken half its interval early)
        int missed = 0;      // a tick at or past the gap without a frame
        int late_waits = 0;  // the glue's own loop told to wait past the frame's time
    };
    // Ticks a host's timer `timer` apart, or (none) the glue's own loop,
    // which waits for the X connection as long as the driver says, for a
    // second of real time.
    Pacing playing_second(std::optional<std::chrono::milliseconds> timer) {
        using Clock = std::chrono::steady_clock;
        constexpr auto GAP = std::chrono::milliseconds(fw::gui::FRAME_GAP_MS);
        constexpr auto TICK = std::chrono::milliseconds(fw::gui::TICK_MS);
        Pacing p;
        const auto end = Clock::now() + 1s;
        auto next = Clock::now();
        std::optional<Clock::time_point> last_frame, last_tick;
        while (Clock::now() < end) {
            editor_->redraw_flag()->raise();
            if (timer) {
                std::this_thread::sleep_until(next += *timer);
            } else {
                const auto asked = Clock::now();
                const int wait = driver_->wait_ms(asked);
                if (last_frame && asked + std::chrono::milliseconds(wait) > *last_frame + GAP + 1ms) ++p.late_waits;
                pollfd fd{driver_->fd(), POLLIN, 0};
                poll(&fd, 1, wait);
            }
            const auto now = Clock::now();
            const std::uint64_t before = driver_->frames();
            driver_->tick(now, !timer);
            const bool drew = driver_->frames() > before;
            if (last_frame && last_tick) {
                const auto slack = timer ? std::min<Clock::duration>(now - *last_tick, TICK) / 2 : Clock::duration{};
                const bool due = now - *last_frame + slack >= GAP;
                p.early += drew && !due;
                p.missed += !drew && due;
            }
            last_tick = now;
            if (drew) {
                last_frame = now;
                ++p.frames;
            }
        }
        return p;
    }
    int partial() const { return partial_; }

private:
    fw::Instance inst_{INSTRUMENT_TYPE};
    InstrumentShell& plugin_;
    std::optional<vantorium::Engine> engine_;
    std::unique_ptr<fw::gui::EditorDriver> driver_;
    ve::WindowEditor* editor_ = nullptr;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
    std::array<float, 512> left_{}, right_{};
    int partial_ = 0;
};

// A plug-in that raises its redraw flag with every audio block gets a frame
// every FRAME_GAP_MS (33 a second), however often the glue ticks, and the
// glue's wait before a tick ends when that frame is due: every tick keeps to
// that on the times it was given, so a busy machine, whose ticks come late,
// gives fewer frames but the same verdict.
TEST_F(WindowEditor, APlayingPluginGetsAFrameEveryFrameGap) {
    TickedEditor ed;
    ASSERT_TRUE(ed.ok());
    ed.frames(4);
    constexpr int PER_SECOND = 1000 / static_cast<int>(fw::gui::FRAME_GAP_MS);
    const std::pair<std::optional<std::chrono::milliseconds>, const char*> ways[] = {
        {std::nullopt, "the glue's own loop"},
        {2ms, "a host's timer of 2 ms"},
        {16ms, "a host's timer of 16 ms: every second tick"},
    };
    for (const auto& [timer, what] : ways) {
        SCOPED_TRACE(what);
        const auto p = ed.playing_second(timer);
        EXPECT_EQ(p.early, 0);
        EXPECT_EQ(p.missed, 0);
        EXPECT_EQ(p.late_waits, 0);
        EXPECT_LE(p.frames, PER_SECOND + 2);
        EXPECT_GT(p.frames, 1);
    }
}

// Frames that draw only what changed into the kept back buffer show, after
// many of them, exactly what one frame drawn whole shows (the full drawing
// that an Expose, a resize and the windows that cannot copy get): the
// starting patch, a demo playing, a zoomed and scrolled view, a knob drag in
// progress and an open menu.
TEST_F(WindowEditor, FramesDrawnInPartShowWhatAWholeFrameShows) {
    const std::string dump = std::string(EDITOR_SHOT_DIR) + "/partial-frames-dump.json";
    ::setenv("VANTORIUM_GUI_DUMP", dump.c_str(), 1);
    TickedEditor ed;
    ASSERT_TRUE(ed.ok());
    ed.frames(10);
    const auto compare = [&](const std::string& name) {
        SCOPED_TRACE(name);
        ed.frames(2);
        const auto partial = hx::screenshot(ed.driver().xid(), shot_path("partial-" + name));
        ed.driver().show();  // as an Expose does: drawn whole and swapped in
        ed.frames(1);
        EXPECT_FALSE(ed.editor().damage().any()) << "the frame drawn whole had other draw data";
        const auto whole = hx::screenshot(ed.driver().xid(), shot_path("whole-" + name));
        ASSERT_TRUE(partial && whole);
        EXPECT_GE(whole->colours(), 64u) << "a blank picture";
        EXPECT_EQ(difference(*partial, *whole).pixels, 0) << difference(*partial, *whole);
        ed.frames(2);  // back to frames copied in part
    };
    const auto at = [](const nlohmann::json& c) {
        return std::pair(static_cast<float>(c["x"].get<double>()), static_cast<float>(c["y"].get<double>()));
    };
    // The dump's first record of that kind well inside the rack view; for
    // "param", a knob (not a switch) that no macro drives.
    const auto visible = [&](const std::string& kind) {
        const nlohmann::json doc = read_dump(dump);
        if (!doc.is_object()) return nlohmann::json();
        for (const auto& c : doc["controls"]) {
            const auto [x, y] = at(c);
            if (c["kind"] != kind || x < 60.0f || x > 1200.0f || y < 120.0f || y > 700.0f) continue;
            if (kind == "param") {
                auto studio = ed.shared().lock_studio();
                const vantorium::ModuleInfo* info = studio->module_info(c["id"].get<std::uint16_t>());
                const auto p = std::find_if(info->params.begin(), info->params.end(),
                                            [&](const vantorium::ParamInfo& q) { return q.id == c["name"]; });
                if (p == info->params.end() || (p->curve == vantorium::Curve::Step && p->max - p->min <= 1.0f) ||
                    studio->knob_macro(c["id"].get<std::uint16_t>(), p->id))
                    continue;
            }
            return c;
        }
        return nlohmann::json();
    };

    compare("starting-patch");

    {
        auto studio = ed.shared().lock_studio();
        ASSERT_TRUE(vantorium::load_demo(*studio, *vantorium::DemoRack::by_id("pad")));
    }
    const int before_playing = ed.partial();
    ed.frames(40, true);
    EXPECT_GT(ed.partial(), before_playing + 10) << "the lights' frames were not drawn in part";
    compare("playing");

    // Zoomed in about a point of the racks, then scrolled.
    ed.input([](fw::Editor& e) { e.pointer_moved(640.0f, 420.0f); });
    for (int i = 0; i < 3; ++i) ed.input([](fw::Editor& e) { e.wheel(0.0f, 1.0f, fw::MOD_CTRL); });
    ed.input([](fw::Editor& e) { e.wheel(-1.0f, 0.5f, 0); });
    ed.frames(4, true);
    compare("zoomed-and-scrolled");

    const nlohmann::json knob = visible("param");
    ASSERT_TRUE(knob.is_object()) << "no knob in view";
    const auto [kx, ky] = at(knob);
    ed.input([&](fw::Editor& e) { e.pointer_moved(kx, ky); });
    ed.input([](fw::Editor& e) { e.pointer_button(fw::PointerButton::Left, true, 0); });
    const int before_drag = ed.partial();
    for (int dy = 6; dy <= 36; dy += 6) {
        ed.input([&](fw::Editor& e) { e.pointer_moved(kx, ky - static_cast<float>(dy)); });
        ed.frames(1, true);
    }
    EXPECT_GT(ed.partial(), before_drag) << "the drag's frames were not drawn in part";
    const nlohmann::json dragged = read_dump(dump);
    for (const auto& c : dragged["controls"]) {
        if (c["kind"] == "param" && c["id"] == knob["id"] && c["name"] == knob["name"]) {
            EXPECT_NE(c["value"], knob["value"]) << "the knob did not move";
        }
    }
    compare("knob-drag");
    ed.input([](fw::Editor& e) { e.pointer_button(fw::PointerButton::Left, false, 0); });

    const nlohmann::json panel = visible("panel");
    ASSERT_TRUE(panel.is_object()) << "no faceplate in view";
    const auto [px, py] = at(panel);
    ed.input([&](fw::Editor& e) { e.pointer_moved(px, py + 4.0f); });
    ed.input([](fw::Editor& e) { e.pointer_button(fw::PointerButton::Right, true, 0); });
    ed.input([](fw::Editor& e) { e.pointer_button(fw::PointerButton::Right, false, 0); });
    ed.input([&](fw::Editor& e) { e.pointer_moved(px + 30.0f, py + 40.0f); });  // over the menu's entries
    compare("menu");
    ::unsetenv("VANTORIUM_GUI_DUMP");
}

// Flat triangles as the editor's frames draw them: indices into vertices of
// their own colours, all on the font atlas's white pixel.
struct Triangles {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;

    Triangles& triangle(ImVec2 a, ImVec2 b, ImVec2 c, ImU32 colour) {
        const auto base = static_cast<ImDrawIdx>(vertices.size());
        for (ImVec2 p : {a, b, c}) vertices.push_back({p, {}, colour});
        for (int k = 0; k < 3; ++k) indices.push_back(static_cast<ImDrawIdx>(base + k));
        return *this;
    }
    Triangles& rectangle(float x0, float y0, float x1, float y1, ImU32 colour) {
        triangle({x0, y0}, {x1, y0}, {x1, y1}, colour);
        return triangle({x0, y0}, {x1, y1}, {x0, y1}, colour);
    }
};

// The editor's renderer and damage in a top-level window of the shell, on
// the test's thread, drawing Triangles as the editor's frames are drawn: the
// first whole, each later one only in the regions that changed, copied out
// of the back buffer, which keeps the picture.
class TrianglesWindow {
public:
    static constexpr int W = 640, H = 480;

    TrianglesWindow() {
        std::string error;
        window_ = fw::gui::GlWindow::create({.width = W, .height = H, .title = "triangles"}, error);
        if (!window_) return;
        ve::EditorContext::Current imgui(context_);
        fw::gui::GlWindow::Current gl(*window_);
        renderer_ = ve::GlRenderer::create();
    }
    ~TrianglesWindow() {
        if (!window_) return;
        ve::EditorContext::Current imgui(context_);
        fw::gui::GlWindow::Current gl(*window_);
        renderer_.reset();
    }
    bool ok() const { return renderer_ && window_->can_copy(); }
    const ve::FrameDamage& damage() const { return damage_; }

    // Drawn whole, as after an Expose.
    void start(const Triangles& picture) {
        damage_.forget();
        show(picture);
    }
    void show(const Triangles& picture) {
        ve::EditorContext::Current imgui(context_);
        fw::gui::GlWindow::Current gl(*window_);
        context_.begin_frame({static_cast<float>(W), static_cast<float>(H)}, 1.0 / 60.0);
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        list.PrimReserve(static_cast<int>(picture.indices.size()), static_cast<int>(picture.vertices.size()));
        const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
        for (const ImDrawIdx i : picture.indices) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        for (const ImDrawVert& v : picture.vertices) list.PrimWriteVtx(v.pos, white, v.col);
        context_.end_frame();
        const ImDrawData& data = *ImGui::GetDrawData();
        damage_.update(data, 1);
        if (damage_.whole()) {
            renderer_->render(data);
            gl.copy({});
        } else if (damage_.any()) {
            renderer_->render(data, damage_);
            std::vector<fw::PixelRect> regions;
            for (const ve::PixelBox& r : damage_.regions()) regions.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
            gl.copy(regions);
        }
    }
    // The last picture shown, as the screen has it and as the back buffer does.
    std::optional<hx::Image> screen(const std::string& name) const {
        return hx::screenshot(window_->xid(), shot_path("triangles-" + name));
    }
    hx::Image back_buffer() {
        ve::EditorContext::Current imgui(context_);
        fw::gui::GlWindow::Current gl(*window_);
        std::vector<std::uint8_t> rgba(std::size_t{4} * W * H);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        hx::Image img{W, H, {}};
        for (int y = H - 1; y >= 0; --y)  // OpenGL's rows go from the bottom up
            for (int x = 0; x < W; ++x) {
                const std::uint8_t* p = &rgba[std::size_t{4} * (static_cast<std::size_t>(y) * W + x)];
                img.rgb.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
            }
        return img;
    }
    // The last picture drawn whole (and shown so).
    hx::Image whole() {
        {
            ve::EditorContext::Current imgui(context_);
            fw::gui::GlWindow::Current gl(*window_);
            renderer_->render(*ImGui::GetDrawData());
            gl.copy({});
        }
        return back_buffer();
    }

private:
    std::unique_ptr<fw::gui::GlWindow> window_;
    ve::EditorContext context_{1.0f};
    std::unique_ptr<ve::GlRenderer> renderer_;
    ve::FrameDamage damage_;
};

// Runs a test's drawing on a thread of its own, as the editor's frames run on
// its GUI thread, and waits for it. On the main thread, the address
// sanitizer's record of the dynamic TLS that Mesa's modules take there is now
// and then garbage by the exit, where the leak check then crashes reading it.
void on_own_thread(const std::function<void()>& body) { std::thread(body).join(); }

// What a frame drawn in part shows on the screen and keeps in its back
// buffer is what the same frame drawn whole shows, and differs from `before`.
void expect_drawn_as_whole(TrianglesWindow& w, const hx::Image& before, const std::string& name) {
    ASSERT_FALSE(w.damage().whole()) << "drawn whole";
    const auto screen = w.screen(name);
    const hx::Image back = w.back_buffer();
    const hx::Image whole = w.whole();
    ASSERT_TRUE(screen);
    ASSERT_GT(difference(before, whole).pixels, 0) << "the change changed nothing";
    EXPECT_EQ(difference(*screen, whole).pixels, 0) << "on the screen: " << difference(*screen, whole);
    EXPECT_EQ(difference(back, whole).pixels, 0) << "in the back buffer: " << difference(back, whole);
}

constexpr ImU32 ORANGE = IM_COL32(0xff, 0x6a, 0x2b, 0xff);
constexpr ImU32 GREY = IM_COL32(0x60, 0x64, 0x70, 0xff);

// A triangle of which only one vertex moved, or only one index changed, is
// drawn again where it was and where it is: the third vertex as well as the
// first two.
TEST_F(WindowEditor, AFrameDrawnInPartRedrawsATriangleOfWhichAnyOneVertexMoved) {
    on_own_thread([&] {
        TrianglesWindow w;
        ASSERT_TRUE(w.ok()) << "no renderer, or a window that cannot copy parts of its back buffer";
        const ImVec2 a{100, 100}, b{160, 100}, c{130, 150}, far{520, 400};
        Triangles still;
        still.triangle(a, b, c, ORANGE).triangle({400, 60}, {460, 60}, {430, 110}, GREY);
        struct Case {
            const char* what;
            std::function<void(Triangles&)> change;
        };
        const Case cases[] = {
            {"the first vertex", [&](Triangles& t) { t.vertices[0].pos = far; }},
            {"the second vertex", [&](Triangles& t) { t.vertices[1].pos = far; }},
            {"the third vertex", [&](Triangles& t) { t.vertices[2].pos = far; }},
            {"the third index, to the other triangle's vertex", [&](Triangles& t) { t.indices[2] = 5; }},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            w.start(still);
            const hx::Image before = w.whole();
            Triangles moved = still;
            k.change(moved);
            w.show(moved);
            expect_drawn_as_whole(w, before, "one-vertex");
        }
    });
}

// A region near the top or the bottom edge is cleared and drawn in its own
// rows, not in the rows of its mirror image about the middle (OpenGL counts
// rows from the bottom), where a band of another colour lies.
TEST_F(WindowEditor, ARegionFarFromTheMiddleIsClearedAndDrawnWhereItIs) {
    on_own_thread([&] {
        TrianglesWindow w;
        ASSERT_TRUE(w.ok()) << "no renderer, or a window that cannot copy parts of its back buffer";
        constexpr float H = TrianglesWindow::H;
        struct Case {
            const char* what;
            float y0, y1;  // the marker's rows; the band's are their mirror image
        };
        const Case cases[] = {{"near the top", 16, 56}, {"near the bottom", H - 56, H - 16}};
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            const auto picture = [&](float x) {
                Triangles t;
                t.rectangle(0, H - k.y1, TrianglesWindow::W, H - k.y0, GREY);
                return t.rectangle(x, k.y0, x + 80, k.y1, ORANGE);
            };
            w.start(picture(40));
            const hx::Image before = w.whole();
            w.show(picture(320));  // the marker moved along its rows
            for (const ve::PixelBox& r : w.damage().regions())
                EXPECT_TRUE(r.y1 <= H / 4 || r.y0 >= H * 3 / 4) << "a region near the middle: " << r.y0 << "-" << r.y1;
            expect_drawn_as_whole(w, before, "far-from-the-middle");
        }
    });
}

}  // namespace
