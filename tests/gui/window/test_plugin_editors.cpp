// Both plug-ins' editors opened the way hosts open them: the built library
// loaded by our own CLAP and VST3 hosts, the editor embedded in a host window
// on a virtual X server, driven by the hosts' timers and fds (CLAP) or run
// loop (VST3), frames run for a second, screenshots kept in the build folder
// and checked not to be blank. Also the editor's frame cost with studios of
// 64 and 128 modules, from the VANTORIUM_PROFILE lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/clap_editor.h"
#include "host/clap_host.h"
#include "host/test_display.h"
#include "host/vst3_host.h"
#include "host/x11_display.h"
#include "gui/window/editor_picture.h"
#include "framework/state.h"
#include "support/big_studio.h"
#include "support/thread_count.h"

namespace hc = host::clap;
namespace hv = host::vst3;
namespace hx = host::x11;
using hv::vt;
using namespace std::chrono_literals;

namespace {

constexpr const char* INSTRUMENT_ID = "com.telmora.vantorium";
constexpr const char* EFFECT_ID = "com.telmora.vantorium-fx";
const unsigned char INSTRUMENT_CID[17] = "TelmoraVantorium";
const unsigned char EFFECT_CID[17] = "TelmoraVantorFX1";
constexpr int WIDTH = 1280, HEIGHT = 800;  // the editor's first size

using editor_picture::PANEL;
using editor_picture::RACK_VIEW;
using editor_picture::TITLE;

std::string shot_path(const std::string& name) { return std::string(EDITOR_SHOT_DIR) + "/" + name + ".xwd"; }

// The editor's picture: not blank, the panels' and the rack view's fills
// where they belong, the orange title at the top left.
void expect_editor(unsigned long window, const std::string& name, const std::function<void()>& more) {
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30; ++tries) {
        img = hx::screenshot(window, shot_path(name));
        if (img && hx::near_rgb(img->at(6, 60), RACK_VIEW)) break;
        more();
    }
    ASSERT_TRUE(img) << "no screenshot of " << name;
    EXPECT_GE(img->colours(), 8u) << name << " is blank";
    EXPECT_TRUE(hx::near_rgb(img->at(6, 60), RACK_VIEW)) << name;
    EXPECT_TRUE(hx::near_rgb(img->at(900, HEIGHT - 6), PANEL)) << name;  // the status bar between its texts
    bool title = false;
    for (int y = 10; y < 42 && !title; ++y)
        for (int x = 8; x < 120 && !title; ++x) title = hx::near_rgb(img->at(x, y), TITLE);
    EXPECT_TRUE(title) << name;
}

class OnDisplay : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hx::display_error(), "") << "no X display for the editor tests"; }
};
using ClapPluginEditor = OnDisplay;
using Vst3PluginEditor = OnDisplay;

// ---------------------------------------------------------------- CLAP

struct ClapLoaded : hc::LoadedEditor {
    explicit ClapLoaded(const char* id) : LoadedEditor(VANTORIUM_CLAP, id) {}
};

// The peak meters' colours, anywhere in the top bar's right half.
bool meters_lit(const hx::Image& img) {
    for (int y = 8; y < 44; ++y)
        for (int x = img.width / 2; x < img.width; ++x)
            for (std::uint32_t colour : {0x7ad151u, 0xffc21au, 0xff5a5au})
                if (hx::near_rgb(img.at(x, y), colour, 6)) return true;
    return false;
}

