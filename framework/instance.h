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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "background.h"
#include "id_table.h"
#include "plugin.h"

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
    static constexpr std::size_t MAX_EVENTS = 4096;   // note events per host block
    static constexpr std::size_t MAX_CHANGES = 4096;  // parameter changes per host block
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
    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    void deactivate();
    // Where the host starts or restarts processing, often on the audio
    // thread: the plug-in's reset runs under the audio path's rules.
    void reset() noexcept;
    bool active() const noexcept { return active_.load(std::memory_order_acquire); }
    double sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }

    // ---- state (host threads; may run while another thread processes)
    std::string save_state();
    // False, with nothing changed, when the text is not a readable container.
    bool load_state(std::string_view text);

    // ---- one host block (audio thread): begin, add the block's events and
    // changes with times from the block's start, then run.
    void begin_block() noexcept { event_count_ = change_count_ = 0; }
    void add_event(const NoteEvent& event) noexcept;
    void add_change(std::uint32_t time, const ParamSlot& slot, float plain) noexcept;
    // Processes audio.frames samples in pieces; with no frames or no output
    // only the parameter changes are applied.
    ProcessStatus run_block(const HostAudio& audio, const Transport& transport, EventSink* out) noexcept;
    bool schedule_background_task(std::uint32_t task) noexcept { return worker_ && worker_->schedule(task); }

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
    // The steps of run_block, all on the audio thread. `ci` is the next
    // change to apply; the changes and events are sorted by time.
    ProcessStatus skip_block(const HostAudio& audio, std::uint32_t chans, bool outputs_ok) noexcept;
    void move_inputs_to_outputs(const HostAudio& audio, std::uint32_t layout_in) noexcept;
    ProcessStatus run_pieces(const HostAudio& audio, const Transport& transport, std::uint32_t chans,
                             std::uint32_t layout_in, ProcessContext& ctx, std::size_t& ci) noexcept;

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

    // Audio thread only.
    std::vector<NoteEvent> events_;
    std::vector<Change> changes_;
    // The host's input channels, copied before any output is written: a host
    // may pass one buffer as an input and another channel's output.
    std::vector<float> scratch_;
    std::uint32_t scratch_frames_ = 0;
    std::size_t event_count_ = 0;
    std::size_t change_count_ = 0;

    // Last member: stopped and joined before anything the tasks may use goes.
    std::unique_ptr<BackgroundWorker> worker_;
};

}  // namespace vantorium::fw
