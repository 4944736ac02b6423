#include "framework/instance.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "framework/logger.h"
#include "framework/state.h"

namespace vantorium::fw {

namespace {

// Controller keys for thinning: 128 controllers, channel pressure and pitch
// bend on each of 16 channels.
constexpr std::uint32_t CONTROLLERS_PER_CHANNEL = 130;
constexpr std::size_t CONTROL_KEYS = 16 * CONTROLLERS_PER_CHANNEL;
static_assert(Instance::MAX_CONTROLS > CONTROL_KEYS, "one value of every controller fits: thinning always makes room");

}  // namespace

std::uint32_t hash_param_id(std::string_view id) noexcept {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : id) {
        h ^= c;
        h *= 16777619u;
    }
    return h % RESERVED_PARAM_IDS;
}

// ---------------------------------------------------------------- editor glue

namespace {
// Gesture calls of this thread now running in the binding: a sink detached
// from inside one of them must not wait for itself.
thread_local int gesture_calls_here = 0;
}  // namespace

// Lives as long as the editor keeps it; forgets the instance when that goes.
// The mutex guards the fields below it and is never held while the binding
// (and through it the host) runs.
class Instance::Gui final : public GuiContext {
public:
    explicit Gui(Instance* owner) : owner_(owner), open_(owner->slots_.size(), false) {}

    void begin_set_parameter(std::string_view id) override {
        call(id, [](GestureSink& sink, const ParamSlot& s) { sink.begin_gesture(s); }, Open::Begin);
    }
    void set_parameter_normalized(std::string_view id, float normalized) override {
        call(id, [normalized](GestureSink& sink, const ParamSlot& s) {
            s.param->set_value(s.param->unnormalize(normalized));
            sink.perform_edit(s, s.param->normalized());
        }, Open::Keep);
    }
    void end_set_parameter(std::string_view id) override {
        call(id, [](GestureSink& sink, const ParamSlot& s) { sink.end_gesture(s); }, Open::End);
    }
    void request_frame(std::uint32_t delay_ms) override {
        const auto due = (std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms)).time_since_epoch().count();
        auto cur = frame_due_.load(std::memory_order_relaxed);
        while (due < cur && !frame_due_.compare_exchange_weak(cur, due, std::memory_order_relaxed)) {
        }
    }

    bool take_frame_request(std::chrono::steady_clock::time_point now) noexcept {
        auto cur = frame_due_.load(std::memory_order_relaxed);
        if (cur > now.time_since_epoch().count()) return false;
        return frame_due_.compare_exchange_strong(cur, NO_FRAME, std::memory_order_relaxed);
    }

    void end_open() {
        std::vector<std::size_t> open;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < open_.size(); ++i)
                if (open_[i]) open.push_back(i);
        }
        for (std::size_t i : open)
            if (Instance* owner = this->owner()) end_set_parameter(owner->slots_[i].id);
    }

    void set_sink(GestureSink* sink) {
        std::unique_lock lock(mutex_);
        sink_ = sink;
        if (!sink) wait_idle(lock);
    }
    void detach() {
        std::unique_lock lock(mutex_);
        owner_ = nullptr;
        sink_ = nullptr;
        wait_idle(lock);
    }

private:
    enum class Open { Begin, Keep, End };
    static constexpr std::int64_t NO_FRAME = std::numeric_limits<std::int64_t>::max();

    Instance* owner() {
        std::lock_guard lock(mutex_);
        return owner_;
    }

    template <typename F>
    void call(std::string_view id, F&& f, Open change) {
        const ParamSlot* s = nullptr;
        GestureSink* sink = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!owner_) return;
            s = owner_->param_by_id(id);
            if (!s) return;
            const std::size_t i = owner_->index_of(*s);
            if (change == Open::Begin) {
                if (open_[i]) return;
                open_[i] = true;
            } else if (change == Open::End) {
                if (!open_[i]) return;
                open_[i] = false;
            }
            sink = sink_;
            ++in_flight_;
        }
        ++gesture_calls_here;
        static NullSink none;
        try {
            f(sink ? *sink : none, *s);
        } catch (...) {
            // The host's or the plug-in's exception stops at the editor glue.
            log_caught(change == Open::Begin ? "the editor's gesture begin"
                       : change == Open::End ? "the editor's gesture end"
                                             : "the editor's parameter edit");
        }
        --gesture_calls_here;
        std::lock_guard lock(mutex_);
        if (--in_flight_ == 0) idle_.notify_all();
    }

    void wait_idle(std::unique_lock<std::mutex>& lock) {
        if (gesture_calls_here > 0) return;
        idle_.wait(lock, [this] { return in_flight_ == 0; });
    }

    // Without a binding (the standalone program, a closed instance) a
    // gesture still sets the value.
    struct NullSink final : GestureSink {
        void begin_gesture(const ParamSlot&) override {}
        void perform_edit(const ParamSlot&, float) override {}
        void end_gesture(const ParamSlot&) override {}
    };

    std::atomic<std::int64_t> frame_due_{NO_FRAME};
    std::mutex mutex_;
    std::condition_variable idle_;
    Instance* owner_;
    GestureSink* sink_ = nullptr;
    std::vector<bool> open_;  // per slot: a begun gesture not ended yet
    int in_flight_ = 0;
};

