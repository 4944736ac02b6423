// The editor in real windows: the built test product's editor opened by our
// own CLAP and VST3 hosts inside a host window on a virtual X server (Xvfb,
// started here on a free display and stopped by its pid), driven by the
// hosts' timers and fds or by its own thread, with screenshots (xwd) left in
// the build folder; and the standalone program's top-level window.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "framework/gui/editor_session.h"
#include "host/clap_editor.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "host/test_display.h"
#include "host/x11_display.h"
#include "framework/instance.h"
#include "product/test_product.h"
#include "../support/thread_count.h"

namespace hc = host::clap;
namespace hv = host::vst3;
namespace hx = host::x11;
namespace tp = vantorium::test_product;
using hv::vt;
using namespace std::chrono_literals;

namespace {

using hx::display_error;

// Shared by the three suites named below. SetUp runs before each test, and a fatal failure in it
// makes GoogleTest skip the test body, so no test goes on to open windows without a display.
class OnDisplay : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(display_error(), "") << "no X display for the editor tests"; }
};
using ClapEditor = OnDisplay;
using Vst3Editor = OnDisplay;
using StandaloneEditor = OnDisplay;

// Packs three channels into 0xRRGGBB, rounding to the nearest step: 0.5 becomes 128, so (1, 0.5,
// 0) gives 0xFF8000. Channels must lie between 0 and 1, as a larger value would spill into the
// bits of its neighbour.
std::uint32_t rgb(const float (&c)[3]) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
    return (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}
// Both colours come from the product's own constants, so the picture checks follow when those
// change.
const std::uint32_t BACKGROUND = rgb(tp::BACKGROUND);
const std::uint32_t SQUARE = rgb(tp::SQUARE_COLOUR);

// Within a step per channel: GL's rounding of the clear colour.
::testing::AssertionResult near(std::uint32_t got, std::uint32_t want) {
    // The channels are compared one by one, because a small difference in red is a huge one in the
    // packed number. A difference of 2 passes and 3 fails: 0x80 matches 0x82 but not 0x83.
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > 2)
            return ::testing::AssertionFailure() << std::hex << "colour 0x" << static_cast<unsigned>(got) << ", wanted 0x" << static_cast<unsigned>(want);
    }
    return ::testing::AssertionSuccess();
}

// Counts the names that do not begin with a dot, which leaves out the entries for the folder
// itself and its parent. A folder that cannot be opened counts as 0.
int count_entries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
// The count includes the descriptor that reading the folder opens. It is there on each call, so
// two counts can still be compared.
int open_fds() { return count_entries("/proc/self/fd"); }

std::string shot_path(const std::string& name) {
    return std::string(EDITOR_SHOT_DIR).append("/").append(name).append(".xwd");
}

// Checks a screenshot of the host window: the square where the pointer is,
// the background far from it. A slow machine (a sanitizer build) may need
// more frames first: `more` lets time pass, up to three seconds in all.
void expect_picture(unsigned long window, const std::string& name, int px, int py, int bx, int by,
                    const std::function<void()>& more) {
    std::optional<hx::Image> img;
    // Stops at the first good picture. Both callbacks used in this file spend 100 ms, so 30 tries
    // make the three seconds. The checks after the loop repeat the comparison to report which part
    // was wrong.
    for (int tries = 0; tries < 30; ++tries) {
        img = hx::screenshot(window, shot_path(name));
        if (img && near(img->at(px, py), SQUARE) && near(img->at(bx, by), BACKGROUND)) break;
        more();
    }
    // The image is empty if no screenshot was taken, so this has to hold before it is read.
    ASSERT_TRUE(img) << "no screenshot of " << name;
    EXPECT_GE(img->colours(), 2u) << name << " is blank";
    EXPECT_TRUE(near(img->at(px, py), SQUARE)) << name << " under the pointer";
    EXPECT_TRUE(near(img->at(bx, by), BACKGROUND)) << name << " away from the pointer";
}

