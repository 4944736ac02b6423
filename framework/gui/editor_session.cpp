// Sections: sizes | driver | session | standalone
#include "framework/gui/editor_session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <string>

#include "base/numeric.h"
#include "framework/instance.h"
#include "framework/logger.h"

// After the framework's headers: GL's own names stay out of theirs.
#include <GL/gl.h>

namespace vantorium::fw::gui {
namespace {

using Clock = std::chrono::steady_clock;
// Runs a plug-in's editor in an OpenGL window and decides when it draws. EditorDriver opens the
// window and the editor, turns window events into state changes, and draws from tick when input, a
// redraw flag, a frame request or the longest allowed gap makes a frame due. EditorSession either
// holds a driver that the host's timer and fd calls run, or starts a thread that owns one and
// takes requests through atomics and an eventfd. Size and scale are shared through
// EditorWindowState; a size changed there from outside needs follow_state to reach the window.
constexpr auto TICK = std::chrono::milliseconds(TICK_MS);
constexpr auto MAX_GAP = std::chrono::milliseconds(MAX_FRAME_GAP_MS);
constexpr auto FRAME_GAP = std::chrono::milliseconds(FRAME_GAP_MS);

// The result lies between 1 and MAX_WINDOW_SIDE, so it can serve as the lower bound of a clamp up
// to MAX_WINDOW_SIDE, and a minimum of 0 becomes 1.
std::uint32_t side(double pixels) noexcept {
    return std::clamp<std::uint32_t>(round_cast<std::uint32_t>(pixels), 1, MAX_WINDOW_SIDE);
}

// Runs plug-in code that must not throw into a host callback.
template <typename F>
void guarded_call(bool& reported, const char* what, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        // The flag belongs to the caller and is set by the first throw. A driver passes the same
        // one for all its calls, so an editor that throws in each frame logs one line, not one per
        // frame.
        if (!std::exchange(reported, true)) log_error(std::string("the editor's ") + what + " threw: " + e.what());
    } catch (...) {
        if (!std::exchange(reported, true)) log_error(std::string("the editor's ") + what + " threw");
    }
}

}  // namespace

// ---------------------------------------------------------------- sizes

std::pair<std::uint32_t, std::uint32_t> window_size(const EditorWindowState& state) noexcept {
    return {std::clamp<std::uint32_t>(state.width.load(), 1, MAX_WINDOW_SIDE),
            std::clamp<std::uint32_t>(state.height.load(), 1, MAX_WINDOW_SIDE)};
}

std::pair<std::uint32_t, std::uint32_t> adjust_size(const Editor& editor, const EditorWindowState& state,
                                                    std::uint32_t width, std::uint32_t height) noexcept {
    const EditorOptions o = editor.options();
    const double scale = state.scale.load();
    // The editor's minimum is in unscaled units and grows with the scale: a minimum width of 400
    // at scale 1.5 raises a request for 500 to 600, while 700 passes unchanged.
    return {std::clamp<std::uint32_t>(width, side(o.min_width * scale), MAX_WINDOW_SIDE),
            std::clamp<std::uint32_t>(height, side(o.min_height * scale), MAX_WINDOW_SIDE)};
}

bool apply_scale(EditorWindowState& state, double scale) noexcept {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(scale >= MIN_SCALE && scale <= MAX_SCALE)) return false;
    const double old = state.scale.exchange(static_cast<float>(scale));
    // The size keeps its proportion to the scale: 800 x 600 going from 1.0 to 1.5 becomes 1200 x
    // 900. An old scale of zero or less gives no usable ratio, so the size then stays. The window
    // itself is not touched here; the caller has to follow up with follow_state.
    if (old > 0.0 && old != scale) {
        const double ratio = scale / old;
        state.width.store(side(state.width.load() * ratio));
        state.height.store(side(state.height.load() * ratio));
    }
    return true;
}

// ---------------------------------------------------------------- driver