// ---------------------------------------------------------------- construction

Instance::Instance(const PluginType& type) : info_(type.info), plugin_(type.create()) {
    if (!plugin_) throw std::runtime_error("plug-in creation failed");
    params_ = plugin_->params();
    if (params_) {
        auto entries = params_->param_map();
        by_host_id_ = IdTable(entries.size());
        slots_.reserve(entries.size());
        for (auto& e : entries) {
            if (!e.param || param_by_id(e.id)) {
                log_error("parameter id left out (missing or repeated): " + e.id);
                continue;
            }
            // The first free id from the text's hash on: param_by_id probes the same way.
            std::uint32_t h = hash_param_id(e.id);
            while (by_host_id_.find(h)) h = (h + 1) % RESERVED_PARAM_IDS;
            by_host_id_.insert(h, static_cast<std::uint32_t>(slots_.size()));
            slots_.push_back(ParamSlot{e.id, h, e.param, e.group});
        }
    }
    editor_ = plugin_->editor();
    gui_ = std::make_shared<Gui>(this);
    notes_.reserve(MAX_EVENTS);
    controls_.reserve(MAX_CONTROLS);
    changes_.reserve(MAX_CHANGES);
    thin_table_.resize(2 * std::max(slots_.size(), CONTROL_KEYS));
    if (auto exec = plugin_->task_executor())
        worker_ = std::make_unique<BackgroundWorker>(std::move(exec), [this] { failures_.report(); });
}

Instance::~Instance() {
    gui_->detach();
    worker_.reset();
    failures_.report();
}

const ParamSlot* Instance::param_by_host_id(std::uint32_t host_id) const noexcept {
    const auto i = by_host_id_.find(host_id);
    return i ? &slots_[*i] : nullptr;
}

const ParamSlot* Instance::param_by_id(std::string_view id) const noexcept {
    // Ids were given from the hash on, one step past each id already taken;
    // a gap in that run means the text is not there.
    std::uint32_t h = hash_param_id(id);
    for (std::size_t probes = 0; probes <= slots_.size(); ++probes) {
        const auto i = by_host_id_.find(h);
        if (!i) return nullptr;
        if (slots_[*i].id == id) return &slots_[*i];
        h = (h + 1) % RESERVED_PARAM_IDS;
    }
    return nullptr;
}

void Instance::set_gesture_sink(GestureSink* sink) { gui_->set_sink(sink); }

std::shared_ptr<GuiContext> Instance::gui_context() const { return gui_; }

void Instance::end_open_gestures() { gui_->end_open(); }

// The editor's tick, on the GUI thread: also where what the audio thread
// flagged reaches the log while the window is open.
bool Instance::take_frame_request(std::chrono::steady_clock::time_point now) noexcept {
    failures_.report();
    return gui_->take_frame_request(now);
}

bool Instance::select_layout(std::size_t index) noexcept {
    if (active() || index >= info_->layouts.size()) return false;
    layout_.store(index, std::memory_order_release);
    return true;
}

// ---------------------------------------------------------------- lifecycle

bool Instance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) noexcept {
    failures_.report();
    try {
        if (!std::isfinite(sample_rate) || sample_rate <= 0.0 || max_frames == 0 || max_frames > MAX_BLOCK) {
            log_error("activation refused: sample rate " + std::to_string(sample_rate) + ", maximum block " +
                      std::to_string(max_frames));
            return false;
        }
        if (active()) deactivate();
        ActivationConfig cfg{sample_rate, std::min(min_frames, max_frames), max_frames, layout_index()};
        if (!plugin_->activate(cfg)) return false;
        scratch_frames_ = max_frames;
        scratch_.assign(std::size_t{MAX_CHANNELS} * max_frames, 0.0f);
    } catch (...) {
        log_caught("activation");
        return false;
    }
    sample_rate_.store(sample_rate, std::memory_order_relaxed);
    active_.store(true, std::memory_order_release);
    return true;
}