// Once the editor has settled it renders nothing new, yet audio that moves
// the meters is drawn: the instrument playing a note, the effect fed a tone.
TEST_F(ClapPluginEditor, AnIdleEditorDrawsTheMetersMovingWithTheAudio) {
    constexpr std::uint32_t BLOCK = 512;
    for (const char* id : {INSTRUMENT_ID, EFFECT_ID}) {
        const bool effect = id == EFFECT_ID;
        const std::string name = effect ? "clap-vantorium-fx-meters" : "clap-vantorium-meters";
        ClapLoaded c(id);
        ASSERT_TRUE(c.gui);
        ASSERT_TRUE(c.pl.p->activate(c.pl.p, 48000.0, 32, BLOCK));
        ASSERT_TRUE(c.pl.p->start_processing(c.pl.p));
        hx::HostWindow parent(WIDTH, HEIGHT);
        ASSERT_TRUE(parent.ok());
        ASSERT_TRUE(c.open(parent));
        c.host.loop.run_for(1500ms);  // restored, fitted, settled
        const auto quiet = hx::screenshot(parent.xid(), shot_path(name + "-silent"));
        ASSERT_TRUE(quiet);
        EXPECT_FALSE(meters_lit(*quiet)) << name;

        hc::Audio audio(effect ? 2 : 0, 2, BLOCK);
        double phase = 0.0;
        std::optional<hx::Image> lit;
        for (int block = 0; block < 600 && !(lit && meters_lit(*lit)); ++block) {
            hc::InEvents in;
            if (block == 0 && !effect) in.note(0, hc::NOTE_ON, 0, 60, 1.0);
            for (auto& channel : audio.in)
                for (std::size_t i = 0; i < BLOCK; ++i) channel[i] = 0.5f * static_cast<float>(std::sin(phase + 0.0575 * i));
            phase += 0.0575 * BLOCK;
            hc::run(c.pl, BLOCK, audio, &in, nullptr);
            c.host.loop.run_for(10ms);
            if (block % 20 == 19) lit = hx::screenshot(parent.xid(), shot_path(name));
        }
        ASSERT_TRUE(lit) << name;
        EXPECT_TRUE(meters_lit(*lit)) << name << ": the meters did not move on screen";
        c.gui->destroy(c.pl.p);
        c.pl.p->stop_processing(c.pl.p);
        c.pl.p->deactivate(c.pl.p);
    }
}

TEST_F(ClapPluginEditor, BothPluginsOpenDrawAndReopenWithoutLeaking) {
    for (const char* id : {INSTRUMENT_ID, EFFECT_ID}) {
        ClapLoaded c(id);
        ASSERT_TRUE(c.gui) << id << ": no clap.gui extension";
        EXPECT_TRUE(c.gui->is_api_supported(c.pl.p, "x11", false));
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(c.gui->create(c.pl.p, "x11", false));
        ASSERT_TRUE(c.gui->get_size(c.pl.p, &w, &h));
        EXPECT_EQ(w, static_cast<std::uint32_t>(WIDTH));
        EXPECT_EQ(h, static_cast<std::uint32_t>(HEIGHT));
        c.gui->destroy(c.pl.p);
        hx::HostWindow parent(WIDTH, HEIGHT);
        ASSERT_TRUE(parent.ok());
        int base_threads = -1;
        const std::string name = id == EFFECT_ID ? "clap-vantorium-fx" : "clap-vantorium";
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(c.open(parent)) << id << " round " << round;
            c.host.loop.run_for(1000ms);
            ASSERT_EQ(parent.children().size(), 1u);
            if (round == 0 || round == 2)
                expect_editor(parent.xid(), name + (round ? "-reopened" : ""), [&] { c.host.loop.run_for(100ms); });
            c.gui->destroy(c.pl.p);
            ASSERT_TRUE(parent.children().empty()) << "a window left behind in round " << round;
            EXPECT_EQ(c.host.loop.timers(), 0u);
            EXPECT_EQ(c.host.loop.fds(), 0u);
            if (round == 0) base_threads = vantorium::test::base_thread_count();
            else EXPECT_EQ(vantorium::test::thread_count_back_to(base_threads), base_threads) << "a thread left behind in round " << round;
        }
    }
}

// A studio filled for measuring: modules, cables, macro knobs, racks.
struct BigStudio {
    std::size_t modules, cables, knobs, racks;
};

