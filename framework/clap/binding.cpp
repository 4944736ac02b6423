/*
 * Implements the CLAP entry, factory, plug-in object and extension tables on top of the
 * framework's Instance. A host gets the factory from entry(), creates a ClapPlugin by id, and the
 * static callbacks recover that object from plugin_data. For a block, process() sends queued
 * editor gestures, opens the block, feeds in the host's events and closes it; params_flush() does
 * the same without audio or notes. Editor edits cross to those two through a ring, with a mutex on
 * the push side only. processing_ decides whether an edit must also ask the host for a flush.
 */
#include "framework/clap/binding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "framework/clap/gui.h"
#include "framework/entry_count.h"
#include "framework/guard.h"
#include "framework/instance.h"
#include "framework/logger.h"
#include "framework/ports.h"
#include "base/ring.h"
#include "framework/state.h"
#include "framework/text.h"

namespace vantorium::fw::clap {
namespace {

// Entries, not gestures: a drag with 100 edits takes 102, counting its begin and end.
constexpr std::size_t GESTURE_QUEUE = 1024;
// Bytes asked for in one read of a state stream; the buffer lies on the stack.
constexpr std::size_t STREAM_CHUNK = 64 * 1024;

// Bit c set where channel c holds one value throughout (silence, mostly).
std::uint64_t constant_channels(float* const* channels, std::uint32_t count, std::uint32_t frames) noexcept {
    // With channel 0 all zeros and channel 1 a ramp, the result is 1. The mask has 64 bits, so
    // later channels are not reported, and an empty block reports none.
    std::uint64_t mask = 0;
    for (std::uint32_t c = 0; c < count && c < 64 && frames > 0; ++c) {
        const float* x = channels[c];
        if (!x) continue;
        // Sample 0 is the reference, so the scan starts at 1; a block of one frame counts as
        // constant.
        std::uint32_t i = 1;
        while (i < frames && x[i] == x[0]) ++i;
        if (i == frames) mask |= std::uint64_t{1} << c;
    }
    return mask;
}

// Narrows a host's double. NaN becomes 0, tested first because clamp would let it through; 1e300
// and infinity become the largest float, since converting a value out of range is undefined.
float to_float(double v) noexcept {
    constexpr double top = std::numeric_limits<float>::max();
    if (!(v == v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -top, top));
}

// ---------------------------------------------------------------- descriptors

struct Descriptors {
    // Owns the pointer arrays that the entries of `list` refer to, so both must live equally long.
    std::vector<std::vector<const char*>> features;
    std::vector<PluginDescriptor> list;

    Descriptors() {
        const auto types = product_plugins();
        features.resize(types.size());
        for (std::size_t i = 0; i < types.size(); ++i) {
            const PluginInfo& info = *types[i].info;
            features[i].assign(info.clap_features.begin(), info.clap_features.end());
            // The terminator goes in before data() is taken below, because push_back may move the
            // array.
            features[i].push_back(nullptr);
            // Positional, in the order of PluginDescriptor; the one URL serves as home, manual and
            // support address.
            list.push_back(PluginDescriptor{VERSION, info.clap_id, info.name, info.vendor, info.url, info.url,
                                            info.url, info.version, info.clap_description, features[i].data()});
        }
    }
};

// Built once per process on first use, kept until the library goes.
const Descriptors& descriptors() {
    // C++ makes this initialization thread-safe. The vectors never change afterwards, so pointers
    // into the list stay valid for the host and for each plug-in object.
    static const Descriptors d;
    return d;
}

// ---------------------------------------------------------------- the plug-in object

struct Gesture {
    std::uint16_t type;  // EVENT_PARAM_GESTURE_BEGIN / _END or EVENT_PARAM_VALUE
    std::uint32_t param_id;
    // Used for EVENT_PARAM_VALUE only; begin and end carry 0.
    double value;
};

// One heap object per plug-in, holding the C struct the host sees together with the Instance. The
// host owns it from factory_create() until destroy(), and it must not move, because plugin_data
// and the gesture sink point to it.
class ClapPlugin final : GestureSink, EventSink {
public:
    ClapPlugin(const PluginType& type, const PluginDescriptor* desc, const Host* host)
        : host_(host), inst_(type) {
        // The ring has one producer and one consumer end: pushes are serialized by gesture_mutex_,
        // and the pops come from process and flush, which a host never runs together.
        auto [producer, consumer] = make_ring<Gesture>(GESTURE_QUEUE);
        gestures_in_ = std::move(producer);
        gestures_out_ = std::move(consumer);
        // Positional: the order must match the fields of Plugin, with `this` as plugin_data.
        plugin_ = Plugin{desc,           this,           &init,  &destroy,      &activate,      &deactivate,
                         &start_processing, &stop_processing, &reset, &process, &get_extension, &on_main_thread};
        // Comes after the ring is in place, since an edit may arrive as soon as the sink is set.
        inst_.set_gesture_sink(this);
    }
    // Members are destroyed in reverse order, the ring before inst_, so the instance must lose its
    // sink first.
    ~ClapPlugin() { inst_.set_gesture_sink(nullptr); }

