/*
 * Turns timed MIDI text into events and runs a fresh engine offline over them, measuring what
 * comes out. render() creates the engine, lets the setup callback fill the rack and converts event
 * times to samples. Its loop then pushes the messages that are due, processes a block, zeroes
 * non-finite samples, measures the block and hands it to the sink. Blocks are cut short so that
 * each message is pushed right before the block that starts at its sample. The length comes from
 * frame_count(), so a caller that sizes its output with the same function gets a matching number
 * of frames.
 */
#include "render.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/numeric.h"
#include "base/ring.h"
#include "core/engine.h"
#include "formats/json_text.h"
#include "modules/registry.h"

namespace vantorium::tool {

namespace {

// The returned views point into the line's text and are valid only as long as it is. A carriage
// return counts as a blank, so files with CRLF line ends parse the same.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::expected<std::vector<MidiEvent>, std::string> parse_midi_events(std::string_view text) {
    std::vector<MidiEvent> events;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_no;
        const auto w = words(line);
        if (w.empty() || w[0].starts_with('#')) continue;
        auto fail = [&](const std::string& why) {
            return std::unexpected("MIDI line " + std::to_string(line_no) + ": " + why);
        };
        if (w.size() < 2 || w.size() > 4) return fail("expected a time and 1 to 3 hex bytes");
        double seconds = 0.0;
        const auto t = std::from_chars(w[0].data(), w[0].data() + w[0].size(), seconds);
        // The end pointer check refuses trailing text such as "1.5s"; isfinite is needed because
        // from_chars accepts "inf" and "nan".
        if (t.ec != std::errc() || t.ptr != w[0].data() + w[0].size() || !std::isfinite(seconds) || seconds < 0.0)
            return fail("bad time \"" + std::string(w[0]) + "\"");
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 1; k < w.size(); ++k) {
            unsigned value = 0;
            const auto b = std::from_chars(w[k].data(), w[k].data() + w[k].size(), value, 16);
            // Hex without a prefix: "90" gives 144, "0x90" stops at the x and is refused, and
            // "100" is 256, too large for a byte.
            if (b.ec != std::errc() || b.ptr != w[k].data() + w[k].size() || value > 0xFF)
                return fail("bad byte \"" + std::string(w[k]) + "\"");
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        auto msg = MidiMsg::from_bytes(bytes);
        if (!msg) return fail("not a short MIDI message");
        events.push_back(MidiEvent{seconds, *msg});
    }
    return events;
}

std::uint64_t frame_count(const RenderSettings& s) noexcept {
    return round_cast<std::uint64_t>(s.seconds * static_cast<double>(s.rate));
}

std::expected<RenderFigures, std::string> render(const RenderSettings& settings, const RackSetup& setup,
                                                 const BlockSink& sink) {
    auto [handle, engine] = Engine::create(static_cast<float>(settings.rate), modules::registry());
    auto [midi_tx, midi_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    engine.set_midi_in(std::move(midi_rx));
    if (settings.tempo) engine.ctx.host = HostTransport{0.0, *settings.tempo, true};

    RenderFigures fig;
    auto prepared = setup(handle);
    if (!prepared) return std::unexpected(prepared.error());
    fig.warnings = std::move(*prepared);

    struct Timed {
        std::uint64_t sample;
        MidiMsg msg;
    };
    std::vector<Timed> events;
    for (const MidiEvent& e : settings.midi)
        events.push_back(Timed{round_cast<std::uint64_t>(e.seconds * static_cast<double>(settings.rate)), e.msg});
    // Ordered by sample, not by seconds, and stable: at 48000 Hz, lines at 0.00001 s and then 0 s
    // both round to sample 0 and keep their order.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.sample < b.sample; });

    // A block of 0 would make len 0, and the loop would never advance.
    const std::size_t block = std::max<std::size_t>(settings.block, 1);
    std::vector<float> left(block), right(block);
    std::vector<float> in_left(settings.input ? block : 0), in_right(settings.input ? block : 0);
    const std::uint64_t total = frame_count(settings);
    double sum_l = 0.0, sum_r = 0.0;
    std::size_t next = 0;
    bool dropped = false;
    for (std::uint64_t pos = 0; pos < total;) {
        // A message that finds the ring full is skipped, not retried; one warning after the loop
        // covers all of them.
        for (; next < events.size() && events[next].sample <= pos; ++next)
            if (!midi_tx.try_push(events[next].msg)) dropped = true;
        std::uint64_t len = std::min<std::uint64_t>(block, total - pos);
        // The push loop has taken everything up to pos, so the next event is at least one sample
        // ahead and len stays above 0. With block 64 and an event at 100, blocks start at 0, 64
        // and 100.
        if (next < events.size()) len = std::min(len, events[next].sample - pos);
        const std::span<float> l(left.data(), static_cast<std::size_t>(len));
        const std::span<float> r(right.data(), static_cast<std::size_t>(len));
        if (settings.input) {
            const std::span<float> in_l(in_left.data(), l.size()), in_r(in_right.data(), r.size());
            settings.input(pos, in_l, in_r);
            engine.process(l, r, Engine::HostInput{in_l, in_r});
        } else {
            engine.process_no_input(l, r);
        }
        handle.poll();
        // The spans view the output buffers, so zeroing v changes what the sink gets. This comes
        // before the sums, which a single NaN would spoil for the whole render.
        for (std::span<float> ch : {l, r})
            for (float& v : ch) {
                if (!std::isfinite(v)) {
                    ++fig.non_finite;
                    v = 0.0f;
                }
                fig.peak = std::max(fig.peak, std::fabs(v));
            }
        for (std::size_t i = 0; i < l.size(); ++i) {
            sum_l += static_cast<double>(l[i]) * l[i];
            sum_r += static_cast<double>(r[i]) * r[i];
        }
        if (!sink(l, r)) return std::unexpected(std::string("cannot write the output"));
        pos += len;
    }
    if (dropped) fig.warnings.push_back("MIDI messages dropped: more than " + std::to_string(MIDI_QUEUE_LEN) +
                                        " at one time");
    fig.frames = total;
    // With no frames the RMS fields keep their 0 instead of dividing by zero.
    if (total > 0) {
        fig.rms_left = std::sqrt(sum_l / static_cast<double>(total));
        fig.rms_right = std::sqrt(sum_r / static_cast<double>(total));
    }
    return fig;
}

// Leaves out the warnings and adds no newline; both are up to the caller.
std::string figures_json(const RenderFigures& f) {
    std::string out = "{\"frames\":" + std::to_string(f.frames) + ",\"peak\":";
    json_io::append_f32(out, f.peak);
    out += ",\"rms_left\":";
    json_io::append_f64(out, f.rms_left);
    out += ",\"rms_right\":";
    json_io::append_f64(out, f.rms_right);
    out += ",\"non_finite\":" + std::to_string(f.non_finite) + "}";
    return out;
}

}  // namespace vantorium::tool