void Instance::deactivate() noexcept {
    failures_.report();
    if (!active_.exchange(false, std::memory_order_acq_rel)) return;
    try {
        plugin_->deactivate();
    } catch (...) {
        log_caught("deactivation");
    }
}

void Instance::reset() noexcept { run_reset(&Plugin::reset); }

void Instance::full_reset() noexcept { run_reset(&Plugin::full_reset); }

// Often on the audio thread: a failure is flagged, not logged.
void Instance::run_reset(void (Plugin::*reset)()) noexcept {
    try {
        (plugin_.get()->*reset)();
    } catch (const std::exception& e) {
        flag_failure(AudioFailures::ResetThrew, e.what());
    } catch (...) {
        flag_failure(AudioFailures::ResetThrew, "an exception of no standard type");
    }
}

// ---------------------------------------------------------------- state

std::string Instance::save_state() {
    failures_.report();
    std::lock_guard lock(state_mutex_);
    StateContainer st;
    st.version = info_->version;
    for (const auto& s : slots_) st.params[s.id] = s.param->value();
    if (params_) {
        try {
            st.fields = params_->save_fields();
        } catch (...) {
            log_caught("saving the persisted fields");
        }
    }
    return write_state(st);
}

bool Instance::load_state(std::string_view text) {
    failures_.report();
    std::lock_guard lock(state_mutex_);
    auto st = read_state(text);
    if (!st) {
        log_error("state not loaded: " + st.error());
        return false;
    }
    for (const auto& what : st->skipped) log_warn("state entry skipped: " + what);
    for (const auto& [id, value] : st->params) {
        if (const ParamSlot* s = param_by_id(id)) s->param->set_value(value);
        else log_warn("state names an unknown parameter: " + id);
    }
    if (params_) {
        try {
            params_->load_fields(st->fields);
        } catch (...) {
            log_caught("loading the persisted fields");
        }
    } else {
        for (const auto& [key, text] : st->fields) log_unknown_field(key);
    }
    return true;
}

// ---------------------------------------------------------------- processing

namespace {

bool is_control(NoteKind kind) noexcept {
    return kind == NoteKind::ControlChange || kind == NoteKind::ChannelPressure || kind == NoteKind::PitchBend;
}

std::uint32_t control_key(const NoteEvent& e) noexcept {
    const auto channel = static_cast<std::uint32_t>(std::clamp<int>(e.channel, 0, 15));
    const std::uint32_t controller = e.kind == NoteKind::ControlChange     ? static_cast<std::uint32_t>(std::clamp<int>(e.note, 0, 127))
                                     : e.kind == NoteKind::ChannelPressure ? 128u
                                                                           : 129u;
    return channel * CONTROLLERS_PER_CHANNEL + controller;
}

ProcessStatus merge(ProcessStatus a, ProcessStatus b) noexcept {
    if (a == ProcessStatus::Error || b == ProcessStatus::Error) return ProcessStatus::Error;
    if (a == ProcessStatus::KeepAlive || b == ProcessStatus::KeepAlive) return ProcessStatus::KeepAlive;
    return ProcessStatus::Normal;
}

}  // namespace

void Instance::flag_failure(AudioFailures::Kind kind, const char* what, std::uint32_t count) noexcept {
    failures_.flag(kind, what, count);
    if (worker_) worker_->request_report();
}

void Instance::begin_block(const HostAudio& audio, const Transport& transport, EventSink* out) noexcept {
    notes_.clear();
    controls_.clear();
    changes_.clear();
    audio_ = audio;
    transport_ = transport;
    chans_ = std::min<std::uint32_t>(audio.output_channels, MAX_CHANNELS);
    outputs_ok_ = audio.outputs != nullptr && chans_ > 0;
    for (std::uint32_t c = 0; outputs_ok_ && c < chans_; ++c) outputs_ok_ = audio.outputs[c] != nullptr;
    playing_ = audio.frames > 0 && outputs_ok_ && active();
    done_ = 0;
    dropped_ = 0;
    refused_ = 0;
    status_ = ProcessStatus::Normal;
    if (!playing_) return;
    layout_in_ = std::min(layout().main_input_channels, chans_);
    move_inputs_to_outputs(layout_in_);
    ctx_ = ProcessContext{};
    ctx_.frames_ = audio.frames;
    ctx_.out_ = out;
    ctx_.worker_ = worker_.get();
    ctx_.layout_ = layout_index();
}