    const Plugin* clap() const noexcept { return &plugin_; }
    Instance& instance() noexcept { return inst_; }
    ClapGui* gui() noexcept { return gui_.get(); }

    // Null only for a null plugin. Most callbacks use the result unchecked and so rely on the host
    // passing a plug-in created here.
    static ClapPlugin* self(const Plugin* p) noexcept { return p ? static_cast<ClapPlugin*>(p->plugin_data) : nullptr; }

    // ---- lifecycle
    static bool init(const Plugin* p) {
        auto* s = self(p);
        // Asked for here and not in the constructor, since CLAP allows host extensions only from
        // init on. The pointer may stay null, so its users test it.
        if (s->host_->get_extension)
            s->host_params_ = static_cast<const HostParams*>(s->host_->get_extension(s->host_, EXT_PARAMS));
        return guarded("clap_plugin.init", false, [&] {
            // The test of gui_ keeps an existing GUI if init is called again.
            if (s->inst_.editor() && !s->gui_) s->gui_ = std::make_unique<ClapGui>(s->inst_, s->host_);
            return true;
        });
    }
    static void destroy(const Plugin* p) {
        auto* s = self(p);
        s->gui_.reset();  // before the instance: the editor's window goes first
        s->inst_.deactivate();
        delete s;
    }
    static bool activate(const Plugin* p, double rate, std::uint32_t min_frames, std::uint32_t max_frames) {
        return self(p)->inst_.activate(rate, min_frames, max_frames);
    }
    static void deactivate(const Plugin* p) {
        auto& s = *self(p);
        // Repeats what stop_processing does, so that edits made while deactivated ask for a flush
        // even if the host left that call out.
        s.processing_.store(false, std::memory_order_release);
        s.inst_.deactivate();
    }
    // Both on the audio thread.
    static bool start_processing(const Plugin* p) {
        auto& s = *self(p);
        s.inst_.reset();
        // From here on edits wait for the next block and no longer request a flush.
        s.processing_.store(true, std::memory_order_release);
        return true;
    }
    static void stop_processing(const Plugin* p) { self(p)->processing_.store(false, std::memory_order_release); }
    // The host's own reset, not the light one that starting brings: every voice and tail ends.
    static void reset(const Plugin* p) { self(p)->inst_.full_reset(); }
    // Nothing to do, but the host calls through the table, so the entry must not be null.
    static void on_main_thread(const Plugin*) {}
    static const void* get_extension(const Plugin* p, const char* id);

    // ---- audio thread
    static std::int32_t process(const Plugin* p, const Process* pr) noexcept;

