#pragma once
// The plug-in object both products share: the instrument "Vantorium" and the
// effect "Vantorium FX" differ only in their studio's kind, their metadata
// and whether the host's audio reaches the rack.
//
// Threads. Construction, activation and deactivation run on host threads
// while no block is processed; they own every field then. Between
// activations the audio thread alone uses the fields under "audio thread"
// below, and reaches the studio only through StudioShared's atomics and the
// snapshot's try-lock. The host's state calls go through `params`; the
// background task holds its own reference to `shared`.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/midi.h"
#include "base/ring.h"
#include "core/engine.h"
#include "framework/plugin.h"
#include "gui/editor_state.h"
#include "lib/held_notes.h"
#include "lib/macro_params.h"
#include "lib/owed_ends.h"
#include "studio/shared.h"

namespace vantorium {

inline constexpr std::uint32_t MAX_SUB_BLOCK = 64;          // samples per engine call at most
inline constexpr std::size_t MAX_CLOCK_EVENTS = 256;        // transport messages per block, Start or Stop included
inline constexpr double MIDI_CLOCK_PPQ = 24.0;              // MIDI Clock messages per quarter note
inline constexpr float DEFAULT_TEMPO = 120.0f;              // BPM when the host gives none or an unusable one
inline constexpr float INPUT_FLOOR = 1e-20f;                // effect input at or below this magnitude reads as 0
inline constexpr std::size_t MIDI_RING_CAPACITY = 2048;     // messages, each of the two MIDI rings
inline constexpr float METER_FALL_TIME = 0.25f;             // seconds, the peak meters' time constant
inline constexpr std::uint32_t EDITOR_WIDTH = 1280;         // the editor window's first size
inline constexpr std::uint32_t EDITOR_HEIGHT = 800;
inline constexpr std::uint32_t TASK_APPLY_PENDING = 0;      // the one background task
// Hz; activation refuses rates outside these, and the plug-ins' metadata
// offers them (the standalone program's --sample-rate takes only these). They
// lie wider than audio hosts run because the VST3 validator activates at
// 1234.5678 Hz and at 1234567.8 Hz.
inline constexpr double MIN_SAMPLE_RATE = 1000.0;
inline constexpr double MAX_SAMPLE_RATE = 2000000.0;

// Macro values forgotten: NaN equals nothing, so the next block writes every macro.
inline constexpr float NO_MACRO_VALUE = std::numeric_limits<float>::quiet_NaN();
inline constexpr std::array<float, MACRO_COUNT> NO_MACRO_VALUES = {
    NO_MACRO_VALUE, NO_MACRO_VALUE, NO_MACRO_VALUE, NO_MACRO_VALUE,
    NO_MACRO_VALUE, NO_MACRO_VALUE, NO_MACRO_VALUE, NO_MACRO_VALUE};

// Set by the standalone program as its first step; the plug-in library never
// sets it. While set, the engine gets no host transport.
extern constinit std::atomic<bool> RUNNING_STANDALONE;

// One transport message of the current block.
struct ClockEvent {
    std::uint32_t offset = 0;
    MidiMsg msg;
};

// The two ends the audio path keeps of the MIDI rings.
using MidiRing = std::pair<RingProducer<MidiMsg>, RingConsumer<MidiMsg>>;
MidiRing new_midi_ring();

class Plugin : public fw::Plugin {
public:
    ~Plugin() override;

    std::shared_ptr<fw::Params> params() override { return macro_params; }
    bool activate(const fw::ActivationConfig& config) override;
    void deactivate() override;
    void reset() override;
    // The host's own reset: the light one, and the rack fresh from the next
    // block's first sample (renew_engine). All Sound Off renews it from its
    // own sample.
    void full_reset() override;
    fw::ProcessStatus process(fw::AudioBuffer& buffer, fw::ProcessContext& context) override;
    std::shared_ptr<fw::TaskExecutor> task_executor() override;
    // The studio editor with the EditorState taken out of this object; none
    // when it was taken before (the framework asks once per instance).
    std::unique_ptr<fw::Editor> editor() override;

    void sync_macros() noexcept;
    // Fills clock_events for a block of n samples; how many it wrote.
    std::uint32_t transport_clock(const fw::Transport& transport, std::uint32_t n) noexcept;

    const StudioKind kind;
    const std::shared_ptr<StudioShared> shared;
    const std::shared_ptr<MacroParams> macro_params;  // the framework holds it too
    const std::shared_ptr<fw::EditorWindowState> editor_window;
    const std::shared_ptr<fw::RedrawFlag> redraw_flag;
    // Present until Plugin::editor hands it to the editor, which keeps it for
    // as long as the instance lives.
    std::optional<editor::EditorState> editor_state;

    // ---- audio thread between activations; the activating thread during one
    std::optional<Engine> audio_engine;
    std::vector<float> in_left, in_right;    // effect only: the host input handed to the engine
    std::vector<float> out_left, out_right;  // the engine's output before it goes to the host
    RingProducer<MidiMsg> midi_to_engine;
    RingConsumer<MidiMsg> midi_from_engine;
    HeldNotes held_notes;  // the notes on the ring to the engine that no note off has ended
    OwedEnds owed_ends;    // what the host ended during silent blocks, for the next block that plays
    std::uint64_t seen_restore = 0;
    std::uint64_t seen_revision = 0;
    MacroTargets targets{};
    std::array<float, MACRO_COUNT> last_macro_values;
    double own_beat = 0.0;
    float meter_left = 0.0f;
    float meter_right = 0.0f;
    std::array<ClockEvent, MAX_CLOCK_EVENTS> clock_events{};
    float sample_rate = INITIAL_SAMPLE_RATE;
    float meter_fall = 0.999f;
    bool was_playing = false;
    // A reset that came while a restore had the engine (or in a block too
    // long to play): served by the next block that plays, before anything.
    bool reset_owed = false;

protected:
    explicit Plugin(StudioKind kind);

private:
    void render(fw::ProcessContext& context, std::uint32_t n, std::uint32_t clocks) noexcept;
    void take_event(const fw::NoteEvent& event) noexcept;
    // With the engine's pass held: every note forgotten and the engine as a
    // fresh studio of the same document would start it, here and now.
    void renew_engine() noexcept;
    // The same for the next block that plays, before its events: the notes
    // are forgotten now, and what the host ends until then is owed no more.
    void owe_reset() noexcept;
    void take_silent_events(fw::ProcessContext& context) noexcept;
    void owe_end(const fw::NoteEvent& event) noexcept;
    bool push_event(const fw::NoteEvent& event) noexcept;
    void to_engine(MidiMsg msg) noexcept;
    void deliver_backlog() noexcept;
    void send_engine_midi(fw::ProcessContext& context, std::uint32_t at) noexcept;
};

class InstrumentPlugin final : public Plugin {
public:
    InstrumentPlugin() : Plugin(StudioKind::Instrument) {}
};

class EffectPlugin final : public Plugin {
public:
    EffectPlugin() : Plugin(StudioKind::Effect) {}
};

}  // namespace vantorium