// An event past the block's end is kept, on its last sample: a note off that
// arrives late must still end its note. One for a time already played goes
// to the first sample still to come, which there always is: the last sample
// is played only by end_block.
void Instance::add_event(const NoteEvent& event) noexcept {
    if (!playing_) return;
    if (notes_.full()) make_room_for_notes();
    NoteEvent e = event;
    place(e);
    notes_.push(e);
}

void Instance::add_event(const std::optional<NoteEvent>& event) noexcept {
    if (event) add_event(*event);
    else if (playing_) ++refused_;
}

void Instance::add_control(const NoteEvent& event) noexcept {
    if (!is_control(event.kind)) return add_event(event);
    if (!playing_) return;
    if (controls_.full()) {
        const std::size_t before = controls_.size();
        controls_.thin(control_key, CONTROL_KEYS, thin_table_);
        dropped_ += static_cast<std::uint32_t>(before - controls_.size());
    }
    NoteEvent e = event;
    place(e);
    controls_.push(e);
}

void Instance::place(NoteEvent& e) const noexcept { e.time = std::clamp(e.time, done_, audio_.frames - 1); }

// A change at or past the block's end holds from the next block on (at its
// end, then, in the order given); one for a time already played, from the
// next piece.
void Instance::add_change(std::uint32_t time, const ParamSlot& slot, float plain) noexcept {
    if (changes_.full()) make_room_for_changes();
    const std::uint32_t end = std::min(audio_.frames, MAX_BLOCK);
    changes_.push(Change{std::max(std::min(time, end), done_), static_cast<std::uint32_t>(index_of(slot)), plain});
}

// Plays the block up to its latest note. When every note held is at that
// one time, they go to the plug-in there in a piece of no samples: the block
// stays at that sample, so the notes still to come for it are heard on time,
// and the last sample is never played before the block's end.
void Instance::make_room_for_notes() noexcept {
    sort_inputs();
    const std::uint32_t latest = notes_.back().time;
    play_until(latest, notes_[0].time == latest);
}

// Thinning leaves the last change of every parameter. With more parameters
// than the buffer holds changes (nothing to thin), the earlier half is
// applied at once instead: those values come early, none is lost.
void Instance::make_room_for_changes() noexcept {
    changes_.thin([](const Change& c) { return c.slot; }, slots_.size(), thin_table_);
    if (!changes_.full()) return;
    const std::size_t half = changes_.size() / 2;
    for (std::size_t i = 0; i < half; ++i) apply(changes_[i]);
    changes_.drop_front(half);
}

void Instance::sort_inputs() noexcept {
    notes_.sort();
    controls_.sort();
    changes_.sort();
}

// In place: the main input goes into the output channels the plug-in
// renders into. Every input is read before any output is written, so
// any aliasing between the host's buffers gives the same result.
void Instance::move_inputs_to_outputs(std::uint32_t layout_in) noexcept {
    const HostAudio& audio = audio_;
    const std::uint32_t n = audio.frames;
    std::uint32_t given_in = audio.inputs ? std::min(audio.input_channels, layout_in) : 0;
    if (given_in > 0 && n > scratch_frames_) given_in = 0;  // a host past its own maximum: no input
    for (std::uint32_t c = 0; c < given_in; ++c) {
        float* keep = scratch_.data() + std::size_t{c} * scratch_frames_;
        if (audio.inputs[c]) std::memcpy(keep, audio.inputs[c], n * sizeof(float));
        else std::memset(keep, 0, n * sizeof(float));
    }
    for (std::uint32_t c = 0; c < audio.output_channels; ++c) {
        if (!audio.outputs[c]) continue;
        if (c < given_in) std::memcpy(audio.outputs[c], scratch_.data() + std::size_t{c} * scratch_frames_, n * sizeof(float));
        else std::memset(audio.outputs[c], 0, n * sizeof(float));
    }
}

