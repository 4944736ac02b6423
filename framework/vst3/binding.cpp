// The VST3 binding: the factory and one object per instance that is the
// component, the audio processor and the edit controller at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "framework/vst3/binding.h"
#include "framework/entry_count.h"
#include "framework/guard.h"
#include "framework/id_table.h"
#include "framework/instance.h"
#include "framework/logger.h"
#include "framework/ports.h"
#include "framework/state.h"
#include "framework/text.h"
#include "framework/vst3/com.h"
#include "framework/vst3/view.h"

namespace vantorium::fw::vst3 {
namespace {

constexpr const char* SDK_VERSION = "VST 3.6.14";
constexpr std::int32_t MIDI_CHANNELS = 16;
// 16 * 130 = 2080, the number of extra parameters a plug-in with note input shows to the host.
constexpr std::uint32_t MIDI_PARAM_COUNT = MIDI_CHANNELS * kCountCtrlNumber;
// Sets the largest single write, and the size of the read buffer on the stack in
// component_set_state.
constexpr std::int32_t STREAM_CHUNK = 64 * 1024;
constexpr std::int32_t MAX_QUEUES = 8192;  // bounds the loop over a host's parameter queues
// Applies to the event list and, separately, to the points of each parameter queue.
constexpr auto MAX_LIST = static_cast<std::int32_t>(Instance::MAX_HOST_EVENTS);  // and over each list

// The framework's own parameters behind the MIDI mapping: one per channel and
// controller number (0-127, channel pressure, pitch bend).
constexpr ParamID midi_param(std::int32_t channel, std::int32_t controller) noexcept {
    // Channel 2, controller 7 gives 2 * 130 + 7 = 267 above RESERVED_PARAM_IDS. The ids have no
    // gaps, and the constructor of Vst3Plugin relies on that when it counts them up.
    return RESERVED_PARAM_IDS + static_cast<ParamID>(channel * kCountCtrlNumber + controller);
}
// In the host id table: a value with this bit is a MIDI controller
// parameter's index (channel * kCountCtrlNumber + controller), else a slot's.
constexpr std::uint32_t MIDI_ENTRY = 0x80000000u;

// Narrows a host's double without undefined behaviour: converting a value beyond float's range is
// not defined, so infinities and huge values end at the largest float of their sign.
float to_float(double v) noexcept {
    constexpr double top = std::numeric_limits<float>::max();
    // Only NaN differs from itself. It has to go first, since std::clamp would hand it through.
    if (!(v == v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -top, top));
}

// The arrangement a layout's channel count stands for. Layouts are mono or
// stereo; any other count has no arrangement a host could propose.
std::optional<SpeakerArrangement> arrangement_for(std::uint32_t channels) noexcept {
    if (channels == 1) return kMono;
    if (channels == 2) return kStereo;
    return std::nullopt;
}

// Bit c set where output channel c holds only zeros.
std::uint64_t silent_channels(float* const* channels, std::uint32_t count, std::uint32_t frames) noexcept {
    std::uint64_t mask = 0;
    // The mask has 64 bits, and a shift by 64 or more is undefined; channels beyond that stay
    // unflagged.
    for (std::uint32_t c = 0; c < count && c < 64; ++c) {
        const float* x = channels[c];
        std::uint32_t i = 0;
        while (i < frames && x[i] == 0.0f) ++i;
        // With frames at 0 this would flag each channel as silent, so process does not call in
        // that case. Negative zero counts as silence, NaN does not.
        if (i == frames) mask |= std::uint64_t{1} << c;
    }
    return mask;
}

// The value each MIDI controller parameter last received, from a block or
// from setParamNormalized, and its declared default until then: a host that
// reads every parameter back and sends the values again changes nothing.
class ControllerValues {
public:
    ControllerValues() noexcept {
        // Index 129 is channel 0's pitch bend and starts at 0.5; its neighbours 128 and 130 start
        // at 0.
        for (std::size_t i = 0; i < values_.size(); ++i) values_[i].store(default_of(static_cast<std::int32_t>(i)));
    }
    // Pitch bend rests in the middle; controllers and channel pressure at 0.
    static double default_of(std::int32_t index) noexcept { return index % kCountCtrlNumber == kPitchBend ? 0.5 : 0.0; }
    // `index` is channel * kCountCtrlNumber + controller, below MIDI_PARAM_COUNT.
    double get(std::int32_t index) const noexcept { return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    // Relaxed order is enough, because each value stands alone and announces no other data.
    void set(std::int32_t index, double v) noexcept {
        values_[static_cast<std::size_t>(index)].store(unit_value(v), std::memory_order_relaxed);
    }

private:
    static_assert(std::atomic<double>::is_always_lock_free, "the audio thread stores them");
    std::array<std::atomic<double>, MIDI_PARAM_COUNT> values_;
};

// A CC-style controller value (0..1) as a note event; none on a channel outside MIDI's.
std::optional<NoteEvent> controller_event(std::uint32_t time, std::int32_t channel, std::int32_t controller,
                                          double value) noexcept {
    if (controller == kAfterTouch) return NoteEvent::from_host(time, NoteKind::ChannelPressure, channel, -1, -1, value);
    if (controller == kPitchBend) return NoteEvent::from_host(time, NoteKind::PitchBend, channel, -1, -1, value);
    // The controller number travels where note events pass their key, and -1 fills the place of
    // the note id.
    return NoteEvent::from_host(time, NoteKind::ControlChange, channel, controller, -1, value);
}

// Declared early because the two parts below cast themselves down to it; their bodies come after
// the class, where the cast can be checked.
class Vst3Plugin;

// setState and getState exist in both interfaces with one signature; these
// parts keep the component's and the controller's apart.
class ComponentPart : public IComponent {
public:
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;
};
class ControllerPart : public IEditController {
public:
    // Accepts the call and reads nothing: the component's part stores and loads everything for
    // this one object.
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
};

// Joins a host to one Instance. Its interfaces share a single reference count, but each brings its
// own FUnknown, so conversions to an interface name the path through a part. The usual course is
// initialize, setupProcessing, setActive(true), process for each block, setActive(false),
// terminate. Within process, host data becomes changes and note events for inst_, which calls back
// through EventSink to send notes. Edits from inst_ reach the host through GestureSink. Atomics
// carry the bus switches and the last status between threads, and a mutex guards the component
// handler.
class Vst3Plugin final : public ComponentPart,
                         public IAudioProcessor,
                         public ControllerPart,
                         public IMidiMapping,
                         public IProcessContextRequirements,
                         GestureSink,
                         EventSink {
public:
    // host_param_count reads inst_, which works because inst_ is declared, and so built, before
    // host_params_.
    explicit Vst3Plugin(const PluginType& type) : inst_(type), host_params_(host_param_count()) {
        const auto slots = inst_.params();
        // The table gives the index of the slot, not a pointer; find_param looks the slot up
        // again.
        for (std::size_t i = 0; i < slots.size(); ++i) host_params_.insert(slots[i].host_id, static_cast<std::uint32_t>(i));
        if (has_midi_mapping())
            for (std::uint32_t k = 0; k < MIDI_PARAM_COUNT; ++k)
                host_params_.insert(midi_param(0, 0) + k, MIDI_ENTRY | k);
        // inst_ now holds a pointer to this object, which the destructor takes back.
        inst_.set_gesture_sink(this);
    }

    // ---- FUnknown
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        void* p = nullptr;
        // FUnknown and IPluginBase are reachable on several paths. They are answered with the
        // component's, so a host that compares FUnknown pointers sees one object.
        if (IID_FUnknown.matches(iid) || IID_IPluginBase.matches(iid) || IID_IComponent.matches(iid))
            p = static_cast<IComponent*>(static_cast<ComponentPart*>(this));
        else if (IID_IAudioProcessor.matches(iid)) p = static_cast<IAudioProcessor*>(this);
        else if (IID_IEditController.matches(iid)) p = static_cast<IEditController*>(static_cast<ControllerPart*>(this));
        else if (IID_IMidiMapping.matches(iid)) p = static_cast<IMidiMapping*>(this);
        else if (IID_IProcessContextRequirements.matches(iid)) p = static_cast<IProcessContextRequirements*>(this);
        // For an id not listed above, p is still null here.
        return hand_out(*this, p, obj);
    }
    std::uint32_t addRef() override { return refs_.add(); }
    // The deletion is written here because the destructor is private: the object ends with its
    // last reference, not by an outside delete.
    std::uint32_t release() override { return refs_.release([this] { delete this; }); }

