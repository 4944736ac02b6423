// vantorium_standalone as users see it: the instrument's editor as the
// program's top-level window on a virtual X server, with its starting patch
// and with the "pad" demo chosen from the Patch menu by pointer clicks. The
// pictures are kept as PNG files in the build folder and checked against the
// widget dump the program writes every frame.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "child.h"
#include "gui/editor_rig.h"
#include "gui/rack_texts.h"
#include "gui/texts.h"
#include "gui/window/editor_picture.h"
#include "host/test_display.h"
#include "playable/demo_racks.h"

namespace st = standalone_test;
namespace hx = host::x11;
namespace ve = vantorium::editor;
using namespace std::chrono_literals;

namespace {

constexpr auto RUN_LIMIT = 20s;
constexpr const char* TITLE = "Vantorium";
constexpr const char* PAD = "pad";
constexpr std::uint32_t RACK_VIEW = 0x141518;  // the rack view's fill, left of the centred racks
constexpr int EDITOR_WIDTH = 1280, EDITOR_HEIGHT = 800;  // points

std::string shot_path(const std::string& name) { return std::string(STANDALONE_SHOT_DIR) + "/" + name + ".xwd"; }
std::string png_of(const std::string& xwd) { return xwd.substr(0, xwd.rfind('.')) + ".png"; }

// The program with its window on the test's display, writing its widget
// dump and a profile line for every frame.
class Program {
public:
    Program(const std::string& dump, const std::vector<std::string>& extra = {}) : dump_(dump) {
        std::vector<std::string> args{"-b", "dummy"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::map<std::string, std::optional<std::string>> env{
            {"VANTORIUM_GUI_DUMP", dump}, {"VANTORIUM_FX", std::nullopt}, {"VANTORIUM_PROFILE", ""}};
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's GL, loaded and unloaded with the window, leaves allocations
        // the leak checker reports with no module to suppress them by.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
        unlink(dump.c_str());
        child_ = std::make_unique<st::Child>(VANTORIUM_STANDALONE, args, env);
    }
    ~Program() { unlink(dump_.c_str()); }
    st::Child& child() { return *child_; }

    // Frames the editor has run, each of which wrote its dump (when it
    // changed) before its profile line.
    bool wait_frames(int n, std::chrono::milliseconds limit = RUN_LIMIT) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (const int target = frames_seen() + n; frames_seen() < target;) {
            if (std::chrono::steady_clock::now() >= end || !child_->running()) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    nlohmann::json dump() const { return nlohmann::json::parse(st::read_file(dump_), nullptr, false); }

private:
    // The profile lines the program has finished writing so far.
    int frames_seen() {
        const std::string err = child_->err();
        for (std::size_t line = err.find('\n', read_); line != std::string::npos; line = err.find('\n', read_)) {
            frames_ += err.compare(read_, PROFILE_LINE.size(), PROFILE_LINE) == 0;
            read_ = line + 1;
        }
        return frames_;
    }
    static constexpr std::string_view PROFILE_LINE = "PROFILE ui ";
    std::string dump_;
    std::unique_ptr<st::Child> child_;
    std::size_t read_ = 0;
    int frames_ = 0;
};

// The picture of the window, once the racks are fitted and drawn: not blank,
// written as a PNG in the build folder.
hx::Image capture(Program& program, Window w, const std::string& name) {
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30; ++tries) {
        program.wait_frames(3);
        img = hx::screenshot(w, shot_path(name));
        if (img && img->colours() >= 64 && hx::near_rgb(img->at(6, img->height / 2), RACK_VIEW)) break;
    }
    EXPECT_TRUE(img) << "no screenshot of " << name;
    if (!img) return {};
    EXPECT_GE(img->colours(), 64u) << name << " is blank or nearly";
    const std::uint32_t left = img->at(6, img->height / 2);
    EXPECT_TRUE(hx::near_rgb(left, RACK_VIEW)) << name << std::hex << " " << left;
    const std::string png = st::read_file(png_of(shot_path(name)));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "no PNG of " << name;
    return *img;
}

// Every control and faceplate anchor of the dump lies inside the picture
// (dump points times the window's scale are pixels), and each anchor sits on
// a drawn faceplate, not on the rack view's bare fill.
void expect_dump_inside(const nlohmann::json& dump, const hx::Image& img, double scale, const std::string& name) {
    ASSERT_TRUE(dump.is_object() && dump["controls"].is_array()) << name;
    ASSERT_FALSE(dump["controls"].empty()) << name;
    for (const auto& c : dump["controls"]) {
        const double x = c["x"].get<double>() * scale, y = c["y"].get<double>() * scale;
        SCOPED_TRACE(name + ": " + c.dump());
        ASSERT_TRUE(x >= 0.0 && y >= 0.0 && x < img.width && y < img.height)
            << "outside " << img.width << " x " << img.height;
        if (c["kind"] == "panel") {
            EXPECT_FALSE(hx::near_rgb(img.at(static_cast<int>(x), static_cast<int>(y)), RACK_VIEW))
                << "no faceplate under it";
        }
    }
}

// Where the editor draws a text, from the same editor on the headless
// harness at the window's size (the window shows it at scale 1).
struct MenuPath {
    ve::Vec2 patch, demos, pad;
    std::size_t pad_modules = 0;
    std::string pad_name;
};

MenuPath menu_path(vantorium::test::EditorRig& rig) {
    MenuPath p;
    const vantorium::DemoRack* demo = vantorium::DemoRack::by_id(PAD);
    EXPECT_TRUE(demo);
    if (!demo) return p;
    const std::string entry =
        std::string(demo->name) + std::string(ve::gui_text::DEMO_SEPARATOR) + std::string(demo->category);
    const std::string patch(ve::gui_text::PATCH_MENU), demos(ve::gui_text::DEMO_INSTRUMENTS);
    const auto centre_of = [&](const std::string& text, ve::Vec2& at) {
        const auto t = rig.find(text);
        EXPECT_TRUE(t) << "no \"" << text << "\" in the editor";
        if (t) at = vantorium::test::EditorRig::centre(*t);
        return t.has_value();
    };
    rig.open();
    rig.frames(3);
    if (!centre_of(patch, p.patch)) return p;
    rig.click(patch);
    if (!centre_of(demos, p.demos)) return p;
    rig.hover(demos);
    if (!centre_of(entry, p.pad)) return p;
    rig.click(entry);
    auto studio = rig.shared->lock_studio();
    p.pad_modules = studio->module_ids().size();
    p.pad_name = studio->name;
    return p;
}

class StandaloneWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(hx::shared_xvfb_error(), "") << "no X display";
        probe_ = std::make_unique<hx::HostWindow>(16, 16);
        ASSERT_TRUE(probe_->ok());
    }
    std::unique_ptr<hx::HostWindow> probe_;
};

