/*
 * Provides two plug-ins from one class, TestPlugin, whose constructor flag picks sine synth or
 * gain effect; product_plugins hands both to the framework. A restored label takes a round trip:
 * load_fields stores it as pending and raises a counter, process sees the change and schedules
 * ApplyLabel, and a later process call announces the result as a control change. Parameters,
 * plug-in and task hold the same Shared object, with its strings under a mutex and its counters
 * atomic, so process takes no lock of its own. The editor reaches "gain" through its GuiContext
 * and shares window state and a redraw flag with the plug-in.
 */
#include "test_product.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "base/numeric.h"

#include <GL/gl.h>

namespace vantorium::test_product {
namespace {

using fw::NoteEvent;
using fw::NoteKind;

constexpr const char* VENDOR = "Vantorium Test";
constexpr const char* VERSION = "0.9.1";
constexpr const char* URL = "https://example.org/vantorium-test";
constexpr const char* EMAIL = "test@example.org";
constexpr const char* SYNTH_FEATURES[] = {"instrument", "synthesizer", "stereo"};
constexpr const char* GAIN_FEATURES[] = {"audio-effect", "stereo"};
constexpr const char* SYNTH_SUBCATEGORIES[] = {"Instrument", "Synth"};
constexpr const char* GAIN_SUBCATEGORIES[] = {"Fx", "Dynamics"};
constexpr fw::AudioLayout SYNTH_LAYOUTS[] = {{0, 2}};
constexpr fw::AudioLayout GAIN_LAYOUTS[] = {{2, 2}, {1, 2}};

// Both class ids are exactly 16 characters, the size of a VST3 class id, and they must differ
// because hosts tell plug-ins apart by them.
constexpr fw::PluginInfo SYNTH_INFO{
    .name = "VT Synth",
    .vendor = VENDOR,
    .version = VERSION,
    .url = URL,
    .email = EMAIL,
    .clap_id = SYNTH_CLAP_ID,
    .clap_description = "A sine per note.",
    .clap_features = SYNTH_FEATURES,
    .vst3_class_id = fw::Vst3ClassId("VantoriumTestSyn"),
    .vst3_subcategories = SYNTH_SUBCATEGORIES,
    .layouts = SYNTH_LAYOUTS,
    .note_input_name = "Note Input",
    .note_output_name = "Note Output",
};

constexpr fw::PluginInfo GAIN_INFO{
    .name = "VT Gain",
    .vendor = VENDOR,
    .version = VERSION,
    .url = URL,
    .email = EMAIL,
    .clap_id = GAIN_CLAP_ID,
    .clap_description = "Gain.",
    .clap_features = GAIN_FEATURES,
    .vst3_class_id = fw::Vst3ClassId("VantoriumTestFx1"),
    .vst3_subcategories = GAIN_SUBCATEGORIES,
    .layouts = GAIN_LAYOUTS,
    .note_input_name = "Note Input",
    .note_output_name = "Note Output",
};

// Text shows whole percents: 0.5 becomes "50 %" and parses back to 0.5, but 0.126 becomes "13 %"
// and comes back as 0.13.
fw::FloatParamSpec gain_spec() {
    fw::FloatParamSpec s;
    s.name = "Gain";
    s.default_value = 0.5f;
    s.unit = " %";
    s.value_to_text = [](float v) { return std::to_string(round_cast<int>(v * 100.0f)) + " %"; };
    s.text_to_value = [](std::string_view t) -> std::optional<float> {
        while (!t.empty() && (t.back() == ' ' || t.back() == '%')) t.remove_suffix(1);
        float x = 0.0f;
        auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        // Requiring the parse to reach the end rejects text such as "5x"; text left empty by the
        // stripping fails through the error code.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
        return x / 100.0f;
    };
    return s;
}

fw::FloatParamSpec tune_spec() {
    fw::FloatParamSpec s;
    s.name = "Tune";
    s.min = -12.0f;
    s.max = 12.0f;
    s.default_value = 0.0f;
    s.unit = " st";
    return s;
}

// The has_pending check makes a surplus run do nothing. Two restores before one run collapse into
// a single application of the later label, so `applied` can lag behind `restore_counter`.
class ApplyLabel final : public fw::TaskExecutor {
public:
    explicit ApplyLabel(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    void execute(std::uint32_t) override {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->has_pending) return;
        shared_->label = shared_->pending;
        shared_->has_pending = false;
        shared_->applied.fetch_add(1);
    }

private:
    std::shared_ptr<Shared> shared_;
};

class TestEditor final : public fw::Editor {
public:
    // The title pointer is kept, not copied, so it must outlive the editor; TestPlugin passes a
    // name from a static PluginInfo.
    TestEditor(std::shared_ptr<fw::EditorWindowState> state, std::shared_ptr<fw::RedrawFlag> redraw, const char* title)
        : state_(std::move(state)), redraw_(std::move(redraw)), title_(title) {}

    fw::EditorOptions options() const override { return {.title = title_, .min_width = 200, .min_height = 120}; }
    std::shared_ptr<fw::EditorWindowState> window_state() override { return state_; }
    std::shared_ptr<fw::RedrawFlag> redraw_flag() override { return redraw_; }

