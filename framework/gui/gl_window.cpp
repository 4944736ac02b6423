// Sections: error trap | creation | events | context
#include "framework/gui/gl_window.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "base/utf8.h"
#include "framework/gui/keys.h"
#include "framework/logger.h"

// Last: the X headers define macros (None, Bool, True) that clash with names above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantorium::fw::gui {
namespace {

constexpr int MIN_GL_MAJOR = 3;
constexpr long XEMBED_MAPPED = 1;  // _XEMBED_INFO flags: the embedder may show us
constexpr long XEMBED_VERSION = 0;
constexpr long WINDOW_EVENTS = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                               ButtonReleaseMask | KeyPressMask | KeyReleaseMask | EnterWindowMask |
                               LeaveWindowMask | FocusChangeMask;

// ---------------------------------------------------------------- error trap

// Xlib's default handler ends the process on any error. While a trap is up
// on this thread, errors on its connection are counted and logged; errors of
// other connections (the host's) go to whatever handler was there before.
// Every request on the connection is made inside a trap, which waits for the
// server's answers to the requests it saw made before it goes: none of its
// errors can come later. A trap that saw no request (a pass over the event
// queue that found nothing to answer) does not wait.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display_(d), first_request_(XNextRequest(d)) {
        outer_ = current_;
        current_ = this;
        previous_ = XSetErrorHandler(&handle);
    }
    ~ErrorTrap() {
        if (XNextRequest(display_) != first_request_) XSync(display_, False);
        XSetErrorHandler(previous_);
        current_ = outer_;
    }
    int errors() const noexcept { return errors_; }

private:
    static int handle(Display* d, XErrorEvent* e) {
        ErrorTrap* t = current_;
        if (t && d == t->display_) {
            ++t->errors_;
            char text[128] = {};
            XGetErrorText(d, e->error_code, text, sizeof text);
            log_warn(std::string("X error in the editor window (request ") + std::to_string(e->request_code) +
                     "): " + text);
            return 0;
        }
        return t && t->previous_ ? t->previous_(d, e) : 0;
    }
    static thread_local ErrorTrap* current_;
    Display* display_;
    unsigned long first_request_;
    ErrorTrap* outer_ = nullptr;
    XErrorHandler previous_ = nullptr;
    int errors_ = 0;
};
thread_local ErrorTrap* ErrorTrap::current_ = nullptr;

using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    for (std::string_view rest = list; !rest.empty();) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

int gl_major_version() {
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!v) return 0;
    int major = 0;
    for (; *v >= '0' && *v <= '9'; ++v) major = major * 10 + (*v - '0');
    return major;
}

}  // namespace

namespace {

// What a window holds of X and GLX, released in reverse order.
struct WindowParts {
    Display* display = nullptr;
    Window window = 0;
    Window parent = 0;  // embedded: the host's window, whose size is followed
    std::uint32_t parent_width = 0;  // as last seen: a move alone is no resize
    std::uint32_t parent_height = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    XIM im = nullptr;
    XIC ic = nullptr;
    Atom wm_delete = 0;
    CopySubBuffer copy_sub_buffer = nullptr;  // when the server and the library have it
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool embedded = false;

    ~WindowParts() {
        if (!display) return;
        {
            ErrorTrap trap(display);
            if (context) {
                if (glXGetCurrentContext() == context) glXMakeCurrent(display, 0, nullptr);
                glXDestroyContext(display, context);
            }
            if (ic) XDestroyIC(ic);
            if (im) XCloseIM(im);
            if (window) XDestroyWindow(display, window);
            if (colormap) XFreeColormap(display, colormap);
        }
        XCloseDisplay(display);
    }
};

}  // namespace

struct GlWindow::X : WindowParts {};

// ---------------------------------------------------------------- creation

namespace {

// A double-buffered true-colour configuration of GLX 1.3 or later; a 24-bit
// visual where there is one, since a 32-bit one would make a compositor see
// through the editor.
std::optional<GLXFBConfig> choose_config(Display* d, int screen, std::string& error) {
    int glx_major = 0, glx_minor = 0;
    if (!glXQueryVersion(d, &glx_major, &glx_minor) || glx_major < 1 || (glx_major == 1 && glx_minor < 3)) {
        error = "the X server offers no GLX 1.3";
        return std::nullopt;
    }
    static const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                     GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8,
                                     GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, screen, attributes, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        error = "no double-buffered true-colour GLX configuration";
        return std::nullopt;
    }
    GLXFBConfig config = configs[0];
    for (int i = 0; i < count; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(d, configs[i]);
        const bool opaque = vi && vi->depth == 24;
        if (vi) XFree(vi);
        if (opaque) {
            config = configs[i];
            break;
        }
    }
    XFree(configs);
    return config;
}

