// Sections: values | the option table | help | parsing
#include "framework/standalone/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "framework/gui/editor_session.h"
#include "framework/instance.h"

namespace vantorium::fw::standalone {
namespace {

// ---------------------------------------------------------------- values

struct BackendValue {
    BackendChoice choice;
    std::string_view name;
    std::string_view help;
};
// The parser, the help text and backend_name() all read this table, and its order is the order in
// which users see the values.
constexpr BackendValue BACKENDS[] = {
    {BackendChoice::Auto, "auto", "Automatically pick the backend depending on what's available"},
    {BackendChoice::Jack, "jack", "Use JACK for audio and MIDI"},
    {BackendChoice::Wasapi, "wasapi", "Use WASAPI for audio and MIDI"},
    {BackendChoice::Dummy, "dummy", "Does not playback or receive any audio or MIDI"},
};

// Bounds that keep the back ends' buffers and clocks sane; the rates are the
// chosen plug-in's own.
constexpr std::uint32_t MAX_PERIOD = 65536;
constexpr std::uint32_t MAX_MIDI_CAPACITY = Instance::MAX_EVENTS * 64;
constexpr double MAX_SECONDS = 10.0;
constexpr double MAX_TEMPO = 10000.0;
constexpr std::uint32_t MAX_TIMESIG = 256;

// A setter reads one value into the options, for the chosen plug-in; it
// gives an error detail, or an empty text when the value is good.
using Setter = std::string (*)(StandaloneOptions&, std::string_view, const PluginInfo&);

// Takes plain digits that fill the whole text. from_chars refuses a sign for an unsigned type and
// reports a value beyond 32 bits as an error, and the end-pointer test catches leftovers: "512"
// passes, while "-1", "512x" and "4294967296" give nullopt.
std::optional<std::uint32_t> whole(std::string_view v, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t x = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || x < lo || x > hi) return std::nullopt;
    return x;
}

std::optional<double> number(std::string_view v, double lo, double hi, bool lo_open) {
    double x = 0.0;
    // from_chars takes no leading "+" and no spaces; neither do we.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    // from_chars also reads "inf" and "nan" as numbers. The finite test has to stop NaN here,
    // because NaN compares false with both bounds and would pass the range test below.
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(x)) return std::nullopt;
    // `lo_open` excludes the lower bound itself: a tempo of 0 is refused, while a latency of 0
    // seconds is accepted.
    if (x > hi || x < lo || (lo_open && x == lo)) return std::nullopt;
    return x;
}