    // ---- params
    static const ParamSlot* slot(const Plugin* p, std::uint32_t id) noexcept {
        // Null for an unknown id, which the callers turn into false.
        return self(p)->inst_.param_by_host_id(id);
    }
    static std::uint32_t params_count(const Plugin* p) {
        return static_cast<std::uint32_t>(self(p)->inst_.params().size());
    }
    static bool params_get_info(const Plugin* p, std::uint32_t index, ParamInfo* info);
    static bool params_get_value(const Plugin* p, std::uint32_t id, double* value) {
        const ParamSlot* s = slot(p, id);
        if (!s || !value) return false;
        *value = s->param->value();
        return true;
    }
    static bool params_value_to_text(const Plugin* p, std::uint32_t id, double value, char* out, std::uint32_t size) {
        const ParamSlot* s = slot(p, id);
        if (!s || !out || size == 0) return false;
        // Formatting may throw, and an exception must not cross the C interface; false is the
        // fallback given to guarded().
        return guarded("clap_plugin_params.value_to_text", false, [&] {
            copy_text(s->param->to_text(to_float(value)), out, size);
            return true;
        });
    }
    static bool params_text_to_value(const Plugin* p, std::uint32_t id, const char* text, double* value) {
        const ParamSlot* s = slot(p, id);
        if (!s || !text || !value) return false;
        // An empty optional stands for both unreadable text and the fallback; either way *value is
        // left untouched.
        const auto v = guarded("clap_plugin_params.text_to_value", std::optional<float>{},
                                [&] { return s->param->from_text(text); });
        if (!v) return false;
        *value = *v;
        return true;
    }
    static void params_flush(const Plugin* p, const InputEvents* in, const OutputEvents* out) noexcept;

    // ---- state
    static bool state_save(const Plugin* p, const OStream* stream);
    static bool state_load(const Plugin* p, const IStream* stream);

private:
    // With `notes` false only parameter values are taken; notes, expressions, modulation and MIDI
    // are skipped.
    void collect(const InputEvents* in, bool notes) noexcept;
    void drain_gestures(const OutputEvents* out) noexcept;

    // GestureSink: the editor's thread. While processing runs, the next
    // block takes the events; otherwise the host is asked for a flush.
    void queue(Gesture g) {
        {
            std::lock_guard lock(gesture_mutex_);
            const bool queued = gestures_in_.try_push(g);
            // Said once for each stretch of refusals: a host that neither processes nor flushes.
            if (!queued && !gestures_refused_)
                log_warn("clap: the editor's gesture queue is full (the host takes no events); gestures are dropped");
            // A push that fits clears the flag, so a later stretch of refusals is logged again.
            gestures_refused_ = !queued;
        }
        // Done after the lock is released, so the host's code never runs while gesture_mutex_ is
        // held.
        if (!processing_.load(std::memory_order_acquire) && host_params_ && host_params_->request_flush)
            host_params_->request_flush(host_);
    }
    void begin_gesture(const ParamSlot& s) override { queue({EVENT_PARAM_GESTURE_BEGIN, s.host_id, 0.0}); }
    // Sends the parameter's current value and ignores the float argument.
    void perform_edit(const ParamSlot& s, float) override { queue({EVENT_PARAM_VALUE, s.host_id, s.param->value()}); }
    void end_gesture(const ParamSlot& s) override { queue({EVENT_PARAM_GESTURE_END, s.host_id, 0.0}); }

    // EventSink: the audio thread, during a block.
    bool send(const NoteEvent& e) noexcept override;

