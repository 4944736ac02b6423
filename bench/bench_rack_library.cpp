// What the Rack Library costs the standalone program's frames, as users run
// it: `vantorium_standalone -b dummy` with its window on an Xvfb of the
// benchmark's own, VANTORIUM_PROFILE set (every frame's time on standard
// error) and a data folder of the benchmark's own holding either 200 racks
// of about 55 KB (studio documents of 60 modules) or 210 racks of about
// 720 KB (plug-in documents of 256 modules with the game's own data, about
// 150 MB in all), or none, to compare.
//
// Driven through the window as a user drives it, with the frames' times
// read from the whole run:
//   1. a first click on "Patch", then at once the pointer on the Rack Library
//      entry: `cold_submenu_ms`, from the hover to the first picture with the
//      listing's entries (the first listing reads every file; the files are
//      in the system's page cache, as they are just written);
//   2. the Patch menu opened by a click five times, closed with Escape in
//      between: `menu_open_ms`, the slowest from a click to the first picture
//      that shows the menu;
//   3. the submenu hovered again: `submenu_open_ms`, then held open for 6 s,
//      through the relisting of every second.
// Over all of it: `max_frame_ms`, `frames_over_50ms` and `frames` (the
// editor's own frame time, VANTORIUM_PROFILE's figure). Pixels are read with
// XGetImage from the program's window.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "formats/json_text.h"
#include "gui/editor_frame.h"
#include "gui/headless.h"
#include "gui/rack_texts.h"
#include "gui/texts.h"
#include "gui/ui.h"
#include "standalone/child.h"
#include "support/big_studio.h"
// Last: Xlib's macros (Bool, Status) would clash with the names above.
#include "host/test_display.h"
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace vantorium;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto SUBMENU_HELD = 6s;
constexpr auto WAIT_LIMIT = 20s;
constexpr int MENU_OPENINGS = 5;
constexpr double SLOW_FRAME_MS = 50.0;
constexpr const char* TITLE = "Vantorium";