std::unique_ptr<EditorDriver> EditorDriver::open(Instance& instance, std::uint64_t parent) {
    Editor* editor = instance.editor();
    if (!editor) return nullptr;
    std::shared_ptr<EditorWindowState> state;
    bool reported = false;
    guarded_call(reported, "window state", [&] { state = editor->window_state(); });
    if (!state) {
        log_error("the editor gave no window state");
        return nullptr;
    }
    const EditorOptions options = editor->options();
    // The stored size may be below the minimum for the current scale. It is corrected and written
    // back before the window is made, so window, state and first frame agree.
    const auto [w, h] = adjust_size(*editor, *state, state->width.load(), state->height.load());
    state->width.store(w);
    state->height.store(h);
    WindowRequest request;
    request.parent = parent;
    request.width = w;
    request.height = h;
    request.min_width = side(options.min_width * state->scale.load());
    request.min_height = side(options.min_height * state->scale.load());
    request.title = options.title ? options.title : "";
    std::string error;
    auto window = GlWindow::create(request, error);
    if (!window) {
        log_error("the editor window did not open: " + error);
        return nullptr;
    }
    std::unique_ptr<EditorDriver> d(new EditorDriver(instance, *editor, std::move(state), std::move(window)));
    bool opened = false;
    {
        // The editor's open runs with the window's GL context current, so it can create its GL
        // resources there. The inner block ends that before the driver is returned or destroyed.
        GlWindow::Current current(*d->window_);
        if (current.ok()) {
            const EditorFrame frame{w, h, d->state_->scale.load(), 0.0};
            guarded_call(d->reported_throw_, "open", [&] { opened = d->editor_.open(instance.gui_context(), frame); });
        }
    }
    if (!opened) {
        log_error("the editor refused to open in its window");
        return nullptr;
    }
    // Set only after the editor accepted. On the earlier return the destructor finds it false and
    // does not call close on an editor that never opened.
    d->opened_editor_ = true;
    d->state_->open.store(true);
    return d;
}

EditorDriver::EditorDriver(Instance& instance, Editor& editor, std::shared_ptr<EditorWindowState> state,
                           std::unique_ptr<GlWindow> window)
    : instance_(instance),
      editor_(editor),
      state_(std::move(state)),
      window_(std::move(window)),
      opened_(Clock::now()) {
    guarded_call(reported_throw_, "redraw flag", [&] { redraw_ = editor_.redraw_flag(); });
}

EditorDriver::~EditorDriver() {
    if (opened_editor_) {
        // close gets the context made current again, as open did, so that the editor can free its
        // GL resources. window_ is a member and so outlives this body.
        GlWindow::Current current(*window_);
        guarded_call(reported_throw_, "close", [&] { editor_.close(); });
        state_->open.store(false);
    }
    // A drag cut short by the closing window must not leave the host in a gesture.
    instance_.end_open_gestures();
}

void EditorDriver::handle(const PumpResult& r) {
    if (r.input) dirty_ = true;
    if (r.exposed) repaint();
    if (r.resized) take_size(r.width, r.height);
    // A host that resizes its window without telling us through its API:
    // the editor fills it, as far as its minimum allows.
    if (r.parent_resized) {
        const auto [w, h] = adjust_size(editor_, *state_, r.parent_width, r.parent_height);
        // Acts only on a real change. A parent smaller than the minimum clamps to the size already
        // held, and no resize or repaint follows.
        if (std::pair(w, h) != window_size(*state_)) {
            state_->width.store(w);
            state_->height.store(h);
            follow_state();
        }
    }
    if (r.close_requested) close_requested_ = true;
}

void EditorDriver::take_size(std::uint32_t width, std::uint32_t height) {
    // A top-level window made smaller than the editor's minimum (where no
    // window manager keeps to the hints) grows back to it; a host's child
    // takes the size the host gives it.
    const auto [w, h] = window_->embedded() ? std::pair(width, height) : adjust_size(editor_, *state_, width, height);
    state_->width.store(w);
    state_->height.store(h);
    // Only a top-level window can get here with a different size: with a minimum of 400 x 300, one
    // dragged to 200 x 300 is sent back to 400 x 300.
    if (w != width || h != height) window_->resize(w, h);
    repaint();
}

void EditorDriver::pump() {
    PumpResult r;
    guarded_call(reported_throw_, "input", [&] { r = window_->pump(editor_); });
    handle(r);
}