    // ---- IPluginBase (both parts). The host context may offer the run loop
    // that drives the editor.
    tresult initialize(FUnknown* context) override {
        // The new context is referenced before the old one is released, so passing the same
        // context twice cannot destroy it in between. Both parts share this override, and a second
        // call simply replaces the pointer.
        if (context) context->addRef();
        if (host_context_) host_context_->release();
        host_context_ = context;
        return kResultOk;
    }
    // Clearing the pointer makes a second call harmless and keeps the destructor from releasing
    // the context again.
    tresult terminate() override {
        if (host_context_) host_context_->release();
        host_context_ = nullptr;
        return kResultOk;
    }

    // ---- IComponent
    tresult getControllerClassId(TUID) override { return kResultFalse; }
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override;
    tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) override {
        // There is at most one bus per type and direction, so 0 is the sole valid index. An
        // unknown type or direction has a count of 0 and is refused too.
        if (index != 0 || getBusCount(type, dir) < 1) return kInvalidArgument;
        // The switches take effect at the next block. For the audio output the call succeeds
        // without storing anything: process renders whenever it gets usable buffers.
        if (type == kAudio && dir == kInput) input_active_.store(state != 0, std::memory_order_relaxed);
        if (type == kEvent && dir == kInput) events_active_.store(state != 0, std::memory_order_relaxed);
        if (type == kEvent && dir == kOutput) events_out_active_.store(state != 0, std::memory_order_relaxed);
        return kResultOk;
    }
    tresult setActive(TBool state) override {
        if (!state) {
            inst_.deactivate();
            return kResultOk;
        }
        // Uses the last setup that setupProcessing accepted, or the defaults of setup_ when there
        // was none. Both have a positive block size, so the cast keeps its value.
        return inst_.activate(setup_.sampleRate, 1, static_cast<std::uint32_t>(setup_.maxSamplesPerBlock))
                   ? kResultOk
                   : kResultFalse;
    }
    tresult component_set_state(IBStream* stream);
    tresult component_get_state(IBStream* stream);
    Instance& instance() noexcept { return inst_; }

