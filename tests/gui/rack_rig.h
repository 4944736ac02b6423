#pragma once
// The editor rig with the widget dump switched on: each frame's dump is read
// back to find knobs, jacks and faceplates on screen, and the pointer is
// scripted over them frame by frame as a user's hand would move it.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/json_text.h"
#include "gui/editor_rig.h"

namespace vantorium::test {

// Two places in the main rack's top row, with room between them.
inline constexpr RackPlace MAIN_TOP{0, 10, 0};
inline constexpr RackPlace MAIN_TOP_RIGHT{0, 40, 0};

class RackRig : public EditorRig {
public:
    explicit RackRig(StudioKind kind = StudioKind::Instrument) : EditorRig(kind) {
        dump_path_ = data.root() / "dump.json";
        ::setenv("VANTORIUM_GUI_DUMP", dump_path_.c_str(), 1);
    }
    ~RackRig() { ::unsetenv("VANTORIUM_GUI_DUMP"); }

    StudioShared::Locked studio() { return shared->lock_studio(); }

    // An empty studio with modules added as given; then the view fits them.
    void start(std::initializer_list<std::pair<std::string, RackPlace>> modules) {
        {
            auto s = studio();
            s->clear();
            s->name.clear();
            for (const auto& [type, place] : modules) ids.push_back(s->add_module(type, place).value());
        }
        state->fit = true;
        open();
        frames(2);
    }
    std::vector<std::uint16_t> ids;

    const std::filesystem::path& dump_path() const { return dump_path_; }
    std::string dump_text() const { return DataFolderRig::read(dump_path_); }
    nlohmann::json dump() const {
        auto parsed = json_io::parse(dump_text());
        EXPECT_TRUE(parsed) << dump_text();
        return parsed ? *parsed : nlohmann::json();
    }
    // The dump's record of a control ("param", "in", "out") or panel of a module.
    std::optional<nlohmann::json> record(std::uint16_t id, std::string_view kind, std::string_view name = {}) const {
        const nlohmann::json doc = dump();
        for (const auto& c : doc["controls"])
            if (c["id"] == id && c["kind"] == std::string(kind) && (name.empty() || c["name"] == std::string(name))) return c;
        return std::nullopt;
    }
    ve::Vec2 at(std::uint16_t id, std::string_view kind, std::string_view name = {}) const {
        const auto r = record(id, kind, name);
        EXPECT_TRUE(r) << "no " << kind << " " << name << " of module " << id << " in " << dump_text();
        return r ? ve::Vec2{(*r)["x"].get<float>(), (*r)["y"].get<float>()} : ve::Vec2{};
    }

    // Presses at `from`, moves to `to` in `steps` frames, releases there.
    void drag(ve::Vec2 from, ve::Vec2 to, int steps = 6, std::uint32_t mods = 0) {
        press(from, mods);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            gui.move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            frame();
        }
        release(mods);
    }
    void press(ve::Vec2 at, std::uint32_t mods = 0, fw::PointerButton b = fw::PointerButton::Left) {
        gui.move(at);
        frame();
        gui.button(b, true, mods);
        frame();
    }
    void release(std::uint32_t mods = 0, fw::PointerButton b = fw::PointerButton::Left) {
        gui.button(b, false, mods);
        frame();
        frame();
    }

    // Long enough that the next press is not a double-click.
    void pause() { frame(0.5); }
    // Closes whatever pop-up menu is open with a click beside the racks.
    void close_menu() {
        click_at({state->view_rect.min.x + 4.0f, state->view_rect.max.y - 4.0f});
        pause();
    }

    friend void right_click_at(RackRig& rig, ve::Vec2 at) {
        rig.gui.move(at);
        rig.frame();
        rig.gui.button(fw::PointerButton::Right, true);
        rig.frame();
        rig.gui.button(fw::PointerButton::Right, false);
        rig.frames(2);
    }

    std::size_t cable_count() { return studio()->handle().cables().size(); }
    float param(std::uint16_t id, std::size_t index) { return studio()->param_value(id, index); }

private:
    std::filesystem::path dump_path_;
};

}  // namespace vantorium::test
