// render: a patch, an engine demo patch, a studio document or a demo rack to
// a WAV file, optionally with a WAV file as the host's audio input. The
// command line is read into a request first (every check, every file it
// names), then the request is run. A studio is rendered as its patch after
// every macro is set to the middle of its travel.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli.h"
#include "formats/patch.h"
#include "modules/patch_io.h"
#include "presets/presets.h"
#include "render.h"
#include "studio/macro_snapshot.h"
#include "studio_source.h"
#include "wav.h"
#include "wav_read.h"

namespace vantorium::tool {

namespace {

// The macro value a studio is rendered at unless --macros gives its own: the
// middle of every macro's travel.
constexpr float RENDER_MACRO_VALUE = 0.5f;

struct RenderRequest {
    std::variant<const Preset*, Patch> source;
    std::array<float, MACRO_COUNT> macros = [] {
        std::array<float, MACRO_COUNT> middle;
        middle.fill(RENDER_MACRO_VALUE);
        return middle;
    }();
    RenderSettings settings;
    std::string out;
    std::vector<std::string> warnings;  // of reading a studio document
};

// The studio's patch once the macros are at these values: each assigned knob
// moved through Studio::apply_macros, the studio's one macro mapping.
Patch studio_patch(Studio& studio, const std::array<float, MACRO_COUNT>& macros) {
    studio.apply_macros(macros);
    return to_patch(studio.handle());
}

// The WAV file as the host audio input, at the render's rate; or exit code 1
// with the message printed.
std::expected<InputSource, int> wav_input(const std::string& path, std::uint32_t rate) {
    auto bytes = read_file(path);
    if (!bytes) {
        print_message(bytes.error());
        return std::unexpected(1);
    }
    auto wav = WavReader::parse(std::move(*bytes));
    if (!wav) {
        print_message(path + ": " + wav.error());
        return std::unexpected(1);
    }
    if (wav->rate() != rate) {
        const std::string file_rate = std::to_string(wav->rate()), render_rate = std::to_string(rate);
        print_message(path + ": the file runs at " + file_rate + " Hz and the render at " + render_rate +
                      " Hz; nothing is resampled: give --rate " + file_rate + " or a file at " + render_rate + " Hz");
        return std::unexpected(1);
    }
    auto reader = std::make_shared<const WavReader>(std::move(*wav));
    return [reader](std::uint64_t start, std::span<float> l, std::span<float> r) { reader->read(start, l, r); };
}

// The source options, of which a render takes exactly one.
constexpr std::string_view SOURCES[] = {"--patch", "--preset", "--studio", "--demo"};

// A request, or the exit code of a refusal whose message is already printed.
using Parsed = std::expected<RenderRequest, int>;

std::unexpected<int> refuse(std::string_view why) { return std::unexpected(bad_arguments("render", why)); }

using Options = std::map<std::string, std::string, std::less<>>;

// Every option with its value, each known and given once, one source and
// the required ones among them.
std::expected<Options, int> read_options(std::span<const std::string_view> args) {
    Options opts;
    static constexpr std::string_view known[] = {"--patch", "--preset", "--studio", "--demo", "--seconds", "--rate",
                                                 "--block", "--midi",   "--input",  "--tempo", "--macros", "--out"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string name(args[i]);
        if (std::find(std::begin(known), std::end(known), name) == std::end(known))
            return refuse("unknown option " + name);
        if (i + 1 >= args.size()) return refuse(name + " needs a value");
        if (!opts.emplace(name, std::string(args[++i])).second) return refuse(name + " given twice");
    }
    const auto given = [&](std::string_view option) { return opts.contains(option); };
    if (std::count_if(std::begin(SOURCES), std::end(SOURCES), given) != 1)
        return refuse("give one of --patch FILE, --preset ID, --studio FILE and --demo ID");
    for (const char* required : {"--seconds", "--out"})
        if (!opts.contains(required)) return refuse(std::string(required) + " is required");
    return opts;
}

// The numbers: length, rate, block and tempo (a preset's own by default).
std::expected<void, int> read_numbers(Options& opts, const Preset* preset, RenderSettings& settings) {
    const auto seconds = number<double>(opts["--seconds"]);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0)
        return refuse("--seconds takes a number of seconds, 0 or more");
    settings.seconds = *seconds;
    if (opts.contains("--rate")) {
        const auto rate = number<std::uint32_t>(opts["--rate"]);
        if (!rate || *rate < 8000 || *rate > 384000) return refuse("--rate takes a whole number of Hz from 8000 to 384000");
        settings.rate = *rate;
    }
    if (opts.contains("--block")) {
        const auto block = number<std::size_t>(opts["--block"]);
        if (!block || *block < 1 || *block > 65536) return refuse("--block takes a sample count from 1 to 65536");
        settings.block = *block;
    }
    if (opts.contains("--tempo")) {
        const auto bpm = number<float>(opts["--tempo"]);
        if (!bpm || !std::isfinite(*bpm) || *bpm <= 0.0f || *bpm > 1000.0f)
            return refuse("--tempo takes a tempo above 0 and up to 1000 BPM");
        settings.tempo = *bpm;
    } else if (preset) {
        settings.tempo = preset->tempo;
    }
    if (frame_count(settings) > WavWriter::max_frames()) return refuse("--seconds is too long for a WAV file");
    return {};
}

// --macros V1[,V2...]: Macro 1, 2, ... at these values from 0 to 1, the rest
// at the middle; a studio or a demo rack only.
std::expected<void, int> read_macros(Options& opts, RenderRequest& req) {
    if (!opts.contains("--macros")) return {};
    if (!opts.contains("--studio") && !opts.contains("--demo"))
        return refuse("--macros sets the macros of a studio: give --studio FILE or --demo ID");
    std::string_view list = opts["--macros"];
    for (std::size_t i = 0;; ++i) {
        const std::size_t comma = list.find(',');
        const auto value = number<float>(list.substr(0, comma));
        if (i >= MACRO_COUNT || !value || !(*value >= 0.0f && *value <= 1.0f))
            return refuse("--macros takes up to 8 values from 0 to 1, separated by commas");
        req.macros[i] = *value;
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
}

// The MIDI events and the host audio input, from their files.
std::expected<void, int> read_inputs(Options& opts, RenderSettings& settings) {
    if (opts.contains("--midi")) {
        auto text = read_file(opts["--midi"]);
        if (!text) {
            print_message(text.error());
            return std::unexpected(1);
        }
        auto events = parse_midi_events(*text);
        if (!events) {
            print_message(opts["--midi"] + ": " + events.error());
            return std::unexpected(1);
        }
        settings.midi = std::move(*events);
    }
    if (opts.contains("--input")) {
        auto input = wav_input(opts["--input"], settings.rate);
        if (!input) return std::unexpected(input.error());
        settings.input = std::move(*input);
    }
    return {};
}

// What is rendered: the preset, or the patch of the file, studio or demo rack.
std::expected<void, int> read_source(Options& opts, const Preset* preset, RenderRequest& req) {
    if (preset) {
        req.source = preset;
    } else if (opts.contains("--patch")) {
        auto patch = read_record<Patch>(opts["--patch"]);
        if (!patch) return std::unexpected(1);
        req.source = std::move(*patch);
    } else if (opts.contains("--studio")) {
        auto loaded = studio_from_file(opts["--studio"]);
        if (!loaded) {
            print_message(loaded.error());
            return std::unexpected(1);
        }
        req.source = studio_patch(loaded->studio, req.macros);
        req.warnings = std::move(loaded->warnings);
    } else {
        auto studio = demo_studio(opts["--demo"]);
        if (!studio) {
            print_message(studio.error());
            return std::unexpected(1);
        }
        req.source = studio_patch(*studio, req.macros);
    }
    return {};
}

Parsed parse_render_request(std::span<const std::string_view> args) {
    auto opts = read_options(args);
    if (!opts) return std::unexpected(opts.error());
    RenderRequest req;
    const Preset* preset = nullptr;
    if (opts->contains("--preset")) {
        preset = preset_by_id((*opts)["--preset"]);
        if (!preset) return refuse("unknown preset: " + (*opts)["--preset"]);
    }
    if (auto r = read_numbers(*opts, preset, req.settings); !r) return std::unexpected(r.error());
    if (auto r = read_macros(*opts, req); !r) return std::unexpected(r.error());
    if (auto r = read_inputs(*opts, req.settings); !r) return std::unexpected(r.error());
    if (auto r = read_source(*opts, preset, req); !r) return std::unexpected(r.error());
    req.out = (*opts)["--out"];
    return req;
}

int run_render(const RenderRequest& req) {
    auto wav = WavWriter::create(req.out, req.settings.rate, frame_count(req.settings));
    if (!wav) {
        print_message(wav.error());
        return 1;
    }
    const RackSetup load = [&](EngineHandle& h) -> std::expected<std::vector<std::string>, std::string> {
        if (const Preset* const* preset = std::get_if<const Preset*>(&req.source)) {
            if (auto built = (*preset)->builder(h); !built) return std::unexpected(built.error().message());
            return std::vector<std::string>{};
        }
        auto r = load_patch(h, std::get<Patch>(req.source));
        if (!r) return std::unexpected(r.error().message());
        return std::move(*r);
    };
    auto figures = render(req.settings, load,
                          [&](std::span<const float> l, std::span<const float> r) { return wav->write(l, r); });
    for (const std::string& w : req.warnings) print_message(w);
    if (figures)
        for (const std::string& w : figures->warnings) print_message(w);
    if (!figures || !wav->close()) {
        print_message(figures ? "cannot write " + req.out : figures.error());
        return 1;
    }
    std::cout << figures_json(*figures) << "\n";
    return 0;
}

int cmd_render(std::span<const std::string_view> args) {
    auto req = parse_render_request(args);
    if (!req) return req.error();
    return run_render(*req);
}

const ToolCommand COMMANDS[] = {
    {"render",
     "render (--patch FILE | --preset ID | --studio FILE | --demo ID) --seconds S [--rate R]\n"
     "       [--block N] [--midi FILE] [--input IN.wav] [--tempo BPM] [--macros V1[,V2...]]\n"
     "       --out OUT.wav\n"
     "                 render to a 32-bit float stereo WAV file and print its figures:\n"
     "                 --patch a patch file; --preset an engine demo patch, at its own tempo\n"
     "                 unless --tempo is given; --studio a plug-in or studio document, --demo a\n"
     "                 demo rack: the studio's patch, rendered after all eight macros are set\n"
     "                 to 0.5 (or Macro 1, 2, ... to the --macros values) through the plug-in's\n"
     "                 macro mapping: each assigned knob moves to the point from + v x (to -\n"
     "                 from) of its range, on its own curve;\n"
     "                 MIDI lines are \"SECONDS HEX HEX [HEX]\", at the nearest sample;\n"
     "                 --input feeds a mono or stereo WAV file (16-bit PCM or 32-bit float, at\n"
     "                 the render's rate) to the host audio input, silence after its end",
     cmd_render},
};

}  // namespace

std::span<const ToolCommand> render_commands() { return COMMANDS; }

}  // namespace vantorium::tool