    // ---- IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t num_ins, SpeakerArrangement* outputs,
                               std::int32_t num_outs) override;
    tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement& arr) override {
        const AudioLayout& l = inst_.layout();
        const std::uint32_t ch = dir == kInput ? l.main_input_channels : l.main_output_channels;
        const auto a = arrangement_for(ch);
        // A layout without a main input has 0 channels and so no arrangement, which makes a
        // question about its input invalid.
        if (index != 0 || !a) return kInvalidArgument;
        arr = *a;
        return kResultOk;
    }
    tresult canProcessSampleSize(std::int32_t size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    std::uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override {
        if (setup.symbolicSampleSize != kSample32) return kResultFalse;
        // NaN and infinity fail isfinite. The size is tested for being positive first, as a
        // negative one would turn into a huge unsigned number in the next comparison.
        if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0 ||
            static_cast<std::uint32_t>(setup.maxSamplesPerBlock) > Instance::MAX_BLOCK)
            return kInvalidArgument;
        // Stored for later: the instance sees it at the next setActive(true). A refused setup
        // leaves the former one in place.
        setup_ = setup;
        return kResultOk;
    }
    // The light reset only: VST3 has no call of CLAP's full reset; its hosts
    // deactivate and activate instead, which builds everything anew.
    tresult setProcessing(TBool state) override {
        if (state) inst_.reset();
        return kResultOk;
    }
    tresult process(ProcessData& data) override;
    std::uint32_t getTailSamples() override {
        // Endless either by the plug-in's own declaration or because the last block that had
        // frames ended with KeepAlive, so the answer can change while playing.
        const bool endless = inst_.info().endless_tail ||
                             last_status_.load(std::memory_order_relaxed) == ProcessStatus::KeepAlive;
        return endless ? kInfiniteTail : kNoTail;
    }

    // ---- IEditController
    tresult setComponentState(IBStream*) override { return kResultOk; }  // one object: the component has it
    // Counts the hidden MIDI controller parameters too; parameter_info expects indices in this
    // range.
    std::int32_t getParameterCount() override { return static_cast<std::int32_t>(host_param_count()); }
    tresult getParameterInfo(std::int32_t index, ParameterInfo& info) override {
        return guarded("IEditController::getParameterInfo", tresult{kInternalError},
                       [&] { return parameter_info(index, info); });
    }
    tresult getParamStringByValue(ParamID id, ParamValue v, String128 out) override {
        if (!out) return kInvalidArgument;
        const HostParam p = find_param(id);
        if (!p) return kInvalidArgument;
        const ParamSlot* s = p.slot;
        return guarded("IEditController::getParamStringByValue", tresult{kInternalError}, [&] {
            // A slot's text is made from the plain value. A MIDI controller parameter shows its
            // number as std::to_string prints it, with six decimals. 128 is the unit count of
            // String128, which sizeof cannot give for a parameter.
            copy_utf16(s ? s->param->to_text(s->param->unnormalize(to_float(v))) : std::to_string(unit_value(v)), out, 128);
            return kResultOk;
        });
    }
    tresult getParamValueByString(ParamID id, char16_t* text, ParamValue& v) override {
        // MIDI controller parameters have no slot, so text cannot be turned into a value for them.
        const ParamSlot* s = find_param(id).slot;
        if (!s || !text) return kInvalidArgument;
        // An empty result covers both text that from_text refuses and the fallback of guarded; v
        // is left untouched then.
        const auto plain = guarded("IEditController::getParamValueByString", std::optional<float>{},
                                   [&] { return s->param->from_text(from_utf16(text, 128)); });
        if (!plain) return kResultFalse;
        v = s->param->normalize(*plain);
        return kResultOk;
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue v) override {
        const ParamSlot* s = find_param(id).slot;
        // For a MIDI controller parameter plain and normalized are the same, so the value passes
        // unchanged; so does one with an unknown id.
        return s ? s->param->unnormalize(to_float(v)) : v;
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue v) override {
        const ParamSlot* s = find_param(id).slot;
        return s ? s->param->normalize(to_float(v)) : v;
    }
    ParamValue getParamNormalized(ParamID id) override {
        const HostParam p = find_param(id);
        if (p.slot) return p.slot->param->normalized();
        // Without a slot, a valid p must be a MIDI controller parameter. An unknown id reads as 0,
        // since the return type has no room for an error.
        return p ? controller_values_.get(p.midi) : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue v) override {
        const HostParam p = find_param(id);
        // Goes straight to the parameter and reports no edit: the value came from the host.
        if (p.slot) p.slot->param->set_value(p.slot->param->unnormalize(to_float(v)));
        else if (p) controller_values_.set(p.midi, v);
        return p ? kResultOk : kInvalidArgument;
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        // References the new handler before it becomes visible, so a thread that fetches it at
        // once finds it alive.
        if (handler) handler->addRef();
        IComponentHandler* old;
        {
            std::lock_guard lock(handler_mutex_);
            old = handler_;
            handler_ = handler;
        }
        // Released outside the lock, because this runs host code, which could call back into a
        // method that takes the same mutex.
        if (old) old->release();
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override {
        // The editor is the one view on offer; other names get null.
        if (!name || std::strcmp(name, kEditorViewName) != 0) return nullptr;
        return guarded("IEditController::createView", static_cast<IPlugView*>(nullptr), [&] {
            // The context is the one from initialize: null before that call and after terminate.
            return create_view(inst_, static_cast<IComponent*>(static_cast<ComponentPart*>(this)), host_context_);
        });
    }

    // ---- IMidiMapping
    tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                        ParamID& id) override {
        // Refusing without note input matters: the ids would not be in host_params_, and the host
        // would send changes that find_param cannot place.
        if (!has_midi_mapping() || bus != 0 || channel < 0 || channel >= MIDI_CHANNELS || controller < 0 ||
            controller >= kCountCtrlNumber)
            return kResultFalse;
        // The last pair, channel 15 and controller 129, gives index 2079, one below
        // MIDI_PARAM_COUNT.
        id = midi_param(channel, controller);
        return kResultTrue;
    }

    // ---- IProcessContextRequirements
    std::uint32_t getProcessContextRequirements() override {
        // Matches what process copies into its Transport: the position in beats, the tempo and the
        // playing state.
        return kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState;
    }

