// Sections: choices | the run | the program
#include "framework/standalone/host.h"

#include <signal.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

#include "framework/gui/editor_session.h"
#include "framework/instance.h"
#include "framework/logger.h"
#include "framework/ports.h"

namespace vantorium::fw::standalone {
namespace {

constexpr const char* USING_JACK = "Using the JACK backend";
constexpr const char* USING_WASAPI = "Using the WASAPI backend";
constexpr const char* AUTO_FAILED =
    "Could not initialize either the JACK or the WASAPI backends, falling back to the dummy audio backend: ";
constexpr const char* DUMMY_FALLBACK = "Falling back to the dummy audio backend, audio and MIDI will not work";
constexpr const char* JACK_FAILED = "Could not initialize the JACK backend: ";
constexpr const char* WASAPI_FAILED = "Could not initialize the WASAPI backend: ";

constexpr auto SUPERVISE_EVERY = std::chrono::milliseconds(10);
// From a stop signal to the program's end at most, however its back end behaves.
constexpr auto STOP_SIGNAL_LIMIT = std::chrono::seconds(10);

const char* env_value(const char* const* envp, std::string_view name) noexcept {
    for (; envp && *envp; ++envp) {
        const std::string_view entry = *envp;
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return *envp + name.size() + 1;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- choices

const PluginType& choose_plugin(const StandaloneProduct& product, const char* fx) noexcept {
    return fx && std::strcmp(fx, "1") == 0 ? *product.effect : *product.instrument;
}

std::optional<std::size_t> resolve_layout(const PluginInfo& info, const std::optional<std::string>& value) noexcept {
    if (!value) return 0;
    std::size_t n = 0;
    const char* end = value->data() + value->size();
    const auto r = std::from_chars(value->data(), end, n);
    if (value->empty() || r.ec != std::errc() || r.ptr != end || n < 1 || n > info.layouts.size()) return std::nullopt;
    return n - 1;
}

std::string layout_list(const PluginInfo& info) {
    std::string t = std::string("The audio layouts of ") + info.name + ":\n";
    for (std::size_t i = 0; i < info.layouts.size(); ++i)
        t += "  " + std::to_string(i + 1) + ": " + layout_name(info.layouts[i]) + "\n";
    return t;
}

// ---------------------------------------------------------------- the run

namespace {

// The plug-in, created and set to the layout; null (and said why) when it cannot be.
std::unique_ptr<Instance> create_instance(const PluginType& type, std::size_t layout) {
    std::unique_ptr<Instance> instance;
    try {
        instance = std::make_unique<Instance>(type);
    } catch (const std::exception& e) {
        log_error(std::string("the plug-in could not be created: ") + e.what());
        return nullptr;
    }
    if (!instance->select_layout(layout)) {
        log_error("the plug-in refused audio layout " + std::to_string(layout + 1));
        return nullptr;
    }
    return instance;
}

// The start of the line that says why the back end ended the run.
std::string backend_stopped(const Backend& backend) {
    return std::string("The ") + std::string(backend.name()) + " backend stopped: ";
}

// One look at the running back end: false when the run must end. Re-activates
// for periods that outgrew the activation; sets `failed` when that fails.
bool supervise(Backend& backend, Instance& inst, PeriodProcessor& processor, const BackendEvents& events,
               const RunSettings& settings, std::atomic<bool>& failed) {
    if (events.has_failed() || (settings.stop && settings.stop->load())) return false;
    inst.report_failures();
    // A period longer than the activation's maximum: without a new
    // activation the plug-in would play nothing more.
    const std::uint32_t frames = processor.take_resize_request();
    if (frames && !processor.configure(processor.sample_rate(), frames)) {
        log_error(backend_stopped(backend) + "the plug-in could not be re-activated for periods of " +
                  std::to_string(frames) + " samples");
        failed.store(true);
        return false;
    }
    return true;
}

// The editor as the program's window (at --dpi-scale), the run supervised
// meanwhile on a thread of its own. True when the run has ended with it (the
// window closed, or the supervision ended the run); false when the run goes
// on without a window.
template <typename Supervise>
bool run_window(Instance& inst, const StandaloneOptions& options, const RunSettings& settings, Supervise& supervise) {
    if (!settings.window) {
        log_info("No display: running without the editor window; stop the program with Ctrl+C");
        return false;
    }
    if (!inst.editor()) {
        log_warn("the plug-in has no editor; stop the program with Ctrl+C");
        return false;
    }
    if (auto state = inst.editor()->window_state()) gui::apply_scale(*state, options.dpi_scale);
    std::atomic<bool> keep{true};
    std::atomic<bool> stopped{false};
    std::thread supervisor([&] {
        while (keep.load()) {
            if (!supervise()) {
                stopped.store(true);
                keep.store(false);
                return;
            }
            std::this_thread::sleep_for(SUPERVISE_EVERY);
        }
    });
    const bool opened = gui::run_top_level_editor(inst, keep);
    keep.store(false);
    supervisor.join();
    const bool ended = opened || stopped.load();
    if (!ended) log_warn("running without the editor window; stop the program with Ctrl+C");
    return ended;
}

// Stops the periods and the back end; false when the back end did not stop
// or failed before it did. Whatever ended the run (a stop asked for, the
// window closed), a failure that came before the back end stopped is not
// hidden by it.
bool stop_backend(Backend& backend, PeriodProcessor& processor, const BackendEvents& events) {
    processor.shut();
    bool stopped = true;
    if (!backend.stop()) {
        log_error(std::string("The ") + std::string(backend.name()) + " backend did not stop within " +
                  std::to_string(BACKEND_STOP_LIMIT.count() / 1000) + " s: ending without it");
        stopped = false;
    }
    if (events.has_failed()) {
        log_error(backend_stopped(backend) + events.reason());
        stopped = false;
    }
    return stopped;
}

}  // namespace

RunEnd run_backend(Backend& backend, const PluginType& type, std::size_t layout, const StandaloneOptions& options,
                   const RunSettings& settings) {
    const std::unique_ptr<Instance> instance = create_instance(type, layout);
    if (!instance) return RunEnd::PluginFailed;
    Instance& inst = *instance;

    PeriodProcessor processor(inst, StandaloneTransport(options.tempo, options.timesig_num, options.timesig_denom),
                              options.midi_capacity);
    if (!processor.configure(backend.sample_rate(), backend.period_size())) return RunEnd::PluginFailed;

    BackendEvents events;
    if (auto started = backend.start(processor, events); !started) {
        log_error(std::string("the ") + std::string(backend.name()) + " backend could not start: " + started.error());
        processor.shut();
        (void)backend.stop();
        return RunEnd::StartFailed;
    }

    std::atomic<bool> failed{false};
    auto supervise_once = [&] { return supervise(backend, inst, processor, events, settings, failed); };
    const bool ended = run_window(inst, options, settings, supervise_once);
    while (!ended && supervise_once()) std::this_thread::sleep_for(SUPERVISE_EVERY);

    if (!stop_backend(backend, processor, events)) failed.store(true);
    inst.deactivate();
    return failed.load() ? RunEnd::BackendFailed : RunEnd::Finished;
}

// ---------------------------------------------------------------- the program

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stop_signal_set() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
    return set;
}

std::atomic<bool> stop_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_stop_signal(int) { stop_signal.store(true); }

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the run as closing
// the window does. They are blocked in every thread (the threads started
// later inherit the mask; the program blocks them as its first step, so one
// that comes while it starts waits here) and taken by a thread of ours: a
// signal that landed in a library's thread would break off the call it waits
// in, and JACK takes a broken-off read for a server that went away.
//
// After a stop signal the program ends within STOP_SIGNAL_LIMIT whatever its
// back end does: a server that froze while the run was starting holds the
// main thread inside the JACK library, where the stop request cannot reach it
// (stopping itself gives up on a frozen server sooner, in the back end).
class StopSignals {
public:
    StopSignals() : set_(stop_signal_set()) {
        // For a thread that unblocks them again.
        struct sigaction sa{};
        sa.sa_handler = &on_stop_signal;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
            sigaction(STOP_SIGNALS[i], &sa, &old_actions_[i]);
        pthread_sigmask(SIG_BLOCK, &set_, &old_mask_);
        try {
            thread_ = std::thread([this] { take(); });
        } catch (...) {
            // No thread to be had: the handler takes them wherever they land,
            // those that came while they were blocked at once.
            log_caught("the thread that takes the stop signals");
            pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
        }
    }
    ~StopSignals() {
        if (thread_.joinable()) {
            {
                const std::lock_guard hold(lock_);
                ended_ = true;
            }
            changed_.notify_all();
            // Wakes the thread if it still waits for a signal.
            pthread_kill(thread_.native_handle(), SIGTERM);
            thread_.join();
            // Any that came while the run ended: it is ending already.
            const timespec none{};
            while (sigtimedwait(&set_, nullptr, &none) > 0) {
            }
            pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        }
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &old_actions_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    bool ended() {
        const std::lock_guard hold(lock_);
        return ended_;
    }
    void take() {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0 || ended()) return;
        stop_signal.store(true);
        std::unique_lock hold(lock_);
        if (changed_.wait_for(hold, STOP_SIGNAL_LIMIT, [this] { return ended_; })) return;
        log_error("The program did not end within " + std::to_string(STOP_SIGNAL_LIMIT.count()) +
                  " s of the stop request: ending it now");
        std::_Exit(EXIT_RUN_FAILED);
    }

    const sigset_t set_;
    sigset_t old_mask_{};
    struct sigaction old_actions_[std::size(STOP_SIGNALS)]{};
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread thread_;
};

// For scripts and service managers, EXIT_RUN_FAILED tells a failed run from
// a normal end: a plug-in that cannot start with what it was given, a back
// end chosen by name that cannot start, and any back end that goes away or
// cannot be stopped while it runs. A back end that "auto" picked and that
// cannot start ends with 0: the user asked for none in particular.
int run(Backend& backend, const PluginType& type, std::size_t layout, const StandaloneOptions& options,
        const RunSettings& settings, bool chosen_by_name) {
    switch (run_backend(backend, type, layout, options, settings)) {
        case RunEnd::Finished: return 0;
        case RunEnd::StartFailed: return chosen_by_name ? EXIT_RUN_FAILED : 0;
        case RunEnd::PluginFailed:
        case RunEnd::BackendFailed: break;
    }
    return EXIT_RUN_FAILED;
}

}  // namespace

void block_stop_signals() noexcept {
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int standalone_main(const StandaloneProduct& product, int argc, const char* const* argv, const char* const* envp,
                    const BackendMakers& backends) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    // Before any thread is started, so that every thread inherits the mask.
    const StopSignals signals;
    const auto ports = list_midi_inputs();
    fill_midi_input(args, ports, [](const MidiPort& p) { return midi_input_present(p); });

    const PluginType& type = choose_plugin(product, env_value(envp, product.fx_variable));
    const PluginInfo& info = *type.info;
    setup_logging();

    const ParseResult parsed = parse_command_line(args, info);
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return 0;
    }
    if (const auto* error = std::get_if<ParseError>(&parsed)) {
        std::fputs(error->message.c_str(), stderr);
        return EXIT_PARSE_ERROR;
    }
    const StandaloneOptions& options = std::get<StandaloneOptions>(parsed);