    bool open(std::shared_ptr<fw::GuiContext> context, const fw::EditorFrame& frame) override {
        gui_ = std::move(context);
        width_ = frame.width;
        // A reopened editor must not inherit a drag or a square from its last session.
        inside_ = dragging_ = false;
        return true;
    }
    bool draw(const fw::EditorFrame& frame) override {
        width_ = frame.width;
        // glClear obeys the scissor test, so it has to be off for the background to cover the
        // whole window.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!inside_) return true;
        // GL counts rows from the bottom.
        const int half = static_cast<int>(SQUARE / 2);
        glEnable(GL_SCISSOR_TEST);
        // With a height of 300 and the pointer at y = 100, the square's bottom row is 300 - 100 -
        // 20 = 180, which puts it at rows 80 to 119 from the top.
        glScissor(round_cast<int>(x_) - half, static_cast<int>(frame.height) - round_cast<int>(y_) - half,
                  static_cast<int>(SQUARE), static_cast<int>(SQUARE));
        glClearColor(SQUARE_COLOUR[0], SQUARE_COLOUR[1], SQUARE_COLOUR[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        return true;
    }
    void close() override { dragging_ = false; }

    void pointer_moved(float x, float y) override {
        x_ = x;
        y_ = y;
        inside_ = true;
        // gui_ is set whenever dragging_ is, since pointer_button starts no drag without it.
        if (dragging_) gui_->set_parameter_normalized("gain", position());
    }
    void pointer_left() override { inside_ = false; }
    // A gesture runs begin, set, end. A release with no drag under way is ignored, so a release
    // arriving after close() sends no second end.
    void pointer_button(fw::PointerButton b, bool pressed, std::uint32_t) override {
        if (b != fw::PointerButton::Left || !gui_) return;
        if (pressed) {
            dragging_ = true;
            gui_->begin_set_parameter("gain");
            gui_->set_parameter_normalized("gain", position());
        } else if (dragging_) {
            // The window may close first: the framework then ends the gesture.
            dragging_ = false;
            gui_->end_set_parameter("gain");
        }
    }

private:
    // Clamping holds the value at 0 or 1 when a drag leaves the window. At width 480, x = 120
    // gives 0.25.
    float position() const { return width_ > 0 ? std::clamp(x_ / static_cast<float>(width_), 0.0f, 1.0f) : 0.0f; }

    std::shared_ptr<fw::EditorWindowState> state_;
    std::shared_ptr<fw::RedrawFlag> redraw_;
    const char* title_;
    std::shared_ptr<fw::GuiContext> gui_;
    std::uint32_t width_ = 0;
    float x_ = 0.0f, y_ = 0.0f;
    bool inside_ = false;
    bool dragging_ = false;
};

}  // namespace

TestParams::TestParams(std::shared_ptr<Shared> shared)
    : gain(gain_spec()), tune(tune_spec()), shared_(std::move(shared)) {}

// The "gain" key must match the one TestEditor passes to its GuiContext.
std::vector<fw::ParamEntry> TestParams::param_map() { return {{"gain", &gain, ""}, {"tune", &tune, "Pitch"}}; }

// A label still waiting for the task is what gets saved, so saving straight after a load returns
// the loaded text.
std::map<std::string, std::string> TestParams::save_fields() {
    std::lock_guard lock(shared_->mutex);
    return {{LABEL_FIELD, shared_->has_pending ? shared_->pending : shared_->label}};
}

void TestParams::load_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [key, text] : fields) {
        if (key != LABEL_FIELD) {
            fw::log_unknown_field(key);
            continue;
        }
        std::lock_guard lock(shared_->mutex);
        shared_->pending = text;
        shared_->has_pending = true;
        // Raised only once the pending text is in place: process schedules one task per change it
        // sees, and a task that found nothing pending would leave the label unapplied.
        shared_->restore_counter.fetch_add(1);
    }
}

// params_ is built from shared_, so shared_ must stay declared before it in the class.
TestPlugin::TestPlugin(bool effect)
    : effect_(effect),
      shared_(std::make_shared<Shared>()),
      params_(std::make_shared<TestParams>(shared_)),
      editor_window_(std::make_shared<fw::EditorWindowState>(EDITOR_WIDTH, EDITOR_HEIGHT)),
      redraw_(std::make_shared<fw::RedrawFlag>()) {}

std::unique_ptr<fw::Editor> TestPlugin::editor() {
    return std::make_unique<TestEditor>(editor_window_, redraw_, effect_ ? GAIN_INFO.name : SYNTH_INFO.name);
}

// A refusal returns before the sample rate or the voices are touched.
bool TestPlugin::activate(const fw::ActivationConfig& config) {
    if (config.max_frames == refuse_max_frames.load()) return false;
    sample_rate_ = config.sample_rate;
    voices_ = {};
    return true;
}

// The seen counters are left alone, so a label applied around a reset is still announced.
void TestPlugin::reset() {
    voices_ = {};
    ++resets;
}

std::shared_ptr<fw::TaskExecutor> TestPlugin::task_executor() { return std::make_shared<ApplyLabel>(shared_); }

// Both process paths take their events through here so that they are recorded. Once `heard` is
// full, events still pass through unrecorded.
std::optional<NoteEvent> TestPlugin::next_event(fw::ProcessContext& ctx) {
    std::optional<NoteEvent> e = ctx.next_event();
    if (e && heard_count < heard.size()) heard[heard_count++] = *e;
    return e;
}

fw::ProcessStatus TestPlugin::process(fw::AudioBuffer& buffer, fw::ProcessContext& ctx) {
    ++pieces;
    heard_count = 0;
    if (editor_window_->open.load(std::memory_order_relaxed)) redraw_->raise();
    last_transport = ctx.transport();
    const std::uint64_t restores = shared_->restore_counter.load();
    // Several restores between two calls schedule one task, which is enough because only the
    // latest pending text counts.
    if (restores != seen_restore_) {
        seen_restore_ = restores;
        ctx.schedule_background_task(0);
    }
    const std::uint32_t applied = shared_->applied.load();
    if (applied != seen_applied_) {
        seen_applied_ = applied;
        NoteEvent cc;
        cc.kind = NoteKind::ControlChange;
        cc.channel = 0;
        cc.note = TASK_CC;
        // One applied label gives 1/127; from 127 on the value stays at 1.0.
        cc.value = std::min<std::uint32_t>(applied, 127) / 127.0;
        ctx.send_event(cc);
    }

    const float gain = params_->gain.value();
    const auto chans = buffer.channels;
    if (effect_) {
        while (auto e = next_event(ctx)) ctx.send_event(*e);
        if (buffer.input_channels == 1) {
            // A mono input feeds every output channel.
            for (std::uint32_t i = 0; i < buffer.frames; ++i) {
                // Read before the inner loop because chans[0] is also an output. With gain 0.5, an
                // input of 0.8 gives 0.4 everywhere; rereading it would give the second channel
                // 0.2.
                const float x = chans[0][i] * gain;
                for (float* ch : chans) ch[i] = x;
            }
        } else {
            for (float* ch : chans)
                for (std::uint32_t i = 0; i < buffer.frames; ++i) ch[i] *= gain;
        }
        return fw::ProcessStatus::Normal;
    }

    // Tune is in semitones: 12 doubles the frequency and -12 halves it.
    const double ratio = std::exp2(params_->tune.value() / 12.0);
    std::optional<NoteEvent> next = next_event(ctx);
    // `next` holds one event read ahead. Those due at or before frame i are forwarded and applied
    // before that frame is computed, which relies on events arriving in time order.
    const auto take_until = [&](std::uint32_t i) {
        for (; next && next->time <= i; next = next_event(ctx)) {
            ctx.send_event(*next);
            const auto key = next->note;
            if (next->kind == NoteKind::NoteOn && key >= 0) {
                // With all 16 voices sounding, a new note is forwarded but not played.
                auto* v = std::find_if(voices_.begin(), voices_.end(), [](const Voice& x) { return !x.on; });
                if (v != voices_.end()) *v = Voice{true, key, static_cast<float>(next->value), 0.0};
            } else if (next->kind == NoteKind::NoteOff) {
                // A key struck twice holds two voices, so a note-off silences every voice on that
                // key, at once and without a fade.
                for (auto& v : voices_)
                    if (v.on && v.note == key) v.on = false;
            }
        }
    };
    // A piece of no frames brings its events at its start.
    if (buffer.frames == 0) take_until(0);
    for (std::uint32_t i = 0; i < buffer.frames; ++i) {
        take_until(i);
        float s = 0.0f;
        for (auto& v : voices_) {
            if (!v.on) continue;
            s += v.level * static_cast<float>(std::sin(v.phase));
            // Key 69 is 440 Hz and key 81 is 880 Hz before tuning. At 48000 Hz, key 69 advances
            // about 0.0576 radians per frame.
            v.phase += 2.0 * std::numbers::pi * 440.0 * std::exp2((v.note - 69) / 12.0) * ratio / sample_rate_;
            // One subtraction suffices while the frequency is below the sample rate, and it keeps
            // the phase small enough to stay precise.
            if (v.phase > 2.0 * std::numbers::pi) v.phase -= 2.0 * std::numbers::pi;
        }
        for (float* ch : chans) ch[i] = s * gain;
    }
    return fw::ProcessStatus::KeepAlive;
}

}  // namespace vantorium::test_product

namespace vantorium::fw {

// The array is static because the returned span only points into it.
std::span<const PluginType> product_plugins() {
    static const PluginType types[] = {
        {&test_product::SYNTH_INFO, []() -> std::unique_ptr<Plugin> { return std::make_unique<test_product::TestPlugin>(false); }},
        {&test_product::GAIN_INFO, []() -> std::unique_ptr<Plugin> { return std::make_unique<test_product::TestPlugin>(true); }},
    };
    return types;
}

}  // namespace vantorium::fw