struct Library {
    std::size_t racks;
    std::size_t bytes_each;  // about
    std::size_t modules;
    bool plugin_documents;
};
constexpr Library SMALL{.racks = 200, .bytes_each = 55'000, .modules = 60, .plugin_documents = false};
constexpr Library LARGE{.racks = 210, .bytes_each = 720'000, .modules = 256, .plugin_documents = true};
// The same run over an empty library: what the window's frame pacing and
// drawing cost without any listing.
constexpr Library EMPTY{.racks = 0, .bytes_each = 0, .modules = 0, .plugin_documents = false};

// One rack's text: a studio of built-in modules with cables, padded with a
// game key of numbers (what the game keeps of its own) to the size wanted.
std::string rack_text(const Library& library, std::size_t index) {
    auto made = Studio::create(INITIAL_SAMPLE_RATE, StudioKind::Instrument);
    Studio& studio = made.first;
    test::fill_studio(studio, library.modules, library.modules, 0, 9);
    studio.name = "rack " + std::to_string(index);
    const nlohmann::json document = studio.write_json();
    const auto text_with = [&](std::size_t numbers) {
        nlohmann::json padded = document;
        nlohmann::json& history = padded["game"]["history"] = nlohmann::json::array();
        for (std::size_t i = 0; i < numbers; ++i) history.push_back(100'000 + i % 900'000);  // six digits each
        if (!library.plugin_documents) return json_io::pretty(padded);
        return json_io::compact(nlohmann::json{{"format", "vantorium-plugin"},
                                               {"fx", false},
                                               {"patch", std::move(padded)},
                                               {"version", 1},
                                               {"view", nullptr}});
    };
    // The bytes a number takes, from a sample; then the numbers that fill the rest.
    constexpr std::size_t SAMPLE = 1000;
    const std::size_t bare = text_with(0).size();
    const double per_number = static_cast<double>(text_with(SAMPLE).size() - bare) / SAMPLE;
    const double missing = static_cast<double>(library.bytes_each) - static_cast<double>(bare);
    return text_with(missing > 0.0 ? static_cast<std::size_t>(missing / per_number) : 0);
}

// A fresh data folder under the temporary folder; removed when this goes.
class DataFolder {
public:
    explicit DataFolder(const Library* library) {
        std::string pattern = (fs::temp_directory_path() / "vantorium-bench-library-XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern;
        if (!library || root_.empty()) return;
        fs::create_directories(root_ / "racks");
        for (std::size_t i = 0; i < library->racks; ++i) {
            const std::string text = rack_text(*library, i);
            bytes_ += text.size();
            std::ofstream(root_ / "racks" / ("rack " + std::to_string(i) + ".json"), std::ios::binary) << text;
        }
    }
    ~DataFolder() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    std::size_t bytes() const { return bytes_; }

private:
    fs::path root_;
    std::size_t bytes_ = 0;
};

// Where the editor draws the texts the benchmark points at, from the same
// editor on the headless harness at the window's size (scale 1), over a
// library of one rack.
struct Places {
    editor::Vec2 patch, first_entry, library, first_rack;
    float first_entry_left = 0.0f;
    bool found = false;
};

Places find_places() {
    const DataFolder data(nullptr);
    fs::create_directories(data.root() / "racks");
    std::ofstream(data.root() / "racks" / "rack 0.json") << R"({"modules":[]})";
    setenv("VANTORIUM_DATA_DIR", data.root().c_str(), 1);
    struct NoMacros final : editor::MacroSource {
        std::array<float, MACRO_COUNT> macro_values() const override { return {}; }
    };
    auto shared = StudioShared::create(StudioKind::Instrument);
    editor::EditorState state(shared, std::make_shared<NoMacros>());
    editor::HeadlessEditor gui;
    std::vector<editor::ui::DrawnText> texts;
    editor::ui::set_text_log(&texts);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            texts.clear();
            gui.frame(state);
        }
    };
    auto find = [&](std::string_view text) -> const editor::ui::DrawnText* {
        for (const auto& t : texts)
            if (t.text.starts_with(text)) return &t;
        return nullptr;
    };
    auto centre = [](const editor::ui::DrawnText& t) {
        return editor::Vec2{(t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f};
    };
    Places p;
    gui.open(state);
    frames(3);
    if (const auto* patch = find(editor::gui_text::PATCH_MENU)) {
        p.patch = centre(*patch);
        gui.click(state, p.patch);
        frames(2);
        const auto* entry = find(editor::rack_text::NEW_VOICE);
        const auto* library = find(editor::gui_text::RACK_LIBRARY_MENU);
        if (entry && library) {
            p.first_entry = centre(*entry);
            p.first_entry_left = entry->min.x;
            p.library = centre(*library);
            gui.move(p.library);
            // Frames until the listing is shown, however it is made.
            for (int i = 0; i < 500 && !find("rack 0"); ++i) {
                std::this_thread::sleep_for(2ms);
                frames(1);
            }
            if (const auto* rack = find("rack 0")) {
                // Inside the first entry's label, beyond what the submenu
                // covers before the listing has come.
                p.first_rack = centre(*rack);
                p.found = true;
            }
        }
    }
    editor::ui::set_text_log(nullptr);
    unsetenv("VANTORIUM_DATA_DIR");
    return p;
}

std::uint32_t pixel(Display* display, Window w, int x, int y) {
    XImage* image = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return value;
}

// Milliseconds until the pixel differs from `before`; none after the limit.
std::optional<double> until_changed(Display* display, Window w, int x, int y, std::uint32_t before, Clock::time_point from) {
    while (Clock::now() - from < WAIT_LIMIT) {
        if (pixel(display, w, x, y) != before) return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// The frame times of the profile lines in `err` from byte `from` on.
std::vector<double> frame_times(const std::string& err, std::size_t from) {
    std::vector<double> times;
    const std::string prefix(editor::gui_text::PROFILE_PREFIX);
    std::istringstream lines(err.substr(std::min(from, err.size())));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) times.push_back(std::stod(line.substr(prefix.size())));
    return times;
}

void run_library(benchmark::State& bench, const Library& library) {
    if (const std::string& error = host::x11::display_error(); !error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    const Places places = find_places();
    if (!places.found) {
        bench.SkipWithError("the menus' entries were not found on the headless editor");
        return;
    }
    const DataFolder data(&library);
    host::x11::HostWindow probe(16, 16);
    Display* display = probe.display();
    const auto at = [](editor::Vec2 p) { return std::pair<int, int>(static_cast<int>(p.x), static_cast<int>(p.y)); };
    const auto [patch_x, patch_y] = at(places.patch);
    const auto [library_x, library_y] = at(places.library);
    const auto [rack_x, rack_y] = at(places.first_rack);
    const int menu_x = static_cast<int>(places.first_entry_left) - 4, menu_y = static_cast<int>(places.first_entry.y);

    double menu_open = 0.0, cold_submenu = 0.0, submenu_open = 0.0, max_frame = 0.0;
    std::size_t slow = 0, frames = 0;
    for (auto _ : bench) {
        standalone_test::Child program(VANTORIUM_STANDALONE, {"-b", "dummy"},
                                       {{"VANTORIUM_DATA_DIR", data.root().string()},
                                        {"VANTORIUM_PROFILE", "1"},
                                        {"VANTORIUM_FX", std::nullopt},
                                        {"VANTORIUM_GUI_DUMP", std::nullopt}});
        const Window w = probe.wait_for_top_level(TITLE);
        if (w == 0) {
            bench.SkipWithError(("no window: " + program.err()).c_str());
            return;
        }
        std::this_thread::sleep_for(1s);  // the first frames and the fit
        const std::size_t err_from = program.err().size();
        // Clicks "Patch" and waits for the menu's picture; false after the limit.
        const auto open_patch_menu = [&] {
            probe.move_pointer(w, patch_x, patch_y);
            std::this_thread::sleep_for(200ms);
            const std::uint32_t before = pixel(display, w, menu_x, menu_y);
            const auto clicked = Clock::now();
            probe.click(w, patch_x, patch_y);
            const auto opened = until_changed(display, w, menu_x, menu_y, before, clicked);
            if (opened) menu_open = std::max(menu_open, *opened);
            return opened.has_value();
        };
        // Hovers the Rack Library entry and waits for the first entry's picture.
        const auto open_submenu = [&]() -> std::optional<double> {
            const std::uint32_t before = pixel(display, w, rack_x, rack_y);
            const auto hovered = Clock::now();
            probe.move_pointer(w, library_x, library_y);
            return until_changed(display, w, rack_x, rack_y, before, hovered);
        };
        const auto close_menus = [&] {
            probe.key(w, XK_Escape, true);
            probe.key(w, XK_Escape, false);
            std::this_thread::sleep_for(200ms);
        };

        if (!open_patch_menu()) {
            bench.SkipWithError("the Patch menu did not open");
            return;
        }
        const auto cold = open_submenu();
        if (!cold) {
            bench.SkipWithError("the Rack Library submenu showed no entries");
            return;
        }
        cold_submenu = *cold;
        close_menus();
        for (int i = 0; i < MENU_OPENINGS; ++i) {
            if (!open_patch_menu()) {
                bench.SkipWithError("the Patch menu did not open");
                return;
            }
            if (i + 1 < MENU_OPENINGS) close_menus();
        }
        const auto hovered = Clock::now();
        const auto warm = open_submenu();
        if (!warm) {
            bench.SkipWithError("the Rack Library submenu showed no entries");
            return;
        }
        submenu_open = *warm;
        std::this_thread::sleep_until(hovered + SUBMENU_HELD);

        const std::vector<double> times = frame_times(program.err(), err_from);
        frames += times.size();
        for (const double t : times) {
            max_frame = std::max(max_frame, t);
            slow += t > SLOW_FRAME_MS;
        }
        probe.request_close(w);
        (void)program.exit_code(WAIT_LIMIT);
    }
    bench.counters["menu_open_ms"] = menu_open;
    bench.counters["cold_submenu_ms"] = cold_submenu;
    bench.counters["submenu_open_ms"] = submenu_open;
    bench.counters["max_frame_ms"] = max_frame;
    bench.counters["frames_over_50ms"] = static_cast<double>(slow);
    bench.counters["frames"] = static_cast<double>(frames);
    bench.counters["library_MB"] = static_cast<double>(data.bytes()) / 1e6;
}

void BM_RackLibraryMenu200Racks55KB(benchmark::State& bench) { run_library(bench, SMALL); }
void BM_RackLibraryMenu150MB(benchmark::State& bench) { run_library(bench, LARGE); }
void BM_RackLibraryMenuEmpty(benchmark::State& bench) { run_library(bench, EMPTY); }

}  // namespace

BENCHMARK(BM_RackLibraryMenu200Racks55KB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RackLibraryMenu150MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RackLibraryMenuEmpty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
