#pragma once
// Offline rendering of a rack: a fresh engine, set up by the caller (a patch,
// a demo patch, a studio), run in blocks with timed MIDI, an optional host
// transport and an optional host audio input, its output handed block by
// block to a sink.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "base/midi.h"

namespace vantorium::tool {

struct MidiEvent {
    double seconds = 0.0;
    MidiMsg msg;
};

// Lines "SECONDS HEX HEX [HEX]": the time, then the message's bytes. Blank
// lines and lines starting with '#' are skipped.
std::expected<std::vector<MidiEvent>, std::string> parse_midi_events(std::string_view text);

// Fills one block of the host audio input from frame `start` on.
using InputSource = std::function<void(std::uint64_t start, std::span<float> left, std::span<float> right)>;

struct RenderSettings {
    double seconds = 0.0;
    std::uint32_t rate = 48000;
    std::size_t block = 64;           // largest block; blocks also end early at the next event
    std::vector<MidiEvent> midi;      // delivered at the sample nearest to their time
    std::optional<float> tempo;       // a playing host transport from beat 0
    InputSource input;                // the host audio input; none when empty
};

struct RenderFigures {
    std::uint64_t frames = 0;
    float peak = 0.0f;                // largest finite magnitude on either channel
    double rms_left = 0.0, rms_right = 0.0;
    std::uint64_t non_finite = 0;     // samples that were not finite; the sink got 0 for them
    std::vector<std::string> warnings;
};

// Fills the fresh rack; its texts are warnings, its error ends the render.
using RackSetup = std::function<std::expected<std::vector<std::string>, std::string>(EngineHandle&)>;
// Takes one block of output; false stops the render with an error.
using BlockSink = std::function<bool(std::span<const float> left, std::span<const float> right)>;

std::uint64_t frame_count(const RenderSettings& s) noexcept;

std::expected<RenderFigures, std::string> render(const RenderSettings& settings, const RackSetup& setup,
                                                 const BlockSink& sink);

// One JSON line: frames, peak, RMS per channel and the non-finite count.
std::string figures_json(const RenderFigures& f);

}  // namespace vantorium::tool