// The returned function refers to the loop and does not copy it, so the loop must outlive it.
// Running the loop lets an editor driven by the host's timers draw more frames.
std::function<void()> run(host::MainLoop& loop) {
    return [&loop] { loop.run_for(100ms); };
}
// The counterpart for an editor with a thread of its own: there is no host loop to run, so waiting
// is enough.
void sleep_a_while() { std::this_thread::sleep_for(100ms); }

// ---------------------------------------------------------------- CLAP

struct ClapLoaded : hc::LoadedEditor {
    // Passing false gives the plug-in a host without timers, which makes the editor run on its own
    // thread.
    explicit ClapLoaded(bool host_timers = true) : LoadedEditor(TEST_PLUGIN_CLAP, tp::SYNTH_CLAP_ID, host_timers) {}
};

TEST_F(ClapEditor, OpensInTheHostWindowDrawsAndFollowsThePointer) {
    ClapLoaded c;
    ASSERT_TRUE(c.gui) << "no clap.gui extension";
    EXPECT_TRUE(c.gui->is_api_supported(c.pl.p, "x11", false));
    EXPECT_FALSE(c.gui->is_api_supported(c.pl.p, "x11", true));  // embedded only
    EXPECT_FALSE(c.gui->is_api_supported(c.pl.p, "wayland", false));
    // Both outputs start with values opposite to the expected ones, so the call has to write them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(c.gui->get_preferred_api(c.pl.p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(c.gui->set_size(c.pl.p, 500, 300));  // not created yet

    ASSERT_TRUE(c.gui->create(c.pl.p, "x11", false));
    EXPECT_FALSE(c.gui->create(c.pl.p, "x11", false));  // once
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(c.gui->get_size(c.pl.p, &w, &h));
    EXPECT_EQ(w, tp::EDITOR_WIDTH);
    EXPECT_EQ(h, tp::EDITOR_HEIGHT);
    // A size below the minimum is raised, not refused: 10 by 10 becomes 200 by 120 and the call
    // succeeds.
    w = h = 10;
    ASSERT_TRUE(c.gui->adjust_size(c.pl.p, &w, &h));
    EXPECT_EQ(w, 200u);  // the editor's minimum
    EXPECT_EQ(h, 120u);
    hc::gui_resize_hints_t hints{};
    ASSERT_TRUE(c.gui->get_resize_hints(c.pl.p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);

    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok());
    const hc::window_t window{"x11", parent.xid()};
    // The editor has to be created before it gets a parent, and it is shown once it sits inside
    // the host window.
    ASSERT_TRUE(c.gui->set_parent(c.pl.p, &window));
    ASSERT_TRUE(c.gui->show(c.pl.p));
    EXPECT_EQ(c.host.loop.periods(), std::vector<std::uint32_t>{16});  // one timer at 16 ms
    EXPECT_EQ(c.host.loop.fds(), 1u);                                 // and the X connection
    // The editor gets its turns from this loop, so nothing is handled or drawn until it runs. In
    // 100 ms a 16 ms timer comes due about six times.
    c.host.loop.run_for(100ms);
    const auto kids = parent.children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(parent.size_of(kids[0]), std::make_pair(480, 300));

    parent.move_pointer(100, 80);
    c.host.loop.run_for(1000ms);
    // The square is expected under the pointer at (100, 80) and plain background at (400, 250).
    expect_picture(parent.xid(), "clap-editor", 100, 80, 400, 250, run(c.host.loop));
    parent.move_pointer(300, 200);
    c.host.loop.run_for(200ms);
    // The old pointer position is now the one that must show background, so the square has to move
    // and may not leave a copy behind.
    expect_picture(parent.xid(), "clap-editor-moved", 300, 200, 100, 80, run(c.host.loop));

    // The host resizes: the window follows and the size is kept for next time.
    ASSERT_TRUE(c.gui->set_size(c.pl.p, 400, 250));
    c.host.loop.run_for(100ms);
    EXPECT_EQ(parent.size_of(kids[0]), std::make_pair(400, 250));
    ASSERT_TRUE(c.gui->set_size(c.pl.p, tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT));

    // Destroying the editor without hiding it first must remove the child window and give back the
    // timer and the descriptor registered with the host.
    c.gui->destroy(c.pl.p);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(c.host.loop.timers(), 0u);
    EXPECT_EQ(c.host.loop.fds(), 0u);
}

