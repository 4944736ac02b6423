// The audio path: one call per piece of a host block (the framework cuts
// blocks at macro automation points). Nothing here allocates, locks, logs,
// waits or throws; the snapshot lock is only tried.
//
// Sections: transport helpers · process · macros · transport messages ·
// sub-blocks and MIDI · output and meters
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "base/numeric.h"
#include "lib/plugin_object.h"

namespace vantorium {

namespace {

// ---- transport helpers

constexpr double SECONDS_PER_MINUTE = 60.0;
// Keeps a tick that falls exactly on the block's start from moving to the next one.
constexpr double TICK_EPSILON = 1e-9;
constexpr double FLOAT_TOP = std::numeric_limits<float>::max();

// The host's position in beats: its beat position, else seconds or samples
// through its tempo; none when it gives neither.
std::optional<double> host_beat(const fw::Transport& t) noexcept {
    if (t.pos_beats) return *t.pos_beats;
    if (t.pos_seconds && t.tempo) return *t.pos_seconds * *t.tempo / SECONDS_PER_MINUTE;
    if (t.pos_samples && t.tempo)
        return static_cast<double>(*t.pos_samples) / t.sample_rate / SECONDS_PER_MINUTE * *t.tempo;
    return std::nullopt;
}

// The host's tempo when it is usable (finite, above 1 BPM, within the float range), else 120.
float block_tempo(const fw::Transport& t) noexcept {
    if (t.tempo && *t.tempo > 1.0 && *t.tempo <= FLOAT_TOP) return static_cast<float>(*t.tempo);
    return DEFAULT_TEMPO;
}

// A finite value past the float range would be undefined to convert; NaN and the infinities carry over.
float narrow(double v) noexcept {
    return static_cast<float>(std::isfinite(v) ? std::clamp(v, -FLOAT_TOP, FLOAT_TOP) : v);
}

// ---- output and meters

fw::ProcessStatus silence(fw::AudioBuffer& buffer, fw::ProcessStatus status) noexcept {
    for (float* channel : buffer.channels) std::fill_n(channel, buffer.frames, 0.0f);
    return status;
}

float input_sample(float x) noexcept { return std::isfinite(x) && std::fabs(x) > INPUT_FLOOR ? x : 0.0f; }
float output_sample(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// Rises to each larger magnitude, falls by `fall` per sample otherwise (NaN included).
float update_meter(float m, std::span<const float> block, float fall) noexcept {
    for (const float x : block) {
        const float a = std::fabs(x);
        if (m < a) m = a;
        else m *= fall;
    }
    return std::isfinite(m) ? m : 0.0f;
}

// The event as a message of one named note (of those a wildcard or an id names).
fw::NoteEvent one_note(const fw::NoteEvent& event, fw::NoteKind kind, int channel, int key) noexcept {
    fw::NoteEvent one = event;
    one.kind = kind;
    one.channel = static_cast<std::int16_t>(channel);
    one.note = static_cast<std::int16_t>(key);
    return one;
}

}  // namespace

// ---------------------------------------------------------------- process

fw::ProcessStatus Plugin::process(fw::AudioBuffer& buffer, fw::ProcessContext& context) {
    // A restore the host's thread could not apply is left to the background
    // task, which runs once however often it is asked for; one already in
    // place needs nothing.
    const std::uint64_t restores = shared->restore_count();
    if (restores != seen_restore) {
        seen_restore = restores;
        if (shared->restore_waiting()) context.schedule_background_task(TASK_APPLY_PENDING);
    }

    const std::uint32_t n = buffer.frames;
    if (!audio_engine || n > out_left.size()) {
        take_silent_events(context);
        return silence(buffer, fw::ProcessStatus::Normal);
    }
    // Silence rather than a studio that is not whole: a restore is being put
    // into the engine, or waits for the background task.
    const EngineGate::Pass pass = shared->engine_pass();
    if (!pass || shared->restore_waiting()) {
        take_silent_events(context);
        return silence(buffer, fw::ProcessStatus::KeepAlive);
    }
    if (reset_owed) renew_engine();

    sync_macros();
    const fw::Transport& transport = context.transport();
    const std::uint32_t clocks = transport_clock(transport, n);

    const float bpm = block_tempo(transport);
    double beat = own_beat;
    if (const auto host = host_beat(transport); host && std::isfinite(*host)) beat = *host;
    own_beat = transport.playing ? beat + static_cast<double>(bpm / 60.0f / sample_rate) * n : beat;
    // The engine advances the beat itself within the block.
    if (RUNNING_STANDALONE.load(std::memory_order_relaxed)) audio_engine->ctx.host.reset();
    else audio_engine->ctx.host = HostTransport{beat, bpm, transport.playing};

    if (kind == StudioKind::Effect) {
        // A mono input feeds both sides of the rack.
        const float* left = buffer.channels[0];
        const float* right = buffer.input_channels == 1 || buffer.channels.size() < 2 ? left : buffer.channels[1];
        for (std::uint32_t i = 0; i < n; ++i) {
            in_left[i] = input_sample(left[i]);
            in_right[i] = input_sample(right[i]);
        }
    }

    // Before this block's own events: the endings of the silent blocks.
    owed_ends.pay([this](MidiMsg msg) { to_engine(msg); });
    render(context, n, clocks);
    for (std::uint32_t i = 0; i < n; ++i) buffer.channels[0][i] = output_sample(out_left[i]);
    for (std::size_t c = 1; c < buffer.channels.size(); ++c)
        for (std::uint32_t i = 0; i < n; ++i) buffer.channels[c][i] = output_sample(out_right[i]);

    // The meters read the engine's output before non-finite samples are replaced.
    meter_left = update_meter(meter_left, std::span<const float>(out_left.data(), n), meter_fall);
    meter_right = update_meter(meter_right, std::span<const float>(out_right.data(), n), meter_fall);
    shared->peak_left.store(meter_left);
    shared->peak_right.store(meter_right);

    if (editor_window->open.load(std::memory_order_relaxed)) redraw_flag->raise();
    return fw::ProcessStatus::KeepAlive;
}

// ---------------------------------------------------------------- macros

// The order matters. A table is published after the commands that build and
// set the slots it names, so once it is copied, draining the command ring
// applies all of them: only then are its targets written, or the drained
// commands would overwrite them (or build the slots after them) and no later
// block would write them again while the values stay put. And the targets are
// written only while the table is still the latest: a revision that moved
// since the copy (or a copy that failed on a busy lock) may belong to a
// restore whose modules the drain has just put into the slots the old
// targets name; the next block copies it and writes every macro.
void Plugin::sync_macros() noexcept {
    if (!audio_engine) return;
    if (shared->snapshot.try_copy(targets, seen_revision)) last_macro_values = NO_MACRO_VALUES;
    audio_engine->apply_commands();
    if (shared->snapshot.revision.load(std::memory_order_seq_cst) != seen_revision) return;
    for (std::size_t i = 0; i < MACRO_COUNT; ++i) {
        const float v = macro_params->macros[i].value();
        // NaN never equals: a forgotten value always goes out.
        if (v == last_macro_values[i]) continue;
        last_macro_values[i] = v;
        shared->store_macro_value(i, v);
        for (const MacroTarget& t : targets)
            if (t.macro_number == i + 1) audio_engine->set_param(t.module, t.param, macro_knob_value(t, v));
    }
}

// ---------------------------------------------------------------- transport messages

std::uint32_t Plugin::transport_clock(const fw::Transport& transport, std::uint32_t n) noexcept {
    const bool playing = transport.playing;
    std::uint32_t count = 0;
    if (playing != was_playing) {
        clock_events[count++] = ClockEvent{0, MidiMsg::one(playing ? midi::START : midi::STOP)};
        was_playing = playing;
    }
    const std::optional<double> beat = playing ? host_beat(transport) : std::nullopt;
    // A position that is not finite would put every tick at one offset.
    if (beat && std::isfinite(*beat) && transport.tempo) {
        const double tempo = *transport.tempo;
        shared->host_tempo.store(narrow(tempo));
        const double per_sample = tempo / SECONDS_PER_MINUTE / sample_rate;  // beats
        if (per_sample > 0.0 && std::isfinite(per_sample)) {
            double tick = std::ceil(*beat * MIDI_CLOCK_PPQ - TICK_EPSILON);
            while (count < MAX_CLOCK_EVENTS) {
                const double offset = (tick / MIDI_CLOCK_PPQ - *beat) / per_sample;
                if (offset >= n) break;
                clock_events[count++] = ClockEvent{saturate_cast<std::uint32_t>(offset), MidiMsg::one(midi::CLOCK)};
                tick += 1.0;
            }
        }
    }
    shared->host_playing.store(playing ? 1u : 0u);
    return count;
}

// ---------------------------------------------------------------- sub-blocks and MIDI

// A piece of no samples only brings events (more at one time than the
// framework holds at once): they go onto the ring, and the next engine call,
// at that same time, delivers them.
void Plugin::render(fw::ProcessContext& context, std::uint32_t n, std::uint32_t clocks) noexcept {
    Engine& engine = *audio_engine;
    std::optional<fw::NoteEvent> pending = context.next_event();
    std::uint32_t next_clock = 0;
    bool restart = false;
    for (std::uint32_t s = 0;;) {
        // Notes go in before clocks at one start.
        for (; pending && pending->time <= s; pending = context.next_event()) {
            if (pending->kind != fw::NoteKind::ControlChange || pending->note != midi::CC_ALL_SOUND_OFF) {
                take_event(*pending);
                continue;
            }
            // All Sound Off: a fresh rack from its sample on, which the events
            // after it, at this sample too, play. Under a playing transport
            // the fresh rack hears Start, as at the first block, so its
            // clocked modules run on.
            renew_engine();
            restart = was_playing;
        }
        if (restart) {
            to_engine(MidiMsg::one(midi::START));
            restart = false;
        }
        for (; next_clock < clocks && clock_events[next_clock].offset <= s; ++next_clock)
            to_engine(clock_events[next_clock].msg);
        if (s == n) return;
        deliver_backlog();

        // Each sub-block ends at the next pending event, even one that has no MIDI form.
        std::uint32_t e = std::min(n, s + MAX_SUB_BLOCK);
        if (pending) e = std::min(e, std::max(s + 1, pending->time));
        if (next_clock < clocks) e = std::min(e, std::max(s + 1, clock_events[next_clock].offset));

        const std::span<float> left(out_left.data() + s, e - s), right(out_right.data() + s, e - s);
        if (kind == StudioKind::Effect)
            engine.process(left, right,
                           Engine::HostInput{std::span<const float>(in_left.data() + s, e - s),
                                             std::span<const float>(in_right.data() + s, e - s)});
        else
            engine.process_no_input(left, right);
        send_engine_midi(context, s);
        s = e;
    }
}

// A note off or a choke ends every note it names, a note's pressure goes to
// every note it names, each as its own message; a wildcard or a note id is
// no MIDI. A choke ends its notes now, whatever the sustain pedal holds: a
// note cut, which only the engine's modules read. Its velocity is the
// host's, like a note off's.
void Plugin::take_event(const fw::NoteEvent& event) noexcept {
    const auto push_one = [&](fw::NoteKind kind, int channel, int key) {
        (void)push_event(one_note(event, kind, channel, key));
    };
    switch (event.kind) {
        case fw::NoteKind::NoteOff:
            held_notes.end_named(event, [&](int channel, int key) { push_one(fw::NoteKind::NoteOff, channel, key); });
            break;
        case fw::NoteKind::Choke:
            held_notes.end_named(event, [&](int channel, int key) {
                if (const auto off = one_note(event, fw::NoteKind::NoteOff, channel, key).to_midi())
                    to_engine(MidiMsg::note_cut((*off)[0] & 0x0F, (*off)[1], (*off)[2]));
            });
            break;
        case fw::NoteKind::PolyPressure:
            held_notes.each_named(event, [&](int channel, int key) { push_one(fw::NoteKind::PolyPressure, channel, key); });
            break;
        case fw::NoteKind::NoteOn:
            if (push_event(event)) held_notes.hold(event.channel, event.note, event.note_id);
            break;
        default: (void)push_event(event); break;
    }
}

// A silent block takes its events only for the notes they end; the rest is
// dropped. What a note off or a choke ends, a pedal release and an
// all-notes-off are owed to the next block that plays; All Sound Off owes
// that block a reset, before what is owed after it.
void Plugin::take_silent_events(fw::ProcessContext& context) noexcept {
    while (const auto event = context.next_event()) owe_end(*event);
}

void Plugin::owe_end(const fw::NoteEvent& event) noexcept {
    if (event.kind == fw::NoteKind::NoteOff || event.kind == fw::NoteKind::Choke) {
        held_notes.end_named(event, [&](int channel, int key) {
            const auto bytes = one_note(event, fw::NoteKind::NoteOff, channel, key).to_midi();
            if (!bytes) return;
            if (event.kind == fw::NoteKind::Choke) owed_ends.note_cut(channel, key, (*bytes)[2]);
            else owed_ends.note_off(channel, key, (*bytes)[2]);
        });
        return;
    }
    if (event.kind != fw::NoteKind::ControlChange) return;
    const auto bytes = event.to_midi();
    if (!bytes) return;
    const int channel = (*bytes)[0] & 0x0F;
    const std::uint8_t controller = (*bytes)[1], value = (*bytes)[2];
    if (controller == midi::CC_ALL_SOUND_OFF) owe_reset();
    else if (controller == midi::CC_SUSTAIN && value < midi::PEDAL_DOWN) owed_ends.pedal_release(channel);
    else if (controller == midi::CC_ALL_NOTES_OFF) owed_ends.all_notes_off(channel);
}

// The event's MIDI message onto the ring; false when it has none.
bool Plugin::push_event(const fw::NoteEvent& event) noexcept {
    const auto bytes = event.to_midi();
    if (!bytes) return false;
    const auto msg = MidiMsg::from_bytes(*bytes);
    if (!msg) return false;
    to_engine(*msg);
    return true;
}

// Nothing is dropped from a full ring: an engine call of no samples first
// delivers a batch, at this same sample, as the next call would have.
void Plugin::to_engine(MidiMsg msg) noexcept {
    if (midi_to_engine.try_push(msg)) return;
    audio_engine->process_no_input({}, {});
    (void)midi_to_engine.try_push(msg);  // the ring was full, so the call took a batch from it
}

// The engine delivers one batch a call: calls of no samples deliver what is
// more, so everything on the ring is heard from the next sub-block's start.
void Plugin::deliver_backlog() noexcept {
    while (MIDI_RING_CAPACITY - midi_to_engine.room() > MAX_MIDI_PER_BLOCK) audio_engine->process_no_input({}, {});
}

void Plugin::send_engine_midi(fw::ProcessContext& context, std::uint32_t at) noexcept {
    while (const auto msg = midi_from_engine.pop()) {
        // Only channel messages have a note-event form; Clock, Start and Stop stay in the rack.
        if (!context.has_output_events()) continue;
        if (const auto event = fw::NoteEvent::from_midi(at, msg->bytes())) (void)context.send_event(*event);
    }
}

}  // namespace vantorium
