#include "instance.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "logger.h"
#include "state.h"

namespace vantorium::fw {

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
    events_.resize(MAX_EVENTS);
    changes_.resize(MAX_CHANGES);
    if (auto exec = plugin_->task_executor()) worker_ = std::make_unique<BackgroundWorker>(std::move(exec));
}

Instance::~Instance() {
    gui_->detach();
    worker_.reset();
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

bool Instance::take_frame_request(std::chrono::steady_clock::time_point now) noexcept {
    return gui_->take_frame_request(now);
}

bool Instance::select_layout(std::size_t index) noexcept {
    if (active() || index >= info_->layouts.size()) return false;
    layout_.store(index, std::memory_order_release);
    return true;
}

// ---------------------------------------------------------------- lifecycle

bool Instance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    if (!std::isfinite(sample_rate) || sample_rate <= 0.0 || max_frames == 0 || max_frames > MAX_BLOCK) {
        log_error("activation refused: sample rate " + std::to_string(sample_rate) + ", maximum block " +
                  std::to_string(max_frames));
        return false;
    }
    if (active()) deactivate();
    ActivationConfig cfg{sample_rate, std::min(min_frames, max_frames), max_frames, layout_index()};
    bool ok = false;
    try {
        ok = plugin_->activate(cfg);
    } catch (const std::exception& e) {
        log_error(std::string("activation failed: ") + e.what());
    }
    if (!ok) return false;
    scratch_frames_ = max_frames;
    scratch_.assign(std::size_t{MAX_CHANNELS} * max_frames, 0.0f);
    sample_rate_.store(sample_rate, std::memory_order_relaxed);
    active_.store(true, std::memory_order_release);
    return true;
}

void Instance::deactivate() {
    if (!active_.exchange(false, std::memory_order_acq_rel)) return;
    plugin_->deactivate();
}

void Instance::reset() noexcept {
    try {
        plugin_->reset();
    } catch (...) {
        // Nothing may leave a host callback; the plug-in's reset is not to throw.
    }
}

// ---------------------------------------------------------------- state

std::string Instance::save_state() {
    std::lock_guard lock(state_mutex_);
    StateContainer st;
    st.version = info_->version;
    for (const auto& s : slots_) st.params[s.id] = s.param->value();
    if (params_) {
        try {
            st.fields = params_->save_fields();
        } catch (const std::exception& e) {
            log_error(std::string("saving the persisted fields failed: ") + e.what());
        }
    }
    return write_state(st);
}

bool Instance::load_state(std::string_view text) {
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
        } catch (const std::exception& e) {
            log_error(std::string("loading the persisted fields failed: ") + e.what());
        }
    } else {
        for (const auto& [key, text] : st->fields) log_unknown_field(key);
    }
    return true;
}

// ---------------------------------------------------------------- processing

void Instance::add_event(const NoteEvent& event) noexcept {
    if (event_count_ < events_.size()) events_[event_count_++] = event;
}

void Instance::add_change(std::uint32_t time, const ParamSlot& slot, float plain) noexcept {
    if (change_count_ < changes_.size())
        changes_[change_count_++] = Change{time, static_cast<std::uint32_t>(index_of(slot)), plain};
}

namespace {

// Stable and in place; hosts nearly always deliver sorted lists, which cost
// one pass.
template <typename T>
void sort_by_time(T* items, std::size_t n) noexcept {
    for (std::size_t i = 1; i < n; ++i) {
        if (!(items[i].time < items[i - 1].time)) continue;
        T x = items[i];
        std::size_t j = i;
        while (j > 0 && x.time < items[j - 1].time) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = x;
    }
}

ProcessStatus merge(ProcessStatus a, ProcessStatus b) noexcept {
    if (a == ProcessStatus::Error || b == ProcessStatus::Error) return ProcessStatus::Error;
    if (a == ProcessStatus::KeepAlive || b == ProcessStatus::KeepAlive) return ProcessStatus::KeepAlive;
    return ProcessStatus::Normal;
}

}  // namespace