TEST_F(StandaloneWindow, StartingPatchAtTwoScalesMatchesItsDump) {
    vantorium::test::DataFolderRig data;  // an empty data folder for the program
    for (const double scale : {1.0, 0.75}) {
        const std::string name = scale == 1.0 ? "standalone-vantorium" : "standalone-vantorium-scale-0.75";
        Program program(st::temp_path("dump.json"), {"--dpi-scale", std::to_string(scale)});
        const Window w = probe_->wait_for_top_level(TITLE);
        ASSERT_NE(w, 0u) << program.child().err();
        EXPECT_EQ(probe_->size_of(w), std::make_pair(static_cast<int>(EDITOR_WIDTH * scale),
                                                    static_cast<int>(EDITOR_HEIGHT * scale)));
        ASSERT_TRUE(program.wait_frames(5)) << program.child().err();
        const hx::Image img = capture(program, w, name);
        const nlohmann::json dump = program.dump();
        ASSERT_TRUE(dump.is_object()) << name;
        EXPECT_GT(dump["modules"].get<int>(), 0) << "the starting patch";
        expect_dump_inside(dump, img, scale, name);
        probe_->request_close(w);
        EXPECT_EQ(program.child().exit_code(RUN_LIMIT), std::optional<int>(0)) << program.child().err();
        for (int i = 0; i < 100 && probe_->find_top_level(TITLE); ++i) std::this_thread::sleep_for(10ms);
    }
}