    // The host holds a pointer to this member for as long as the plug-in exists.
    Plugin plugin_{};
    const Host* host_;
    const HostParams* host_params_ = nullptr;
    Instance inst_;
    std::mutex gesture_mutex_;  // editor threads only; the audio side pops without it
    RingProducer<Gesture> gestures_in_;
    bool gestures_refused_ = false;  // under gesture_mutex_: the last push found the queue full
    RingConsumer<Gesture> gestures_out_;
    const OutputEvents* out_ = nullptr;  // during process
    std::atomic<bool> processing_{false};  // between start_processing and stop_processing
    std::unique_ptr<ClapGui> gui_;           // from init on, when the plug-in has an editor
};

// One constant table serves all plug-ins, because each function finds its object through its
// Plugin argument. The order must follow PluginParams.
const PluginParams PARAMS_EXT{&ClapPlugin::params_count,         &ClapPlugin::params_get_info,
                              &ClapPlugin::params_get_value,     &ClapPlugin::params_value_to_text,
                              &ClapPlugin::params_text_to_value, &ClapPlugin::params_flush};
const PluginState STATE_EXT{&ClapPlugin::state_save, &ClapPlugin::state_load};

// ---- ports

std::uint32_t note_ports_count(const Plugin* p, bool is_input) {
    const PluginInfo& info = ClapPlugin::self(p)->instance().info();
    // A null name means no port in that direction; note_ports_get applies the same test, so count
    // and get agree.
    return (is_input ? info.note_input_name : info.note_output_name) ? 1 : 0;
}
bool note_ports_get(const Plugin* p, std::uint32_t index, bool is_input, NotePortInfo* out) {
    const PluginInfo& info = ClapPlugin::self(p)->instance().info();
    const char* name = is_input ? info.note_input_name : info.note_output_name;
    if (!name || index != 0 || !out) return false;
    *out = NotePortInfo{};
    out->id = 0;
    // Both dialects are accepted because collect() reads note events and raw MIDI alike.
    out->supported_dialects = NOTE_DIALECT_CLAP | NOTE_DIALECT_MIDI;
    out->preferred_dialect = NOTE_DIALECT_CLAP;
    copy_text(name, out->name, NAME_SIZE);
    return true;
}
const PluginNotePorts NOTE_PORTS_EXT{&note_ports_count, &note_ports_get};

const char* port_type(std::uint32_t channels) noexcept {
    // Null, meaning an unspecified type, for 0 channels or more than 2.
    return channels == 1 ? PORT_MONO : channels == 2 ? PORT_STEREO : nullptr;
}

std::uint32_t audio_ports_count(const Plugin* p, bool is_input) {
    const AudioLayout& l = ClapPlugin::self(p)->instance().layout();
    // A direction with 0 channels has no port at all, rather than a port without channels.
    return (is_input ? l.main_input_channels : l.main_output_channels) > 0 ? 1 : 0;
}
bool audio_ports_get(const Plugin* p, std::uint32_t index, bool is_input, AudioPortInfo* out) {
    const AudioLayout& l = ClapPlugin::self(p)->instance().layout();
    const std::uint32_t ch = is_input ? l.main_input_channels : l.main_output_channels;
    if (index != 0 || ch == 0 || !out) return false;
    *out = AudioPortInfo{};
    out->id = 0;
    copy_text(is_input ? MAIN_INPUT_NAME : MAIN_OUTPUT_NAME, out->name, NAME_SIZE);
    out->flags = AUDIO_PORT_IS_MAIN;
    out->channel_count = ch;
    out->port_type = port_type(ch);
    // No pairing is offered, so the host must not expect input and output to share a buffer.
    out->in_place_pair = INVALID_ID;
    return true;
}
const PluginAudioPorts AUDIO_PORTS_EXT{&audio_ports_count, &audio_ports_get};

std::uint32_t configs_count(const Plugin* p) {
    return static_cast<std::uint32_t>(ClapPlugin::self(p)->instance().info().layouts.size());
}
bool configs_get(const Plugin* p, std::uint32_t index, AudioPortsConfig* out) {
    const auto layouts = ClapPlugin::self(p)->instance().info().layouts;
    if (index >= layouts.size() || !out) return false;
    const AudioLayout& l = layouts[index];
    *out = AudioPortsConfig{};
    // The id is the position in the layouts list, and configs_select() passes it on as that.
    // Reordering the list therefore changes what an id means.
    out->id = index;
    copy_text(layout_name(l), out->name, NAME_SIZE);
    out->input_port_count = l.main_input_channels > 0 ? 1 : 0;
    out->output_port_count = l.main_output_channels > 0 ? 1 : 0;
    out->has_main_input = l.main_input_channels > 0;
    out->main_input_channel_count = l.main_input_channels;
    out->main_input_port_type = port_type(l.main_input_channels);
    out->has_main_output = l.main_output_channels > 0;
    out->main_output_channel_count = l.main_output_channels;
    out->main_output_port_type = port_type(l.main_output_channels);
    return true;
}
bool configs_select(const Plugin* p, std::uint32_t id) { return ClapPlugin::self(p)->instance().select_layout(id); }
const PluginAudioPortsConfig AUDIO_PORTS_CONFIG_EXT{&configs_count, &configs_get, &configs_select};

// The tables are constants of the library, so the host may keep the pointers. An unknown id gives
// null, CLAP's way of saying "not supported".
const void* ClapPlugin::get_extension(const Plugin* p, const char* id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, EXT_PARAMS)) return &PARAMS_EXT;
    if (!std::strcmp(id, EXT_STATE)) return &STATE_EXT;
    if (!std::strcmp(id, EXT_AUDIO_PORTS)) return &AUDIO_PORTS_EXT;
    if (!std::strcmp(id, EXT_AUDIO_PORTS_CONFIG)) return &AUDIO_PORTS_CONFIG_EXT;
    // gui_ exists only after init and only with an editor; without it, GUI ids fall through to
    // null.
    if (self(p)->gui_)
        if (const void* ext = ClapGui::extension(id)) return ext;
    if (!std::strcmp(id, EXT_NOTE_PORTS)) {
        const PluginInfo& info = self(p)->inst_.info();
        return info.note_input_name || info.note_output_name ? &NOTE_PORTS_EXT : nullptr;
    }
    return nullptr;
}