private:
    ~Vst3Plugin() {
        // Detached first, so that stopping the instance cannot report a gesture to an object that
        // is being taken apart.
        inst_.set_gesture_sink(nullptr);
        inst_.deactivate();
        // No lock is needed: the last reference is gone, so no other caller may still be using the
        // object.
        if (handler_) handler_->release();
        if (host_context_) host_context_->release();
    }

    bool has_midi_mapping() const noexcept { return inst_.info().note_input_name != nullptr; }
    std::size_t host_param_count() const noexcept {
        return inst_.params().size() + (has_midi_mapping() ? MIDI_PARAM_COUNT : 0);
    }

    // One of the plug-in's parameters, or one of the MIDI controller ones.
    struct HostParam {
        const ParamSlot* slot = nullptr;
        std::int32_t midi = -1;  // channel * kCountCtrlNumber + controller
        explicit operator bool() const noexcept { return slot || midi >= 0; }
    };
    HostParam find_param(ParamID id) const noexcept {
        const auto v = host_params_.find(id);
        if (!v) return {};
        // The top bit is removed to get the index back: 0x8000010B gives 267, which is channel 2,
        // controller 7.
        if (*v & MIDI_ENTRY) return {nullptr, static_cast<std::int32_t>(*v & ~MIDI_ENTRY)};
        return {&inst_.params()[*v], -1};
    }
    // Looks at all layouts, not just the chosen one. The bus therefore stays in the count when the
    // current layout has no input, and then shows 0 channels.
    bool has_input_bus() const noexcept {
        for (const auto& l : inst_.info().layouts)
            if (l.main_input_channels > 0) return true;
        return false;
    }

    // A referenced copy of the handler, so that no lock is held while the
    // host runs.
    IComponentHandler* handler() {
        std::lock_guard lock(handler_mutex_);
        // The reference is taken under the lock. Otherwise setComponentHandler could release the
        // last one between reading the pointer and counting it.
        if (handler_) handler_->addRef();
        return handler_;
    }
    template <typename F>
    void with_handler(F&& f) {
        // Without a handler, f is not run. The reference from handler() keeps h alive through f,
        // even when the host sets another handler meanwhile.
        if (IComponentHandler* h = handler()) {
            f(h);
            h->release();
        }
    }
    void begin_gesture(const ParamSlot& s) override { with_handler([&](IComponentHandler* h) { h->beginEdit(s.host_id); }); }
    void perform_edit(const ParamSlot& s, float normalized) override {
        with_handler([&](IComponentHandler* h) { h->performEdit(s.host_id, normalized); });
    }
    void end_gesture(const ParamSlot& s) override { with_handler([&](IComponentHandler* h) { h->endEdit(s.host_id); }); }

    tresult parameter_info(std::int32_t index, ParameterInfo& info);
    std::int32_t bounded(std::int32_t count, std::int32_t bound, const char* what) noexcept;
    void collect_changes(IParameterChanges* changes) noexcept;
    void collect_events(IEventList* events) noexcept;
    bool send(const NoteEvent& e) noexcept override;

    RefCount refs_;
    // Must stay above host_params_, whose size is computed from it during construction.
    Instance inst_;
    IdTable host_params_;  // every host id, the MIDI controller parameters' too
    ControllerValues controller_values_;
    // Lets setActive work before any setupProcessing call.
    ProcessSetup setup_{0, kSample32, 1024, 44100.0};
    // The three switches start as true to agree with kDefaultActive, which getBusInfo reports.
    std::atomic<bool> input_active_{true};
    std::atomic<bool> events_active_{true};
    std::atomic<bool> events_out_active_{true};
    // Written by process and read by getTailSamples, possibly on different threads.
    std::atomic<ProcessStatus> last_status_{ProcessStatus::Normal};
    std::mutex handler_mutex_;
    IComponentHandler* handler_ = nullptr;
    FUnknown* host_context_ = nullptr;  // from initialize, the host's main thread
    // Borrowed from ProcessData for the length of one call and null outside it; send refuses when
    // it is null.
    IEventList* out_ = nullptr;  // during process
};

// The downcast is valid because Vst3Plugin is the one class that derives from this part.
tresult ComponentPart::setState(IBStream* s) { return static_cast<Vst3Plugin*>(this)->component_set_state(s); }
tresult ComponentPart::getState(IBStream* s) { return static_cast<Vst3Plugin*>(this)->component_get_state(s); }

// ---------------------------------------------------------------- buses

std::int32_t Vst3Plugin::getBusCount(std::int32_t type, std::int32_t dir) {
    const PluginInfo& info = inst_.info();
    // There is one audio output whatever the layouts say, an input if some layout has one, and
    // nothing for an unknown direction.
    if (type == kAudio) return dir == kInput ? (has_input_bus() ? 1 : 0) : dir == kOutput ? 1 : 0;
    if (type == kEvent) {
        if (dir == kInput) return info.note_input_name ? 1 : 0;
        if (dir == kOutput) return info.note_output_name ? 1 : 0;
    }
    return 0;
}

tresult Vst3Plugin::getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo& bus) {
    if (index != 0 || getBusCount(type, dir) < 1) return kInvalidArgument;
    // Clears the whole struct first, so nothing the caller left in it survives.
    bus = BusInfo{};
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    const PluginInfo& info = inst_.info();
    if (type == kAudio) {
        const AudioLayout& l = inst_.layout();
        bus.channelCount = static_cast<std::int32_t>(dir == kInput ? l.main_input_channels : l.main_output_channels);
        copy_utf16(dir == kInput ? MAIN_INPUT_NAME : MAIN_OUTPUT_NAME, bus.name, 128);
    } else {
        // For an event bus the channels are MIDI channels, not audio ones.
        bus.channelCount = MIDI_CHANNELS;
        // The name cannot be null here: getBusCount reports an event bus only when its name is
        // set.
        copy_utf16(dir == kInput ? info.note_input_name : info.note_output_name, bus.name, 128);
    }
    return kResultOk;
}

tresult Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, std::int32_t num_ins,
                                       SpeakerArrangement* outputs, std::int32_t num_outs) {
    if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && !inputs) || (num_outs > 0 && !outputs))
        return kInvalidArgument;
    // The layout may not change under a running instance; the host has to call setActive(false)
    // first.
    if (inst_.active()) return kResultFalse;
    const auto layouts = inst_.info().layouts;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const AudioLayout& l = layouts[i];
        const std::int32_t want_in = l.main_input_channels > 0 ? 1 : 0;
        const std::int32_t want_out = l.main_output_channels > 0 ? 1 : 0;
        // The bus counts must match exactly. A host that offers an input to a layout without one
        // is sent on to the next layout.
        if (num_ins != want_in || num_outs != want_out) continue;
        // Exactly the layout's arrangement: a stereo-surround or side pair has
        // two channels too, but is not what the plug-in renders.
        if (want_in && inputs[0] != arrangement_for(l.main_input_channels)) continue;
        // An empty optional equals no arrangement, so a layout that is neither mono nor stereo is
        // never chosen here.
        if (want_out && outputs[0] != arrangement_for(l.main_output_channels)) continue;
        // The first match decides: when select_layout refuses it, later layouts are not tried.
        return inst_.select_layout(i) ? kResultTrue : kResultFalse;
    }
    return kResultFalse;
}

