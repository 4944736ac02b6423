#pragma once
// What the editor tests need of X: a virtual server of their own (Xvfb on a
// free display, stopped by its pid), a host window to embed into, the
// pointer, and screenshots taken with xwd and read back.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace host::x11 {

// Xvfb picks a free display itself (-displayfd) and writes its number to a
// pipe. It is stopped by its pid when this object goes, and told to stop by
// the kernel if this process dies first (a crash must not leave it running).
class Xvfb {
public:
    // Starts the server and points DISPLAY at it; on failure, `error` says why.
    bool start(std::string& error) {
        const char* bin = std::getenv("VANTORIUM_XVFB");
        const std::string program = bin && *bin ? bin : "Xvfb";
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return false;
        }
        const std::string fd_text = std::to_string(fds[1]);
        // -noreset: a server resets when its last client leaves and drops the
        // connections that come in meanwhile; the tests open and close many.
        std::vector<std::string> args{program,  "-displayfd", fd_text, "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp",     "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(126);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            error = "cannot fork for " + program;
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                        ? "cannot start " + program +
                              ": not found; the editor tests need Xvfb (the xvfb package, scripts/install-deps.sh)"
                        : program + " stopped before it gave a display number";
            return false;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A host's window, with a connection of its own.
class HostWindow {
public:
    HostWindow(unsigned width, unsigned height) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0, 0x202020);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~HostWindow() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ && window_; }
    unsigned long xid() const { return window_; }
    Display* display() const { return display_; }

    std::vector<Window> children() const { return children_of(window_); }
    std::vector<Window> children_of(Window w) const {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(display_, w, &root, &parent, &kids, &n)) {
            out.assign(kids, kids + n);
            if (kids) XFree(kids);
        }
        return out;
    }
    // What a host does to its window when the user drags its edge.
    void resize(unsigned width, unsigned height) {
        XResizeWindow(display_, window_, width, height);
        XSync(display_, False);
    }
    void resize(Window target, unsigned width, unsigned height) {
        XResizeWindow(display_, target, width, height);
        XSync(display_, False);
    }
    std::pair<int, int> size_of(Window w) const {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        return {a.width, a.height};
    }
    // A top-level window of another client, by its title.
    Window find_top_level(const std::string& title) const {
        for (Window w : children_of(DefaultRootWindow(display_))) {
            char* name = nullptr;
            if (XFetchName(display_, w, &name) && name) {
                const bool match = title == name;
                XFree(name);
                if (match) return w;
            }
        }
        return 0;
    }

    // A top-level window of that title once the server shows it; 0 after
    // about 20 s without.
    Window wait_for_top_level(const std::string& title) const {
        for (int i = 0; i < 2000; ++i) {
            if (Window w = find_top_level(title)) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return w;
            }
            usleep(10000);
        }
        return 0;
    }

    // The real pointer, moved into the host window (or another client's):
    // the server sends the editor its enter and motion events.
    void move_pointer(int x, int y) { move_pointer(window_, x, y); }
    void move_pointer(Window target, int x, int y) {
        XWarpPointer(display_, None, target, 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }
    // What the window manager's close button sends: WM_DELETE_WINDOW.
    void request_close(Window target) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        XSendEvent(display_, target, False, NoEventMask, &ev);
        XSync(display_, False);
    }
    // Pointer motion sent to `target` at (x, y).
    void motion(Window target, int x, int y) { send_input(target, MotionNotify, PointerMotionMask, x, y, 0, 0, true); }
    // A button press or release sent to `target` at (x, y); `flush` false
    // leaves it in the queue, to go out with the next one back to back.
    void button(Window target, bool press, int x, int y, bool flush = true, unsigned which = Button1) {
        send_input(target, press ? ButtonPress : ButtonRelease, press ? ButtonPressMask : ButtonReleaseMask, x, y, 0,
                   which, flush);
    }
    // A key's press or release sent to `target`, with the modifier state.
    void key(Window target, KeySym sym, bool press, unsigned state = 0, bool flush = true) {
        send_input(target, press ? KeyPress : KeyRelease, press ? KeyPressMask : KeyReleaseMask, 0, 0, state,
                   XKeysymToKeycode(display_, sym), flush);
    }
    // ASCII letters, digits and spaces typed, then Return: each key's press
    // and release back to back.
    void type(Window target, const std::string& text) {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const KeySym sym = c == ' ' ? XK_space : upper ? XK_a + (c - 'A') : static_cast<KeySym>(c);
            key(target, sym, true, upper ? ShiftMask : 0, false);
            key(target, sym, false, upper ? ShiftMask : 0);
        }
        key(target, XK_Return, true, 0, false);
        key(target, XK_Return, false);
    }
    // A press and its release that reach the window together, as a quick
    // tap or a scripted click does.
    void click(Window target, int x, int y, unsigned which = Button1) {
        button(target, true, x, y, false, which);
        button(target, false, x, y, true, which);
    }

