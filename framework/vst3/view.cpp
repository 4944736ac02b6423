/*
 * Embeds the plug-in's editor in an X11 window supplied by a VST3 host and turns the host's calls
 * into editor input. create_view claims the instance's editor for one view; attached then looks
 * for a run loop, registers a timer and opens the session, and removed takes these down again.
 * Wheel and key calls reach the Editor through the session, while sizes live in the editor's
 * window state, so the host can ask for them before attaching. The claim goes back when the last
 * reference to the view is released.
 */
#include "framework/vst3/view.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "framework/gui/editor_session.h"
#include "framework/gui/keys.h"
#include "framework/instance.h"
#include "framework/logger.h"
#include "framework/vst3/com.h"

namespace vantorium::fw::vst3 {
namespace {

using gui::EditorSession;

// The pointer returned carries the reference that queryInterface added, so the caller has to
// release it; drop_run_loop does so for run_loop_. A null source gives null, which lets attached
// try frame_ and context_ without checking them.
template <typename T>
T* query(FUnknown* from, const Uid& iid) {
    void* out = nullptr;
    if (!from || from->queryInterface(reinterpret_cast<const char*>(iid.bytes.data()), &out) != kResultOk) return nullptr;
    return static_cast<T*>(out);
}

class Vst3View final : public IPlugView, public IPlugViewContentScaleSupport, public ITimerHandler, public IEventHandler {
public:
    Vst3View(Instance& instance, FUnknown* owner, FUnknown* context)
        : instance_(instance), owner_(owner), context_(context) {
        owner_->addRef();
        if (context_) context_->addRef();
    }

    // ---- FUnknown (one count for all four interfaces)
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        void* p = nullptr;
        // The bases sit at different addresses inside the object, so the cast to the requested
        // interface must come before the pointer becomes a void*. FUnknown is answered with the
        // IPlugView part, which gives the object one identity whichever interface is asked.
        if (IID_FUnknown.matches(iid) || IID_IPlugView.matches(iid)) p = static_cast<IPlugView*>(this);
        else if (IID_IPlugViewContentScaleSupport.matches(iid)) p = static_cast<IPlugViewContentScaleSupport*>(this);
        else if (IID_ITimerHandler.matches(iid)) p = static_cast<ITimerHandler*>(this);
        else if (IID_IEventHandler.matches(iid)) p = static_cast<IEventHandler*>(this);
        return hand_out(*this, p, obj);
    }
    std::uint32_t addRef() override { return refs_.add(); }
    std::uint32_t release() override { return refs_.release([this] { delete this; }); }

