// The macro strip on the harness: drags and their gestures, Shift, the ends,
// a double-click, Escape, the labels and hover texts, and "Clear its knobs".
#include "gui/rack_rig.h"

namespace vantorium::test {
namespace {

// The strip's area for a macro, found by its label under the knob.
ve::Vec2 macro_knob(const RackRig& rig, std::string_view label) {
    // The label sits under the knob, so 12 points above its centre is the place to press. A
    // missing label is recorded as a failure and gives {0, 0}, since an ASSERT cannot be used in a
    // function that returns a value.
    const auto t = rig.find(label);
    EXPECT_TRUE(t) << "no " << label;
    return t ? EditorRig::centre(*t) - ve::Vec2{0.0f, 12.0f} : ve::Vec2{};
}

// Keeps the host's calls in order. A begin or end finishes with the name, a set has a space and
// the value after it, so "macro1" does not match "macro10".
std::vector<std::string> calls_for(const RecordingHost& host, std::string_view param) {
    std::vector<std::string> out;
    for (const auto& c : host.calls)
        if (c.ends_with(param) || c.find(std::string(param) + " ") != std::string::npos) out.push_back(c);
    return out;
}

}  // namespace

TEST(MacroStrip, DragQueuesBeginSetsAndEnd) {
    RackRig rig;
    // The index counts from 0 and the host's names from 1: values[2] is macro3.
    rig.macros->values[2] = 0.0f;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    const ve::Vec2 knob = macro_knob(rig, "M3");
    rig.host->calls.clear();
    rig.drag(knob, {knob.x, knob.y - 150.0f}, 5);
    const auto calls = calls_for(*rig.host, "macro3");
    // A begin, five sets and an end; the size check also guards the indexing from the back below.
    ASSERT_GE(calls.size(), 7u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.front(), "begin macro3");
    EXPECT_EQ(calls[calls.size() - 2], "set macro3 " + std::to_string(1.0f));  // 150 points: the whole range
    EXPECT_EQ(calls.back(), "end macro3");
    EXPECT_EQ(std::ranges::count(calls, std::string("begin macro3")), 1);

    // With Shift the same move is a tenth; past the ends it holds.
    rig.macros->values[2] = 0.5f;
    // Keeps this press apart from the last one on the same knob, as two in quick succession reset
    // it.
    rig.pause();
    rig.host->calls.clear();
    rig.drag(knob, {knob.x, knob.y - 150.0f}, 5, fw::MOD_SHIFT);
    const auto fine = calls_for(*rig.host, "macro3");
    // 150 points are the whole range, a tenth of it is 0.1, so 0.5 becomes 0.6.
    EXPECT_EQ(fine[fine.size() - 2], "set macro3 " + std::to_string(0.6f));
    rig.pause();
    rig.host->calls.clear();
    // 400 points down is over two and a half ranges, enough to reach 0 from any start.
    rig.drag(knob, {knob.x, knob.y + 400.0f}, 4);
    const auto low = calls_for(*rig.host, "macro3");
    EXPECT_EQ(low[low.size() - 2], "set macro3 " + std::to_string(0.0f));
}

TEST(MacroStrip, DoubleClickAndEscape) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    const ve::Vec2 knob = macro_knob(rig, "M5");
    rig.host->calls.clear();
    rig.click_at(knob);
    rig.click_at(knob);
    const auto calls = calls_for(*rig.host, "macro5");
    ASSERT_GE(calls.size(), 3u);
    const std::vector<std::string> reset{"begin macro5", "set macro5 " + std::to_string(0.5f), "end macro5"};
    // Searched for as an unbroken run, because the clicks may queue other calls around the reset.
    EXPECT_TRUE(std::search(calls.begin(), calls.end(), reset.begin(), reset.end()) != calls.end())
        << ::testing::PrintToString(calls);

    rig.pause();
    rig.host->calls.clear();
    rig.press(knob);
    rig.gui.move({knob.x, knob.y - 20.0f});
    rig.frame();
    rig.key(fw::Key::Escape);
    EXPECT_TRUE(std::holds_alternative<ve::DragIdle>(rig.state->drag));
    // Escape has already ended the gesture, so letting go of the button must not queue a second
    // end.
    rig.release();
    const auto cancelled = calls_for(*rig.host, "macro5");
    EXPECT_EQ(cancelled.front(), "begin macro5");
    EXPECT_EQ(cancelled.back(), "end macro5");
    EXPECT_EQ(std::ranges::count(cancelled, std::string("end macro5")), 1);
}

TEST(MacroStrip, LabelsHoverTextsAndClearingItsKnobs) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}, {"vca", RackPlace{0, 20, 0}}});
    {
        auto s = rig.studio();
        const std::string names[] = {"Brightness", "Wobble", "", "", "", "", "", ""};
        s->set_macro_names(names);
        // Macro 0 here is "Macro 1" on screen; with the next line it drives two knobs.
        s->assign_macro(rig.ids[0], "level", KnobMacro{.macro = 0, .from = 0.0f, .to = 1.0f});
        s->assign_macro(rig.ids[1], "level", KnobMacro{.macro = 0, .from = 0.0f, .to = 1.0f});
    }
    rig.frame();
    // Named and driving: the name cut to 7; named but driving nothing: "M2".
    EXPECT_TRUE(rig.shows("Brightn"));
    EXPECT_TRUE(rig.shows("M2"));
    rig.gui.move(macro_knob(rig, "Brightn"));
    rig.frames(3);
    // The hover text gives the name in full, though the label is cut.
    EXPECT_TRUE(rig.shows("Macro 1 · Brightness · 50 % · drives 2 knobs\nAutomate it in your DAW."));
    rig.gui.move(macro_knob(rig, "M2"));
    rig.frames(3);
    EXPECT_TRUE(rig.shows("Macro 2 · Wobble · 50 %\nAutomate it in your DAW. Right-click a knob in the rack to assign it here."));

    right_click_at(rig, macro_knob(rig, "Brightn"));
    rig.click("Clear its knobs");
    EXPECT_TRUE(rig.studio()->macro_assignments().empty());
    // With no knob left to drive, the label falls back from the name to the number.
    EXPECT_TRUE(rig.shows("M1"));
}

}  // namespace vantorium::test