// No frames, no usable output or not active: the changes still hold, the
// outputs are silent.
ProcessStatus Instance::skip_block(const HostAudio& audio, std::uint32_t chans, bool outputs_ok) noexcept {
    const std::uint32_t n = audio.frames;
    for (std::size_t ci = 0; ci < change_count_; ++ci) apply(changes_[ci]);
    if (n > 0 && outputs_ok)
        for (std::uint32_t c = 0; c < chans; ++c) std::memset(audio.outputs[c], 0, n * sizeof(float));
    return n > 0 && !outputs_ok ? ProcessStatus::Error : ProcessStatus::Normal;
}

// In place: the main input goes into the output channels the plug-in
// renders into. Every input is read before any output is written, so
// any aliasing between the host's buffers gives the same result.
void Instance::move_inputs_to_outputs(const HostAudio& audio, std::uint32_t layout_in) noexcept {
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

// The block in pieces cut at the parameter changes, each piece one process
// call with its own events and transport.
ProcessStatus Instance::run_pieces(const HostAudio& audio, const Transport& transport, std::uint32_t chans,
                                   std::uint32_t layout_in, ProcessContext& ctx, std::size_t& ci) noexcept {
    const std::uint32_t n = audio.frames;
    const NoteEvent* events = events_.data();
    const Change* changes = changes_.data();
    ProcessStatus status = ProcessStatus::Normal;
    std::size_t ei = 0;
    std::uint32_t start = 0;
    float* ptrs[MAX_CHANNELS];
    while (start < n) {
        // A change exactly at a cut belongs to the piece that starts there.
        for (; ci < change_count_ && changes[ci].time <= start; ++ci) apply(changes[ci]);
        const std::uint32_t end = ci < change_count_ && changes[ci].time < n ? changes[ci].time : n;

        std::size_t ee = ei;
        while (ee < event_count_ && events[ee].time < end) ++ee;
        ctx.events_ = std::span<const NoteEvent>(events + ei, ee - ei);
        ctx.cursor_ = 0;
        ctx.offset_ = start;
        ctx.transport_ = transport.advanced(start);

        for (std::uint32_t c = 0; c < chans; ++c) ptrs[c] = audio.outputs[c] + start;
        AudioBuffer buffer{std::span<float* const>(ptrs, chans), end - start, layout_in};
        ProcessStatus s;
        try {
            s = plugin_->process(buffer, ctx);
        } catch (...) {
            s = ProcessStatus::Error;
        }
        if (s == ProcessStatus::Error)
            for (std::uint32_t c = 0; c < chans; ++c) std::memset(ptrs[c], 0, (end - start) * sizeof(float));
        status = merge(status, s);
        ei = ee;
        start = end;
    }
    return status;
}

ProcessStatus Instance::run_block(const HostAudio& audio, const Transport& transport, EventSink* out) noexcept {
    NoteEvent* events = events_.data();
    sort_by_time(events, event_count_);
    sort_by_time(changes_.data(), change_count_);

    const std::uint32_t n = audio.frames;
    const std::uint32_t chans = std::min<std::uint32_t>(audio.output_channels, MAX_CHANNELS);
    bool outputs_ok = audio.outputs != nullptr && chans > 0;
    for (std::uint32_t c = 0; outputs_ok && c < chans; ++c) outputs_ok = audio.outputs[c] != nullptr;
    if (n == 0 || !outputs_ok || !active()) return skip_block(audio, chans, outputs_ok);

    const std::uint32_t layout_in = std::min(layout().main_input_channels, chans);
    move_inputs_to_outputs(audio, layout_in);

    // An event past the block's end is kept, on its last sample: a note off
    // that arrives late must still end its note.
    for (std::size_t i = 0; i < event_count_; ++i) events[i].time = std::min(events[i].time, n - 1);

    ProcessContext ctx;
    ctx.frames_ = n;
    ctx.out_ = out;
    ctx.worker_ = worker_.get();
    ctx.layout_ = layout_index();

    std::size_t ci = 0;
    if (!info_->sample_accurate_automation)
        for (; ci < change_count_; ++ci) apply(changes_[ci]);
    const ProcessStatus status = run_pieces(audio, transport, chans, layout_in, ctx, ci);
    // Changes at or past the end hold from the next block on.
    for (; ci < change_count_; ++ci) apply(changes_[ci]);
    return status;
}

// ---------------------------------------------------------------- process context

std::optional<NoteEvent> ProcessContext::next_event() noexcept {
    if (cursor_ >= events_.size()) return std::nullopt;
    NoteEvent e = events_[cursor_++];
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
