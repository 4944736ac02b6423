#pragma once
// The editor glue between a binding and the plug-in's Editor: one opening of
// the editor window, its frame pacing and its window state.
//
// Frames: the glue ticks every TICK_MS. A tick reads the window's events and
// runs a frame when input arrived, the window was exposed or resized, a
// frame the editor asked for is due, the plug-in's redraw flag was raised and
// the last frame is FRAME_GAP_MS old, or the last frame is about
// MAX_FRAME_GAP_MS old. The glue's own loops (the standalone program's, the
// editor thread's) wait for the next event or the time such a frame is due,
// at most a tick, so a playing plug-in gets a frame every FRAME_GAP_MS; a
// host's timer ticks at its own pace. Hidden windows run none. A
// picture is shown only after a frame that drew one: an editor may leave the
// window showing the last one when nothing changed, but not after an Expose,
// a resize, a new scale or being shown again. Those frames are swapped in;
// where the window can show parts of its back buffer without a swap, the
// others are copied, only the parts the editor says changed, and the back
// buffer keeps the picture for the next frame to draw over.
//
// Who ticks: with Drive::Host the binding calls on_timer() and on_fd() from
// the host's main thread (CLAP timer and fd support, the VST3 run loop);
// with Drive::Thread a thread of the session's own owns the window from
// opening to closing, for hosts that offer neither.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "framework/gui/gl_window.h"
#include "framework/plugin.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::gui {

inline constexpr std::uint32_t TICK_MS = 16;
inline constexpr std::uint32_t MAX_FRAME_GAP_MS = 33;
// A playing plug-in's lights and meters get a frame every 30 ms (33 a
// second), however often its blocks raise the redraw flag.
inline constexpr std::uint32_t FRAME_GAP_MS = 30;
inline constexpr std::uint32_t MAX_WINDOW_SIDE = 16384;  // pixels: past any screen
// Frames drawn in full after the picture was lost or the window resized.
// Mesa's software renderer gives the drawable buffers of the new size only at
// a swap, so the first frame after a resize may land in buffers of the old
// one: the next is drawn in full too.
inline constexpr std::uint8_t REPAINT_FRAMES = 2;
// The scales (pixels per point) a window takes.
inline constexpr double MIN_SCALE = 0.25;
inline constexpr double MAX_SCALE = 16.0;

// ---------------------------------------------------------------- sizes

// The size the window has or opens at (physical pixels).
std::pair<std::uint32_t, std::uint32_t> window_size(const EditorWindowState& state) noexcept;
// The nearest size the editor takes: at least its minimum at the current scale.
std::pair<std::uint32_t, std::uint32_t> adjust_size(const Editor& editor, const EditorWindowState& state,
                                                    std::uint32_t width, std::uint32_t height) noexcept;
// Records a new scale; the recorded size scales with it. False for a scale
// that is not a finite number from MIN_SCALE to MAX_SCALE.
bool apply_scale(EditorWindowState& state, double scale) noexcept;

// ---------------------------------------------------------------- one window, one thread

// The Editor in a GlWindow, on the thread that opened it.
class EditorDriver {
public:
    // The window (child of `parent`, or top-level when 0), the editor opened
    // in it, the window state marked open; nullptr, logged, on failure.
    static std::unique_ptr<EditorDriver> open(Instance& instance, std::uint64_t parent);
    // Closes: the editor's close() with its context current, gestures still
    // open ended, the window and its context destroyed, the state not open.
    ~EditorDriver();
    EditorDriver(const EditorDriver&) = delete;
    EditorDriver& operator=(const EditorDriver&) = delete;

    int fd() const noexcept { return window_->fd(); }
    std::uint64_t xid() const noexcept { return window_->xid(); }
    void pump();
    // `paced`: the caller waits as wait_ms says between ticks (the glue's
    // own loops), not on a host's timer.
    void tick(std::chrono::steady_clock::time_point now, bool paced = false);
    // How long a loop that ticks may wait for events before the next tick:
    // until a frame is due, at most TICK_MS.
    int wait_ms(std::chrono::steady_clock::time_point now) const noexcept;
    // Resizes the window to what the window state records.
    void follow_state();
    void show();
    void hide();
    bool close_requested() const noexcept { return close_requested_; }
    // Input the host forwards (VST3 keys and wheel), on this thread.
    void forward(const std::function<void(Editor&)>& input);
    // Since opening: the frames run, and those that drew a picture (swapped).
    std::uint64_t frames() const noexcept { return frames_; }
    std::uint64_t pictures() const noexcept { return pictures_; }

private:
    EditorDriver(Instance& instance, Editor& editor, std::shared_ptr<EditorWindowState> state,
                 std::unique_ptr<GlWindow> window);
    void handle(const PumpResult& r);
    void take_size(std::uint32_t width, std::uint32_t height);
    void repaint() noexcept;
    void draw(std::chrono::steady_clock::time_point now);

    Instance& instance_;
    Editor& editor_;
    std::shared_ptr<EditorWindowState> state_;
    std::shared_ptr<RedrawFlag> redraw_;
    std::unique_ptr<GlWindow> window_;
    std::chrono::steady_clock::time_point opened_;
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::time_point last_tick_{};
    std::uint64_t frames_ = 0;
    std::uint64_t pictures_ = 0;
    bool opened_editor_ = false;
    bool dirty_ = true;          // a frame is due
    bool redraw_waiting_ = false;  // the redraw flag was raised since the last frame
    std::uint8_t repaints_ = REPAINT_FRAMES;  // frames still to draw in full, whatever the picture was
    bool kept_ = false;  // the back buffer holds the picture shown (it was copied, not swapped)
    bool close_requested_ = false;
    bool reported_throw_ = false;
};

// ---------------------------------------------------------------- the bindings' handle

class EditorSession {
public:
    enum class Drive { Host, Thread };

    // The binding's main thread. nullptr when the window cannot open.
    static std::unique_ptr<EditorSession> open(Instance& instance, std::uint64_t parent, Drive drive);
    ~EditorSession();  // closes the window (and joins the thread)
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    Drive drive() const noexcept { return drive_; }
    // Drive::Host: the X connection the host should watch; -1 with Drive::Thread.
    int fd() const noexcept;
    // Drive::Host, on the host's main thread.
    void on_timer();
    void on_fd();
    // After the window state changed (a size or scale from the host).
    void follow_state();
    void show();
    void hide();
    // Input the host forwards; only with Drive::Host (false otherwise).
    bool forward(const std::function<void(Editor&)>& input);

private:
    explicit EditorSession(Drive drive) : drive_(drive) {}
    void run(Instance& instance, std::uint64_t parent, std::promise<bool>& ready);
    void wake() noexcept;

    const Drive drive_;
    std::unique_ptr<EditorDriver> driver_;  // Drive::Host; with Drive::Thread, the thread's own
    std::thread thread_;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> resize_{false};
    std::atomic<int> visibility_{-1};  // -1 unchanged, 0 hide, 1 show
};

// The standalone program's editor: a top-level window on the calling thread
// until the user closes it or `keep_running` turns false. False when the
// window cannot open.
bool run_top_level_editor(Instance& instance, const std::atomic<bool>& keep_running);

}  // namespace vantorium::fw::gui
