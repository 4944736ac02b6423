// Sections: the extensions' tables | clap.gui | timers and fds
#include "framework/clap/gui.h"

#include <cstring>
#include <tuple>

#include "framework/clap/binding.h"
#include "framework/gui/editor_session.h"
#include "framework/instance.h"
#include "framework/logger.h"

namespace vantorium::fw::clap {
namespace {

// Maps the host's C calls for the gui, timer and fd extensions onto the ClapGui behind a plug-in
// pointer, answering false or doing nothing when there is none. create claims the instance's
// editor, set_parent opens an EditorSession in the host's X11 window, and destroy undoes both.
// Size and scale live in the editor's window state, so they can be read and set before a session
// exists; an open session is then told to follow. Frames come from the host's timer, or from the
// session's own thread if no timer can be registered.
ClapGui* self(const Plugin* p) noexcept { return gui_of(p); }

// ---------------------------------------------------------------- the extensions' tables

const PluginGui GUI_EXT{
    [](const Plugin* p, const char* api, bool floating) { return self(p) && self(p)->is_api_supported(api, floating); },
    [](const Plugin*, const char** api, bool* floating) {
        if (!api || !floating) return false;
        *api = WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const Plugin* p, const char* api, bool floating) { return self(p) && self(p)->create(api, floating); },
    [](const Plugin* p) {
        if (self(p)) self(p)->destroy();
    },
    [](const Plugin* p, double scale) { return self(p) && self(p)->set_scale(scale); },
    [](const Plugin* p, std::uint32_t* w, std::uint32_t* h) { return self(p) && self(p)->get_size(w, h); },
    [](const Plugin* p) { return self(p) != nullptr; },
    [](const Plugin* p, GuiResizeHints* hints) { return self(p) && self(p)->get_resize_hints(hints); },
    [](const Plugin* p, std::uint32_t* w, std::uint32_t* h) { return self(p) && self(p)->adjust_size(w, h); },
    [](const Plugin* p, std::uint32_t w, std::uint32_t h) { return self(p) && self(p)->set_size(w, h); },
    [](const Plugin* p, const Window* window) { return self(p) && self(p)->set_parent(window); },
    [](const Plugin*, const Window*) { return false; },  // embedded only: no floating window to keep above
    [](const Plugin*, const char*) {},
    [](const Plugin* p) { return self(p) && self(p)->show(); },
    [](const Plugin* p) { return self(p) && self(p)->hide(); },
};

const PluginTimerSupport TIMER_EXT{[](const Plugin* p, std::uint32_t id) {
    if (self(p)) self(p)->on_timer(id);
}};

const PluginPosixFdSupport FD_EXT{[](const Plugin* p, int fd, std::uint32_t flags) {
    if (self(p)) self(p)->on_fd(fd, flags);
}};

}  // namespace

// The tables are static and shared by all plug-in objects, so a callback that needs a ClapGui has
// to look it up from the plug-in pointer on each call.
const void* ClapGui::extension(const char* id) noexcept {
    if (!std::strcmp(id, EXT_GUI)) return &GUI_EXT;
    if (!std::strcmp(id, EXT_TIMER_SUPPORT)) return &TIMER_EXT;
    if (!std::strcmp(id, EXT_POSIX_FD_SUPPORT)) return &FD_EXT;
    return nullptr;
}

ClapGui::ClapGui(Instance& instance, const Host* host) : instance_(instance), host_(host) {
    if (host_->get_extension) {
        timers_ = static_cast<const HostTimerSupport*>(host_->get_extension(host_, EXT_TIMER_SUPPORT));
        fds_ = static_cast<const HostPosixFdSupport*>(host_->get_extension(host_, EXT_POSIX_FD_SUPPORT));
    }
    // A table that lacks either call counts as absent, because stop_driving must be able to undo
    // what set_parent registers. Later code then needs to test only the table pointer.
    if (timers_ && (!timers_->register_timer || !timers_->unregister_timer)) timers_ = nullptr;
    if (fds_ && (!fds_->register_fd || !fds_->unregister_fd)) fds_ = nullptr;
}

ClapGui::~ClapGui() {
    if (created_) {
        log_warn("clap.gui: the plug-in was destroyed with its editor still created");
        destroy();
    }
}

// ---------------------------------------------------------------- clap.gui

bool ClapGui::is_api_supported(const char* api, bool is_floating) const noexcept {
    return api && !std::strcmp(api, WINDOW_API_X11) && !is_floating;
}

bool ClapGui::create(const char* api, bool is_floating) {
    if (!is_api_supported(api, is_floating)) return false;
    if (created_) {
        log_warn("clap.gui: create called twice without destroy");
        return false;
    }
    // Claimed last, so a refused claim leaves created_ false with nothing to undo. destroy gives
    // the claim back.
    if (!instance_.claim_editor()) return false;
    created_ = true;
    visible_ = true;
    return true;
}

void ClapGui::destroy() {
    if (!created_) {
        log_warn("clap.gui: destroy without create");
        return;
    }
    // The order matters: the host must stop watching the fd before the session behind it goes, and
    // the editor is released only once no session uses it.
    stop_driving();
    session_.reset();
    instance_.release_editor();
    created_ = false;
}

bool ClapGui::set_scale(double scale) {
    EditorWindowState* state = nullptr;
    std::shared_ptr<EditorWindowState> keep;
    // keep holds the window state alive for the whole call. created_ is not required: a scale set
    // early stays in the state, where a session opened later finds it.
    if (Editor* e = instance_.editor()) keep = e->window_state();
    state = keep.get();
    if (!state || !gui::apply_scale(*state, scale)) return false;
    if (session_) session_->follow_state();
    return true;
}

bool ClapGui::get_size(std::uint32_t* width, std::uint32_t* height) {
    Editor* e = instance_.editor();
    const auto state = e ? e->window_state() : nullptr;
    if (!state || !width || !height) return false;
    std::tie(*width, *height) = gui::window_size(*state);
    return true;
}

bool ClapGui::get_resize_hints(GuiResizeHints* hints) const noexcept {
    if (!hints) return false;
    *hints = GuiResizeHints{true, true, false, 0, 0};
    return true;
}

bool ClapGui::adjust_size(std::uint32_t* width, std::uint32_t* height) {
    Editor* e = instance_.editor();
    const auto state = e ? e->window_state() : nullptr;
    if (!state || !width || !height) return false;
    // Only answers which size set_size would settle on; the window state is left as it is.
    std::tie(*width, *height) = gui::adjust_size(*e, *state, *width, *height);
    return true;
}

bool ClapGui::set_size(std::uint32_t width, std::uint32_t height) {
    Editor* e = instance_.editor();
    const auto state = e ? e->window_state() : nullptr;
    if (!created_ || !state) return false;
    // A request below the minimum still takes effect in its clamped form, and the false at the end
    // tells the host that the size differs. With a scaled minimum of 600 x 400, a request for 500
    // x 400 stores 600 x 400 and gives false.
    const auto [w, h] = gui::adjust_size(*e, *state, width, height);
    state->width.store(w);
    state->height.store(h);
    if (session_) session_->follow_state();
    return w == width && h == height;
}

bool ClapGui::set_parent(const Window* window) {
    // A zero window id is refused, since a driver opened with parent 0 makes a top-level window.
    if (!created_ || !window || !window->api || std::strcmp(window->api, WINDOW_API_X11) != 0 || !window->x11)
        return false;
    if (session_) {
        log_warn("clap.gui: set_parent called again; the editor moves to the new parent");
        stop_driving();
        session_.reset();
    }
    // The host's timer drives frames; its fd support wakes us for input in
    // between. Without timers the editor runs on a thread of its own.
    using Drive = gui::EditorSession::Drive;
    std::uint32_t timer = INVALID_ID;
    // Registered before the session opens, because the result picks the drive. The id stays in a
    // local until the session exists, so a failed open has just this one registration to undo.
    const bool host_timer = timers_ && timers_->register_timer(host_, gui::TICK_MS, &timer) && timer != INVALID_ID;
    if (!host_timer) log_info("clap.gui: the host offers no timer; the editor runs on its own thread");
    session_ = gui::EditorSession::open(instance_, window->x11, host_timer ? Drive::Host : Drive::Thread);
    if (!session_) {
        if (host_timer) timers_->unregister_timer(host_, timer);
        return false;
    }
    if (host_timer) {
        timer_id_ = timer;
        // fd_ stays -1 if the host has no fd support or refuses the fd. Input then waits for the
        // next timer tick, which pumps the window too.
        if (fds_ && fds_->register_fd(host_, session_->fd(), POSIX_FD_READ)) fd_ = session_->fd();
    }
    // Applies a hide that came between create and set_parent, when there was no session to pass it
    // to.
    if (!visible_) session_->hide();
    return true;
}

bool ClapGui::show() {
    if (!created_) return false;
    visible_ = true;
    if (session_) session_->show();
    return true;
}

bool ClapGui::hide() {
    if (!created_) return false;
    visible_ = false;
    if (session_) session_->hide();
    return true;
}

// ---------------------------------------------------------------- timers and fds

void ClapGui::on_timer(std::uint32_t timer_id) {
    if (session_ && timer_id == timer_id_) session_->on_timer();
}

void ClapGui::on_fd(int fd, std::uint32_t) {
    if (session_ && fd == fd_) session_->on_fd();
}

void ClapGui::stop_driving() {
    // Both members are set only after a successful registration, so these tests also cover a null
    // table. Resetting them makes a second call do nothing.
    if (fd_ >= 0) fds_->unregister_fd(host_, fd_);
    if (timer_id_ != INVALID_ID) timers_->unregister_timer(host_, timer_id_);
    fd_ = -1;
    timer_id_ = INVALID_ID;
}

}  // namespace vantorium::fw::clap