bool ClapPlugin::params_get_info(const Plugin* p, std::uint32_t index, ParamInfo* info) {
    const auto slots = self(p)->inst_.params();
    // `index` counts through params(), while later calls use host_id; the two need not be equal.
    if (index >= slots.size() || !info) return false;
    const ParamSlot& s = slots[index];
    const FloatParamSpec& desc = s.param->desc();
    *info = ParamInfo{};
    info->id = s.host_id;
    info->flags = desc.automatable ? PARAM_IS_AUTOMATABLE : 0;
    copy_text(desc.name, info->name, NAME_SIZE);
    // CLAP shows the module as a path in the host's parameter tree, with slashes between levels.
    copy_text(s.group, info->module, PATH_SIZE);
    info->min_value = desc.min;
    info->max_value = desc.max;
    info->default_value = s.param->default_value();
    return true;
}

// ---------------------------------------------------------------- events

void ClapPlugin::collect(const InputEvents* in, bool notes) noexcept {
    if (!in || !in->size || !in->get) return;
    // Bounded: a host that reports an absurd count costs a bounded loop.
    const std::uint32_t reported = in->size(in);
    const std::uint32_t count = std::min(reported, Instance::MAX_HOST_EVENTS);
    // Only counted here, since the audio thread may not log: a list longer than the limit by 200
    // adds 200.
    if (count < reported) inst_.flag_failure(AudioFailures::HostListCut, "clap_process.in_events", reported - count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const EventHeader* h = in->get(in, i);
        // In another event space the same type numbers mean something else.
        if (!h || h->space_id != CORE_EVENT_SPACE) continue;
        switch (h->type) {
            case EVENT_PARAM_VALUE: {
                // A shorter event would be read past its end by the cast. Longer ones pass, so a
                // host may append fields.
                if (h->size < sizeof(EventParamValue)) break;
                const auto* pv = reinterpret_cast<const EventParamValue*>(h);
                // Looked up by id, not by cookie; a value for an unknown parameter is ignored.
                if (const ParamSlot* s = inst_.param_by_host_id(pv->param_id))
                    inst_.add_change(h->time, *s, to_float(pv->value));
                break;
            }
            case EVENT_NOTE_ON:
            case EVENT_NOTE_OFF:
            case EVENT_NOTE_CHOKE:
            case EVENT_NOTE_END: {
                if (!notes || h->size < sizeof(EventNote)) break;
                const auto* n = reinterpret_cast<const EventNote*>(h);
                // Only four types reach this case, so the last branch is EVENT_NOTE_END.
                const NoteKind kind = h->type == EVENT_NOTE_ON    ? NoteKind::NoteOn
                                      : h->type == EVENT_NOTE_OFF ? NoteKind::NoteOff
                                      : h->type == EVENT_NOTE_CHOKE ? NoteKind::Choke
                                                                    : NoteKind::VoiceEnd;
                inst_.add_event(NoteEvent::from_host(h->time, kind, n->channel, n->key, n->note_id, n->velocity));
                break;
            }
            case EVENT_NOTE_EXPRESSION: {
                if (!notes || h->size < sizeof(EventNoteExpression)) break;
                const auto* x = reinterpret_cast<const EventNoteExpression*>(h);
                // Ordered by CLAP's expression ids, so id 2 selects Tuning; the two lists must
                // stay in step.
                static constexpr NoteKind kinds[] = {NoteKind::Volume,     NoteKind::Pan,        NoteKind::Tuning,
                                                     NoteKind::Vibrato,    NoteKind::Expression, NoteKind::Brightness,
                                                     NoteKind::PolyPressure};
                // Both bounds matter: the id is signed, comes from the host and is used as an
                // index.
                if (x->expression_id < 0 || x->expression_id > NOTE_EXPRESSION_PRESSURE) break;
                auto e = NoteEvent::from_host(h->time, kinds[x->expression_id], x->channel, x->key, x->note_id, 0.0);
                // Expressions keep the host's value range (tuning is in semitones).
                if (e) e->value = x->value == x->value ? x->value : 0.0;
                // Handed over even when empty, so that the instance sees the refused event too.
                inst_.add_event(e);
                break;
            }
            case EVENT_PARAM_MOD: {
                if (!notes || h->size < sizeof(EventParamValue)) break;
                const auto* pm = reinterpret_cast<const EventParamValue*>(h);
                auto e = NoteEvent::from_host(h->time, NoteKind::PolyModulation, pm->channel, pm->key, pm->note_id, 0.0);
                // The amount is set afterwards and keeps the host's range; NaN, the one value
                // unequal to itself, becomes 0.
                if (e) e->value = pm->value == pm->value ? pm->value : 0.0;
                inst_.add_event(e);
                break;
            }
            case EVENT_MIDI: {
                if (!notes || h->size < sizeof(EventMidi)) break;
                const auto* m = reinterpret_cast<const EventMidi*>(h);
                // A message that yields no event is dropped here and, unlike a refused note, not
                // passed on.
                if (auto ne = NoteEvent::from_midi(h->time, std::span<const std::uint8_t>(m->data, 3)))
                    inst_.add_event(*ne);
                break;
            }
            case EVENT_MIDI_SYSEX: {
                if (!notes) break;
                // Only the time and the kind are passed on; the message's bytes are not read.
                NoteEvent e;
                e.time = h->time;
                e.kind = NoteKind::SysEx;
                inst_.add_event(e);
                break;
            }
            default: break;
        }
    }
}