// ---------------------------------------------------------------- parameters

tresult Vst3Plugin::parameter_info(std::int32_t index, ParameterInfo& info) {
    const auto slots = inst_.params();
    // Comes before the clearing below, so a refused call leaves info as it was.
    if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
    info = ParameterInfo{};
    // The plug-in's own parameters come first and the MIDI ones behind them.
    if (static_cast<std::size_t>(index) < slots.size()) {
        const ParamSlot& s = slots[static_cast<std::size_t>(index)];
        const FloatParamSpec& desc = s.param->desc();
        info.id = s.host_id;
        copy_utf16(desc.name, info.title, 128);
        copy_utf16(desc.name, info.shortTitle, 128);
        copy_utf16(desc.unit, info.units, 128);
        // The spec's default is a plain value, while the host expects the range 0 to 1.
        info.defaultNormalizedValue = s.param->normalize(s.param->default_value());
        info.flags = desc.automatable ? kCanAutomate : 0;
        return kResultOk;
    }
    // With 10 slots, index 277 gives k = 267, hence channel 2 and controller 7. This is the same
    // layout that midi_param builds.
    const auto k = static_cast<std::int32_t>(static_cast<std::size_t>(index) - slots.size());
    const std::int32_t channel = k / kCountCtrlNumber, controller = k % kCountCtrlNumber;
    info.id = midi_param(channel, controller);
    const std::string what = controller == kAfterTouch  ? "Channel Pressure"
                             : controller == kPitchBend ? "Pitch Bend"
                                                        : "CC " + std::to_string(controller);
    // Channels are shown from 1, so channel 2, controller 7 reads "MIDI CC 7 (channel 3)".
    copy_utf16("MIDI " + what + " (channel " + std::to_string(channel + 1) + ")", info.title, 128);
    copy_utf16(what, info.shortTitle, 128);
    info.defaultNormalizedValue = ControllerValues::default_of(k);
    // Hidden because hosts reach these through getMidiControllerAssignment rather than through a
    // list shown to the user.
    info.flags = kIsReadOnly | kIsHidden;
    return kResultOk;
}

// ---------------------------------------------------------------- state

tresult Vst3Plugin::component_get_state(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    try {
        // The text is complete before the first write, so a failure while saving leaves the stream
        // untouched. A failed write can still leave part of it there.
        const std::string text = inst_.save_state();
        std::size_t done = 0;
        while (done < text.size()) {
            // 150000 bytes go out as 65536, 65536 and 18928 when the stream takes each piece
            // whole. If it takes less, the next turn starts where it stopped.
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - done, STREAM_CHUNK));
            std::int32_t written = 0;
            // The const_cast is needed because write takes a non-const pointer. A count of 0 would
            // loop forever and one above n would run past the text, so both end the save.
            if (stream->write(const_cast<char*>(text.data() + done), n, &written) != kResultOk || written <= 0 ||
                written > n)
                return kResultFalse;
            done += static_cast<std::size_t>(written);
        }
        return kResultOk;
    } catch (const std::exception& e) {
        log_error(std::string("state save failed: ") + e.what());
        return kResultFalse;
    }
}

tresult Vst3Plugin::component_set_state(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    try {
        std::string text;
        char chunk[STREAM_CHUNK];
        for (;;) {
            std::int32_t got = 0;
            const tresult r = stream->read(chunk, STREAM_CHUNK, &got);
            // The count comes from the host and is used as a length below, so it must lie within
            // the buffer first.
            if (got < 0 || got > STREAM_CHUNK) return kResultFalse;
            // Checked before appending, so the text does not grow past the limit however long the
            // stream is.
            if (text.size() + static_cast<std::size_t>(got) > MAX_STATE_BYTES) {
                log_error("state load failed: state too large");
                return kResultFalse;
            }
            text.append(chunk, static_cast<std::size_t>(got));
            // Tested after the append, because a stream may return its last bytes together with a
            // result other than kResultOk.
            if (r != kResultOk || got == 0) break;
        }
        if (!inst_.load_state(text)) return kResultFalse;
    } catch (const std::exception& e) {
        log_error(std::string("state load failed: ") + e.what());
        return kResultFalse;
    }
    // Asks the host to read the parameter values again. It comes after a successful load, when the
    // new values are in place, and runs with no lock held.
    with_handler([](IComponentHandler* h) { h->restartComponent(kParamValuesChanged); });
    return kResultOk;
}

// ---------------------------------------------------------------- processing

// A host's count, bounded; what is cut off is flagged.
std::int32_t Vst3Plugin::bounded(std::int32_t count, std::int32_t bound, const char* what) noexcept {
    // A negative count becomes 0, so the callers' loops do not run.
    if (count <= bound) return std::max(count, 0);
    // 9000 queues against a bound of 8192 are reported as 808 cut off.
    inst_.flag_failure(AudioFailures::HostListCut, what, static_cast<std::uint32_t>(count - bound));
    return bound;
}

