// The frame: view restore and write-back, the macro sync, the status
// message's clock, the host gestures, the profile line, the frame request,
// and the state kept across openings.
#include <cmath>
#include <cstdlib>

#include "gui/editor_rig.h"

namespace vantorium::test {
namespace {

// ---- view restore

struct ViewCase {
    const char* view;  // the view slot's JSON
    // The zoom expected after opening. A numeric zoom is clamped to 2 to 40, so 50 becomes 40 and
    // 1 becomes 2.
    float zoom;
    // The pan expected after opening. Each coordinate falls back to 20 by itself: ["a", 3] gives
    // 20 and 3, and [5] gives 5 and 20.
    float pan_x, pan_y;
    // Whether the editor is to fit the rack itself. This follows from the zoom alone: if it is
    // absent or not a number, fit is on, the zoom is 7 and even a valid pan is ignored.
    bool fit;
};

TEST(EditorView, RestoreCases) {
    const ViewCase cases[] = {
        {"null", 7.0f, 20.0f, 20.0f, true},
        {R"({"zoom": 50})", 40.0f, 20.0f, 20.0f, false},
        {R"({"zoom": 1})", 2.0f, 20.0f, 20.0f, false},
        {R"({"zoom": 10})", 10.0f, 20.0f, 20.0f, false},
        {R"({"pan": [5, 6]})", 7.0f, 20.0f, 20.0f, true},
        {R"({"zoom": 8, "pan": [5]})", 8.0f, 5.0f, 20.0f, false},
        {R"({"zoom": 8, "pan": ["a", 3]})", 8.0f, 20.0f, 3.0f, false},
        {R"({"zoom": 8.5, "pan": [1.5, -2.25]})", 8.5f, 1.5f, -2.25f, false},
        {R"({"zoom": "9", "pan": [1, 2]})", 7.0f, 20.0f, 20.0f, true},
        {R"({"zoom": null})", 7.0f, 20.0f, 20.0f, true},
        {R"([7, 8])", 7.0f, 20.0f, 20.0f, true},
        {R"({"zoom": 8, "pan": {"x": 1}})", 8.0f, 20.0f, 20.0f, false},
        // A finite number past the float range: clamped, never cast undefined.
        {R"({"zoom": 1e300, "pan": [1e300, -1e300]})", 40.0f, 3.4028235e38f, -3.4028235e38f, false},
    };
    for (const ViewCase& c : cases) {
        // A new rig for each case, so no view from an earlier row can carry over.
        EditorRig rig;
        {
            // The inner block releases the studio lock before rig.open() reads the view back.
            auto studio = rig.shared->lock_studio();
            studio.set_view(nlohmann::json::parse(c.view));
        }
        rig.open();
        SCOPED_TRACE(c.view);
        EXPECT_EQ(rig.state->zoom, c.zoom);
        EXPECT_EQ(rig.state->pan.x, c.pan_x);
        EXPECT_EQ(rig.state->pan.y, c.pan_y);
        EXPECT_EQ(rig.state->fit, c.fit);
    }
}

TEST(EditorView, EveryFrameWritesTheViewBack) {
    EditorRig rig;
    rig.open();
    // With fit left on, the frame could replace the zoom and pan set here with fitted ones.
    rig.state->fit = false;
    rig.state->zoom = 12.5f;
    rig.state->pan = {3.0f, -4.0f};
    rig.frame();
    nlohmann::json view;
    {
        auto studio = rig.shared->lock_studio();
        view = studio.view();
    }
    // 12.5, 3 and -4 are exact in binary, so the values survive the way from float to JSON and the
    // whole objects can be compared for equality.
    EXPECT_EQ(view, nlohmann::json::parse(R"({"zoom": 12.5, "pan": [3.0, -4.0]})"));
    // The next opening reads it back.
    ve::EditorState again(rig.shared, rig.macros);
    rig.gui.open(again);
    EXPECT_EQ(again.zoom, 12.5f);
    EXPECT_EQ(again.pan, (ve::Vec2{3.0f, -4.0f}));
    EXPECT_FALSE(again.fit);
}

TEST(EditorView, RestoreWhileOpenFitsAndKeepsTheEditorsView) {
    EditorRig rig;
    rig.open();
    rig.frame();
    rig.state->fit = false;
    rig.state->zoom = 9.0f;
    std::string doc;
    {
        auto studio = rig.shared->lock_studio();
        studio->name = "Restored";
        // The name is set only while the document is made and cleared right after, so finding
        // "Restored" later proves that the document was loaded. The view inside it uses a zoom of
        // 30 so that it can be recognised if it is wrongly adopted.
        doc = studio->plugin_document(nlohmann::json::parse(R"({"zoom": 30, "pan": [1, 1]})"));
        studio->name.clear();
    }
    rig.state->zoom = UNFITTED_ZOOM;
    // The document is only queued here; the next frame takes it in and refits, even though fit was
    // turned off above.
    rig.shared->set_pending_state(doc);
    rig.frame();
    // Refitted in the same frame, not taken from the document's view.
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);
    EXPECT_NE(rig.state->zoom, 30.0f);
    auto studio = rig.shared->lock_studio();
    EXPECT_EQ(studio->name, "Restored");
    // The write-back comes after the refit within that frame, so the studio already holds the new
    // zoom and not the document's.
    EXPECT_EQ(studio.view()["zoom"], rig.state->zoom);
}

// ---- macro sync

// A module with its "level" knob on macro 1 over the full range.
std::uint16_t assigned_vca(EditorRig& rig, std::uint8_t macro) {
    // The lock is held until the function returns, so adding the module and assigning the macro
    // happen under one lock.
    auto studio = rig.shared->lock_studio();
    auto id = studio->add_module("vca", std::nullopt);
    EXPECT_TRUE(id.has_value());
    studio->assign_macro(*id, "level", KnobMacro{.macro = macro, .from = 0.0f, .to = 1.0f});
    return *id;
}

// Takes the studio lock itself; the tests close the block with their own lock before calling it.
// The parameter name must exist in the module, as the index is used without a check.
float knob_value(EditorRig& rig, std::uint16_t id, std::string_view param) {
    auto studio = rig.shared->lock_studio();
    const ModuleInfo* info = studio->module_info(id);
    return studio->param_value(id, *info->param_index(param));
}

TEST(EditorMacros, FirstFrameSyncsThenOnlyOnChange) {
    EditorRig rig;
    const std::uint16_t vca = assigned_vca(rig, 0);
    rig.macros->values[0] = 0.25f;
    rig.open();
    rig.frame();
    const float at_quarter = knob_value(rig, vca, "level");
    EXPECT_EQ(rig.state->last_macros[0], 0.25f);
    {
        auto studio = rig.shared->lock_studio();
        // The frame remembers the macro values and the revision it synced with. A later frame
        // syncs only if one of the two differs from what is remembered.
        EXPECT_EQ(rig.state->last_revision, studio->revision());
        const MacroTarget t = studio->macro_assignments().at(0).target;
        EXPECT_EQ(at_quarter, macro_knob_value(t, 0.25f));
        // Moved without an edit: nothing brings it back while nothing changes.
        studio->apply_macros({0.9f});
    }
    // Neither the macro value nor the revision has changed since the last sync, so this frame must
    // leave the knob at the 0.9 position although the macro still says 0.25.
    rig.frame();
    float by_hand;
    {
        auto studio = rig.shared->lock_studio();
        by_hand = macro_knob_value(studio->macro_assignments().at(0).target, 0.9f);
    }
    EXPECT_EQ(knob_value(rig, vca, "level"), by_hand);
    // A macro move syncs again.
    rig.macros->values[0] = 0.75f;
    rig.frame();
    float moved;
    {
        auto studio = rig.shared->lock_studio();
        moved = macro_knob_value(studio->macro_assignments().at(0).target, 0.75f);
    }
    EXPECT_EQ(knob_value(rig, vca, "level"), moved);
    // So does any edit that raises the revision.
    {
        auto studio = rig.shared->lock_studio();
        // The edit sets the knob to 0.1 and raises the revision. The next sync therefore moves it
        // back to where macro 0 holds it, the value in moved.
        studio->set_param(vca, *studio->module_info(vca)->param_index("level"), 0.1f);
    }
    rig.frame();
    EXPECT_EQ(knob_value(rig, vca, "level"), moved);
}

TEST(EditorMacros, KnobsWithinTheToleranceGetNoCommand) {
    EditorRig rig;
    const std::uint16_t vca = assigned_vca(rig, 2);
    rig.open();
    rig.frame();
    float target;
    {
        auto studio = rig.shared->lock_studio();
        target = studio->param_value(vca, *studio->module_info(vca)->param_index("level"));
        // Half the tolerance away: left alone.
        studio->set_param(vca, *studio->module_info(vca)->param_index("level"), target + 5e-7f);
    }
    // The edit raised the revision, so the sync does run in this frame. It finds the knob within
    // the tolerance and must not send it back to the exact target, which the equality below would
    // show.
    rig.frame();
    EXPECT_EQ(knob_value(rig, vca, "level"), target + 5e-7f);
}

// ---- status message

TEST(EditorStatus, ExpiresOnTheInputClock) {
    EditorRig rig;
    rig.open();
    rig.frame();
    struct Case {
        bool error;
        double lasts;
    };
    // Ordinary messages last 3 seconds and errors 5.
    for (const Case c : {Case{false, 3.0}, Case{true, 5.0}}) {
        // The message is set inside a frame, so its clock starts at that frame's time, which
        // gui.time() still returns afterwards.
        rig.gui.frame([&] { rig.state->set_status("Saved.", c.error); });
        const double from = rig.gui.time();
        EXPECT_DOUBLE_EQ(rig.state->status->until, from + c.lasts);
        EXPECT_EQ(rig.state->status->is_error, c.error);
        // Frames without input, as the 33 ms requests bring them.
        while (rig.gui.time() + 0.033 < from + c.lasts) {
            // The loop stops one step short of the end: for 3 seconds it runs 90 frames and
            // reaches 2.97, for 5 seconds 151 frames and 4.983. The message has to be shown in
            // every one of them.
            rig.frame(0.033);
            ASSERT_TRUE(rig.state->status.has_value()) << "gone at " << rig.gui.time() - from;
            EXPECT_TRUE(rig.shows("Saved."));
        }
        // This step passes the end, at about 3.07 or 5.08 seconds, and the message must be gone
        // from both the state and the picture.
        rig.frame(0.1);
        EXPECT_FALSE(rig.state->status.has_value());
        EXPECT_FALSE(rig.shows("Saved."));
    }
}

// The toast: its text at the box's corner + (14, 8), the box centred on the
// rack view 18 points below its top.
TEST(EditorStatus, ToastSitsAtTheTopCentreOfTheRackView) {
    EditorRig rig;
    rig.state->browser_open = true;  // the rack view is narrower than the window
    rig.open();
    rig.frame();
    rig.gui.frame([&] { rig.state->set_status("Pod 60 added.", false); });
    rig.frame();
    const auto toast = rig.find("Pod 60 added.");
    ASSERT_TRUE(toast);
    const ve::ScreenRect& view = rig.state->view_rect;
    EXPECT_FLOAT_EQ(toast->min.y, view.min.y + 18.0f + 8.0f);
    // The box itself is not looked up; its edges are worked out from the text with 14 points of
    // padding on either side.
    const float box_min = toast->min.x - 14.0f, box_max = toast->max.x + 14.0f;
    EXPECT_NEAR((box_min + box_max) * 0.5f, (view.min.x + view.max.x) * 0.5f, 0.01f);
    // Makes sure the view really is narrower than the window. Otherwise a toast centred on the
    // window would pass as well.
    EXPECT_LT(view.max.x, 1000.0f);
}

TEST(EditorStatus, ANewMessageReplacesTheOld) {
    EditorRig rig;
    rig.open();
    rig.gui.frame([&] {
        rig.state->set_status("first", true);
        rig.state->set_status("second", false);
    });
    EXPECT_EQ(rig.state->status->text, "second");
    EXPECT_FALSE(rig.state->status->is_error);
}

// ---- gestures and frame requests

TEST(EditorGestures, HandedToTheHostInOrderAfterTheFrame) {
    EditorRig rig;
    rig.open();
    // Each entry holds a kind, a value and a macro index counted from 0. The host sees names
    // counted from 1, so index 0 becomes macro1 and index 7 becomes macro8, the last one.
    rig.state->gestures = {{ve::GestureKind::Begin, 0.0f, 0},
                           {ve::GestureKind::Set, 0.25f, 0},
                           {ve::GestureKind::End, 0.0f, 0},
                           {ve::GestureKind::Set, 1.0f, 7},
                           {ve::GestureKind::Set, 0.5f, 8}};  // out of range: dropped, not looked up
    rig.frame();
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"begin macro1", "set macro1 0.250000", "end macro1",
                                                         "set macro8 1.000000"}));
    EXPECT_TRUE(rig.state->gestures.empty());
    // One frame leads to one request for the next, 33 ms later.
    EXPECT_EQ(rig.host->frames, std::vector<std::uint32_t>{33});
}