std::string range(std::uint32_t lo, std::uint32_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Writes `out` only when the value is good, so a refused value leaves the earlier one in place.
std::string set_whole(std::uint32_t& out, std::string_view v, std::uint32_t lo, std::uint32_t hi) {
    const auto x = whole(v, lo, hi);
    if (!x) return "expected " + range(lo, hi);
    out = *x;
    return {};
}

// Field and bounds are template arguments, so each instantiation is a plain function that fits the
// Setter pointer in the constant option table.
template <std::uint32_t StandaloneOptions::*Field, std::uint32_t Lo, std::uint32_t Hi>
std::string set_whole(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    return set_whole(o.*Field, v, Lo, Hi);
}

// Exactly the whole rates the plug-in's activation takes: a run at any other
// would only be refused.
std::string set_sample_rate(StandaloneOptions& o, std::string_view v, const PluginInfo& plugin) {
    // Rounding the minimum up keeps a whole rate from falling below it: 44100.5 gives 44101. The
    // lower limit of 1 keeps a rate of 0 out when the plug-in's own minimum is 0.
    const auto lo = std::max<std::uint32_t>(1, saturate_cast<std::uint32_t>(std::ceil(plugin.min_sample_rate)));
    const auto hi = floor_cast<std::uint32_t>(plugin.max_sample_rate);
    return set_whole(o.sample_rate, v, lo, hi);
}

// Accepts any text, the empty one included, and so never reports an error. A field that holds an
// empty text stays distinct from one that was never given, a difference the help texts for devices
// and MIDI ports depend on.
template <std::optional<std::string> StandaloneOptions::*Field>
std::string set_text(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    o.*Field = std::string(v);
    return {};
}

std::string set_backend(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    for (const auto& b : BACKENDS)
        if (b.name == v) {
            o.backend = b.choice;
            return {};
        }
    // Reached when no row matched; the names are compared exactly, so "JACK" ends up here too. The
    // detail then reads "possible values: auto, jack, wasapi, dummy".
    std::string list;
    for (const auto& b : BACKENDS) list += (list.empty() ? "" : ", ") + std::string(b.name);
    return "possible values: " + list;
}

std::string set_seconds(double& out, std::string_view v) {
    const auto x = number(v, 0.0, MAX_SECONDS, false);
    // The cast prints the bound as "10" rather than "10.000000"; it would cut off a fraction if
    // the bound ever got one.
    if (!x) return "expected a number of seconds from 0 to " + std::to_string(static_cast<int>(MAX_SECONDS));
    out = *x;
    return {};
}

std::string set_input_latency(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    return set_seconds(o.input_latency, v);
}
std::string set_input_capacity(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    return set_seconds(o.input_capacity, v);
}

std::string set_dpi_scale(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    const auto x = number(v, gui::MIN_SCALE, gui::MAX_SCALE, false);
    // The bounds are spelled out in this text, so it has to change together with MIN_SCALE and
    // MAX_SCALE.
    if (!x) return "expected a factor from 0.25 to 16";
    o.dpi_scale = *x;
    return {};
}

std::string set_tempo(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    const auto x = number(v, 0.0, MAX_TEMPO, true);
    // This text repeats MAX_TEMPO by hand and has to follow it.
    if (!x) return "expected a tempo in BPM above 0 and at most 10000";
    o.tempo = *x;
    return {};
}

// Cuts the value at its commas into a local list, which replaces the option's list only once the
// whole value has proved good. "a,b" gives two names in that order; "", ",a", "a," and "a,,b" each
// contain an empty piece and are refused.
std::string set_jack_inputs(StandaloneOptions& o, std::string_view v, const PluginInfo&) {
    std::vector<std::string> ports;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = v.find(',', start);
        const std::string_view port = v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
        if (port.empty()) return "expected a JACK port name, or names separated by commas";
        ports.emplace_back(port);
        if (comma == std::string_view::npos) break;
        // After a trailing comma `start` equals the length of the value, which substr() still
        // accepts; it yields the empty piece that is then refused.
        start = comma + 1;
    }
    o.connect_jack_inputs = std::move(ports);
    return {};
}

// ---------------------------------------------------------------- the option table

struct OptionRow {
    std::string_view name;  // without the leading "--"
    char short_name;        // 0: none
    std::string_view value_name;
    std::string_view default_value;  // empty: none; applied before parsing and shown in the help
    std::string_view help;
    // Called without a null test, for defaults as well as for arguments, so each row must have
    // one.
    Setter set;
};