TEST_F(ClapEditor, ADragIsAGestureAndClosingEndsIt) {
    ClapLoaded c;
    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok()) << "no host window";
    ASSERT_TRUE(c.open(parent));
    c.host.loop.run_for(100ms);
    const auto kids = parent.children();
    ASSERT_EQ(kids.size(), 1u);
    const std::uint32_t gain = c.pl.param_id(0);

    // The press goes to the editor's own child window, with coordinates relative to it: 240 of 480
    // pixels across gives 0.5.
    parent.button(kids[0], true, 240, 80);  // halfway across: gain 0.5
    c.host.loop.run_for(100ms);
    EXPECT_GT(c.host.flush_requests.load(), 0);  // not processing: the host is asked for a flush
    hc::OutEvents out;
    // With no audio running, a flush is how the host collects what the editor has queued. The
    // gesture must open before the first value, so the host knows that the change belongs to a
    // drag.
    c.pl.params->flush(c.pl.p, nullptr, &out.list);
    ASSERT_EQ(out.items.size(), 2u);
    EXPECT_EQ(out.header(0).type, hc::GESTURE_BEGIN);
    EXPECT_EQ(out.as<hc::param_gesture_t>(0).param_id, gain);
    EXPECT_EQ(out.header(1).type, hc::PARAM_VALUE);
    EXPECT_NEAR(out.as<hc::param_value_t>(1).value, 0.5, 1e-6);

    // The window closes with the button still down.
    c.gui->destroy(c.pl.p);
    out.items.clear();
    c.pl.params->flush(c.pl.p, nullptr, &out.list);
    // Exactly one event is left: the end of the gesture, with no value sent a second time.
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.header(0).type, hc::GESTURE_END);
    EXPECT_EQ(out.as<hc::param_gesture_t>(0).param_id, gain);
}

TEST_F(ClapEditor, OpensClosesAndReopensWithoutLeaking) {
    ClapLoaded c;
    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok()) << "no host window";
    // Counted after the first round: the GL driver loads and keeps its own.
    int base_threads = -1, base_fds = -1;
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(c.open(parent)) << round;
        // The pointer moves 40 pixels further in each round, so a picture kept from an earlier one
        // would not match. Round 3 looks at 60 + 120 = 180.
        parent.move_pointer(60 + 40 * round, 60);
        c.host.loop.run_for(150ms);
        ASSERT_EQ(parent.children().size(), 1u) << round;
        if (round == 3) expect_picture(parent.xid(), "clap-editor-reopened", 60 + 40 * round, 60, 400, 250, run(c.host.loop));
        c.gui->destroy(c.pl.p);
        ASSERT_TRUE(parent.children().empty()) << "a window left behind in round " << round;
        // The first round sets the baseline and the later rounds are held to it. Descriptors are
        // counted as well as threads, because a connection can leak without leaving a thread.
        if (round == 0) {
            base_threads = vantorium::test::base_thread_count();
            base_fds = open_fds();
        } else {
            ASSERT_EQ(vantorium::test::thread_count_back_to(base_threads), base_threads) << "a thread (a GL context's) left behind in round " << round;
            ASSERT_EQ(open_fds(), base_fds) << "an X connection left open in round " << round;
        }
    }
}