private:
    // Key, button and motion events share their first fields; `detail` is
    // the key code or the button (a motion's is 0).
    void send_input(Window target, int type, long mask, int x, int y, unsigned state, unsigned detail, bool flush) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = display_;
        ev.xbutton.window = target;
        ev.xbutton.root = DefaultRootWindow(display_);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.state = state;
        ev.xbutton.button = detail;
        ev.xbutton.same_screen = True;
        XSendEvent(display_, target, True, mask, &ev);
        if (flush) XSync(display_, False);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
};

// One server for a test program that needs nothing more of it, started on
// first use; the reason when there is none.
inline const std::string& shared_xvfb_error() {
    static Xvfb xvfb;
    static const std::string error = [] {
        std::string e;
        return xvfb.start(e) ? std::string() : e;
    }();
    return error;
}

// A screenshot: 8-bit red, green and blue per pixel, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    std::size_t colours() const {
        std::vector<std::uint32_t> c = rgb;
        std::sort(c.begin(), c.end());
        return static_cast<std::size_t>(std::unique(c.begin(), c.end()) - c.begin());
    }
};

inline std::uint32_t be32(const unsigned char* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Reads an XWD file of a 24- or 32-bit true-colour window.
inline std::optional<Image> read_xwd(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return std::nullopt;
    auto field = [&](int i) { return be32(d.data() + 4 * i); };
    const std::uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7),
                        bpp = field(11), line = field(12), rmask = field(14), gmask = field(15), bmask = field(16),
                        ncolors = field(19);
    if (bpp != 32 && bpp != 24) return std::nullopt;
    const std::size_t start = header + std::size_t{ncolors} * 12;
    if (d.size() < start + std::size_t{line} * height) return std::nullopt;
    auto shift = [](std::uint32_t m) { int s = 0; while (m && !(m & 1)) { m >>= 1; ++s; } return s; };
    Image img{static_cast<int>(width), static_cast<int>(height), {}};
    img.rgb.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = d.data() + start + std::size_t{y} * line + x * (bpp / 8);
            std::uint32_t v = 0;
            for (std::uint32_t b = 0; b < bpp / 8; ++b) v |= std::uint32_t{p[byte_order == 0 ? b : bpp / 8 - 1 - b]} << (8 * b);
            const std::uint32_t r = (v & rmask) >> shift(rmask), g = (v & gmask) >> shift(gmask), bl = (v & bmask) >> shift(bmask);
            img.rgb.push_back((r << 16) | (g << 8) | bl);
        }
    return img;
}

// Runs xwd on the window into `path` (and makes a PNG beside it for a person
// where ImageMagick is there), then reads it.
inline std::optional<Image> screenshot(unsigned long window, const std::string& path) {
    const std::string cmd = "xwd -silent -id " + std::to_string(window) + " -out '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    const std::string png = path.substr(0, path.rfind('.')) + ".png";
    std::system(("command -v convert >/dev/null && convert 'xwd:" + path + "' '" + png + "' 2>/dev/null").c_str());
    return read_xwd(path);
}

}  // namespace host::x11