    // ---- IPlugView, the host's UI thread
    tresult isPlatformTypeSupported(FIDString type) override {
        return type && !std::strcmp(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
    }

    tresult attached(void* parent, FIDString type) override {
        if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
        if (!parent) return kInvalidArgument;
        if (session_) {
            log_warn("IPlugView: attached twice without removed");
            return kResultFalse;
        }
        // The run loop of the frame, else the one the host context offers.
        run_loop_ = query<IRunLoop>(frame_, IID_IRunLoop);
        if (!run_loop_) run_loop_ = query<IRunLoop>(context_, IID_IRunLoop);
        // The outcome decides who drives the session, so the timer is registered before the
        // session opens. A tick arriving in between finds session_ null and does nothing.
        timer_ = run_loop_ && run_loop_->registerTimer(this, gui::TICK_MS) == kResultOk;
        if (!timer_) log_info("IPlugView: the host offers no run loop timer; the editor runs on its own thread");
        const auto xid = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
        try {
            session_ = EditorSession::open(instance_, xid, timer_ ? EditorSession::Drive::Host : EditorSession::Drive::Thread);
        } catch (const std::exception& e) {
            log_error(std::string("IPlugView: the editor did not open: ") + e.what());
        }
        // Reached with a null session after an exception too. The timer may already be registered,
        // and must go before the attach is reported as failed.
        if (!session_) {
            drop_run_loop();
            return kResultFalse;
        }
        // The descriptor comes from the session, so this has to follow the opening. If the host
        // refuses, events_ stays false and the timer alone drives the editor.
        if (timer_) events_ = run_loop_->registerEventHandler(this, session_->fd()) == kResultOk;
        return kResultOk;
    }

    tresult removed() override {
        if (!session_) return kResultFalse;
        // The handlers go first, while the session and its descriptor still exist, so the host is
        // not left watching a descriptor that has gone.
        drop_run_loop();
        session_.reset();
        return kResultOk;
    }

    tresult onWheel(float distance) override {
        return forward([distance](Editor& e) { e.wheel(0.0f, distance, 0); }) ? kResultTrue : kResultFalse;
    }
    tresult onKeyDown(char16_t key, std::int16_t code, std::int16_t modifiers) override {
        return on_key(key, code, modifiers, true);
    }
    tresult onKeyUp(char16_t key, std::int16_t code, std::int16_t modifiers) override {
        return on_key(key, code, modifiers, false);
    }

    tresult getSize(ViewRect* size) override {
        const auto state = window_state();
        if (!size || !state) return kInvalidArgument;
        const auto [w, h] = gui::window_size(*state);
        *size = ViewRect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        return kResultOk;
    }

    tresult onSize(ViewRect* r) override {
        const auto state = window_state();
        if (!r || !state) return kInvalidArgument;
        const auto [w, h] = constrained(*state, *r);
        state->width.store(w);
        state->height.store(h);
        if (session_) session_->follow_state();
        return kResultOk;
    }

    tresult onFocus(TBool) override { return kResultOk; }

    tresult setFrame(IPlugFrame* frame) override {
        // Adding before releasing keeps the count above zero when the host sets the same frame
        // again. Null just drops the old frame.
        if (frame) frame->addRef();
        if (frame_) frame_->release();
        frame_ = frame;
        return kResultOk;
    }

    tresult canResize() override { return kResultTrue; }

    tresult checkSizeConstraint(ViewRect* r) override {
        const auto state = window_state();
        if (!r || !state) return kInvalidArgument;
        const auto [w, h] = constrained(*state, *r);
        // The top left corner stays where the host put it; the size is corrected by moving the
        // right and bottom edges.
        r->right = r->left + static_cast<std::int32_t>(w);
        r->bottom = r->top + static_cast<std::int32_t>(h);
        return kResultOk;
    }

    // ---- IPlugViewContentScaleSupport: the size follows the scale, and the
    // host is asked for the new size.
    tresult setContentScaleFactor(float factor) override {
        const auto state = window_state();
        if (!state) return kResultFalse;
        const auto before = gui::window_size(*state);
        if (!gui::apply_scale(*state, factor)) return kResultFalse;
        const auto after = gui::window_size(*state);
        // The host is asked only when the scale really changed the size. The rectangle is a local,
        // valid just for the duration of the call.
        if (after != before && frame_) {
            ViewRect r{0, 0, static_cast<std::int32_t>(after.first), static_cast<std::int32_t>(after.second)};
            frame_->resizeView(this, &r);
        }
        if (session_) session_->follow_state();
        return kResultOk;
    }

    // ---- ITimerHandler, IEventHandler: the host's UI thread
    void onTimer() override {
        if (session_) session_->on_timer();
    }
    void onFDIsSet(int) override {
        if (session_) session_->on_fd();
    }

private:
    // Private, so that the view can end only through release(). The session closes before the
    // editor claim is returned, and the owner's reference goes last, so it is still held while
    // instance_ is used.
    ~Vst3View() {
        if (session_) {
            log_warn("IPlugView: released while attached");
            removed();
        }
        if (frame_) frame_->release();
        if (context_) context_->release();
        instance_.release_editor();
        owner_->release();
    }

    std::shared_ptr<EditorWindowState> window_state() {
        Editor* e = instance_.editor();
        return e ? e->window_state() : nullptr;
    }

    // Callers must have got a non-null window_state() first, since the editor is dereferenced here
    // unchecked. An empty or inverted rectangle counts as 1 wide or high: left 100 and right 50
    // give -50, which would otherwise turn into 4294967246 as unsigned.
    std::pair<std::uint32_t, std::uint32_t> constrained(const EditorWindowState& state, const ViewRect& r) {
        const auto w = static_cast<std::uint32_t>(std::max(r.right - r.left, 1));
        const auto h = static_cast<std::uint32_t>(std::max(r.bottom - r.top, 1));
        return gui::adjust_size(*instance_.editor(), state, w, h);
    }

    bool forward(const std::function<void(Editor&)>& input) { return session_ && session_->forward(input); }

    tresult on_key(char16_t key, std::int16_t code, std::int16_t modifiers, bool pressed) {
        const Key k = key_from_vst3(code, key);
        const std::uint32_t mods = mods_from_vst3(modifiers);
        // Text comes from presses alone, and not with Ctrl or Alt held, so shortcuts type nothing.
        // Half of a surrogate pair is no character by itself and is left out. For example, 0xE9
        // with no known key code maps to Key::Unknown, yet if is_text accepts it the press sends
        // two UTF-8 bytes as text; its release returns kResultFalse.
        const bool typed = pressed && key != 0 && gui::is_text(key) && !(mods & (MOD_CTRL | MOD_ALT)) &&
                           !(key >= 0xD800 && key < 0xE000);
        if (k == Key::Unknown && !typed) return kResultFalse;
        const bool handled = forward([&](Editor& e) {
            if (k != Key::Unknown) e.key(k, pressed, mods);
            if (typed) {
                std::string text;
                utf8::append(text, key);
                e.text(text);
            }
        });
        return handled ? kResultTrue : kResultFalse;
    }

    // Safe to repeat or to call after a partial attach: each flag records whether its registration
    // succeeded, and all are cleared afterwards.
    void drop_run_loop() {
        if (run_loop_) {
            if (events_) run_loop_->unregisterEventHandler(this);
            if (timer_) run_loop_->unregisterTimer(this);
            run_loop_->release();
        }
        run_loop_ = nullptr;
        events_ = timer_ = false;
    }

    RefCount refs_;
    Instance& instance_;
    FUnknown* owner_;
    FUnknown* context_;
    IPlugFrame* frame_ = nullptr;
    IRunLoop* run_loop_ = nullptr;
    bool timer_ = false;
    bool events_ = false;
    // Non-null from a successful attached until removed; the input and timer calls use it as their
    // test for being attached.
    std::unique_ptr<EditorSession> session_;
};

}  // namespace

Key key_from_vst3(std::int16_t code, char16_t c) noexcept {
    switch (code) {
        case KEY_BACK: return Key::Backspace;
        case KEY_TAB: return Key::Tab;
        case KEY_RETURN: return Key::Enter;
        case KEY_ENTER: return Key::KeypadEnter;
        case KEY_ESCAPE: return Key::Escape;
        case KEY_SPACE: return Key::Space;
        case KEY_END: return Key::End;
        case KEY_HOME: return Key::Home;
        case KEY_LEFT: return Key::Left;
        case KEY_UP: return Key::Up;
        case KEY_RIGHT: return Key::Right;
        case KEY_DOWN: return Key::Down;
        case KEY_PAGEUP: return Key::PageUp;
        case KEY_NEXT:
        case KEY_PAGEDOWN: return Key::PageDown;
        case KEY_INSERT: return Key::Insert;
        case KEY_DELETE: return Key::Delete;
        default: break;
    }
    // Relies on the codes being consecutive: KEY_F1 gives index 0 and KEY_F12 gives 11. Likewise
    // KEY_NUMPAD3 becomes the character '3' below.
    if (code >= KEY_F1 && code <= KEY_F12) return gui::function_key(code - KEY_F1);
    if (code >= KEY_NUMPAD0 && code <= KEY_NUMPAD9)
        return gui::letter_or_digit(static_cast<char32_t>('0' + (code - KEY_NUMPAD0)));
    return c < 0x80 ? gui::letter_or_digit(c) : Key::Unknown;
}

std::uint32_t mods_from_vst3(std::int16_t m) noexcept {
    std::uint32_t out = 0;
    if (m & kShiftKey) out |= MOD_SHIFT;
    if (m & kAlternateKey) out |= MOD_ALT;
    // Command and Control share one bit, so kShiftKey with either of them gives MOD_SHIFT |
    // MOD_CTRL.
    if (m & (kCommandKey | kControlKey)) out |= MOD_CTRL;
    return out;
}

IPlugView* create_view(Instance& instance, FUnknown* owner, FUnknown* host_context) {
    // The owner is tested first, so a null one leaves no claim behind. After a successful claim,
    // the view's destructor gives it back, or the handler below when construction throws.
    if (!owner || !instance.claim_editor()) return nullptr;
    try {
        return new Vst3View(instance, owner, host_context);
    } catch (const std::exception& e) {
        instance.release_editor();
        log_error(std::string("createView failed: ") + e.what());
        return nullptr;
    }
}

}  // namespace vantorium::fw::vst3