void EditorDriver::tick(Clock::time_point now, bool paced) {
    pump();
    // Checked after the pump, because the events just handled may have closed or hidden the
    // window.
    if (!window_->alive() || !window_->visible()) return;
    // Remembered in a member because FRAME_GAP may not have passed yet; the request then holds
    // over later ticks until a frame is drawn.
    if (redraw_ && redraw_->take()) redraw_waiting_ = true;
    // A host's timer ticks when it likes: a gap is taken as reached half its
    // interval early, so that the ticks hit it (every second tick of 16 ms,
    // not every third).
    const auto slack = paced ? Clock::duration::zero() : std::min<Clock::duration>(now - last_tick_, TICK) / 2;
    last_tick_ = now;
    const auto gap = now - last_frame_ + slack;
    bool due = dirty_ || gap >= MAX_GAP || (redraw_waiting_ && gap >= FRAME_GAP);
    if (instance_.take_frame_request(now)) due = true;
    if (due) draw(now);
}

int EditorDriver::wait_ms(Clock::time_point now) const noexcept {
    if (dirty_) return 0;
    const auto due = last_frame_ + (redraw_waiting_ ? FRAME_GAP : MAX_GAP);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    // Capped at TICK_MS even when the next frame is further off, because the redraw flag and the
    // instance's frame requests do not wake the poll and are looked at only in tick. Rounding up
    // keeps the loop from waking just short of the due time.
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, TICK_MS));
}

void EditorDriver::draw(Clock::time_point now) {
    GlWindow::Current current(*window_);
    // Returns before last_frame_ and dirty_ are updated, so a frame that was due for either of
    // them is still due on the next tick.
    if (!current.ok()) return;
    // This frame, and the one the gap brings at the latest, serve a frame
    // asked for before then; what the editor asks for in this frame stands.
    (void)instance_.take_frame_request(now + FRAME_GAP);
    const auto [w, h] = window_size(*state_);
    // Read before the countdown below. The editor is told that the back buffer still holds its
    // last picture only if the previous one was copied and no repaint is pending.
    const bool repaint = repaints_ > 0;
    const EditorFrame frame{w, h, state_->scale.load(), std::chrono::duration<double>(now - opened_).count(), repaint,
                            kept_ && !repaint};
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    bool drew = true;  // an editor that threw may have drawn half: show what it did
    std::span<const PixelRect> changed;
    // If draw returns false, nothing is shown and kept_ stays as it was, but the frame still
    // counts for the pacing below.
    guarded_call(reported_throw_, "draw", [&] {
        drew = editor_.draw(frame);
        if (drew) changed = editor_.changed_regions();
    });
    ++frames_;
    if (drew) {
        // After an Expose or a resize the picture is swapped in, which also
        // gives Mesa's software renderer its buffers of the new size; else
        // only what changed is copied, and the back buffer keeps the picture.
        kept_ = !repaint && window_->can_copy() && current.copy(changed);
        if (!kept_) current.swap();
        ++pictures_;
    }
    last_frame_ = now;
    redraw_waiting_ = false;
    if (repaints_ > 0) --repaints_;
    // Stays set while repaint frames remain, so they follow without waiting for a gap. With
    // repaints_ at 2, this frame leaves 1 and dirty_ true, the next leaves 0 and clears it.
    dirty_ = repaints_ > 0;
}

void EditorDriver::repaint() noexcept {
    dirty_ = true;
    repaints_ = REPAINT_FRAMES;
}

void EditorDriver::follow_state() {
    const auto [w, h] = window_size(*state_);
    window_->resize(w, h);
    repaint();
}

void EditorDriver::show() {
    window_->show();
    repaint();
}

void EditorDriver::hide() { window_->hide(); }

void EditorDriver::forward(const std::function<void(Editor&)>& input) {
    guarded_call(reported_throw_, "input", [&] { input(editor_); });
    dirty_ = true;
}

// ---------------------------------------------------------------- session