// The plug-in's saved state with its studio replaced by a big one.
std::string state_with_big_studio(const std::string& saved, const BigStudio& big) {
    auto state = vantorium::fw::read_state(saved);
    EXPECT_TRUE(state.has_value());
    auto [studio, engine] = vantorium::Studio::create(vantorium::INITIAL_SAMPLE_RATE, vantorium::StudioKind::Instrument);
    vantorium::test::fill_studio(studio, big.modules, big.cables, big.knobs, big.racks);
    EXPECT_EQ(studio.module_ids().size(), big.modules);
    state->fields["vantorium"] = nlohmann::json(studio.plugin_document(nullptr)).dump();
    return vantorium::fw::write_state(*state);
}

struct FrameCosts {
    std::vector<double> ms;
    double mean() const { return ms.empty() ? 0.0 : std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size()); }
    double median() const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0.0 : s[s.size() / 2];
    }
};

FrameCosts parse_profile(const std::string& err) {
    FrameCosts costs;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("PROFILE ui ") && line.ends_with(" ms")) costs.ms.push_back(std::stod(line.substr(11)));
    return costs;
}

// The instrument's editor with a big studio restored into it, its frames
// timed by the VANTORIUM_PROFILE lines for two seconds; the median must stay
// below `limit_ms` in an optimised build.
void expect_frame_cost(const BigStudio& big, double limit_ms) {
    ClapLoaded c(INSTRUMENT_ID);
    ASSERT_TRUE(c.gui);
    ASSERT_TRUE(c.pl.load(state_with_big_studio(c.pl.save(), big)));
    hx::HostWindow parent(WIDTH, HEIGHT);
    ASSERT_TRUE(parent.ok());
    ::setenv("VANTORIUM_PROFILE", "", 1);
    testing::internal::CaptureStderr();
    const bool opened = c.open(parent);
    c.host.loop.run_for(300ms);  // the restored studio applied, the first frames
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    c.host.loop.run_for(2000ms);
    const FrameCosts costs = parse_profile(testing::internal::GetCapturedStderr());
    ::unsetenv("VANTORIUM_PROFILE");
    ASSERT_TRUE(opened);
    const std::string name = "clap-vantorium-" + std::to_string(big.modules) + "-modules";
    expect_editor(parent.xid(), name, [&] { c.host.loop.run_for(100ms); });
    c.gui->destroy(c.pl.p);
    ASSERT_GE(costs.ms.size(), 5u) << "frames keep coming";  // software GL under a loaded test run draws fewer
    std::printf("editor frame with %zu modules: median %.2f ms, mean %.2f ms over %zu frames\n", big.modules,
                costs.median(), costs.mean(), costs.ms.size());
    testing::Test::RecordProperty("frame_ms_median", std::to_string(costs.median()));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(costs.median(), limit_ms);  // an unoptimised sanitizer build says nothing of the frame's cost
#else
    (void)limit_ms;
#endif
    auto saved = vantorium::fw::read_state(c.pl.save());
    ASSERT_TRUE(saved);
    EXPECT_EQ(nlohmann::json::parse(nlohmann::json::parse(saved->fields["vantorium"]).get<std::string>())["patch"]["modules"].size(),
              big.modules);
}

TEST_F(ClapPluginEditor, FrameCostWithSixtyFourModules) { expect_frame_cost({64, 48, 16, 4}, 4.0); }

// Every rack the studio allows, as the headless benchmark's 128-module studio.
TEST_F(ClapPluginEditor, FrameCostWithOneHundredTwentyEightModules) {
    expect_frame_cost({128, 100, 16, vantorium::MAX_RACKS}, 8.0);
}

// The editor's frame fills `width` × `height` pixels: its window has that
// size, the rack view's fill is at the top left, the status bar's reaches
// both bottom corners and the top bar's the top right one.
::testing::AssertionResult fills(const hx::HostWindow& parent, int width, int height, const std::string& name,
                                 const std::function<void()>& more) {
    const auto kids = parent.children();
    if (kids.size() != 1) return ::testing::AssertionFailure() << name << ": " << kids.size() << " editor windows";
    const auto corners = [&](const hx::Image& img) { return editor_picture::fills(img, width, height); };
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30 && !(img && parent.size_of(kids[0]) == std::pair(width, height) && corners(*img));
         ++tries) {
        more();
        img = hx::screenshot(parent.xid(), shot_path(name));
    }
    if (parent.size_of(kids[0]) != std::pair(width, height))
        return ::testing::AssertionFailure() << name << ": the window is " << parent.size_of(kids[0]).first << " x "
                                             << parent.size_of(kids[0]).second;
    if (!img || !corners(*img)) return ::testing::AssertionFailure() << name << ": the frame does not fill the window";
    return ::testing::AssertionSuccess();
}