TEST_F(ClapEditor, WithoutHostTimersItRunsOnItsOwnThread) {
    ClapLoaded c(false);
    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok()) << "no host window";
    ASSERT_TRUE(c.open(parent));
    // One open and close before counting lets the GL driver load whatever it keeps, so the
    // baseline is not too low.
    c.gui->destroy(c.pl.p);
    const int before = vantorium::test::base_thread_count();
    ASSERT_TRUE(c.open(parent));
    EXPECT_EQ(c.host.loop.timers(), 0u);
    // The extra thread is the visible sign that the editor drives itself, and the host has been
    // asked for no timer.
    EXPECT_GT(vantorium::test::thread_count(), before);
    parent.move_pointer(150, 150);
    std::this_thread::sleep_for(600ms);  // no host loop runs: the editor's thread draws
    expect_picture(parent.xid(), "clap-editor-own-thread", 150, 150, 420, 40, sleep_a_while);
    c.gui->destroy(c.pl.p);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(vantorium::test::thread_count_back_to(before), before);
}

// ---------------------------------------------------------------- VST3

const unsigned char SYNTH_CID[17] = "VantoriumTestSyn";

// Keeps one synth and its module for a test. Teardown reverses the setup: the component is
// terminated, then the references are released, and the module closes last because the others'
// code lives in it. Views have to be released before this object goes.
struct Vst3Loaded {
    hv::Module mod = hv::Module::open(TEST_PLUGIN_VST3);
    hv::Plugin pl;
    Vst3Loaded() {
        if (mod.factory) pl = hv::Plugin::create(mod.factory, SYNTH_CID);
        if (pl.component) pl.comp().initialize(pl.component, nullptr);
    }
    ~Vst3Loaded() {
        if (pl.component) pl.comp().terminate(pl.component);
        pl.release();
        mod.close();
    }
    void* create_view(const char* name = "editor") { return pl.ctrl().create_view(pl.controller, name); }
};

// The hosts speak to the plug-in through plain function tables, so each call passes the object
// again as its first argument.
const hv::plug_view_vt& view_vt(void* v) { return vt<hv::plug_view_vt>(v); }

// VST3 passes the parent as a pointer, but on X11 it is a window number. The number is widened to
// pointer size first and must not be dereferenced.
void* as_parent(const hx::HostWindow& w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w.xid())); }

