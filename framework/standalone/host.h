#pragma once
// The standalone host: the program's entry for a product of two plug-in
// types (the instrument and the effect), and the run of one back end with a
// plug-in and its editor as the program's window.
//
// The program blocks the stop signals before anything else of it runs (an
// entry of its .preinit_array, ahead of the libraries' initialisers, its
// static constructors and main), then sets its process-wide flags and hands
// over:
//     [[gnu::used, gnu::section(".preinit_array")]] void (*const block_first)(int, char**, char**) =
//         [](int, char**, char**) { fw::standalone::block_stop_signals(); };
//     int main(int argc, char** argv) {
//         RUNNING_STANDALONE = true;
//         return fw::standalone::standalone_main({&instrument, &effect, "PRODUCT_FX"}, argc, argv, environ);
//     }
//
// Window or headless: with a display (DISPLAY set and not empty) the editor
// is the program's window and the run ends when it is closed; without one,
// or when the window cannot open, the run goes on without a window. Either
// way SIGINT, SIGTERM and SIGHUP end the run cleanly, from the moment they
// are blocked on: one that comes before the run can take it waits for it.
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/standalone/backend.h"
#include "framework/standalone/midi_ports.h"
#include "framework/standalone/options.h"

namespace vantorium::fw::standalone {

// What the product runs: its two plug-in types, and the environment variable
// that picks the effect.
struct StandaloneProduct {
    const PluginType* instrument;
    const PluginType* effect;
    const char* fx_variable;
};

inline constexpr const char* MIDI_INPUT_OPTION = "--midi-input";

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread it starts later; standalone_main takes them from there. For the
// program's first step: until then each of them kills the process.
void block_stop_signals() noexcept;

// A run that failed: the plug-in could not start with what it was given, a
// back end chosen by name cannot start, or the back end failed while it ran.
inline constexpr int EXIT_RUN_FAILED = 1;

// The effect when `fx` (the value of the product's variable, null when unset) is exactly "1".
const PluginType& choose_plugin(const StandaloneProduct& product, const char* fx) noexcept;

// When no argument begins with "--midi-input", appends "--midi-input=NAME"
// for the first listed port that `present` still finds; otherwise, or when
// no port qualifies, leaves the arguments as they are.
template <typename Present>
void fill_midi_input(std::vector<std::string>& args, std::span<const MidiPort> ports, Present&& present) {
    for (const auto& a : args)
        if (a.starts_with(MIDI_INPUT_OPTION)) return;
    for (const auto& p : ports)
        if (present(p)) {
            args.push_back(std::string(MIDI_INPUT_OPTION) + "=" + p.name);
            return;
        }
}

// The index of the layout that `--audio-layout` names (counted from 1; the
// first when not given); none for an empty or invalid value.
std::optional<std::size_t> resolve_layout(const PluginInfo& info, const std::optional<std::string>& value) noexcept;
// The list printed for an empty or invalid `--audio-layout`.
std::string layout_list(const PluginInfo& info);

struct RunSettings {
    bool window = true;                      // the editor as the program's window
    const std::atomic<bool>* stop = nullptr;  // a stop request from outside (signals, tests)
};

enum class RunEnd {
    Finished,       // the window closed or a stop came
    PluginFailed,   // the plug-in could not be created, or refused the layout, the rate or the period
    StartFailed,    // the back end could not start
    BackendFailed,  // the back end went away (a stop at the same time or not), or did not answer when stopped
};

// Creates the plug-in, activates it at the back end's rate and period,
// starts the back end, opens the editor (at --dpi-scale) and runs until the
// window closes, a stop comes or the back end ends the run.
RunEnd run_backend(Backend& backend, const PluginType& type, std::size_t layout, const StandaloneOptions& options,
                   const RunSettings& settings);

// How the program creates each back end: the shipped ones, unless a test
// brings its own.
struct BackendMakers {
    using Make = BackendResult (*)(const PluginInfo& info, std::size_t layout, const StandaloneOptions& options);
    Make jack = &create_jack_backend;
    Make wasapi = &create_wasapi_backend;
    std::unique_ptr<Backend> (*dummy)(const PluginInfo& info, std::size_t layout,
                                      const StandaloneOptions& options) = &create_dummy_backend;
};

// The program: MIDI input filled in, plug-in chosen by the product's variable
// (read from `envp`), logging set up, the command line parsed (help: 0, rejected:
// 2), the back end picked and run. 0 when the run has finished; 1 when the
// plug-in cannot be created or refuses the layout, rate or period it is
// given, when a back end chosen by name cannot be created or started, and
// when the back end went away or could not be stopped.
int standalone_main(const StandaloneProduct& product, int argc, const char* const* argv, const char* const* envp,
                    const BackendMakers& backends = {});

}  // namespace vantorium::fw::standalone
