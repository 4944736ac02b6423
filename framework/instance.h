#pragma once
// One plug-in instance as both bindings drive it: the plug-in object, its
// parameter table with host ids, the saved state, activation, the background
// worker, the gesture path of the editor glue, and the processing of a host
// block cut into pieces at parameter changes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/audio_failures.h"
#include "framework/background.h"
#include "framework/id_table.h"
#include "framework/plugin.h"
#include "framework/timed_buffer.h"

namespace vantorium::fw {

// Host parameter ids at and above this are the framework's own (VST3 MIDI
// controller parameters); the plug-in's ids are hashed below it.
inline constexpr std::uint32_t RESERVED_PARAM_IDS = 0x7FFF0000u;

struct ParamSlot {
    std::string id;
    std::uint32_t host_id = 0;
    FloatParam* param = nullptr;
    std::string group;
};

// The stable host id of a parameter id text: 32-bit FNV-1a folded below
// RESERVED_PARAM_IDS. Collisions are moved on by the table that assigns them.
std::uint32_t hash_param_id(std::string_view id) noexcept;

// The host's audio for one block. Output pointers must all be valid when
// `output_channels` is not 0; inputs may be missing.
struct HostAudio {
    std::uint32_t frames = 0;
    float* const* outputs = nullptr;
    std::uint32_t output_channels = 0;
    const float* const* inputs = nullptr;
    std::uint32_t input_channels = 0;
};

// The binding's side of the editor's gestures. Called with no lock of the
// framework's held, so the host may call back into the plug-in from there.
class GestureSink {
public:
    virtual void begin_gesture(const ParamSlot& slot) = 0;
    virtual void perform_edit(const ParamSlot& slot, float normalized) = 0;
    virtual void end_gesture(const ParamSlot& slot) = 0;

protected:
    ~GestureSink() = default;
};

class Instance {
public:
    // What one host block holds at once (see begin_block for more).
    static constexpr std::size_t MAX_EVENTS = 4096;    // note events
    static constexpr std::size_t MAX_CONTROLS = 4096;  // controller values (add_control)
    static constexpr std::size_t MAX_CHANGES = 4096;   // parameter changes
    // The most events the bindings read from one host list: what a host that
    // reports an absurd count costs. The rest is flagged as a failure.
    static constexpr std::uint32_t MAX_HOST_EVENTS = 1u << 20;
    static constexpr std::size_t MAX_CHANNELS = 8;
    static constexpr std::uint32_t MAX_BLOCK = 1u << 20;  // largest maximum block accepted

    explicit Instance(const PluginType& type);  // throws what the plug-in's constructor throws
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const PluginInfo& info() const noexcept { return *info_; }
    Plugin& plugin() noexcept { return *plugin_; }
    Editor* editor() noexcept { return editor_.get(); }

    // ---- parameters (any thread). Both lookups take constant time: a few
    // probes of a table built at construction.
    std::span<const ParamSlot> params() const noexcept { return slots_; }
    const ParamSlot* param_by_host_id(std::uint32_t host_id) const noexcept;
    const ParamSlot* param_by_id(std::string_view id) const noexcept;
    std::size_t index_of(const ParamSlot& slot) const noexcept { return static_cast<std::size_t>(&slot - slots_.data()); }

    // ---- layouts
    std::size_t layout_index() const noexcept { return layout_.load(std::memory_order_acquire); }
    const AudioLayout& layout() const noexcept { return info_->layouts[layout_index()]; }
    // Only while inactive.
    bool select_layout(std::size_t index) noexcept;

