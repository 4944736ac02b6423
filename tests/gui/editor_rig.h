#pragma once
// The editor on the headless harness with a studio of its own: a fresh data
// folder, a StudioShared of either kind, macro values the test sets, a host
// that records the gestures it gets, and the texts each frame drew, to find
// and click by their text.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/editor_frame.h"
#include "gui/editor_parts.h"
#include "gui/headless.h"
#include "gui/ui.h"
#include "studio/data_folder_rig.h"
#include "support/rack_place_printer.h"

namespace vantorium::test {

namespace ve = vantorium::editor;

struct TestMacros final : ve::MacroSource {
    std::array<float, MACRO_COUNT> values{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::array<float, MACRO_COUNT> macro_values() const override { return values; }
};

// What the framework's GUI context got, in order: "begin macro1", "set macro1 0.25", "end macro1", "frame 33".
// With `takes` set it also takes each value set on "macro1" to "macro8" into
// those macros, as a host hands them back to the plug-in.
struct RecordingHost final : fw::GuiContext {
    std::vector<std::string> calls;
    TestMacros* takes = nullptr;
    void begin_set_parameter(std::string_view id) override { calls.push_back("begin " + std::string(id)); }
    void set_parameter_normalized(std::string_view id, float v) override {
        calls.push_back("set " + std::string(id) + " " + std::to_string(v));
        constexpr std::string_view prefix = "macro";
        if (takes && id.size() == prefix.size() + 1 && id.starts_with(prefix) && id.back() >= '1' &&
            id.back() < static_cast<char>('1' + MACRO_COUNT))
            takes->values[static_cast<std::size_t>(id.back() - '1')] = v;
    }
    void end_set_parameter(std::string_view id) override { calls.push_back("end " + std::string(id)); }
    void request_frame(std::uint32_t delay_ms) override { frames.push_back(delay_ms); }
    std::vector<std::uint32_t> frames;
    std::vector<std::string> gestures_only() const { return calls; }
};

// A zoom no fit chooses for the starting patch: a test sets it, and a refit
// (which the rack view carries out in the frame that asked) replaces it.
inline constexpr float UNFITTED_ZOOM = 3.125f;

class EditorRig {
public:
    explicit EditorRig(StudioKind kind = StudioKind::Instrument)
        : shared(StudioShared::create(kind)),
          macros(std::make_shared<TestMacros>()),
          state(std::make_unique<ve::EditorState>(shared, macros)),
          host(std::make_shared<RecordingHost>()) {
        ve::ui::set_text_log(&texts);
    }
    ~EditorRig() { ve::ui::set_text_log(nullptr); }

    void open() { gui.open(*state, host); }
    void frame(double seconds = ve::HeadlessEditor::FRAME_SECONDS) {
        texts.clear();
        gui.frame(*state, seconds);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The texts of the last frame equal to `text`.
    std::vector<ve::ui::DrawnText> all(std::string_view text) const {
        std::vector<ve::ui::DrawnText> out;
        for (const auto& t : texts)
            if (t.text == text) out.push_back(t);
        return out;
    }
    bool shows(std::string_view text) const { return !all(text).empty(); }
    std::optional<ve::ui::DrawnText> find(std::string_view text) const {
        auto found = all(text);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    // The texts of the last frame that start with `prefix`.
    std::vector<std::string> starting_with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& t : texts)
            if (t.text.starts_with(prefix)) out.push_back(t.text);
        return out;
    }

    // A point of the rack view where no rack lies (the fit leaves a margin).
    friend ve::Vec2 beside_the_racks(const EditorRig& rig) {
        return {rig.state->view_rect.min.x + 4.0f, rig.state->view_rect.max.y - 4.0f};
    }

    static ve::Vec2 centre(const ve::ui::DrawnText& t) { return {(t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f}; }

    // Hovers the item with that text for a few frames (submenus open on hover).
    void hover(std::string_view text) {
        auto t = find(text);
        ASSERT_TRUE(t) << "no \"" << text << "\" on screen";
        gui.move(centre(*t));
        frames(3);
    }
    // Presses and releases the left button on the item with that text.
    void click(std::string_view text) {
        auto t = find(text);
        ASSERT_TRUE(t) << "no \"" << text << "\" on screen";
        click_at(centre(*t));
    }
    void click_at(ve::Vec2 at) {
        gui.move(at);
        frame();
        gui.button(fw::PointerButton::Left, true);
        frame();
        gui.button(fw::PointerButton::Left, false);
        frame();
        // What the click changed shows in the frame after it.
        frame();
    }
    // Waits, without frames, until the library thread has done what it was
    // asked (listing, custom modules), then runs the frame that takes it.
    void settle_library() {
        for (int i = 0; i < 10'000 && !state->library_worker->idle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(state->library_worker->idle()) << "the library thread is still busy after 10 s";
        frame();
    }
    void key(fw::Key k, std::uint32_t mods = 0) {
        gui.key(k, true, mods);
        frame();
        gui.key(k, false, mods);
        frame();
    }

    DataFolderRig data;  // first: the studio reads its custom modules from it
    std::shared_ptr<StudioShared> shared;
    std::shared_ptr<TestMacros> macros;
    std::unique_ptr<ve::EditorState> state;
    std::shared_ptr<RecordingHost> host;
    ve::HeadlessEditor gui;
    std::vector<ve::ui::DrawnText> texts;
};

}  // namespace vantorium::test