TEST(EditorGestures, WithoutAHostContextTheyAreDiscarded) {
    EditorRig rig;
    rig.gui.open(*rig.state, nullptr);
    rig.state->gestures = {{ve::GestureKind::Begin, 0.0f, 1}};
    // The queue is emptied even with no host to receive it, so old gestures cannot pile up and
    // reach a host that is attached later.
    rig.frame();
    EXPECT_TRUE(rig.state->gestures.empty());
    // A host given later does not get them.
    rig.gui.open(*rig.state, rig.host);
    rig.frame();
    EXPECT_TRUE(rig.host->calls.empty());
}

// ---- profile line

TEST(EditorProfile, LineEveryFrameWhenTheVariableExists) {
    // 1234 microseconds are 1.234 ms, printed with two decimals.
    EXPECT_EQ(ve::profile_line(std::chrono::microseconds(1234)), "PROFILE ui 1.23 ms\n");
    EXPECT_EQ(ve::profile_line(std::chrono::microseconds(0)), "PROFILE ui 0.00 ms\n");
    EXPECT_EQ(ve::profile_line(std::chrono::milliseconds(25)), "PROFILE ui 25.00 ms\n");

    EditorRig rig;
    rig.open();
    const char* saved = std::getenv("VANTORIUM_PROFILE");
    // The value is copied because the pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::string saved_value = saved ? saved : "";
    ::unsetenv("VANTORIUM_PROFILE");
    testing::internal::CaptureStderr();
    rig.frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::setenv("VANTORIUM_PROFILE", "", 1);
    testing::internal::CaptureStderr();
    rig.frames(2);
    const std::string out = testing::internal::GetCapturedStderr();
    // The environment is restored before the checks below, since a failing ASSERT returns from the
    // test at once and would leave the variable changed for later tests.
    if (saved) ::setenv("VANTORIUM_PROFILE", saved_value.c_str(), 1); else ::unsetenv("VANTORIUM_PROFILE");
    // "PROFILE ui " digits "." two digits " ms" newline, twice.
    std::size_t pos = 0;
    // pos stays at the start of the current line. The fixed part before the number is 11
    // characters long, and the number may have any count of digits before the point.
    for (int line = 0; line < 2; ++line) {
        ASSERT_EQ(out.compare(pos, 11, "PROFILE ui "), 0) << out;
        pos += 11;
        const std::size_t dot = out.find('.', pos);
        ASSERT_NE(dot, std::string::npos);
        for (std::size_t i = pos; i < dot; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[i])));
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[dot + 1])));
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[dot + 2])));
        ASSERT_EQ(out.compare(dot + 3, 4, " ms\n"), 0) << out;
        // Past the point, two digits and the four characters of " ms\n", which is where the next
        // line starts.
        pos = dot + 7;
    }
    // Nothing may follow the second line, so each frame printed just one.
    EXPECT_EQ(pos, out.size());
}

// ---- across openings

TEST(EditorState, SurvivesClosingAndReopening) {
    EditorRig rig;
    rig.open();
    rig.frame();
    rig.state->search = "filter";
    rig.state->browser_open = true;
    rig.state->zoom = 11.0f;
    // Besides drawing, this frame writes the zoom of 11 to the studio, where the next opening
    // reads it from.
    rig.frame();
    {
        // A new window: a new context, the same state.
        ve::HeadlessEditor second;
        // Opening restores the view from the studio, while the search text and the open browser
        // are held only by the state object. That object outlives both windows.
        second.open(*rig.state, rig.host);
        second.frame(*rig.state);
    }
    EXPECT_EQ(rig.state->search, "filter");
    EXPECT_TRUE(rig.state->browser_open);
    EXPECT_EQ(rig.state->zoom, 11.0f);
}

}  // namespace
}  // namespace vantorium::test