// Sorted inputs; pieces from done_ to `limit`, cut at the parameter changes
// when the plug-in asks for sample-accurate automation. A change exactly at
// a cut belongs to the piece that starts there, the piece of no samples
// included. Each piece takes the events before its end; that one, those at
// its time.
void Instance::play_until(std::uint32_t limit, bool hand_over) noexcept {
    const bool cut = info_->sample_accurate_automation;
    std::size_t ci = 0, ni = 0, ki = 0;
    if (!cut)
        for (; ci < changes_.size(); ++ci) apply(changes_[ci]);
    while (done_ < limit || hand_over) {
        for (; ci < changes_.size() && changes_[ci].time <= done_; ++ci) apply(changes_[ci]);
        const bool empty = done_ == limit;
        const std::uint32_t end = ci < changes_.size() && changes_[ci].time < limit ? changes_[ci].time : limit;
        const std::uint32_t before = empty ? limit + 1 : end;
        std::size_t ne = ni, ke = ki;
        while (ne < notes_.size() && notes_[ne].time < before) ++ne;
        while (ke < controls_.size() && controls_[ke].time < before) ++ke;
        run_piece(done_, end, std::span<const NoteEvent>(notes_.data() + ni, ne - ni),
                  std::span<const NoteEvent>(controls_.data() + ki, ke - ki));
        ni = ne;
        ki = ke;
        done_ = end;
        if (empty) break;
    }
    notes_.drop_front(ni);
    controls_.drop_front(ki);
    changes_.drop_front(ci);
}

void Instance::run_piece(std::uint32_t start, std::uint32_t end, std::span<const NoteEvent> notes,
                         std::span<const NoteEvent> controls) noexcept {
    ctx_.events_ = notes;
    ctx_.controls_ = controls;
    ctx_.cursor_ = ctx_.control_cursor_ = 0;
    ctx_.offset_ = start;
    ctx_.transport_ = transport_.advanced(start);
    float* ptrs[MAX_CHANNELS];
    for (std::uint32_t c = 0; c < chans_; ++c) ptrs[c] = audio_.outputs[c] + start;
    AudioBuffer buffer{std::span<float* const>(ptrs, chans_), end - start, layout_in_};
    ProcessStatus s = ProcessStatus::Error;
    try {
        s = plugin_->process(buffer, ctx_);
    } catch (const std::exception& e) {
        flag_failure(AudioFailures::ProcessThrew, e.what());
    } catch (...) {
        flag_failure(AudioFailures::ProcessThrew, "an exception of no standard type");
    }
    if (s == ProcessStatus::Error)
        for (std::uint32_t c = 0; c < chans_; ++c) std::memset(ptrs[c], 0, (end - start) * sizeof(float));
    status_ = merge(status_, s);
}

ProcessStatus Instance::end_block() noexcept {
    const std::uint32_t n = audio_.frames;
    if (!playing_) {
        // No frames, no usable output or not active: the changes still
        // hold, the outputs are silent.
        changes_.sort();
        for (std::size_t i = 0; i < changes_.size(); ++i) apply(changes_[i]);
        changes_.clear();
        if (n > 0 && outputs_ok_)
            for (std::uint32_t c = 0; c < chans_; ++c) std::memset(audio_.outputs[c], 0, n * sizeof(float));
        return n > 0 && !outputs_ok_ ? ProcessStatus::Error : ProcessStatus::Normal;
    }
    sort_inputs();
    play_until(n);
    // Changes at or past the end hold from the next block on.
    for (std::size_t i = 0; i < changes_.size(); ++i) apply(changes_[i]);
    notes_.clear();
    controls_.clear();
    changes_.clear();
    playing_ = false;
    if (dropped_ > 0) flag_failure(AudioFailures::EventsDropped, nullptr, dropped_);
    if (refused_ > 0) flag_failure(AudioFailures::EventsRefused, nullptr, refused_);
    return status_;
}

// ---------------------------------------------------------------- process context

// At one time a controller's value comes before a note: the bend or the
// pedal is set before the note it shapes.
std::optional<NoteEvent> ProcessContext::next_event() noexcept {
    const bool notes_left = cursor_ < events_.size(), controls_left = control_cursor_ < controls_.size();
    if (!notes_left && !controls_left) return std::nullopt;
    const bool control = controls_left && (!notes_left || controls_[control_cursor_].time <= events_[cursor_].time);
    NoteEvent e = control ? controls_[control_cursor_++] : events_[cursor_++];
    e.time -= offset_;
    return e;
}

bool ProcessContext::send_event(const NoteEvent& event) noexcept {
    if (!out_) return false;
    NoteEvent e = event;
    const std::uint64_t t = std::uint64_t{e.time} + offset_;
    e.time = static_cast<std::uint32_t>(std::min<std::uint64_t>(t, frames_ > 0 ? frames_ - 1 : 0));
    return out_->send(e);
}

bool ProcessContext::schedule_background_task(std::uint32_t task) noexcept {
    return worker_ && worker_->schedule(task);
}

}  // namespace vantorium::fw