// The controller parameters' points are controller values, which the
// instance may thin: they come queue by queue, not in time order with the
// notes.
void Vst3Plugin::collect_changes(IParameterChanges* changes) noexcept {
    if (!changes) return;
    const std::int32_t queues = bounded(changes->getParameterCount(), MAX_QUEUES, "IParameterChanges");
    for (std::int32_t i = 0; i < queues; ++i) {
        IParamValueQueue* q = changes->getParameterData(i);
        if (!q) continue;
        // Looked up once per queue, since its points belong to one parameter. Queues with an
        // unknown id are passed over.
        const HostParam p = find_param(q->getParameterId());
        if (!p) continue;
        const ParamSlot* s = p.slot;
        const std::int32_t points = bounded(q->getPointCount(), MAX_LIST, "IParamValueQueue");
        for (std::int32_t k = 0; k < points; ++k) {
            std::int32_t offset = 0;
            ParamValue v = 0.0;
            // A point the host fails to deliver is skipped, and the rest of the queue still
            // counts.
            if (q->getPoint(k, offset, v) != kResultOk) continue;
            // A negative offset becomes the start of the block; without this the cast would turn
            // it into a time far in the future.
            const auto time = static_cast<std::uint32_t>(std::max(offset, 0));
            if (s) {
                // The instance gets plain values, while the queue holds normalized ones.
                inst_.add_change(time, *s, s->param->unnormalize(to_float(v)));
            } else {
                // The channel and controller of our own table: always a MIDI one.
                if (const auto e = controller_event(time, p.midi / kCountCtrlNumber, p.midi % kCountCtrlNumber, v))
                    inst_.add_control(*e);
                // Each point overwrites the one before, so the last point read is what
                // getParamNormalized returns afterwards.
                controller_values_.set(p.midi, v);
            }
        }
    }
}

void Vst3Plugin::collect_events(IEventList* events) noexcept {
    if (!events) return;
    const std::int32_t count = bounded(events->getEventCount(), MAX_LIST, "IEventList");
    for (std::int32_t i = 0; i < count; ++i) {
        // Emptied on each turn, so no fields of the event before can show through.
        Event ev{};
        if (events->getEvent(i, ev) != kResultOk) continue;
        const auto time = static_cast<std::uint32_t>(std::max(ev.sampleOffset, 0));
        // None: refused by NoteEvent::from_host, which the instance counts.
        std::optional<NoteEvent> e;
        switch (ev.type) {
            case kNoteOnEvent:
                e = NoteEvent::from_host(time, NoteKind::NoteOn, ev.noteOn.channel, ev.noteOn.pitch, ev.noteOn.noteId,
                                         ev.noteOn.velocity);
                break;
            case kNoteOffEvent:
                // The note id, when the host gives one, names the note to end.
                e = NoteEvent::from_host(time, NoteKind::NoteOff, ev.noteOff.channel, ev.noteOff.pitch,
                                         ev.noteOff.noteId, ev.noteOff.velocity);
                if (e) e->by_id = true;
                break;
            case kPolyPressureEvent:
                e = NoteEvent::from_host(time, NoteKind::PolyPressure, ev.polyPressure.channel, ev.polyPressure.pitch,
                                         ev.polyPressure.noteId, ev.polyPressure.pressure);
                break;
            case kDataEvent:
                // SysEx passes on its time and kind alone; the bytes behind the host's pointer are
                // not read or kept.
                e.emplace();
                e->time = time;
                e->kind = NoteKind::SysEx;
                break;
            case kNoteExpressionValueEvent: {
                static constexpr NoteKind kinds[] = {NoteKind::Volume,  NoteKind::Pan,        NoteKind::Tuning,
                                                     NoteKind::Vibrato, NoteKind::Expression, NoteKind::Brightness};
                // Guards the table index below. Here `continue` goes on with the next event, so an
                // unknown type is dropped without reaching add_event.
                if (ev.noteExpressionValue.typeId > kBrightnessTypeID) continue;
                e.emplace();
                e->time = time;
                e->kind = kinds[ev.noteExpressionValue.typeId];
                // These events name their note by id alone; channel and key keep the defaults of
                // NoteEvent.
                e->note_id = ev.noteExpressionValue.noteId;
                e->value = unit_value(ev.noteExpressionValue.value);
                break;
            }
            case kLegacyMIDICCOutEvent: {
                const LegacyMIDICCOutEvent& cc = ev.midiCCOut;
                // The fields are signed bytes, so a negative value is raised to 0 before the bits
                // are put together.
                const int v1 = std::clamp<int>(cc.value, 0, 127), v2 = std::clamp<int>(cc.value2, 0, 127);
                if (cc.controlNumber == kCtrlProgramChange) {
                    e = NoteEvent::from_host(time, NoteKind::ProgramChange, cc.channel, v1, -1, 0.0);
                } else if (cc.controlNumber == kPitchBend) {
                    // Two 7-bit halves, low one first, make 0 to 16383: v1 = 0 and v2 = 64 give
                    // 8192 / 16383, just above the middle.
                    e = controller_event(time, cc.channel, kPitchBend, (v1 | (v2 << 7)) / 16383.0);
                } else if (cc.controlNumber <= kPitchBend) {
                    // Reached for 0 to 128, as 129 was taken above. A value of 127 becomes 1.0.
                    e = controller_event(time, cc.channel, cc.controlNumber, v1 / 127.0);
                } else {
                    continue;
                }
                break;
            }
            default: continue;
        }
        // Passed on even when empty, so that a refused event is noticed, unlike the types left by
        // `continue`.
        inst_.add_event(e);
    }
}