std::unique_ptr<EditorSession> EditorSession::open(Instance& instance, std::uint64_t parent, Drive drive) {
    std::unique_ptr<EditorSession> s(new EditorSession(drive));
    if (drive == Drive::Host) {
        s->driver_ = EditorDriver::open(instance, parent);
        // The driver is made on the calling thread and stays there: the host's timer and fd calls
        // reach it directly. In thread mode driver_ stays null, which is how the methods below
        // tell the two apart.
        return s->driver_ ? std::move(s) : nullptr;
    }
    s->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wake_fd_ < 0) {
        log_error("the editor's thread cannot be woken: no eventfd");
        return nullptr;
    }
    std::promise<bool> ready;
    auto opened = ready.get_future();
    EditorSession* self = s.get();
    s->thread_ = std::thread([self, &instance, parent, &ready] { self->run(instance, parent, ready); });
    // Blocks until the thread reports whether its driver opened, so the caller gets the real
    // result. A failed thread is joined first, as destroying a joinable std::thread ends the
    // process.
    if (!opened.get()) {
        s->thread_.join();
        return nullptr;
    }
    return s;
}

void EditorSession::run(Instance& instance, std::uint64_t parent, std::promise<bool>& ready) {
    // The driver is a local of this thread, so the window and the editor are opened, run and
    // closed on the same one.
    auto driver = EditorDriver::open(instance, parent);
    ready.set_value(driver != nullptr);
    if (!driver) return;
    while (!stop_.load(std::memory_order_acquire)) {
        pollfd fds[2] = {{driver->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, driver->wait_ms(Clock::now()));
        std::uint64_t count = 0;
        // Reading resets the eventfd's counter, or poll would keep returning at once. It comes
        // before the flags are taken: a request posted after the read signals again and wakes the
        // next poll.
        if (fds[1].revents & POLLIN) (void)!read(wake_fd_, &count, sizeof count);
        if (stop_.load(std::memory_order_acquire)) break;
        if (resize_.exchange(false)) driver->follow_state();
        // -1 means nothing is pending, 0 hide and 1 show. The exchange takes just the latest wish,
        // so a hide followed quickly by a show ends as a show.
        if (const int v = visibility_.exchange(-1); v >= 0) v ? driver->show() : driver->hide();
        driver->tick(Clock::now(), true);
    }
}

EditorSession::~EditorSession() {
    if (thread_.joinable()) {
        // stop_ is set before the wake so that the woken loop sees it. The eventfd is closed only
        // after the join, since the thread polls it until then.
        stop_.store(true, std::memory_order_release);
        wake();
        thread_.join();
    }
    driver_.reset();
    if (wake_fd_ >= 0) close(wake_fd_);
}

void EditorSession::wake() noexcept {
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

int EditorSession::fd() const noexcept { return driver_ ? driver_->fd() : -1; }

void EditorSession::on_timer() {
    if (driver_) driver_->tick(Clock::now());
}

void EditorSession::on_fd() {
    // Handles events without drawing. Input marks the driver dirty, and the picture follows on the
    // next timer tick.
    if (driver_) driver_->pump();
}

void EditorSession::follow_state() {
    if (driver_) return driver_->follow_state();
    // In thread mode the caller must not touch the driver. The new size is already in the shared
    // state, so a flag is enough, and several calls before the thread wakes merge into one resize.
    resize_.store(true);
    wake();
}

void EditorSession::show() {
    if (driver_) return driver_->show();
    visibility_.store(1);
    wake();
}

void EditorSession::hide() {
    if (driver_) return driver_->hide();
    visibility_.store(0);
    wake();
}

bool EditorSession::forward(const std::function<void(Editor&)>& input) {
    // Input can be handed over only when the host drives the session; in thread mode the editor
    // belongs to the other thread and the answer is false.
    if (!driver_) return false;
    driver_->forward(input);
    return true;
}

// ---------------------------------------------------------------- standalone

bool run_top_level_editor(Instance& instance, const std::atomic<bool>& keep_running) {
    // Parent 0 asks for a window of its own. The call blocks until the user closes it or
    // keep_running turns false, which is noticed between polls of at most TICK_MS. False means
    // that the editor did not open.
    auto driver = EditorDriver::open(instance, 0);
    if (!driver) return false;
    while (keep_running.load() && !driver->close_requested()) {
        pollfd fd{driver->fd(), POLLIN, 0};
        poll(&fd, 1, driver->wait_ms(Clock::now()));
        driver->tick(Clock::now(), true);
    }
    return true;
}

}  // namespace vantorium::fw::gui
