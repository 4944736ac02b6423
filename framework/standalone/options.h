#pragma once
// The standalone program's command line: one table of options (names, short
// forms, value names, defaults, help texts) drives the parser and the help.
// "--name value", "--name=value", "-b value" and "-bvalue" are accepted; a
// separate value that begins with "-" is read as the next option, so a value
// of that form must be attached with "=".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/plugin.h"

namespace vantorium::fw::standalone {

enum class BackendChoice { Auto, Jack, Wasapi, Dummy };

struct StandaloneOptions {
    BackendChoice backend = BackendChoice::Auto;
    std::optional<std::string> audio_layout;  // as given; checked against the plug-in's layouts
    std::uint32_t sample_rate = 0;
    std::uint32_t period_size = 0;
    double input_latency = 0.0;   // seconds
    double input_capacity = 0.0;  // seconds
    std::uint32_t midi_capacity = 0;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    std::optional<std::string> midi_input;
    std::optional<std::string> midi_output;
    std::vector<std::string> connect_jack_inputs;  // split at the commas
    std::optional<std::string> connect_jack_midi_input;
    std::optional<std::string> connect_jack_midi_output;
    double dpi_scale = 0.0;
    double tempo = 0.0;
    std::uint32_t timesig_num = 0;
    std::uint32_t timesig_denom = 0;
};
// Every field above without an optional is set from the option table's
// default before the arguments are read.

struct HelpRequest {
    std::string text;  // for standard output; the program ends with 0
};
struct ParseError {
    std::string message;  // for standard error; the program ends with 2
};
using ParseResult = std::variant<StandaloneOptions, HelpRequest, ParseError>;

inline constexpr int EXIT_PARSE_ERROR = 2;

// `args` without the program's own name, for the chosen plug-in: help and
// errors call the program by its name, and `--sample-rate` takes the whole
// rates its activation takes.
ParseResult parse_command_line(std::span<const std::string> args, const PluginInfo& plugin);

std::string help_text(std::string_view program);

// The text of a back-end value ("auto", "jack", ...).
std::string_view backend_name(BackendChoice choice) noexcept;

}  // namespace vantorium::fw::standalone
