// The plug-in object's life outside the audio path: construction, the editor, activation
// with the engine rebuilt at the host's rate, reset, deactivation, and the
// background task that applies a restored document.
#include "lib/plugin_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/logger.h"
#include "gui/editor_frame.h"
#include "gui/window_editor.h"
#include "lib/texts.h"
#include "studio/studio_log.h"

namespace vantorium {

constinit std::atomic<bool> RUNNING_STANDALONE{false};

namespace {

// The background task: applies the pending document on the framework's worker.
class ApplyPendingState final : public fw::TaskExecutor {
public:
    ApplyPendingState(std::shared_ptr<StudioShared> shared, std::shared_ptr<const MacroParams> macros)
        : shared_(std::move(shared)), macros_(std::move(macros)) {}
    void execute(std::uint32_t) override { shared_->apply_pending_state(macros_->macro_values()); }

private:
    std::shared_ptr<StudioShared> shared_;
    std::shared_ptr<const MacroParams> macros_;
};

// A host rate as the engine's 32-bit rate: activation admits only rates
// between the lowest and the highest a host runs, which floats hold exactly.
float rate_of(double host_rate) noexcept { return static_cast<float>(host_rate); }

std::string hertz(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", rate);
    return text;
}

std::string rate_refusal(double rate) {
    std::string line(plugin_text::RATE_REFUSED);
    line += hertz(rate);
    line += plugin_text::RATE_OUTSIDE;
    line += hertz(MIN_SAMPLE_RATE);
    line += plugin_text::RATE_TO;
    line += hertz(MAX_SAMPLE_RATE);
    line += plugin_text::RATE_UNIT;
    return line;
}

// The studio's log lines go where the framework's go.
void studio_log_line(std::string_view line) { fw::log_warn(line); }

// The shared studio, its log lines sent to the framework's logger before it
// loads the custom modules.
std::shared_ptr<StudioShared> logged_studio(StudioKind kind) {
    set_studio_log_sink(&studio_log_line);
    return StudioShared::create(kind);
}

}  // namespace

MidiRing new_midi_ring() { return make_ring<MidiMsg>(MIDI_RING_CAPACITY); }

Plugin::Plugin(StudioKind studio_kind)
    : kind(studio_kind),
      shared(logged_studio(studio_kind)),
      macro_params(std::make_shared<MacroParams>(shared)),
      editor_window(std::make_shared<fw::EditorWindowState>(EDITOR_WIDTH, EDITOR_HEIGHT)),
      redraw_flag(std::make_shared<fw::RedrawFlag>()),
      last_macro_values(NO_MACRO_VALUES) {
    // The snapshot describes the starting patch's macros before the first block.
    shared->lock_studio().publish_macros();
    editor_state.emplace(shared, macro_params);
}

std::unique_ptr<fw::Editor> Plugin::editor() {
    if (!editor_state) return nullptr;
    editor::EditorState state = std::move(*editor_state);
    editor_state.reset();
    const char* title = kind == StudioKind::Effect ? plugin_text::EFFECT_NAME : plugin_text::INSTRUMENT_NAME;
    return std::make_unique<editor::WindowEditor>(std::move(state), editor_window, redraw_flag, title,
                                                  editor::EditorHooks{editor::editor_build, editor::editor_update});
}

// The engine and its modules go on the thread that destroys the instance,
// once the studio no longer reaches it.
Plugin::~Plugin() { shared->lock_studio().lend_engine(nullptr); }

bool Plugin::activate(const fw::ActivationConfig& config) {
    // Past these no module is built as meant (delay lines sized by the rate
    // outgrow the memory budget), so the host hears of it instead.
    if (!(config.sample_rate >= MIN_SAMPLE_RATE && config.sample_rate <= MAX_SAMPLE_RATE)) {
        fw::log_error(rate_refusal(config.sample_rate));
        return false;
    }
    sample_rate = rate_of(config.sample_rate);
    const std::size_t length = std::max<std::size_t>(MAX_SUB_BLOCK, config.max_frames);

    // Read before the pending document is applied: a restore that lands in
    // between then still moves the counter past it, and the first block has
    // it applied.
    seen_restore = shared->restore_count();
    shared->apply_pending_state(macro_params->macro_values());

    std::optional<Engine> idle;
    Engine fresh = [&] {
        const auto held = shared->lock_studio();
        // The engine that plays is about to go.
        held.lend_engine(nullptr);
        // The rebuilt modules start where the macro parameters put their
        // knobs, so no knob glides from where the studio last left it.
        held->apply_macros(macro_params->macro_values());
        Engine engine = held->rebuild_engine(sample_rate);
        held.publish_macros();
        // The idle engine served the studio's first handle, which the rebuild replaced.
        idle = held.take_idle_engine();
        return engine;
    }();
    idle.reset();
    // The rebuilt studio's commands are applied here rather than by the first block.
    fresh.apply_commands();

    auto [to_engine, engine_in] = new_midi_ring();
    fresh.set_midi_in(std::move(engine_in));
    auto [engine_out, from_engine] = new_midi_ring();
    fresh.set_midi_out(std::move(engine_out));
    midi_to_engine = std::move(to_engine);
    midi_from_engine = std::move(from_engine);
    held_notes.clear();
    owed_ends.clear();
    reset_owed = false;
    // The old engine, if any, and its modules are destroyed here.
    audio_engine = std::move(fresh);
    shared->lock_studio().lend_engine(&*audio_engine);

    for (auto* buffer : {&in_left, &in_right, &out_left, &out_right}) buffer->assign(length, 0.0f);
    seen_revision = 0;
    last_macro_values = NO_MACRO_VALUES;
    meter_fall = std::exp(-1.0f / (METER_FALL_TIME * sample_rate));
    shared->active.store(true);
    return true;
}

void Plugin::deactivate() { shared->active.store(false); }

void Plugin::reset() {
    was_playing = false;
    meter_left = 0.0f;
    meter_right = 0.0f;
}

// On the audio thread, done when it returns: the next block plays the fresh
// rack from its first sample. Only while a restore is being put into the
// engine does it wait for the block that plays again, silent till then.
void Plugin::full_reset() {
    reset();
    // Not active: the next activation builds a fresh engine and owes nothing.
    if (!audio_engine) {
        owe_reset();
        return;
    }
    const EngineGate::Pass pass = shared->engine_pass();
    if (pass && !shared->restore_waiting()) renew_engine();
    else owe_reset();
}

void Plugin::renew_engine() noexcept {
    held_notes.clear();
    owed_ends.clear();
    reset_owed = false;
    audio_engine->reset();
}

void Plugin::owe_reset() noexcept {
    held_notes.clear();
    owed_ends.clear();
    reset_owed = true;
}

std::shared_ptr<fw::TaskExecutor> Plugin::task_executor() {
    return std::make_shared<ApplyPendingState>(shared, macro_params);
}

}  // namespace vantorium