// Called back by the instance while a block runs. out_ is null outside process(), so an event sent
// at another time is refused with false. Notes go out as CLAP notes, which keep their note_id;
// other kinds go as MIDI.
bool ClapPlugin::send(const NoteEvent& e) noexcept {
    const OutputEvents* out = out_;
    if (!out || !out->try_push) return false;
    if (e.kind == NoteKind::NoteOn || e.kind == NoteKind::NoteOff) {
        EventNote n{};
        n.header = EventHeader{sizeof(EventNote), e.time, CORE_EVENT_SPACE,
                               e.kind == NoteKind::NoteOn ? EVENT_NOTE_ON : EVENT_NOTE_OFF, 0};
        n.note_id = e.note_id;
        n.port_index = 0;
        // Brings values into MIDI's range: a channel of -1 becomes 0 and a key of 130 becomes 127.
        n.channel = static_cast<std::int16_t>(std::clamp<int>(e.channel, 0, 15));
        n.key = static_cast<std::int16_t>(std::clamp<int>(e.note, 0, 127));
        n.velocity = unit_value(e.value);
        return out->try_push(out, &n.header);
    }
    const auto bytes = e.to_midi();
    // Kinds without a MIDI form are refused.
    if (!bytes) return false;
    EventMidi m{};
    m.header = EventHeader{sizeof(EventMidi), e.time, CORE_EVENT_SPACE, EVENT_MIDI, 0};
    m.port_index = 0;
    std::memcpy(m.data, bytes->data(), 3);
    return out->try_push(out, &m.header);
}

// Empties the ring into the host's output list. Both callers run it before opening their block, so
// these events, stamped with time 0, precede what the block itself sends, as the list must be in
// time order.
void ClapPlugin::drain_gestures(const OutputEvents* out) noexcept {
    const bool can_send = out && out->try_push;
    while (auto g = gestures_out_.pop()) {
        // Still popped without an output list, so the ring does not fill with edits that cannot be
        // delivered.
        if (!can_send) continue;
        if (g->type == EVENT_PARAM_VALUE) {
            EventParamValue v{};
            v.header = EventHeader{sizeof(EventParamValue), 0, CORE_EVENT_SPACE, EVENT_PARAM_VALUE, 0};
            v.param_id = g->param_id;
            // -1 here and in the next three fields addresses the parameter as a whole, not a
            // single note.
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = g->value;
            out->try_push(out, &v.header);
        } else {
            EventParamGesture ge{};
            // The queued type is already the CLAP number for begin or end.
            ge.header = EventHeader{sizeof(EventParamGesture), 0, CORE_EVENT_SPACE, g->type, 0};
            ge.param_id = g->param_id;
            out->try_push(out, &ge.header);
        }
    }
}

