#pragma once
// The host-neutral plug-in interface. A plug-in type describes itself with a
// static PluginInfo, owns its parameters through a Params object that the
// framework shares, and does its audio work in Plugin::process. The CLAP and
// VST3 bindings present the same type to both kinds of host.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/note_event.h"

namespace vantorium::fw {

// ---------------------------------------------------------------- metadata

// One audio layout: the channel counts of the main input and output ports;
// 0 means the port does not exist.
struct AudioLayout {
    std::uint32_t main_input_channels = 0;
    std::uint32_t main_output_channels = 2;
};

// The 16 bytes of a VST3 class id, given as exactly 16 ASCII characters.
struct Vst3ClassId {
    std::array<char, 16> bytes{};
    consteval Vst3ClassId(const char (&text)[17]) {
        for (std::size_t i = 0; i < 16; ++i) bytes[i] = text[i];
        if (text[16] != '\0') throw "a VST3 class id has 16 characters";
    }
};

// Everything a host enumerates about one plug-in type. Strings are static
// C strings: hosts keep pointers to them.
struct PluginInfo {
    const char* name = "";
    const char* vendor = "";
    const char* version = "";
    const char* url = "";    // one web page: VST3 URL and the CLAP URL, manual and support URLs
    const char* email = "";  // VST3 factory contact
    const char* clap_id = "";
    const char* clap_description = "";
    std::span<const char* const> clap_features{};
    Vst3ClassId vst3_class_id;
    std::span<const char* const> vst3_subcategories{};  // joined with '|'
    std::span<const AudioLayout> layouts{};             // the first is the default; at least one
    const char* note_input_name = nullptr;            // nullptr: no note input
    const char* note_output_name = nullptr;           // nullptr: no note output
    bool sample_accurate_automation = true;           // cut blocks at parameter changes
    // Its output may go on for ever after its input falls silent (feedback):
    // VST3's tail query says so from the start, not only once a block has
    // asked to be kept running.
    bool endless_tail = false;
    // Hz: the rates the plug-in's activation takes. A host that picks the
    // rate itself (the standalone program's dummy back end) offers only these.
    double min_sample_rate = 1.0;
    double max_sample_rate = 1'000'000.0;
};

// ---------------------------------------------------------------- parameters

struct FloatParamSpec {
    std::string name{};
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::string unit{};
    // Empty: the value with two decimals, then the unit.
    std::function<std::string(float)> value_to_text{};
    // Empty: a number, trailing unit text ignored.
    std::function<std::optional<float>(std::string_view)> text_to_value{};
    bool automatable = true;
};

// A float parameter whose value the framework owns. Any thread reads it
// without a lock; the framework writes it (host automation, state, gestures).
class FloatParam {
public:
    explicit FloatParam(FloatParamSpec desc);
    FloatParam(const FloatParam&) = delete;
    FloatParam& operator=(const FloatParam&) = delete;

    const FloatParamSpec& desc() const noexcept { return desc_; }
    float value() const noexcept { return value_.load(std::memory_order_relaxed); }
    float normalized() const noexcept { return normalize(value()); }
    float default_value() const noexcept { return desc_.default_value; }

    // Linear range mapping; both clamp, NaN maps to the range's minimum.
    float normalize(float plain) const noexcept;
    float unnormalize(float normalized) const noexcept;
    float clamp(float plain) const noexcept;

    std::string to_text(float plain) const;
    std::optional<float> from_text(std::string_view text) const;

    // Framework side: stores the clamped value.
    void set_value(float plain) noexcept { value_.store(clamp(plain), std::memory_order_relaxed); }

private:
    FloatParamSpec desc_;
    std::atomic<float> value_;
};

// One entry of a plug-in's parameter list: the host-visible id text, the
// parameter, and its group name (empty: top level).
struct ParamEntry {
    std::string id;
    FloatParam* param;
    std::string group;
};

// The plug-in's parameter object, shared between the plug-in, the framework
// and the editor. It also carries the persisted fields: texts by key that
// travel in the saved state next to the parameter values.
class Params {
public:
    virtual ~Params() = default;
    // Called once per instance, when the framework builds its parameter table.
    virtual std::vector<ParamEntry> param_map() = 0;
    // Called on a host thread while a state is saved.
    virtual std::map<std::string, std::string> save_fields() { return {}; }
    // Called on a host thread while a state is restored, with every field of
    // the container. The default knows no field.
    virtual void load_fields(const std::map<std::string, std::string>& fields);
};

// For load_fields: reports a field key that the plug-in does not know.
void log_unknown_field(std::string_view key);

// ---------------------------------------------------------------- processing

// The host's transport at the start of the block (or piece) being processed.
struct Transport {
    bool playing = false;
    std::optional<double> tempo;        // BPM
    std::optional<double> pos_beats;    // quarter notes since the song start
    std::optional<double> pos_seconds;
    std::optional<std::int64_t> pos_samples;
    std::optional<std::uint32_t> timesig_num;
    std::optional<std::uint32_t> timesig_denom;
    double sample_rate = 48000.0;