// Called by the instance while process runs, between begin_block and end_block. It turns one note
// event into the host's form and returns false when there is nowhere to put it, the kind has no
// form here, or the host does not accept it.
bool Vst3Plugin::send(const NoteEvent& e) noexcept {
    IEventList* out = out_;
    if (!out || !inst_.info().note_output_name) return false;
    Event ev{};
    ev.busIndex = 0;
    // The time is unsigned and the host's offset signed; the cap keeps a large one from turning
    // negative.
    ev.sampleOffset = static_cast<std::int32_t>(std::min<std::uint32_t>(e.time, std::numeric_limits<std::int32_t>::max()));
    // Clamped to MIDI's ranges before narrowing to 16 bits, so a negative channel or note goes out
    // as 0.
    const auto ch = static_cast<std::int16_t>(std::clamp<int>(e.channel, 0, 15));
    const auto key = static_cast<std::int16_t>(std::clamp<int>(e.note, 0, 127));
    const float v = static_cast<float>(unit_value(e.value));
    switch (e.kind) {
        case NoteKind::NoteOn:
            ev.type = kNoteOnEvent;
            ev.noteOn = NoteOnEvent{ch, key, 0.0f, v, 0, e.note_id};
            break;
        case NoteKind::NoteOff:
            ev.type = kNoteOffEvent;
            // Velocity, note id, tuning: not the order of NoteOnEvent above.
            ev.noteOff = NoteOffEvent{ch, key, v, e.note_id, 0.0f};
            break;
        case NoteKind::PolyPressure:
            ev.type = kPolyPressureEvent;
            ev.polyPressure = PolyPressureEvent{ch, key, v, e.note_id};
            break;
        case NoteKind::ControlChange:
        case NoteKind::ChannelPressure:
        case NoteKind::PitchBend:
        case NoteKind::ProgramChange: {
            // Uses the bytes of the MIDI message for the value. Byte 0, the status, is not used:
            // controlNumber and channel say the same. No bytes means the event cannot be sent.
            const auto bytes = e.to_midi();
            if (!bytes) return false;
            ev.type = kLegacyMIDICCOutEvent;
            ev.midiCCOut.channel = static_cast<std::int8_t>(ch);
            switch (e.kind) {
                case NoteKind::ControlChange:
                    ev.midiCCOut.controlNumber = (*bytes)[1];
                    ev.midiCCOut.value = static_cast<std::int8_t>((*bytes)[2]);
                    break;
                case NoteKind::ChannelPressure:
                    ev.midiCCOut.controlNumber = static_cast<std::uint8_t>(kAfterTouch);
                    ev.midiCCOut.value = static_cast<std::int8_t>((*bytes)[1]);
                    break;
                case NoteKind::PitchBend:
                    ev.midiCCOut.controlNumber = static_cast<std::uint8_t>(kPitchBend);
                    // Low seven bits first, then the high ones, the order in which collect_events
                    // puts them together.
                    ev.midiCCOut.value = static_cast<std::int8_t>((*bytes)[1]);
                    ev.midiCCOut.value2 = static_cast<std::int8_t>((*bytes)[2]);
                    break;
                // Only ProgramChange is left here, since the outer cases let in four kinds. Its
                // program number is the message's first data byte.
                default:
                    ev.midiCCOut.controlNumber = kCtrlProgramChange;
                    ev.midiCCOut.value = static_cast<std::int8_t>((*bytes)[1]);
                    break;
            }
            break;
        }
        // The remaining kinds, such as SysEx and the note expressions, are not sent.
        default: return false;
    }
    return out->addEvent(ev) == kResultOk;
}

// Runs one block: checks the sizes, copies the transport, picks usable buffers, opens the block,
// feeds it changes and events, closes it and reports silence. Invalid sizes return before any
// state changes.
tresult Vst3Plugin::process(ProcessData& data) {
    if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;

    Transport t;
    // The instance's own rate stands unless the host's context brings a usable one.
    t.sample_rate = inst_.sample_rate();
    if (const ProcessContext* c = data.processContext) {
        if (std::isfinite(c->sampleRate) && c->sampleRate > 0.0) t.sample_rate = c->sampleRate;
        t.playing = (c->state & kPlaying) != 0;
        t.pos_samples = c->projectTimeSamples;
        // Without its valid bit the field may hold leftovers, so the default of Transport is kept.
        if (c->state & kTempoValid) t.tempo = c->tempo;
        if (c->state & kProjectTimeMusicValid) t.pos_beats = c->projectTimeMusic;
    }

    // Without an output buffer the call only carries parameter changes.
    HostAudio audio;
    // Just the first output bus is used; further ones are left as the host gave them.
    AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
    bool out_ok = out && out->numChannels > 0 && out->channelBuffers32;
    // One missing channel pointer makes the whole bus unusable, since the instance gets the
    // pointer array as it is.
    for (std::int32_t c = 0; out_ok && c < out->numChannels; ++c) out_ok = out->channelBuffers32[c] != nullptr;
    if (out_ok) {
        audio.frames = static_cast<std::uint32_t>(data.numSamples);
        audio.outputs = out->channelBuffers32;
        audio.output_channels = static_cast<std::uint32_t>(out->numChannels);
        const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
        // An input that was switched off is treated like one that is not there: audio.inputs stays
        // at its default.
        if (in && in->numChannels > 0 && in->channelBuffers32 && input_active_.load(std::memory_order_relaxed)) {
            audio.inputs = in->channelBuffers32;
            audio.input_channels = static_cast<std::uint32_t>(in->numChannels);
        }
    }
    // The block may be played in part while its events are read: the output
    // list is in place first.
    out_ = events_out_active_.load(std::memory_order_relaxed) ? data.outputEvents : nullptr;
    // Opens the block before anything is added to it. The sink is null when the output list is
    // absent or switched off.
    inst_.begin_block(audio, t, out_ ? static_cast<EventSink*>(this) : nullptr);
    collect_changes(data.inputParameterChanges);
    // Switching off the event bus stops notes, but controller values that come as parameter
    // changes were already taken above.
    if (events_active_.load(std::memory_order_relaxed)) collect_events(data.inputEvents);
    const ProcessStatus status = inst_.end_block();
    // The list belongs to this call, so a later send must not find it.
    out_ = nullptr;
    // Hosts skip work on channels flagged silent (a tail that has died away).
    if (out_ok)
        out->silenceFlags = audio.frames > 0 ? silent_channels(out->channelBuffers32, audio.output_channels, audio.frames) : 0;
    // A call without frames says nothing about the tail, so the status of the last real block
    // stays.
    if (audio.frames > 0) last_status_.store(status, std::memory_order_relaxed);
    return kResultOk;
}

