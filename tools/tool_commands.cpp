#include "tool_commands.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <string_view>

#include "formats/json_text.h"
#include "formats/module_def.h"
#include "formats/patch.h"
#include "modules/patch_io.h"
#include "modules/registry.h"
#include "presets/presets.h"
#include "render.h"
#include "wav.h"

namespace vantorium::tool {

namespace {

void put_ports(std::string& out, std::span<const PortInfo> ports) {
    out += '[';
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i) out += ',';
        out += "{\"id\":";
        json_io::append_quoted(out, ports[i].id);
        out += ",\"name\":";
        json_io::append_quoted(out, ports[i].name);
        out += ",\"kind\":";
        json_io::append_quoted(out, port_kind_text(ports[i].kind));
        out += '}';
    }
    out += ']';
}

int cmd_types() {
    std::string out = "[\n";
    const auto infos = modules::all_infos();
    for (std::size_t n = 0; n < infos.size(); ++n) {
        const ModuleInfo& m = *infos[n];
        out += "  {\"type_id\":";
        json_io::append_quoted(out, m.type_id);
        out += ",\"name\":";
        json_io::append_quoted(out, m.name);
        out += ",\"category\":";
        json_io::append_quoted(out, m.category);
        out += ",\"description\":";
        json_io::append_quoted(out, m.description);
        out += ",\"hp\":" + std::to_string(m.hp) + ",\"lights\":" + std::to_string(m.lights);
        out += ",\"params\":[";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamInfo& p = m.params[i];
            if (i) out += ',';
            out += "{\"id\":";
            json_io::append_quoted(out, p.id);
            out += ",\"name\":";
            json_io::append_quoted(out, p.name);
            out += ",\"unit\":";
            json_io::append_quoted(out, p.unit);
            out += ",\"min\":";
            json_io::append_f32(out, p.min);
            out += ",\"max\":";
            json_io::append_f32(out, p.max);
            out += ",\"default\":";
            json_io::append_f32(out, p.default_value);
            out += ",\"curve\":";
            json_io::append_quoted(out, curve_text(p.curve));
            out += '}';
        }
        out += "],\"inputs\":";
        put_ports(out, m.inputs);
        out += ",\"outputs\":";
        put_ports(out, m.outputs);
        out += '}';
        if (n + 1 < infos.size()) out += ',';
        out += '\n';
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Files larger than this are refused rather than read into memory.
constexpr std::uintmax_t MAX_INPUT_BYTES = 256u << 20;

std::expected<std::string, std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path);
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) return std::unexpected("cannot read " + path);
    if (static_cast<std::uintmax_t>(size) > MAX_INPUT_BYTES) return std::unexpected(path + " is too large");
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::unexpected("cannot read " + path);
    return text;
}

// Reads a file as a record; on failure the message alone goes to standard error.
template <typename R>
std::optional<R> read_record(const std::string& path) {
    auto text = read_file(path);
    if (!text) {
        std::cerr << text.error() << "\n";
        return std::nullopt;
    }
    auto rec = R::from_json(*text);
    if (!rec) {
        std::cerr << rec.error() << "\n";
        return std::nullopt;
    }
    return std::move(*rec);
}

// Reads a file as a record and prints it as written back: 0, or the reader's
// message alone and 1.
template <typename R>
int cmd_read(const std::string& path) {
    auto rec = read_record<R>(path);
    if (!rec) return 1;
    std::cout << rec->to_json() << "\n";
    return 0;
}