TEST_F(Vst3Editor, ViewOpensThroughTheRunLoopAndScales) {
    Vst3Loaded l;
    ASSERT_TRUE(l.pl.controller);
    EXPECT_EQ(l.create_view("other"), nullptr);
    void* view = l.create_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(l.create_view(), nullptr);  // one view at a time
    const auto& v = view_vt(view);
    EXPECT_EQ(v.is_platform_type_supported(view, "X11EmbedWindowID"), hv::OK);
    EXPECT_EQ(v.is_platform_type_supported(view, "HWND"), hv::FALSE_);
    hv::view_rect_t r{};
    ASSERT_EQ(v.get_size(view, &r), hv::OK);
    EXPECT_EQ(r.right - r.left, 480);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(v.can_resize(view), hv::OK);

    hv::RunLoop run_loop;
    hv::Frame frame;
    // The view finds the run loop through its frame, so the frame must be set before the view is
    // attached. Without one the editor uses its own thread, as a later test shows.
    frame.run_loop = &run_loop;
    ASSERT_EQ(v.set_frame(view, &frame), hv::OK);
    // Large enough for the editor at twice its size, so the scaled window still fits.
    hx::HostWindow parent(960, 600);
    ASSERT_TRUE(parent.ok()) << "no host window";
    // An unsupported window type is refused, and the view must still accept the right one on the
    // next line.
    EXPECT_EQ(v.attached(view, as_parent(parent), "HWND"), hv::FALSE_);
    ASSERT_EQ(v.attached(view, as_parent(parent), "X11EmbedWindowID"), hv::OK);
    EXPECT_EQ(run_loop.loop.periods(), std::vector<std::uint32_t>{16});
    EXPECT_EQ(run_loop.loop.fds(), 1u);
    run_loop.loop.run_for(100ms);
    const auto kids = parent.children();
    ASSERT_EQ(kids.size(), 1u);

    parent.move_pointer(100, 80);
    run_loop.loop.run_for(1000ms);
    expect_picture(parent.xid(), "vst3-editor", 100, 80, 400, 250, run(run_loop.loop));

    // Twice the scale: twice the size, and the host is asked for it.
    void* scale = nullptr;
    // The query hands out a counted reference to a second interface of the same view. It is
    // released below, or the view would outlive its last release.
    ASSERT_EQ(vt<hv::unknown_vt>(view).query(view, hv::CONTENT_SCALE.b, &scale), hv::OK);
    EXPECT_EQ(vt<hv::content_scale_vt>(scale).set_content_scale_factor(scale, 2.0f), hv::OK);
    EXPECT_NE(vt<hv::content_scale_vt>(scale).set_content_scale_factor(scale, -1.0f), hv::OK);
    vt<hv::unknown_vt>(scale).release(scale);
    // One entry proves two things: the accepted factor asked the host for a new size, and the
    // refused one did not.
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right, 960);
    EXPECT_EQ(frame.resizes[0].bottom, 600);
    ASSERT_EQ(v.get_size(view, &r), hv::OK);
    EXPECT_EQ(r.right, 960);
    run_loop.loop.run_for(100ms);
    EXPECT_EQ(parent.size_of(kids[0]), std::make_pair(960, 600));
    hv::view_rect_t tiny{0, 0, 10, 10};
    // The minimum of 200 by 120 grows with the scale of 2, so the small rectangle is corrected in
    // place to 400 by 240.
    ASSERT_EQ(v.check_size_constraint(view, &tiny), hv::OK);
    EXPECT_EQ(tiny.right, 400);  // the minimum, scaled
    EXPECT_EQ(tiny.bottom, 240);
    hv::view_rect_t host_size{0, 0, 700, 500};
    // A size given by the host counts as it stands: 700 by 500 becomes the window's size and is
    // not multiplied by the scale.
    ASSERT_EQ(v.on_size(view, &host_size), hv::OK);
    run_loop.loop.run_for(100ms);
    EXPECT_EQ(parent.size_of(kids[0]), std::make_pair(700, 500));

    ASSERT_EQ(v.removed(view), hv::OK);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(run_loop.loop.timers(), 0u);
    EXPECT_EQ(run_loop.loop.fds(), 0u);
    // The view must give up its reference to the frame. The one that remains is the frame's own.
    v.set_frame(view, nullptr);
    EXPECT_EQ(frame.refs, 1u);
    vt<hv::unknown_vt>(view).release(view);
    void* again = l.create_view();  // free again once released
    ASSERT_TRUE(again);
    vt<hv::unknown_vt>(again).release(again);
}

TEST_F(Vst3Editor, ADragGoesThroughTheHandlerAndClosingEndsIt) {
    Vst3Loaded l;
    hv::Handler handler;
    ASSERT_EQ(l.pl.ctrl().set_component_handler(l.pl.controller, &handler), hv::OK);
    const std::uint32_t gain = l.pl.param_id(0);
    void* view = l.create_view();
    hv::RunLoop run_loop;
    hv::Frame frame;
    frame.run_loop = &run_loop;
    view_vt(view).set_frame(view, &frame);
    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok()) << "no host window";
    ASSERT_EQ(view_vt(view).attached(view, as_parent(parent), "X11EmbedWindowID"), hv::OK);
    run_loop.loop.run_for(100ms);
    const auto kids = parent.children();
    ASSERT_EQ(kids.size(), 1u);
    // 120 of 480 pixels gives 0.25. The handler notes its calls in order, so the comparison also
    // proves that the edit began before the value was sent.
    parent.button(kids[0], true, 120, 80);  // a quarter across
    run_loop.loop.run_for(100ms);
    const std::string id = std::to_string(gain);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin " + id, "perform " + id + " 0.250000"}));
    // Removing the view with the button still down must close the edit that was begun.
    view_vt(view).removed(view);
    EXPECT_EQ(handler.calls.back(), "end " + id);
    // The frame and the handler are locals declared after the plug-in, so they are destroyed
    // before it. Their pointers are cleared here so that the plug-in's teardown does not reach
    // them.
    view_vt(view).set_frame(view, nullptr);
    vt<hv::unknown_vt>(view).release(view);
    l.pl.ctrl().set_component_handler(l.pl.controller, nullptr);
}