// ---------------------------------------------------------------- processing

std::int32_t ClapPlugin::process(const Plugin* p, const Process* pr) noexcept {
    auto* s = self(p);
    if (!s || !pr) return PROCESS_ERROR;
    Instance& inst = s->inst_;
    s->drain_gestures(pr->out_events);

    Transport t;
    t.sample_rate = inst.sample_rate();
    // Without a transport, or without a HAS flag, the fields of `t` keep their defaults.
    if (const EventTransport* tr = pr->transport) {
        t.playing = (tr->flags & TRANSPORT_IS_PLAYING) != 0;
        if (tr->flags & TRANSPORT_HAS_TEMPO) t.tempo = tr->tempo;
        // Fixed point to beats: 4294967296 / 2147483648.0 = 2.0. The double divisor keeps the
        // fraction.
        if (tr->flags & TRANSPORT_HAS_BEATS_TIMELINE) t.pos_beats = tr->song_pos_beats / TIME_FACTOR;
        if (tr->flags & TRANSPORT_HAS_SECONDS_TIMELINE) t.pos_seconds = tr->song_pos_seconds / TIME_FACTOR;
    }

    HostAudio audio;
    audio.frames = pr->frames_count;
    AudioBuffer* out = pr->audio_outputs_count > 0 ? pr->audio_outputs : nullptr;
    // Only the first port's 32-bit buffers are used, matching the single port per direction that
    // audio_ports_get() describes without a 64-bit flag. audio.outputs is set only where `out` is
    // valid, which the constant_mask step below relies on.
    if (out && out->data32 && out->channel_count > 0) {
        audio.outputs = out->data32;
        audio.output_channels = out->channel_count;
    }
    const AudioBuffer* in = pr->audio_inputs_count > 0 ? pr->audio_inputs : nullptr;
    if (in && in->data32 && in->channel_count > 0) {
        audio.inputs = in->data32;
        audio.input_channels = in->channel_count;
    }

    // The block may be played in part while its events are read: the output
    // list is in place first.
    s->out_ = pr->out_events;
    // Without an output list the instance gets no sink at all.
    inst.begin_block(audio, t, s->out_ ? static_cast<EventSink*>(s) : nullptr);
    s->collect(pr->in_events, true);
    const ProcessStatus status = inst.end_block();
    // The list belongs to the host and is valid for this call only.
    s->out_ = nullptr;
    // Hosts skip work on constant channels (a tail that has died away).
    if (audio.outputs) out->constant_mask = constant_channels(audio.outputs, audio.output_channels, audio.frames);
    switch (status) {
        // Normal lets the host put the plug-in to sleep once its output is quiet; KeepAlive keeps
        // the calls coming.
        case ProcessStatus::Normal: return PROCESS_CONTINUE_IF_NOT_QUIET;
        case ProcessStatus::KeepAlive: return PROCESS_CONTINUE;
        case ProcessStatus::Error: break;
    }
    return PROCESS_ERROR;
}

void ClapPlugin::params_flush(const Plugin* p, const InputEvents* in, const OutputEvents* out) noexcept {
    auto* s = self(p);
    if (!s) return;
    s->drain_gestures(out);
    // An empty block without sink carries parameter changes along the same path as processing,
    // with no host buffers involved.
    s->inst_.begin_block(HostAudio{}, Transport{}, nullptr);
    s->collect(in, false);
    s->inst_.end_block();
}

// ---------------------------------------------------------------- state