template <typename N>
std::optional<N> number(std::string_view s) {
    N v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

int bad_argument(const std::string& why) {
    std::cerr << "vantorium-tool render: " << why << "\n";
    return 2;
}

int cmd_render(int argc, char** argv) {
    std::map<std::string, std::string> opts;
    static constexpr std::string_view known[] = {"--patch", "--preset", "--seconds", "--rate",
                                                 "--block", "--midi",   "--tempo",   "--out"};
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (std::find(std::begin(known), std::end(known), name) == std::end(known))
            return bad_argument("unknown option " + name);
        if (i + 1 >= argc) return bad_argument(name + " needs a value");
        if (!opts.emplace(name, argv[++i]).second) return bad_argument(name + " given twice");
    }
    if (opts.contains("--patch") == opts.contains("--preset"))
        return bad_argument("give one of --patch FILE and --preset ID");
    for (const char* required : {"--seconds", "--out"})
        if (!opts.contains(required)) return bad_argument(std::string(required) + " is required");
    const Preset* preset = nullptr;
    if (opts.contains("--preset")) {
        preset = preset_by_id(opts["--preset"]);
        if (!preset) return bad_argument("unknown preset: " + opts["--preset"]);
    }

    RenderSettings settings;
    const auto seconds = number<double>(opts["--seconds"]);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0)
        return bad_argument("--seconds takes a number of seconds, 0 or more");
    settings.seconds = *seconds;
    if (opts.contains("--rate")) {
        const auto rate = number<std::uint32_t>(opts["--rate"]);
        if (!rate || *rate < 8000 || *rate > 384000) return bad_argument("--rate takes a whole number of Hz from 8000 to 384000");
        settings.rate = *rate;
    }
    if (opts.contains("--block")) {
        const auto block = number<std::size_t>(opts["--block"]);
        if (!block || *block < 1 || *block > 65536) return bad_argument("--block takes a sample count from 1 to 65536");
        settings.block = *block;
    }
    if (opts.contains("--tempo")) {
        const auto bpm = number<float>(opts["--tempo"]);
        if (!bpm || !std::isfinite(*bpm) || *bpm <= 0.0f || *bpm > 1000.0f)
            return bad_argument("--tempo takes a tempo above 0 and up to 1000 BPM");
        settings.tempo = *bpm;
    } else if (preset) {
        settings.tempo = preset->tempo;
    }
    if (frame_count(settings) > WavWriter::max_frames()) return bad_argument("--seconds is too long for a WAV file");

    if (opts.contains("--midi")) {
        auto text = read_file(opts["--midi"]);
        if (!text) {
            std::cerr << text.error() << "\n";
            return 1;
        }
        auto events = parse_midi_events(*text);
        if (!events) {
            std::cerr << opts["--midi"] << ": " << events.error() << "\n";
            return 1;
        }
        settings.midi = std::move(*events);
    }
    std::optional<Patch> patch;
    if (!preset) {
        patch = read_record<Patch>(opts["--patch"]);
        if (!patch) return 1;
    }
    auto wav = WavWriter::create(opts["--out"], settings.rate, frame_count(settings));
    if (!wav) {
        std::cerr << wav.error() << "\n";
        return 1;
    }
    const RackSetup load = [&](EngineHandle& h) -> std::expected<std::vector<std::string>, std::string> {
        if (preset) {
            if (auto built = preset->builder(h); !built) return std::unexpected(built.error().message());
            return std::vector<std::string>{};
        }
        auto r = load_patch(h, *patch);
        if (!r) return std::unexpected(r.error().message());
        return std::move(*r);
    };
    auto figures = render(settings, load, [&](std::span<const float> l, std::span<const float> r) { return wav->write(l, r); });
    if (figures)
        for (const std::string& w : figures->warnings) std::cerr << w << "\n";
    if (!figures || !wav->close()) {
        std::cerr << (figures ? "cannot write " + opts["--out"] : figures.error()) << "\n";
        return 1;
    }
    std::cout << figures_json(*figures) << "\n";
    return 0;
}

// def validate FILE [--with FILE]...: the --with definitions are registered
// first, in order, so FILE may build on them.
int cmd_def_validate(int argc, char** argv) {
    std::vector<std::string> with;
    std::optional<std::string> target;
    for (int i = 3; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--with") {
            if (i + 1 >= argc) {
                std::cerr << "vantorium-tool def validate: --with needs a file\n";
                return 2;
            }
            with.emplace_back(argv[++i]);
        } else if (!target && !a.starts_with("--")) {
            target = std::string(a);
        } else {
            std::cerr << "vantorium-tool def validate: unexpected argument " << a << "\n";
            return 2;
        }
    }
    if (!target) {
        std::cerr << "vantorium-tool def validate: a definition file is required\n";
        return 2;
    }
    for (const std::string& path : with) {
        auto def = read_record<ModuleDef>(path);
        if (!def) return 1;
        if (auto r = modules::register_user_type(std::move(*def)); !r) {
            std::cerr << path << ": " << r.error() << "\n";
            return 1;
        }
    }
    auto def = read_record<ModuleDef>(*target);
    if (!def) return 1;
    if (auto err = user_type_services().validate(*def)) {
        std::cerr << *err << "\n";
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}

int cmd_preset(std::string_view id) {
    auto patch = build_preset(id);
    if (!patch) {
        std::cerr << "vantorium-tool preset: unknown preset: " << id << "\n";
        return 1;
    }
    std::cout << patch->to_json() << "\n";
    return 0;
}

int usage() {
    std::cerr << "usage: vantorium-tool <command> [options]\n"
                 "commands:\n"
                 "  types            list every registered module type as JSON\n"
                 "  patch read FILE  read a patch file and print it as written back\n"
                 "  def read FILE    read a module-definition file and print it as written back\n"
                 "  def validate FILE [--with FILE]...\n"
                 "                   check a module definition, after registering the --with definitions;\n"
                 "                   prints \"ok\" or the first rule it breaks\n"
                 "  preset ID        print the demo patch ID as a patch file\n"
                 "  render (--patch FILE | --preset ID) --seconds S [--rate R] [--block N] [--midi FILE]\n"
                 "         [--tempo BPM] --out OUT.wav\n"
                 "                   render a patch or demo patch to a 32-bit float stereo WAV file and print its\n"
                 "                   figures; a demo patch plays at its own tempo unless --tempo is given;\n"
                 "                   MIDI lines are \"SECONDS HEX HEX [HEX]\", at the nearest sample\n";
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view cmd = argv[1];
    if (cmd == "types" && argc == 2) return cmd_types();
    if (cmd == "patch" && argc == 4 && std::string_view(argv[2]) == "read") return cmd_read<Patch>(argv[3]);
    if (cmd == "def" && argc == 4 && std::string_view(argv[2]) == "read") return cmd_read<ModuleDef>(argv[3]);
    if (cmd == "def" && argc >= 3 && std::string_view(argv[2]) == "validate") return cmd_def_validate(argc, argv);
    if (cmd == "preset" && argc == 3) return cmd_preset(argv[2]);
    if (cmd == "render") return cmd_render(argc, argv);
    std::cerr << "vantorium-tool: unknown command or arguments: " << cmd << "\n";
    return usage();
}

}  // namespace vantorium::tool