    // ---- lifecycle (host's main or activating thread, never during processing)
    // Failures (refused settings, the plug-in's refusal or exception, no
    // memory) are logged and give false.
    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) noexcept;
    void deactivate() noexcept;
    // Where the host starts or restarts processing, often on the audio
    // thread: the plug-in's reset runs under the audio path's rules.
    void reset() noexcept;
    // The host's explicit reset (CLAP's), on the audio thread: the plug-in's full_reset.
    void full_reset() noexcept;
    bool active() const noexcept { return active_.load(std::memory_order_acquire); }
    double sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }

    // ---- state (host threads; may run while another thread processes)
    std::string save_state();
    // False, with nothing changed, when the text is not a readable container.
    bool load_state(std::string_view text);

    // ---- one host block (audio thread): begin it with the block's audio,
    // transport and output list, add its events and changes in any order,
    // with times from the block's start, then end it. Audio is processed in
    // pieces cut at the parameter changes. Any number of events fits and
    // every note reaches the plug-in: when the note buffer fills, the block is
    // played up to its latest note, and notes that fill it at one time are
    // handed over there in a piece of no samples; collection goes on (a note
    // for a time already played is taken at the first sample still to come,
    // and the last sample is played only at the block's end). When the
    // controller or the parameter buffer fills, surplus values are thinned,
    // never the last of each; thinned controller values are logged. With no
    // frames, no output or no activation only the parameter changes apply.
    void begin_block(const HostAudio& audio, const Transport& transport, EventSink* out) noexcept;
    void add_event(const NoteEvent& event) noexcept;
    // A host's event as NoteEvent::from_host read it: none (refused) is
    // counted and logged after the block.
    void add_event(const std::optional<NoteEvent>& event) noexcept;
    // A controller's value (control change, channel pressure, pitch bend)
    // from a source that is not in time order with the notes (the VST3
    // binding's controller parameters): held apart from the notes, and at one
    // time handed over before them. Other kinds go to add_event.
    void add_control(const NoteEvent& event) noexcept;
    void add_change(std::uint32_t time, const ParamSlot& slot, float plain) noexcept;
    ProcessStatus end_block() noexcept;
    bool schedule_background_task(std::uint32_t task) noexcept { return worker_ && worker_->schedule(task); }

    // ---- failures on the audio thread, which must not log
    // Audio thread: flags one, for the background worker to log.
    void flag_failure(AudioFailures::Kind kind, const char* what = nullptr, std::uint32_t count = 1) noexcept;
    // Any other thread: logs what was flagged since the last report. The
    // instance's own main-thread calls (activation, state) report too.
    void report_failures() noexcept { failures_.report(); }

    // ---- editor glue
    // One window at a time shows the editor: a second view asked for while
    // one is open gets nothing.
    bool claim_editor() noexcept { return editor_ && !editor_claimed_.exchange(true); }
    void release_editor() noexcept { editor_claimed_.store(false); }
    std::shared_ptr<GuiContext> gui_context() const;
    // Null detaches; detaching waits for gesture calls in flight on other threads.
    void set_gesture_sink(GestureSink* sink);
    // Ends every gesture the editor began and did not end (the window closes).
    void end_open_gestures();
    // True once, when a frame the editor asked for is due at `now`.
    bool take_frame_request(std::chrono::steady_clock::time_point now) noexcept;

private:
    struct Change {
        std::uint32_t time;
        std::uint32_t slot;
        float plain;
    };
    class Gui;

    void apply(const Change& c) noexcept { slots_[c.slot].param->set_value(c.plain); }
    // One of the plug-in's resets, with a failure flagged rather than logged.
    void run_reset(void (Plugin::*reset)()) noexcept;
    // The steps of a block, all on the audio thread.
    void move_inputs_to_outputs(std::uint32_t layout_in) noexcept;
    // Moves an event's time into what is still to play.
    void place(NoteEvent& e) const noexcept;
    void sort_inputs() noexcept;
    // Plays the block on to `limit` in pieces and drops what they used; with
    // `hand_over`, then gives the plug-in the events at `limit` in a piece of
    // no samples there.
    void play_until(std::uint32_t limit, bool hand_over = false) noexcept;
    void run_piece(std::uint32_t start, std::uint32_t end, std::span<const NoteEvent> notes,
                   std::span<const NoteEvent> controls) noexcept;
    void make_room_for_notes() noexcept;
    void make_room_for_changes() noexcept;

    const PluginInfo* info_;
    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> params_;
    std::vector<ParamSlot> slots_;
    IdTable by_host_id_;  // host id -> index in slots_
    std::unique_ptr<Editor> editor_;
    std::atomic<bool> editor_claimed_{false};
    std::shared_ptr<Gui> gui_;

    std::atomic<std::size_t> layout_{0};
    std::atomic<bool> active_{false};
    std::atomic<double> sample_rate_{48000.0};
    std::mutex state_mutex_;  // one save or load at a time

    // Audio thread only: the buffers, sized at construction, and the block
    // in hand.
    TimedBuffer<NoteEvent> notes_;
    TimedBuffer<NoteEvent> controls_;
    TimedBuffer<Change> changes_;
    std::vector<std::uint32_t> thin_table_;  // two entries per key while thinning
    // The host's input channels, copied before any output is written: a host
    // may pass one buffer as an input and another channel's output.
    std::vector<float> scratch_;
    std::uint32_t scratch_frames_ = 0;
    HostAudio audio_;
    Transport transport_;
    ProcessContext ctx_;
    std::uint32_t chans_ = 0;
    std::uint32_t layout_in_ = 0;
    bool outputs_ok_ = false;
    bool playing_ = false;   // the block has frames, outputs and an active plug-in
    std::uint32_t done_ = 0;  // samples of the block played so far
    std::uint32_t dropped_ = 0;  // controller values thinned out
    std::uint32_t refused_ = 0;  // host events refused by NoteEvent::from_host
    ProcessStatus status_ = ProcessStatus::Normal;

    AudioFailures failures_;
    // Last member: stopped and joined before anything the tasks may use goes.
    std::unique_ptr<BackgroundWorker> worker_;
};

}  // namespace vantorium::fw
