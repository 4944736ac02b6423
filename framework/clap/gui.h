#pragma once
// The CLAP editor glue: the "clap.gui" extension for embedded X11 windows,
// driven by the host's timer and fd support ("clap.timer-support",
// "clap.posix-fd-support"), with a thread of our own where the host has no
// timers. One per plug-in object whose plug-in has an editor.
#include <cstdint>
#include <memory>

#include "framework/clap/abi.h"

namespace vantorium::fw {
class Instance;
namespace gui {
class EditorSession;
}
}  // namespace vantorium::fw

namespace vantorium::fw::clap {

class ClapGui {
public:
    // Plug-in init (main thread): reads the host's extensions.
    ClapGui(Instance& instance, const Host* host);
    ~ClapGui();  // destroys an editor the host left open
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // The plug-in side of the three extensions, for get_extension.
    static const void* extension(const char* id) noexcept;

    // ---- clap.gui, main thread
    bool is_api_supported(const char* api, bool is_floating) const noexcept;
    bool create(const char* api, bool is_floating);
    void destroy();
    bool set_scale(double scale);
    bool get_size(std::uint32_t* width, std::uint32_t* height);
    bool get_resize_hints(GuiResizeHints* hints) const noexcept;
    bool adjust_size(std::uint32_t* width, std::uint32_t* height);
    bool set_size(std::uint32_t width, std::uint32_t height);
    bool set_parent(const Window* window);
    bool show();
    bool hide();

    // ---- the host's main thread
    void on_timer(std::uint32_t timer_id);
    void on_fd(int fd, std::uint32_t flags);

private:
    void stop_driving();

    Instance& instance_;
    const Host* host_;
    const HostTimerSupport* timers_ = nullptr;
    const HostPosixFdSupport* fds_ = nullptr;
    bool created_ = false;
    bool visible_ = true;
    std::unique_ptr<gui::EditorSession> session_;
    std::uint32_t timer_id_ = INVALID_ID;
    int fd_ = -1;
};

}  // namespace vantorium::fw::clap