TEST_F(StandaloneWindow, PadDemoChosenFromThePatchMenuMatchesItsDump) {
    vantorium::test::EditorRig rig;  // also the program's empty data folder
    const MenuPath path = menu_path(rig);
    ASSERT_GT(path.pad_modules, 0u);

    Program program(st::temp_path("dump.json"));
    const Window w = probe_->wait_for_top_level(TITLE);
    ASSERT_NE(w, 0u) << program.child().err();
    ASSERT_TRUE(program.wait_frames(5)) << program.child().err();
    const nlohmann::json start = program.dump();
    ASSERT_TRUE(start.is_object());
    ASSERT_NE(start["modules"].get<std::size_t>(), path.pad_modules) << "the starting patch is not the pad";

    // Patch, then Demo instruments (opens on hover), then the pad's entry.
    const auto at = [](ve::Vec2 p) { return std::pair<int, int>(static_cast<int>(p.x), static_cast<int>(p.y)); };
    const auto click = [&](ve::Vec2 p) {
        const auto [x, y] = at(p);
        probe_->move_pointer(w, x, y);
        program.wait_frames(3);
        probe_->button(w, true, x, y);
        program.wait_frames(2);
        probe_->button(w, false, x, y);
        program.wait_frames(3);
    };
    click(path.patch);
    const auto [dx, dy] = at(path.demos);
    probe_->move_pointer(w, dx, dy);
    program.wait_frames(5);
    click(path.pad);

    nlohmann::json pad;
    for (int i = 0; i < 100; ++i) {
        pad = program.dump();
        if (pad.is_object() && pad["name"] == path.pad_name) break;
        program.wait_frames(1);
    }
    ASSERT_TRUE(pad.is_object());
    ASSERT_EQ(pad["name"], path.pad_name) << "the pad demo did not load; " << program.child().err();
    EXPECT_EQ(pad["modules"].get<std::size_t>(), path.pad_modules);
    EXPECT_GT(pad["controls"].size(), start["controls"].size());
    // The pointer away from the racks: no hover outline in the picture.
    probe_->move_pointer(w, 4, EDITOR_HEIGHT - 4);
    const hx::Image img = capture(program, w, "standalone-vantorium-pad");
    expect_dump_inside(program.dump(), img, 1.0, "pad");

    probe_->request_close(w);
    EXPECT_EQ(program.child().exit_code(RUN_LIMIT), std::optional<int>(0)) << program.child().err();
}

// The window resized from outside, as `xdotool windowsize` or a window
// manager does: the frame fills the new size; below the smallest size the
// hints give (which no window manager enforces on this display) it grows back.
TEST_F(StandaloneWindow, ResizedTheFrameFillsTheNewSizeButNeverLessThanTheSmallest) {
    vantorium::test::DataFolderRig data;
    Program program(st::temp_path("dump.json"));
    const Window w = probe_->wait_for_top_level(TITLE);
    ASSERT_NE(w, 0u) << program.child().err();
    ASSERT_TRUE(program.wait_frames(5)) << program.child().err();
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(probe_->display(), w, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(std::pair(hints.min_width, hints.min_height), std::pair(1040, 560));

    probe_->resize(w, 1100, 700);
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30 && !(img && editor_picture::fills(*img, 1100, 700)); ++tries) {
        program.wait_frames(2);
        img = hx::screenshot(w, shot_path("standalone-resized"));
    }
    EXPECT_EQ(probe_->size_of(w), std::pair(1100, 700));
    ASSERT_TRUE(img);
    EXPECT_TRUE(editor_picture::fills(*img, 1100, 700)) << "the frame does not fill the resized window";

    probe_->resize(w, 600, 400);
    for (int i = 0; i < 100 && probe_->size_of(w) != std::pair(1040, 560); ++i) program.wait_frames(1);
    EXPECT_EQ(probe_->size_of(w), std::pair(1040, 560));

    probe_->request_close(w);
    EXPECT_EQ(program.child().exit_code(RUN_LIMIT), std::optional<int>(0)) << program.child().err();
}

// Where the quick-input test clicks, and the empty studio's hint, from the
// headless editor at the window's size.
struct QuickPath {
    ve::Vec2 patch, empty_rack, save, name_field;
    ve::Vec2 hint_min, hint_max;
};

QuickPath quick_path(vantorium::test::EditorRig& rig) {
    QuickPath p;
    const auto at = [&](std::string_view text, ve::Vec2& where) {
        const auto t = rig.find(text);
        EXPECT_TRUE(t) << "no \"" << text << "\" in the editor";
        if (t) where = vantorium::test::EditorRig::centre(*t);
    };
    rig.open();
    rig.frames(3);
    at(ve::gui_text::PATCH_MENU, p.patch);
    rig.click(ve::gui_text::PATCH_MENU);
    at(ve::rack_text::EMPTY_RACK, p.empty_rack);
    at(ve::rack_text::SAVE_TO_LIBRARY, p.save);
    rig.click(ve::rack_text::EMPTY_RACK);
    at(ve::gui_text::NAME_HINT, p.name_field);
    if (const auto hint = rig.find(ve::rack_text::EMPTY_INSTRUMENT)) {
        p.hint_min = hint->min;
        p.hint_max = hint->max;
    }
    EXPECT_LT(p.hint_min.x, p.hint_max.x) << "no empty-studio hint";
    return p;
}