// The host resizes the editor through the API, within the editor's smallest
// size; the new frame fills the new size, which the editor keeps for its
// next opening; and a host that only resizes its own window is followed.
TEST_F(ClapPluginEditor, ResizesThroughTheApiAndFollowsTheHostWindow) {
    ClapLoaded c(EFFECT_ID);
    ASSERT_TRUE(c.gui);
    ASSERT_TRUE(c.gui->create(c.pl.p, "x11", false));
    EXPECT_TRUE(c.gui->can_resize(c.pl.p));
    hc::gui_resize_hints_t hints{};
    ASSERT_TRUE(c.gui->get_resize_hints(c.pl.p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    std::uint32_t w = 10, h = 10;
    ASSERT_TRUE(c.gui->adjust_size(c.pl.p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(1040u, 560u));  // the top bar and the macro strip fit
    hx::HostWindow parent(1280, 1000);
    ASSERT_TRUE(parent.ok());
    const hc::window_t window{"x11", parent.xid()};
    ASSERT_TRUE(c.gui->set_parent(c.pl.p, &window));
    ASSERT_TRUE(c.gui->show(c.pl.p));
    const auto run = [&] { c.host.loop.run_for(100ms); };
    EXPECT_TRUE(fills(parent, WIDTH, HEIGHT, "clap-resize-first", run));
    EXPECT_TRUE(c.gui->set_size(c.pl.p, 1100, 680));
    EXPECT_TRUE(fills(parent, 1100, 680, "clap-resize-smaller", run));
    EXPECT_TRUE(c.gui->set_size(c.pl.p, 1280, 960));
    EXPECT_TRUE(fills(parent, 1280, 960, "clap-resize-larger", run));
    c.gui->destroy(c.pl.p);

    ASSERT_TRUE(c.gui->create(c.pl.p, "x11", false));
    ASSERT_TRUE(c.gui->get_size(c.pl.p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(1280u, 960u)) << "the size is kept for the next opening";
    ASSERT_TRUE(c.gui->set_parent(c.pl.p, &window));
    ASSERT_TRUE(c.gui->show(c.pl.p));
    EXPECT_TRUE(fills(parent, 1280, 960, "clap-resize-reopened", run));
    parent.resize(1200, 720);
    EXPECT_TRUE(fills(parent, 1200, 720, "clap-resize-host-window", run));
    ASSERT_TRUE(c.gui->get_size(c.pl.p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(1200u, 720u));
    parent.resize(600, 400);  // below the minimum: the editor stays at it, clipped by the host's window
    for (int i = 0; i < 30 && parent.size_of(parent.children().at(0)) != std::pair(1040, 560); ++i) run();
    EXPECT_EQ(parent.size_of(parent.children().at(0)), std::pair(1040, 560));
    c.gui->destroy(c.pl.p);
}

// ---------------------------------------------------------------- VST3

const hv::plug_view_vt& view_vt(void* v) { return vt<hv::plug_view_vt>(v); }
void* as_parent(const hx::HostWindow& w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w.xid())); }

TEST_F(Vst3PluginEditor, BothPluginsOpenThroughTheRunLoopAndDraw) {
    hv::Module mod = hv::Module::open(VANTORIUM_VST3);
    ASSERT_TRUE(mod.factory);
    for (const unsigned char* cid : {INSTRUMENT_CID, EFFECT_CID}) {
        hv::Plugin pl = hv::Plugin::create(mod.factory, cid);
        ASSERT_TRUE(pl.component);
        pl.comp().initialize(pl.component, nullptr);
        hx::HostWindow parent(WIDTH, HEIGHT);
        ASSERT_TRUE(parent.ok());
        const std::string name = cid == EFFECT_CID ? "vst3-vantorium-fx" : "vst3-vantorium";
        for (int round = 0; round < 2; ++round) {
            void* view = pl.ctrl().create_view(pl.controller, "editor");
            ASSERT_TRUE(view) << name;
            EXPECT_EQ(view_vt(view).is_platform_type_supported(view, "X11EmbedWindowID"), hv::OK);
            hv::view_rect_t r{};
            ASSERT_EQ(view_vt(view).get_size(view, &r), hv::OK);
            EXPECT_EQ(r.right - r.left, WIDTH);
            hv::RunLoop run_loop;
            hv::Frame frame;
            frame.run_loop = &run_loop;
            ASSERT_EQ(view_vt(view).set_frame(view, &frame), hv::OK);
            ASSERT_EQ(view_vt(view).attached(view, as_parent(parent), "X11EmbedWindowID"), hv::OK);
            run_loop.loop.run_for(1000ms);
            expect_editor(parent.xid(), name + (round ? "-reopened" : ""), [&] { run_loop.loop.run_for(100ms); });
            ASSERT_EQ(view_vt(view).removed(view), hv::OK);
            view_vt(view).set_frame(view, nullptr);
            vt<hv::unknown_vt>(view).release(view);
            ASSERT_TRUE(parent.children().empty()) << name << " round " << round;
        }
        pl.comp().terminate(pl.component);
        pl.release();
    }
    mod.close();
}

TEST_F(Vst3PluginEditor, ResizesThroughTheViewAndKeepsTheSize) {
    hv::Module mod = hv::Module::open(VANTORIUM_VST3);
    ASSERT_TRUE(mod.factory);
    hv::Plugin pl = hv::Plugin::create(mod.factory, INSTRUMENT_CID);
    ASSERT_TRUE(pl.component);
    pl.comp().initialize(pl.component, nullptr);
    hx::HostWindow parent(1280, 1000);
    ASSERT_TRUE(parent.ok());
    for (int round = 0; round < 2; ++round) {
        void* view = pl.ctrl().create_view(pl.controller, "editor");
        ASSERT_TRUE(view);
        const auto& v = view_vt(view);
        EXPECT_EQ(v.can_resize(view), hv::OK);
        hv::view_rect_t r{0, 0, 10, 10};
        ASSERT_EQ(v.check_size_constraint(view, &r), hv::OK);
        EXPECT_EQ(std::pair(r.right, r.bottom), std::pair(1040, 560));
        hv::RunLoop run_loop;
        hv::Frame frame;
        frame.run_loop = &run_loop;
        ASSERT_EQ(v.set_frame(view, &frame), hv::OK);
        ASSERT_EQ(v.attached(view, as_parent(parent), "X11EmbedWindowID"), hv::OK);
        const auto run = [&] { run_loop.loop.run_for(100ms); };
        if (round == 0) {
            EXPECT_TRUE(fills(parent, WIDTH, HEIGHT, "vst3-resize-first", run));
            hv::view_rect_t size{0, 0, 1100, 700};
            ASSERT_EQ(v.on_size(view, &size), hv::OK);
            EXPECT_TRUE(fills(parent, 1100, 700, "vst3-resize-smaller", run));
        } else {
            ASSERT_EQ(v.get_size(view, &r), hv::OK);
            EXPECT_EQ(std::pair(r.right - r.left, r.bottom - r.top), std::pair(1100, 700)) << "kept for the next opening";
            EXPECT_TRUE(fills(parent, 1100, 700, "vst3-resize-reopened", run));
        }
        ASSERT_EQ(v.removed(view), hv::OK);
        v.set_frame(view, nullptr);
        vt<hv::unknown_vt>(view).release(view);
    }
    pl.comp().terminate(pl.component);
    pl.release();
    mod.close();
}

}  // namespace