// The order of the rows is the order of the help text, and a row's position is also its slot in
// the parser's record of options already given. Defaults are kept as text because they go through
// the same setters as values from the command line.
constexpr OptionRow OPTIONS[] = {
    {"backend", 'b', "BACKEND", "auto", "The audio and MIDI backend to use", &set_backend},
    {"audio-layout", 'l', "AUDIO_LAYOUT", "", "The audio layout to use. Defaults to the first layout",
     &set_text<&StandaloneOptions::audio_layout>},
    {"sample-rate", 'r', "SAMPLE_RATE", "48000", "The audio backend's sample rate",
     &set_sample_rate},
    {"period-size", 'p', "PERIOD_SIZE", "512", "The audio backend's period size",
     &set_whole<&StandaloneOptions::period_size, 1, MAX_PERIOD>},
    {"input-latency", 0, "INPUT_LATENCY", "0.15",
     "The latency to add between the input and output streams, in seconds", &set_input_latency},
    {"input-capacity", 0, "INPUT_CAPACITY", "0.4",
     "The capacity of the buffer between the input and output streams, in seconds; at least twice the input "
     "latency",
     &set_input_capacity},
    {"midi-capacity", 0, "MIDI_CAPACITY", "2048", "The capacity of the MIDI event queue, in events",
     &set_whole<&StandaloneOptions::midi_capacity, 1, MAX_MIDI_CAPACITY>},
    {"input-device", 0, "INPUT_DEVICE", "",
     "The input device for the audio input; without it no input is connected. An empty or invalid value lists "
     "the devices",
     &set_text<&StandaloneOptions::input_device>},
    {"output-device", 0, "OUTPUT_DEVICE", "",
     "The output device for the audio output; the system's default when not given. An empty or invalid value "
     "lists the devices",
     &set_text<&StandaloneOptions::output_device>},
    {"midi-input", 0, "MIDI_INPUT", "", "The MIDI input port. An empty or invalid value lists the inputs",
     &set_text<&StandaloneOptions::midi_input>},
    {"midi-output", 0, "MIDI_OUTPUT", "", "The MIDI output port. An empty or invalid value lists the outputs",
     &set_text<&StandaloneOptions::midi_output>},
    {"connect-jack-inputs", 0, "CONNECT_JACK_INPUTS", "",
     "JACK only: connect the plugin's inputs to this port, or to these comma-separated ports in order",
     &set_jack_inputs},
    {"connect-jack-midi-input", 0, "CONNECT_JACK_MIDI_INPUT", "",
     "JACK only: connect the plugin's MIDI input to this MIDI output port",
     &set_text<&StandaloneOptions::connect_jack_midi_input>},
    {"connect-jack-midi-output", 0, "CONNECT_JACK_MIDI_OUTPUT", "",
     "JACK only: connect the plugin's MIDI output to this MIDI input port",
     &set_text<&StandaloneOptions::connect_jack_midi_output>},
    {"dpi-scale", 0, "DPI_SCALE", "1.0", "The editor's DPI scaling factor", &set_dpi_scale},
    {"tempo", 0, "TEMPO", "120", "The transport's tempo", &set_tempo},
    {"timesig-num", 0, "TIMESIG_NUM", "4", "The time signature's numerator",
     &set_whole<&StandaloneOptions::timesig_num, 1, MAX_TIMESIG>},
    {"timesig-denom", 0, "TIMESIG_DENOM", "4", "The time signature's denominator",
     &set_whole<&StandaloneOptions::timesig_denom, 1, MAX_TIMESIG>},
};

constexpr std::string_view DESCRIPTION = "Configuration for a standalone plugin that would normally be provided by the DAW";
constexpr std::string_view HELP_HELP = "Print help";

std::string usage(std::string_view program) { return "Usage: " + std::string(program) + " [OPTIONS]"; }

// Gives the form shared by the help and the error messages, such as "--sample-rate <SAMPLE_RATE>".
std::string shown(const OptionRow& o) { return "--" + std::string(o.name) + " <" + std::string(o.value_name) + ">"; }

// ---------------------------------------------------------------- help

constexpr std::string_view INDENT = "          ";

}  // namespace

// The view points at a string literal in the table, so it stays valid for the whole run. A value
// without a row gives an empty text.
std::string_view backend_name(BackendChoice choice) noexcept {
    for (const auto& b : BACKENDS)
        if (b.choice == choice) return b.name;
    return "";
}

std::string help_text(std::string_view program) {
    std::string t;
    t += DESCRIPTION;
    t += "\n\n" + usage(program) + "\n\nOptions:\n";
    for (const auto& o : OPTIONS) {
        t += "  ";
        // The braces select the character-list constructor, so 'b' gives "-b, ". Options without a
        // short form get four blanks instead, the same width, which keeps the long names in one
        // column.
        t += o.short_name ? std::string{'-', o.short_name, ',', ' '} : std::string("    ");
        t += shown(o) + "\n";
        t += std::string(INDENT) + std::string(o.help) + "\n";
        // The setter's address identifies the back-end row, the one option whose possible values
        // are listed.
        if (o.set == &set_backend) {
            t += "\n" + std::string(INDENT) + "Possible values:\n";
            // Pads after the colon so that the descriptions line up. The longest name, "wasapi",
            // has 6 letters and gets 1 blank; "jack" gets 6 - 4 + 1 = 3.
            std::size_t width = 0;
            for (const auto& b : BACKENDS) width = std::max(width, b.name.size());
            for (const auto& b : BACKENDS)
                t += std::string(INDENT) + "- " + std::string(b.name) + ":" + std::string(width - b.name.size() + 1, ' ') +
                     std::string(b.help) + "\n";
        }
        if (!o.default_value.empty()) {
            if (o.set == &set_backend) t += "\n";
            t += std::string(INDENT) + "[default: " + std::string(o.default_value) + "]\n";
        }
        t += "\n";
    }
    t += "  -h, --help\n" + std::string(INDENT) + std::string(HELP_HELP) + "\n";
    return t;
}