// The window itself, unmapped: a child of the host's window or a top-level one.
bool create_window(WindowParts& x, const WindowRequest& request, GLXFBConfig config, const ErrorTrap& trap,
                   std::string& error) {
    Display* d = x.display;
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, config);
    if (!vi) {
        error = "the GLX configuration has no visual";
        return false;
    }
    x.embedded = request.parent != 0;
    x.width = std::max<std::uint32_t>(request.width, 1);
    x.height = std::max<std::uint32_t>(request.height, 1);
    const Window parent = x.embedded ? static_cast<Window>(request.parent) : RootWindow(d, vi->screen);
    x.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
    XSetWindowAttributes wa{};
    wa.colormap = x.colormap;
    wa.border_pixel = 0;
    wa.background_pixmap = None;
    wa.event_mask = WINDOW_EVENTS;
    x.window = XCreateWindow(d, parent, 0, 0, x.width, x.height, 0, vi->depth, InputOutput, vi->visual,
                             CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &wa);
    XFree(vi);
    XSync(d, False);
    if (!x.window || trap.errors() > 0) {
        error = x.embedded ? "cannot create a child of the host's window" : "cannot create the window";
        x.window = 0;
        return false;
    }
    return true;
}

// Embedded: the XEmbed mark, and the host's window watched so that the
// editor fills it when the host resizes it. Top-level: the title, the close
// button's protocol and the smallest size.
void describe_window(WindowParts& x, const WindowRequest& request) {
    Display* d = x.display;
    if (x.embedded) {
        const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
        const long data[2] = {XEMBED_VERSION, XEMBED_MAPPED};
        XChangeProperty(d, x.window, info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
        x.parent = static_cast<Window>(request.parent);
        XSelectInput(d, x.parent, StructureNotifyMask);
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, x.parent, &a)) {
            x.parent_width = static_cast<std::uint32_t>(a.width);
            x.parent_height = static_cast<std::uint32_t>(a.height);
        }
        return;
    }
    XStoreName(d, x.window, request.title.c_str());
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, x.window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request.title.data()), static_cast<int>(request.title.size()));
    x.wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, x.window, &x.wm_delete, 1);
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = static_cast<int>(request.min_width);
    hints.min_height = static_cast<int>(request.min_height);
    XSetWMNormalHints(d, x.window, &hints);
}

// Typed text through the input method where there is one (dead keys,
// compose, other scripts); key symbols otherwise.
void open_input_method(WindowParts& x) {
    x.im = XOpenIM(x.display, nullptr, nullptr, nullptr);
    if (x.im)
        x.ic = XCreateIC(x.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x.window,
                         XNFocusWindow, x.window, nullptr);
}