    // The transport `samples` later, as it moves while playing.
    Transport advanced(std::uint32_t samples) const noexcept;
};

// The host's main buffer, in place: the framework has copied the main input
// into the first `input_channels` channels; the plug-in overwrites all of
// them with its output.
struct AudioBuffer {
    std::span<float* const> channels;
    std::uint32_t frames = 0;
    std::uint32_t input_channels = 0;
};

enum class ProcessStatus {
    Normal,     // may be put to sleep when its input is silent
    KeepAlive,  // keep calling even when the input is silent
    Error,
};

// Where the framework sends outgoing note events; one per binding.
class EventSink {
public:
    virtual bool send(const NoteEvent& event) noexcept = 0;

protected:
    ~EventSink() = default;
};

class BackgroundWorker;

// What Plugin::process gets besides the audio. Wait-free throughout: nothing
// here allocates, locks or logs.
class ProcessContext {
public:
    const Transport& transport() const noexcept { return transport_; }
    // The next incoming event of this piece, in time order, with its time
    // counted from the piece's start.
    std::optional<NoteEvent> next_event() noexcept;
    bool has_output_events() const noexcept { return out_ != nullptr; }
    // Sends an event to the host, timed from the piece's start. False when
    // the host gave no output list or refused it.
    bool send_event(const NoteEvent& event) noexcept;
    // Asks the background worker to run task `task` (0 to 31). Repeated
    // requests before it runs coalesce. False without a task executor.
    bool schedule_background_task(std::uint32_t task = 0) noexcept;
    // The index of the current audio layout in PluginInfo::layouts.
    std::size_t layout() const noexcept { return layout_; }

private:
    friend class Instance;
    Transport transport_;
    // This piece's notes and controller values, each in time order, absolute times.
    std::span<const NoteEvent> events_;
    std::span<const NoteEvent> controls_;
    std::size_t cursor_ = 0;
    std::size_t control_cursor_ = 0;
    std::uint32_t offset_ = 0;  // piece start within the host block
    std::uint32_t frames_ = 0;  // host block length
    EventSink* out_ = nullptr;
    BackgroundWorker* worker_ = nullptr;
    std::size_t layout_ = 0;
};

struct ActivationConfig {
    double sample_rate = 48000.0;
    std::uint32_t min_frames = 1;
    std::uint32_t max_frames = 1024;
    std::size_t layout = 0;
};

// Runs the plug-in's background tasks on the framework's worker thread.
class TaskExecutor {
public:
    virtual ~TaskExecutor() = default;
    virtual void execute(std::uint32_t task) = 0;
};

// ---------------------------------------------------------------- editor glue
//
// The framework owns the editor's window: an X11 window with its own OpenGL
// context, embedded in the host's window (or a top-level window in the
// standalone program). The plug-in's Editor draws into it and gets its input.
// Every Editor call runs on the one GUI thread of that window: the host's main
// thread when the host drives the window's timer and X connection, else a
// thread of the framework's own. Positions and sizes are physical pixels;
// `scale` is pixels per point.

// How an open editor talks to the host: automation gestures on parameters,
// by parameter id text, and requests for frames. Call it from the editor's
// GUI thread. The framework sends each gesture to the host without holding
// any lock of its own, ends on closing every gesture still open, and ignores
// a begin on a parameter whose gesture is open and an end on one whose is not.
class GuiContext {
public:
    virtual ~GuiContext() = default;
    virtual void begin_set_parameter(std::string_view id) = 0;
    // Sets the value at once (the audio thread sees it) and tells the host.
    virtual void set_parameter_normalized(std::string_view id, float normalized) = 0;
    virtual void end_set_parameter(std::string_view id) = 0;
    // A frame within `delay_ms` (frames come at least every 33 ms anyway).
    virtual void request_frame(std::uint32_t delay_ms = 0) = 0;
};

// The editor window's state that a plug-in shares with the editor glue: the
// size the window opens at and that resizing records (physical pixels), its
// scale, and whether it is open. Plain atomics: the audio thread asks whether
// it is open. A change of scale scales the recorded size with it.
struct EditorWindowState {
    EditorWindowState(std::uint32_t w, std::uint32_t h) : width(w), height(h) {}
    std::atomic<std::uint32_t> width;
    std::atomic<std::uint32_t> height;
    std::atomic<float> scale{1.0f};
    std::atomic<bool> open{false};
};

// A wish for a frame that any thread may raise, the audio thread included
// (one atomic store). The glue looks at it on every timer tick and draws
// when it finds it raised, at most about 33 times a second. Starts raised.
class RedrawFlag {
public:
    void raise() noexcept { raised_.store(true, std::memory_order_release); }
    bool take() noexcept { return raised_.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> raised_{true};
};

struct EditorOptions {
    const char* title = "";  // the standalone program's window title; hosts title their own windows
    // The smallest size the host may resize the window to, in points.
    std::uint32_t min_width = 320;
    std::uint32_t min_height = 200;
};

// What every frame and the opening get: the drawable's size, the scale,
// the time in seconds since the window opened (a steady clock), whether
// the window's picture must be drawn whatever it was before (the first frame
// of an opening, after an Expose, a resize, a new scale or being shown
// again), and whether the back buffer still holds the last picture the
// editor drew into it, which the window shows: an editor may then draw only
// what changed.
struct EditorFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    double time = 0.0;
    bool redraw = true;
    bool kept = false;
};

// A rectangle of the window in physical pixels, from its top-left corner.
struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    bool operator==(const PixelRect&) const noexcept = default;
};