// ---------------------------------------------------------------- parsing

ParseResult parse_command_line(std::span<const std::string> args, const PluginInfo& plugin) {
    const std::string_view program = plugin.name;
    auto fail = [&](const std::string& what) -> ParseResult {
        return ParseError{"error: " + what + "\n\n" + usage(program) + "\n\nFor more information, try '--help'.\n"};
    };

    StandaloneOptions opts;
    // Defaults go in first so that arguments overwrite them. They leave no mark in `seen`, so an
    // option with a default can still be given once.
    for (const auto& o : OPTIONS)
        if (!o.default_value.empty()) o.set(opts, o.default_value, plugin);

    constexpr std::size_t N = std::size(OPTIONS);
    bool seen[N] = {};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // "--" ends the options, and this program takes no other arguments: it is accepted as the
        // last argument, and anything after it is an error.
        if (a == "--") {
            if (i + 1 < args.size()) return fail("unexpected argument '" + args[i + 1] + "' found");
            break;
        }
        if (a == "--help" || a == "-h") return HelpRequest{help_text(program)};
        if (a.starts_with("--help=")) return fail("unexpected value '" + std::string(a.substr(7)) + "' for '--help' found; no more were expected");

        const OptionRow* row = nullptr;
        std::optional<std::string_view> value;
        if (a.starts_with("--")) {
            const std::string_view body = a.substr(2);
            const std::size_t eq = body.find('=');
            // Without a "=" `eq` is npos and the name is the whole rest. The split is at the first
            // "=", so "--midi-input=a=b" has the value "a=b". "--midi-input=" has an empty value
            // that still counts as given, and the next argument is not used up for it.
            const std::string_view name = body.substr(0, eq);
            for (const auto& o : OPTIONS)
                if (o.name == name) row = &o;
            // `eq` counts from after the two dashes, so adding 2 cuts the argument just before its
            // "=": "--foo=1" has `eq` 3 and is reported as "--foo".
            if (!row) return fail("unexpected argument '" + std::string(eq == body.npos ? a : a.substr(0, eq + 2)) + "' found");
            if (eq != body.npos) value = body.substr(eq + 1);
        } else if (a.size() >= 2 && a[0] == '-' && a[1] != '-') {
            for (const auto& o : OPTIONS)
                if (o.short_name == a[1]) row = &o;
            if (!row) return fail("unexpected argument '" + std::string(a.substr(0, 2)) + "' found");
            // What follows the letter is the value: "-r44100" gives "44100", while a bare "-r"
            // leaves it unset and the next argument is looked at.
            if (a.size() > 2) value = a.substr(2);
        } else {
            return fail("unexpected argument '" + std::string(a) + "' found");
        }

        if (!value) {
            // An empty argument and a lone "-" can serve as values; anything longer that begins
            // with "-" cannot. "--tempo --help" therefore reports a missing value instead of
            // printing the help.
            const bool next_is_value =
                i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-');
            if (!next_is_value) return fail("a value is required for '" + shown(*row) + "' but none was supplied");
            // Advancing `i` here keeps the loop from reading the value again as an option.
            value = args[++i];
        }
        // `row` points into OPTIONS, so the difference is the row's position: "-r" and
        // "--sample-rate" both give 2. The short and the long form thus share one slot, and using
        // both counts as a repetition.
        const std::size_t index = static_cast<std::size_t>(row - OPTIONS);
        if (seen[index]) return fail("the argument '" + shown(*row) + "' cannot be used multiple times");
        seen[index] = true;
        // The setter gets the value as typed and does its own range check; its detail ends the
        // message, after the value and the option's form.
        if (const std::string why = row->set(opts, *value, plugin); !why.empty())
            return fail("invalid value '" + std::string(*value) + "' for '" + shown(*row) + "': " + why);
    }
    return opts;
}

}  // namespace vantorium::fw::standalone