CopySubBuffer find_copy_sub_buffer(Display* d, int screen) {
    if (!has_extension(glXQueryExtensionsString(d, screen), "GLX_MESA_copy_sub_buffer")) return nullptr;
    return reinterpret_cast<CopySubBuffer>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

// Frames run on the host's GUI thread: a swap must never wait for the
// screen's refresh. With the context current.
void swap_without_waiting(Display* d, int screen, Window window) {
    const char* ext = glXQueryExtensionsString(d, screen);
    if (has_extension(ext, "GLX_EXT_swap_control")) {
        if (auto f = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            f(d, window, 0);
    } else if (has_extension(ext, "GLX_MESA_swap_control")) {
        if (auto f = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            f(0);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa's DRI driver keeps memory in its own globals and is unloaded when the
// display closes; LeakSanitizer, which looks at exit, then finds that memory
// held by nothing and blames an unknown module. Builds with the leak checker
// keep the driver loaded until exit, so what it holds stays reachable (and a
// real leak of its own would be reported under its name).
void keep_gl_driver_loaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(out)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keep_gl_driver_loaded() {}
#endif

}  // namespace

std::unique_ptr<GlWindow> GlWindow::create(const WindowRequest& request, std::string& error) {
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display) {
        error = "cannot open the X display";
        return nullptr;
    }
    Display* d = x->display;
    ErrorTrap trap(d);
    const int screen = DefaultScreen(d);
    const auto config = choose_config(d, screen, error);
    if (!config || !create_window(*x, request, *config, trap, error)) return nullptr;
    describe_window(*x, request);
    open_input_method(*x);
    x->context = glXCreateNewContext(d, *config, GLX_RGBA_TYPE, nullptr, True);
    if (!x->context) {
        error = "cannot create an OpenGL context";
        return nullptr;
    }
    std::unique_ptr<GlWindow> w(new GlWindow(std::move(x)));
    {
        Current current(*w);
        if (!current.ok()) {
            error = "cannot make the OpenGL context current";
            return nullptr;
        }
        if (gl_major_version() < MIN_GL_MAJOR) {
            error = std::string("OpenGL 3.0 or later is needed; the context offers ") +
                    reinterpret_cast<const char*>(glGetString(GL_VERSION));
            return nullptr;
        }
        keep_gl_driver_loaded();
        swap_without_waiting(d, screen, w->x_->window);
        w->x_->copy_sub_buffer = find_copy_sub_buffer(d, screen);
    }
    w->show();
    return w;
}

GlWindow::GlWindow(std::unique_ptr<X> x) : x_(std::move(x)) {}

GlWindow::~GlWindow() = default;

int GlWindow::fd() const noexcept { return ConnectionNumber(x_->display); }

std::uint64_t GlWindow::xid() const noexcept { return x_->window; }

bool GlWindow::embedded() const noexcept { return x_->embedded; }

bool GlWindow::can_copy() const noexcept { return x_->copy_sub_buffer != nullptr; }

void GlWindow::resize(std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (!alive_ || (width == x_->width && height == x_->height)) return;
    ErrorTrap trap(x_->display);
    x_->width = width;
    x_->height = height;
    XResizeWindow(x_->display, x_->window, width, height);
}

void GlWindow::show() {
    if (!alive_) return;
    ErrorTrap trap(x_->display);
    XMapWindow(x_->display, x_->window);
    visible_ = true;
}

void GlWindow::hide() {
    if (!alive_) return;
    ErrorTrap trap(x_->display);
    XUnmapWindow(x_->display, x_->window);
    visible_ = false;
}

// ---------------------------------------------------------------- events

namespace {

void deliver_key(Editor& editor, XIC ic, XKeyEvent& ev, bool pressed) {
    const std::uint32_t mods = mods_from_x11(ev.state);
    const Key key = key_from_keysym(XLookupKeysym(&ev, 0));
    if (key != Key::Unknown) editor.key(key, pressed, mods);
    // Shortcuts type nothing.
    if (!pressed || (mods & (MOD_CTRL | MOD_ALT))) return;
    std::string text;
    char buf[64];
    KeySym sym = 0;
    if (ic) {
        Status status = 0;
        const int n = Xutf8LookupString(ic, &ev, buf, sizeof buf, &sym, &status);
        if (status == XLookupChars || status == XLookupBoth) {
            const std::string_view got(buf, static_cast<std::size_t>(std::max(n, 0)));
            for (std::size_t i = 0; i < got.size();) {
                const auto d = utf8::decode(got, i);
                i += d.len;
                if (is_text(d.cp)) utf8::append(text, d.cp);
            }
        }
    } else {
        XLookupString(&ev, buf, sizeof buf, &sym, nullptr);
        if (const char32_t cp = keysym_to_unicode(sym); is_text(cp)) utf8::append(text, cp);
    }
    if (!text.empty()) editor.text(text);
}

void deliver_button(Editor& editor, const XButtonEvent& ev, bool pressed) {
    const std::uint32_t mods = mods_from_x11(ev.state);
    switch (ev.button) {
        case Button1: editor.pointer_button(PointerButton::Left, pressed, mods); break;
        case Button2: editor.pointer_button(PointerButton::Middle, pressed, mods); break;
        case Button3: editor.pointer_button(PointerButton::Right, pressed, mods); break;
        // The wheel comes as presses of buttons 4 to 7, each one notch.
        case 4: if (pressed) editor.wheel(0.0f, 1.0f, mods); break;
        case 5: if (pressed) editor.wheel(0.0f, -1.0f, mods); break;
        case 6: if (pressed) editor.wheel(-1.0f, 0.0f, mods); break;
        case 7: if (pressed) editor.wheel(1.0f, 0.0f, mods); break;
        case 8: editor.pointer_button(PointerButton::Back, pressed, mods); break;
        case 9: editor.pointer_button(PointerButton::Forward, pressed, mods); break;
        default: break;
    }
}

// Whether the event is about the host's window; a new size of it (not a
// move alone) goes into `r`.
bool parent_event(WindowParts& x, const XEvent& ev, PumpResult& r) {
    if (!x.parent || ev.xany.window != x.parent) return false;
    if (ev.type != ConfigureNotify) return true;
    const auto w = static_cast<std::uint32_t>(ev.xconfigure.width);
    const auto h = static_cast<std::uint32_t>(ev.xconfigure.height);
    if (w != x.parent_width || h != x.parent_height) {
        x.parent_width = r.parent_width = w;
        x.parent_height = r.parent_height = h;
        r.parent_resized = true;
    }
    return true;
}

}  // namespace

PumpResult GlWindow::pump(Editor& editor) {
    PumpResult r;
    if (!alive_) {
        r.destroyed = true;
        return r;
    }
    Display* d = x_->display;
    ErrorTrap trap(d);
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (x_->ic && XFilterEvent(&ev, None)) continue;
        if (parent_event(*x_, ev, r) || ev.xany.window != x_->window) continue;
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count == 0) r.exposed = true;
                break;
            case ConfigureNotify: {
                const auto w = static_cast<std::uint32_t>(ev.xconfigure.width);
                const auto h = static_cast<std::uint32_t>(ev.xconfigure.height);
                if (w != x_->width || h != x_->height) {
                    x_->width = w;
                    x_->height = h;
                    r.resized = true;
                    r.width = w;
                    r.height = h;
                }
                break;
            }
            case MotionNotify:
                editor.pointer_moved(static_cast<float>(ev.xmotion.x), static_cast<float>(ev.xmotion.y));
                r.input = true;
                break;
            case ButtonPress:
            case ButtonRelease:
                // Embedded windows get keys only once they hold the focus.
                if (ev.type == ButtonPress && x_->embedded) XSetInputFocus(d, x_->window, RevertToParent, CurrentTime);
                editor.pointer_moved(static_cast<float>(ev.xbutton.x), static_cast<float>(ev.xbutton.y));
                deliver_button(editor, ev.xbutton, ev.type == ButtonPress);
                r.input = true;
                break;
            case KeyPress:
            case KeyRelease:
                deliver_key(editor, x_->ic, ev.xkey, ev.type == KeyPress);
                r.input = true;
                break;
            case LeaveNotify:
                editor.pointer_left();
                r.input = true;
                break;
            case FocusIn:
            case FocusOut:
                if (x_->ic) (ev.type == FocusIn ? XSetICFocus : XUnsetICFocus)(x_->ic);
                editor.focus(ev.type == FocusIn);
                r.input = true;
                break;
            case ClientMessage:
                if (!x_->embedded && static_cast<Atom>(ev.xclient.data.l[0]) == x_->wm_delete) r.close_requested = true;
                break;
            case DestroyNotify:
                alive_ = false;
                r.destroyed = true;
                break;
            default: break;
        }
    }
    return r;
}