TEST_F(Vst3Editor, WithoutARunLoopItRunsOnItsOwnThreadAndReopens) {
    Vst3Loaded l;
    hx::HostWindow parent(tp::EDITOR_WIDTH, tp::EDITOR_HEIGHT);
    ASSERT_TRUE(parent.ok()) << "no host window";
    int base_threads = -1;
    for (int round = 0; round < 3; ++round) {
        void* view = l.create_view();
        ASSERT_TRUE(view);
        // No frame was set, so the view has no run loop to ask for timers and starts a thread of
        // its own.
        ASSERT_EQ(view_vt(view).attached(view, as_parent(parent), "X11EmbedWindowID"), hv::OK);
        parent.move_pointer(200, 150);
        std::this_thread::sleep_for(400ms);
        if (round == 2) expect_picture(parent.xid(), "vst3-editor-own-thread", 200, 150, 420, 40, sleep_a_while);
        ASSERT_EQ(view_vt(view).removed(view), hv::OK);
        vt<hv::unknown_vt>(view).release(view);
        ASSERT_TRUE(parent.children().empty()) << round;
        // The first round sets the count, after its view is gone, so threads that a graphics
        // driver keeps are not taken for a leak.
        if (base_threads < 0) base_threads = vantorium::test::base_thread_count();
        ASSERT_EQ(vantorium::test::thread_count_back_to(base_threads), base_threads) << "a thread left behind in round " << round;
    }
}

// ---------------------------------------------------------------- standalone

TEST_F(StandaloneEditor, TopLevelWindowOpensDrawsAndClosesWhenTheUserClosesIt) {
    namespace fw = vantorium::fw;
    // Declared before the thread that uses it, and the guard below is destroyed first, so the
    // instance outlives the thread.
    fw::Instance inst(fw::product_plugins()[0]);
    std::atomic<bool> keep{true}, opened{false};
    std::thread gui([&] { opened = fw::gui::run_top_level_editor(inst, keep); });
    // A failed assertion returns from the test at once, and destroying a thread that was not
    // joined would end the whole program. This guard tells the editor to stop and waits for it on
    // each way out; after a normal join there is nothing left to wait for.
    struct Join {
        std::atomic<bool>& keep;
        std::thread& t;
        ~Join() {
            keep = false;
            if (t.joinable()) t.join();
        }
    } join{keep, gui};
    hx::HostWindow probe(16, 16);  // a connection to look with
    ASSERT_TRUE(probe.ok());
    Window top = 0;
    // The window is made on the other thread, so it is polled for: 300 tries of 10 ms, about three
    // seconds.
    for (int i = 0; i < 300 && !top; ++i) {
        std::this_thread::sleep_for(10ms);
        top = probe.find_top_level("VT Synth");
        XWindowAttributes a{};
        // A window that exists but is not yet visible counts as not found, since it could not be
        // photographed. The same goes for one that vanished before its attributes were read.
        if (top && (!XGetWindowAttributes(probe.display(), top, &a) || a.map_state != IsViewable)) top = 0;
    }
    ASSERT_NE(top, 0u) << "no top-level window titled VT Synth";
    std::optional<hx::Image> img;
    for (int tries = 0; tries < 30; ++tries) {
        img = hx::screenshot(top, shot_path("standalone-editor"));
        // This test places no pointer, so it checks just that the centre shows the background. Its
        // position comes from the image, whatever size the window was given.
        if (img && near(img->at(img->width / 2, img->height / 2), BACKGROUND)) break;
        sleep_a_while();
    }
    ASSERT_TRUE(img);
    EXPECT_TRUE(near(img->at(img->width / 2, img->height / 2), BACKGROUND));

    // The stop flag is still true here, so the join can return only if the editor ends by itself
    // after the close request.
    probe.request_close(top);
    gui.join();
    // Read after the join, when the other thread has stored its result.
    EXPECT_TRUE(opened);
    EXPECT_EQ(probe.find_top_level("VT Synth"), 0u);
}

}  // namespace