// ---------------------------------------------------------------- factory

class Factory final : public IPluginFactory3 {
public:
    // The four interfaces form one line of inheritance, so a single pointer answers for each of
    // them.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (IID_FUnknown.matches(iid) || IID_IPluginFactory.matches(iid) || IID_IPluginFactory2.matches(iid) ||
            IID_IPluginFactory3.matches(iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // A static object: the count is kept for the host's sake only.
    std::uint32_t addRef() override { return refs_.fetch_add(1) + 1; }
    std::uint32_t release() override {
        std::uint32_t n = refs_.load();
        // Counts down but not below 0: a surplus release returns 0 instead of wrapping. When
        // another thread gets in first, the failed exchange reloads n and the test runs again.
        while (n > 0 && !refs_.compare_exchange_weak(n, n - 1)) {
        }
        return n > 0 ? n - 1 : 0;
    }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        *info = PFactoryInfo{};
        const auto types = product_plugins();
        // The factory has one set of contact texts, taken from the first plug-in. With no plug-ins
        // they stay empty.
        if (!types.empty()) {
            copy_text(types[0].info->vendor, info->vendor, sizeof info->vendor);
            copy_text(types[0].info->url, info->url, sizeof info->url);
            copy_text(types[0].info->email, info->email, sizeof info->email);
        }
        // Tells hosts that the texts are also available as UTF-16, through getClassInfoUnicode.
        info->flags = kUnicode;
        return kResultOk;
    }
    std::int32_t countClasses() override { return static_cast<std::int32_t>(product_plugins().size()); }

    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        const PluginInfo* p = type_info(index);
        if (!p || !info) return kInvalidArgument;
        // Has to come first, as it clears the struct before filling it.
        fill_common(*info, *p);
        copy_text(p->name, info->name, sizeof info->name);
        return kResultOk;
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        const PluginInfo* p = type_info(index);
        if (!p || !info) return kInvalidArgument;
        fill_common(*info, *p);
        copy_text(p->name, info->name, sizeof info->name);
        copy_text(p->vendor, info->vendor, sizeof info->vendor);
        copy_text(p->version, info->version, sizeof info->version);
        copy_text(SDK_VERSION, info->sdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }
    tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) override {
        const PluginInfo* p = type_info(index);
        if (!p || !info) return kInvalidArgument;
        fill_common(*info, *p);
        // The limit is a count of units. sizeof would give 128 here, twice the room there is.
        copy_utf16(p->name, info->name, 64);
        copy_utf16(p->vendor, info->vendor, 64);
        copy_utf16(p->version, info->version, 64);
        copy_utf16(SDK_VERSION, info->sdkVersion, 64);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        for (const PluginType& type : product_plugins()) {
            // cid is 16 raw bytes, not text, so it is compared by length.
            if (std::memcmp(type.info->vst3_class_id.bytes.data(), cid, 16) != 0) continue;
            Vst3Plugin* p = nullptr;
            try {
                p = new Vst3Plugin(type);
            } catch (const std::exception& e) {
                log_error(std::string("plug-in creation failed: ") + e.what());
                return kOutOfMemory;
            }
            // Takes a reference for the host when the interface exists.
            const tresult r = p->queryInterface(iid, obj);
            // Drops the reference held since creation. After a successful query the host's is the
            // one left; after a failed one this deletes the object, and r carries the error.
            static_cast<IComponent*>(static_cast<ComponentPart*>(p))->release();
            return r;
        }
        return kNoInterface;
    }
    tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
    static const PluginInfo* type_info(std::int32_t index) {
        const auto types = product_plugins();
        // Negative indices are sorted out before the cast to an unsigned type could make them
        // large. Null stands for an index out of range.
        return index >= 0 && static_cast<std::size_t>(index) < types.size() ? types[static_cast<std::size_t>(index)].info
                                                                            : nullptr;
    }
    // The fields the three class-info forms share.
    template <typename Info>
    static void fill_common(Info& info, const PluginInfo& p) {
        info = Info{};
        std::memcpy(info.cid, p.vst3_class_id.bytes.data(), 16);
        info.cardinality = kManyInstances;
        copy_text(kVstAudioEffectClass, info.category, sizeof info.category);
        // PClassInfo lacks these fields, so the block is left out when the template is built for
        // it.
        if constexpr (requires { info.subCategories; }) {
            info.classFlags = 0;
            copy_text(subcategories(p), info.subCategories, sizeof info.subCategories);
        }
    }
    // Joins the entries with '|' and no bar at the ends: "Fx" and "Delay" become "Fx|Delay". An
    // empty list gives an empty text.
    static std::string subcategories(const PluginInfo& p) {
        std::string s;
        for (const char* c : p.vst3_subcategories) {
            if (!s.empty()) s += '|';
            s += c;
        }
        return s;
    }
    // Starts at 0 because factory_reference adds the first reference itself.
    std::atomic<std::uint32_t> refs_{0};
};

EntryCount module_entries;

}  // namespace

IPluginFactory* factory_reference() noexcept {
    // Built on the first call and kept until the program or module ends, so releasing it frees
    // nothing.
    static Factory f;
    f.addRef();
    return &f;
}

bool module_entry() {
    // Each call here is to be matched by one module_exit, which takes the entry back.
    module_entries.enter();
    setup_logging();
    return true;
}

bool module_exit() {
    module_entries.leave();
    return true;
}

// Works just for components made by the factory above. The cast back goes through ComponentPart,
// the path used to hand the pointer out, and is not checked at run time.
Instance* instance_of(IComponent* component) noexcept {
    return component ? &static_cast<Vst3Plugin*>(static_cast<ComponentPart*>(component))->instance() : nullptr;
}

}  // namespace vantorium::fw::vst3