enum class PointerButton : std::uint8_t { Left, Middle, Right, Back, Forward };

// Modifier bits that come with pointer, wheel and key input.
inline constexpr std::uint32_t MOD_SHIFT = 1u << 0;
inline constexpr std::uint32_t MOD_CTRL = 1u << 1;
inline constexpr std::uint32_t MOD_ALT = 1u << 2;
inline constexpr std::uint32_t MOD_SUPER = 1u << 3;

// The keys an editor reacts to by identity (shortcuts, navigation, editing);
// typed characters come as text.
enum class Key : std::uint8_t {
    Unknown,
    Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Insert, Delete, Backspace, Space, Enter,
    Escape, KeypadEnter,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A plug-in's editor, implemented by the plug-in. The framework asks for it
// once per instance and keeps it; each opening of the window calls open(),
// frames, input, then close(). What the editor keeps between openings
// survives them.
class Editor {
public:
    virtual ~Editor() = default;
    virtual EditorOptions options() const { return {}; }
    // The size the window opens at, where resizing is recorded, the scale and
    // the open mark. Asked at each opening.
    virtual std::shared_ptr<EditorWindowState> window_state() = 0;
    // Raised by the plug-in to get a frame; none: no such wish.
    virtual std::shared_ptr<RedrawFlag> redraw_flag() { return nullptr; }

    // ---- with the window's OpenGL context current (a compatibility-profile
    // context of OpenGL 3.0 or later; the framework shows the back buffer)
    // The window has opened; false refuses it (the host then gets no editor).
    virtual bool open(std::shared_ptr<GuiContext> context, const EditorFrame& frame) = 0;
    // Runs one frame. True when it drew a picture into the back buffer, which
    // the framework then shows; false leaves the window showing the last one
    // (a frame that would draw the same picture again, unless `redraw`).
    virtual bool draw(const EditorFrame& frame) = 0;
    // After a draw that returned true: the parts of the window that changed,
    // when the editor drew only those into a kept back buffer; none when it
    // drew the whole picture.
    virtual std::span<const PixelRect> changed_regions() const { return {}; }
    // The window is closing: let go of every GL object.
    virtual void close() = 0;

    // ---- input, between frames; the context need not be current
    virtual void pointer_moved(float /*x*/, float /*y*/) {}
    virtual void pointer_left() {}
    virtual void pointer_button(PointerButton /*button*/, bool /*pressed*/, std::uint32_t /*mods*/) {}
    // In notches: +1 is one step up (dy) or to the right (dx).
    virtual void wheel(float /*dx*/, float /*dy*/, std::uint32_t /*mods*/) {}
    virtual void key(Key /*key*/, bool /*pressed*/, std::uint32_t /*mods*/) {}
    // Typed text, UTF-8, one or more characters; no control characters.
    virtual void text(std::string_view /*utf8*/) {}
    virtual void focus(bool /*focused*/) {}
};

// ---------------------------------------------------------------- the plug-in

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::shared_ptr<Params> params() = 0;
    // Host's activating thread, never during processing.
    virtual bool activate(const ActivationConfig& config) = 0;
    virtual void deactivate() {}
    // When processing starts or restarts, after activation.
    virtual void reset() {}
    // The host's own reset (CLAP's reset: its panic button, a jump of the
    // transport), on the audio thread while active, under process's rules:
    // from the next piece no voice, buffer or tail sounds on, and the
    // parameters keep their values. Without one of its own, reset.
    virtual void full_reset() { reset(); }
    // The audio thread: must not allocate, lock, log, wait or throw. A piece
    // may have no frames: it brings events at one time, more than the
    // framework holds at once, all at its start; the piece that follows
    // starts at that same time.
    virtual ProcessStatus process(AudioBuffer& buffer, ProcessContext& context) = 0;
    // Asked once per instance; none means the plug-in has no background task.
    virtual std::shared_ptr<TaskExecutor> task_executor() { return nullptr; }
    // Asked once per instance; none means no editor.
    virtual std::unique_ptr<Editor> editor() { return nullptr; }
};

struct PluginType {
    const PluginInfo* info;
    std::unique_ptr<Plugin> (*create)();
};

// Defined once by each plug-in product (shared library): its plug-in types in
// the order hosts list them.
std::span<const PluginType> product_plugins();

}  // namespace vantorium::fw