// ---------------------------------------------------------------- context

GlWindow::Current::Current(GlWindow& window)
    : w_(window),
      prev_display_(glXGetCurrentDisplay()),
      prev_drawable_(glXGetCurrentDrawable()),
      prev_context_(glXGetCurrentContext()) {
    if (!w_.alive_) return;
    if (prev_context_ == w_.x_->context && prev_drawable_ == w_.x_->window) {
        ok_ = true;
        return;
    }
    ErrorTrap trap(w_.x_->display);
    ok_ = glXMakeCurrent(w_.x_->display, w_.x_->window, w_.x_->context) == True;
}

void GlWindow::Current::swap() {
    if (!ok_ || !w_.alive_) return;
    ErrorTrap trap(w_.x_->display);
    glXSwapBuffers(w_.x_->display, w_.x_->window);
}

bool GlWindow::Current::copy(std::span<const PixelRect> regions) {
    if (!ok_ || !w_.alive_ || !w_.x_->copy_sub_buffer) return false;
    ErrorTrap trap(w_.x_->display);
    const auto height = static_cast<int>(w_.x_->height);
    const PixelRect whole{0, 0, static_cast<std::int32_t>(w_.x_->width), height};
    // The extension counts y from the bottom, as OpenGL does.
    for (const PixelRect& r : regions.empty() ? std::span<const PixelRect>(&whole, 1) : regions)
        w_.x_->copy_sub_buffer(w_.x_->display, w_.x_->window, r.x, height - r.y - r.height, r.width, r.height);
    return true;
}

GlWindow::Current::~Current() {
    if (!prev_context_ || (prev_context_ == w_.x_->context && prev_drawable_ == w_.x_->window)) return;
    ErrorTrap trap(w_.x_->display);
    glXMakeCurrent(static_cast<Display*>(prev_display_), prev_drawable_, static_cast<GLXContext>(prev_context_));
}

}  // namespace vantorium::fw::gui