// The hint's backing: the padding left of the text, all the text's height,
// is the backing's colour, whatever of the rack lies under it.
bool hint_backed(const hx::Image& img, const QuickPath& p) {
    const int x = static_cast<int>(p.hint_min.x) - 6;
    for (int y = static_cast<int>(p.hint_min.y); y < static_cast<int>(p.hint_max.y); ++y)
        if (!hx::near_rgb(img.at(x, y), 0x202227, 10)) return false;
    return true;
}

// The toast's orange outline, near the top of the rack view's centre.
bool toast_shown(const hx::Image& img) {
    for (int y = 64; y < 78; ++y)
        for (int x = img.width / 2 - 100; x < img.width / 2 + 100; ++x)
            if (hx::near_rgb(img.at(x, y), 0xff6a2b, 24)) return true;
    return false;
}

// Clicks whose press and release reach the window together, and typing whose
// every key comes down and up at once, still work the menus and the save
// dialog, whose name, prefilled with the one typed into the patch-name field,
// the typing replaces; what they change is drawn
// on a window that had nothing new to draw for a while.
TEST_F(StandaloneWindow, QuickClicksAndTypingWorkTheMenusAndEveryChangeIsDrawn) {
    vantorium::test::EditorRig rig;  // also the program's empty data folder
    const QuickPath path = quick_path(rig);
    Program program(st::temp_path("dump.json"));
    const Window w = probe_->wait_for_top_level(TITLE);
    ASSERT_NE(w, 0u) << program.child().err();
    ASSERT_TRUE(program.wait_frames(20)) << program.child().err();
    const auto click = [&](ve::Vec2 p) {
        probe_->move_pointer(w, static_cast<int>(p.x), static_cast<int>(p.y));
        program.wait_frames(3);
        probe_->click(w, static_cast<int>(p.x), static_cast<int>(p.y));
        program.wait_frames(4);
    };
    const hx::Image before = capture(program, w, "standalone-quick-before");
    EXPECT_FALSE(toast_shown(before));

    click(path.patch);
    click(path.empty_rack);
    nlohmann::json dump;
    for (int i = 0; i < 50 && !(dump.is_object() && dump["modules"] == 0); ++i) {
        program.wait_frames(1);
        dump = program.dump();
    }
    ASSERT_EQ(dump["modules"], 0) << "the quick click on \"Empty rack\" was lost";
    probe_->move_pointer(w, 4, EDITOR_HEIGHT - 40);
    std::optional<hx::Image> emptied;
    for (int tries = 0; tries < 30 && !(emptied && toast_shown(*emptied) && hint_backed(*emptied, path)); ++tries) {
        program.wait_frames(2);
        emptied = hx::screenshot(w, shot_path("standalone-quick-empty"));
    }
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(toast_shown(*emptied)) << "the status message was not drawn";
    EXPECT_TRUE(hint_backed(*emptied, path)) << "the empty-studio hint has no backing";

    click(path.name_field);
    probe_->type(w, "My Saw Drone");
    for (int i = 0; i < 100 && program.dump()["name"] != "My Saw Drone"; ++i) program.wait_frames(1);
    ASSERT_EQ(program.dump()["name"], "My Saw Drone") << "the typed patch name did not arrive";
    click(path.patch);
    click(path.save);
    program.wait_frames(4);
    probe_->type(w, "My Saw Drone");
    const auto saved = rig.data.racks() / "My Saw Drone.json";
    for (int i = 0; i < 100 && !std::filesystem::exists(saved); ++i) program.wait_frames(1);
    EXPECT_TRUE(std::filesystem::exists(saved)) << "racks: " << ::testing::PrintToString(
        vantorium::test::DataFolderRig::names_in(rig.data.racks()));
    EXPECT_EQ(vantorium::test::DataFolderRig::names_in(rig.data.racks()).size(), 1u);

    probe_->request_close(w);
    EXPECT_EQ(program.child().exit_code(RUN_LIMIT), std::optional<int>(0)) << program.child().err();
}

}  // namespace
