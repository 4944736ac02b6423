#pragma once
// The window shell: an X11 window with its own GLX context, either a child
// of a host's window (embedded, XEmbed; the host's window is watched for its
// size) or a top-level window for the standalone program. Each window opens its own connection to the X server,
// so nothing is shared with the host's; every call must come from the thread
// that created the window. X errors on our connection (a host that destroyed
// its window first, say) are caught and logged instead of ending the process.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "framework/plugin.h"

namespace vantorium::fw::gui {

struct WindowRequest {
    std::uint64_t parent = 0;  // the host's X window; 0: a top-level window
    std::uint32_t width = 0;   // physical pixels
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;  // top-level: the window manager's minimum
    std::uint32_t min_height = 0;
    std::string title;  // top-level only
};

// What one pass over the event queue found besides the input it delivered.
struct PumpResult {
    bool input = false;    // something reached the editor
    bool exposed = false;  // the window needs drawing
    bool resized = false;  // the window manager changed the size (width, height)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool parent_resized = false;  // embedded: the host's window took this size
    std::uint32_t parent_width = 0;
    std::uint32_t parent_height = 0;
    bool close_requested = false;  // top-level: the user closed the window
    bool destroyed = false;        // the window is gone (its parent was destroyed)
};

class GlWindow {
public:
    // The window and its context, mapped; nullptr with `error` set when the
    // display, GLX 1.3 or an OpenGL 3.0 context is not to be had.
    static std::unique_ptr<GlWindow> create(const WindowRequest& request, std::string& error);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // The X connection's file descriptor: readable when events wait (but see
    // pump: Xlib may have read some already).
    int fd() const noexcept;
    std::uint64_t xid() const noexcept;
    bool alive() const noexcept { return alive_; }
    bool embedded() const noexcept;

    // Reads every event that waits, in Xlib's queue or on the connection,
    // and hands the input to `editor`.
    PumpResult pump(Editor& editor);

    void resize(std::uint32_t width, std::uint32_t height);
    void show();
    void hide();
    bool visible() const noexcept { return visible_; }
    // Whether parts of the back buffer can be shown without a swap, which
    // keeps the back buffer as it is (GLX_MESA_copy_sub_buffer).
    bool can_copy() const noexcept;

    // Makes the window's context current on this thread for its lifetime and
    // restores the one that was current before (hosts draw with GL too).
    // With none before, the window's stays current for the next frame (a
    // context bound again costs the driver a look at the drawable); the
    // window unbinds it when it is destroyed.
    class Current {
    public:
        explicit Current(GlWindow& window);
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        bool ok() const noexcept { return ok_; }
        // Shows the back buffer, which is undefined afterwards.
        void swap();
        // Shows these parts of the back buffer (the whole window when none)
        // and keeps it; false, showing nothing, when the window cannot.
        bool copy(std::span<const PixelRect> regions);

    private:
        GlWindow& w_;
        void* prev_display_;
        unsigned long prev_drawable_;
        void* prev_context_;
        bool ok_ = false;
    };

private:
    struct X;
    explicit GlWindow(std::unique_ptr<X> x);
    std::unique_ptr<X> x_;
    bool alive_ = true;
    bool visible_ = false;
};

}  // namespace vantorium::fw::gui