bool ClapPlugin::state_save(const Plugin* p, const OStream* stream) {
    if (!stream || !stream->write) return false;
    try {
        const std::string text = self(p)->inst_.save_state();
        std::size_t done = 0;
        // The host may take less than offered: of 100000 bytes, a first write of 65536 leaves
        // 34464 for the next.
        while (done < text.size()) {
            const std::int64_t n = stream->write(stream, text.data() + done, text.size() - done);
            // Zero would loop forever, and a count above what was offered would push `done` past
            // the end.
            if (n <= 0 || static_cast<std::uint64_t>(n) > text.size() - done) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    } catch (const std::exception& e) {
        log_error(std::string("state save failed: ") + e.what());
        return false;
    }
}

bool ClapPlugin::state_load(const Plugin* p, const IStream* stream) {
    if (!stream || !stream->read) return false;
    auto* s = self(p);
    try {
        std::string text;
        char chunk[STREAM_CHUNK];
        for (;;) {
            const std::int64_t n = stream->read(stream, chunk, sizeof chunk);
            // Zero is the regular end of the stream; an empty stream thus passes an empty text to
            // load_state().
            if (n == 0) break;
            // A count above the buffer's size must be refused, as the append below would read
            // beyond `chunk`.
            if (n < 0 || static_cast<std::uint64_t>(n) > sizeof chunk) {
                log_error("state load failed: the host's stream reported an error");
                return false;
            }
            // Tested before appending, so the text never exceeds the limit, however much the
            // stream delivers.
            if (text.size() + static_cast<std::size_t>(n) > MAX_STATE_BYTES) {
                log_error("state load failed: state too large");
                return false;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
        if (!s->inst_.load_state(text)) return false;
    } catch (const std::exception& e) {
        log_error(std::string("state load failed: ") + e.what());
        return false;
    }
    // After a successful load the host's cached parameter values are stale, so it is told to read
    // them again.
    if (s->host_params_ && s->host_params_->rescan) s->host_params_->rescan(s->host_, PARAM_RESCAN_VALUES);
    return true;
}

// ---------------------------------------------------------------- factory and entry

std::uint32_t factory_count(const PluginFactory*) { return static_cast<std::uint32_t>(product_plugins().size()); }

const PluginDescriptor* factory_descriptor(const PluginFactory*, std::uint32_t index) {
    const auto& d = descriptors().list;
    // The list is built in the order of product_plugins(), so its size equals factory_count() and
    // one index fits both.
    return index < d.size() ? &d[index] : nullptr;
}

const Plugin* factory_create(const PluginFactory*, const Host* host, const char* plugin_id) {
    // Hosts with a major version of 0 are refused, as their ABI predates the stable one.
    if (!host || !plugin_id || host->clap_version.major < 1) return nullptr;
    const auto types = product_plugins();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (std::strcmp(types[i].info->clap_id, plugin_id) != 0) continue;
        try {
            // Ownership passes to the host with the returned pointer and ends in
            // ClapPlugin::destroy(). If the constructor throws, `new` frees the memory and the
            // host gets null.
            auto* obj = new ClapPlugin(types[i], &descriptors().list[i], host);
            return obj->clap();
        } catch (const std::exception& e) {
            log_error(std::string("plug-in creation failed: ") + e.what());
            return nullptr;
        }
    }
    return nullptr;
}

const PluginFactory FACTORY{&factory_count, &factory_descriptor, &factory_create};

}  // namespace

namespace {
// One for the loaded library, shared by its plug-ins: each entry_init() is to be matched by one
// entry_deinit().
EntryCount inits;
}  // namespace

bool entry_init(const char*) {
    inits.enter();
    // Done at entry, before the host can ask for the factory and create a plug-in that logs.
    setup_logging();
    return true;
}

void entry_deinit() { inits.leave(); }

const void* entry_get_factory(const char* id) {
    return id && !std::strcmp(id, PLUGIN_FACTORY_ID) ? &FACTORY : nullptr;
}

const PluginEntry& entry() noexcept {
    // A compile-time constant, so the table is complete before any code of the library runs.
    static constexpr PluginEntry e{VERSION, &entry_init, &entry_deinit, &entry_get_factory};
    return e;
}

// Accepts null, but any other pointer must come from factory_create(), because plugin_data is cast
// without a check.
Instance* instance_of(const Plugin* plugin) noexcept {
    auto* s = ClapPlugin::self(plugin);
    return s ? &s->instance() : nullptr;
}

ClapGui* gui_of(const Plugin* plugin) noexcept {
    auto* s = ClapPlugin::self(plugin);
    // Also null before init and for a plug-in without an editor.
    return s ? s->gui() : nullptr;
}

}  // namespace vantorium::fw::clap