    const auto layout = resolve_layout(info, options.audio_layout);
    if (!layout) {
        std::fputs(layout_list(info).c_str(), stdout);
        return 0;
    }

    // An empty or unknown port name lists the ports, as an unknown layout does.
    if (options.midi_input && !names_a_port(ports, *options.midi_input)) {
        std::fputs(port_list("The MIDI inputs", ports).c_str(), stdout);
        return 0;
    }
    if (options.midi_output) {
        const auto outputs = list_midi_outputs();
        if (!names_a_port(outputs, *options.midi_output)) {
            std::fputs(port_list("The MIDI outputs", outputs).c_str(), stdout);
            return 0;
        }
    }

    const char* display = env_value(envp, "DISPLAY");
    const RunSettings settings{.window = display && *display, .stop = &stop_signal};

    switch (options.backend) {
        case BackendChoice::Auto: {
            if (auto jack = backends.jack(info, *layout, options)) {
                log_info(USING_JACK);
                return run(**jack, type, *layout, options, settings, false);
            }
            auto wasapi = backends.wasapi(info, *layout, options);
            if (wasapi) {
                log_info(USING_WASAPI);
                return run(**wasapi, type, *layout, options, settings, false);
            }
            log_error(AUTO_FAILED + wasapi.error());
            log_error(DUMMY_FALLBACK);
            break;
        }
        case BackendChoice::Jack:
        case BackendChoice::Wasapi: {
            const bool jack = options.backend == BackendChoice::Jack;
            auto backend = (jack ? backends.jack : backends.wasapi)(info, *layout, options);
            if (!backend) {
                log_error((jack ? JACK_FAILED : WASAPI_FAILED) + backend.error());
                return EXIT_RUN_FAILED;
            }
            return run(**backend, type, *layout, options, settings, true);
        }
        case BackendChoice::Dummy: break;
    }
    auto dummy = backends.dummy(info, *layout, options);
    return run(*dummy, type, *layout, options, settings, false);
}

}  // namespace vantorium::fw::standalone
