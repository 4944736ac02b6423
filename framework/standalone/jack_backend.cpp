// Sections: callbacks | client | creation
#include "framework/standalone/jack_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/logger.h"

namespace vantorium::fw::standalone {
namespace {

constexpr const char* OUTPUT_PORTS[JACK_MAX_AUDIO_PORTS] = {"output_1", "output_2"};
constexpr const char* INPUT_PORTS[JACK_MAX_AUDIO_PORTS] = {"input_1", "input_2"};
constexpr const char* MIDI_INPUT_PORT = "midi_input";
constexpr const char* MIDI_OUTPUT_PORT = "midi_output";

// The wire length of a channel message: program change and channel
// pressure carry one data byte.
std::size_t message_size(std::uint8_t status) noexcept {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// libjack prints its own complaints (a missing server, say) on standard
// error, some from its process thread; the back end reports in its place.
void quiet(const char*) {}

}  // namespace

// ---------------------------------------------------------------- callbacks

// Sequentially consistent both ways: a callback either sees the cut, or
// cut_off sees it inside and waits for it.
JackCallbacks::Inside::Inside(JackCallbacks& c) noexcept : callbacks_(c) {
    callbacks_.inside_.fetch_add(1);
    admitted_ = !callbacks_.cut_.load();
}

JackCallbacks::Inside::~Inside() { callbacks_.inside_.fetch_sub(1); }

void JackCallbacks::cut_off() noexcept {
    cut_.store(true);
    while (inside_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int JackCallbacks::process(jack_nframes_t frames) noexcept {
    const Inside inside(*this);
    if (!inside.admitted()) return 0;
    float* outs[JACK_MAX_AUDIO_PORTS] = {};
    const float* ins[JACK_MAX_AUDIO_PORTS] = {};
    for (std::uint32_t c = 0; c < ports_.output_count; ++c)
        outs[c] = static_cast<float*>(api_.port_get_buffer(ports_.outputs[c], frames));
    for (std::uint32_t c = 0; c < ports_.input_count; ++c)
        ins[c] = static_cast<const float*>(api_.port_get_buffer(ports_.inputs[c], frames));
    void* midi_out = ports_.midi_out ? api_.port_get_buffer(ports_.midi_out, frames) : nullptr;
    if (midi_out) api_.midi_clear_buffer(midi_out);
    // The plug-in may send while the period's MIDI is still being added.
    midi_out_buffer_ = midi_out;
    frames_ = frames;
    last_out_time_ = 0;

    const HostAudio audio{frames, outs, ports_.output_count, ins, ports_.input_count};
    auto period = processor_.begin(audio, midi_out ? this : nullptr);
    if (period.admitted() && ports_.midi_in) {
        if (void* midi_in = api_.port_get_buffer(ports_.midi_in, frames)) {
            const std::uint32_t n = api_.midi_get_event_count(midi_in);
            for (std::uint32_t i = 0; i < n; ++i) {
                jack_midi_event_t e{};
                if (api_.midi_event_get(&e, midi_in, i) == 0 && e.buffer)
                    period.midi(e.time, std::span<const std::uint8_t>(e.buffer, e.size));
            }
        }
    }
    period.run();
    midi_out_buffer_ = nullptr;
    return 0;
}

bool JackCallbacks::send(const NoteEvent& event) noexcept {
    if (!midi_out_buffer_ || frames_ == 0) return false;
    const auto bytes = event.to_midi();
    if (!bytes) return false;
    // JACK takes a period's events in time order only.
    const jack_nframes_t t = std::clamp<jack_nframes_t>(event.time, last_out_time_, frames_ - 1);
    if (api_.midi_event_write(midi_out_buffer_, t, bytes->data(), message_size((*bytes)[0])) != 0) return false;
    last_out_time_ = t;
    return true;
}

// A re-activation that fails ends the run, as a server that goes away does:
// the plug-in would only play silence from then on.
void JackCallbacks::reconfigure(double rate, std::uint32_t frames) noexcept {
    try {
        if (processor_.configure(rate, frames) || processor_.is_shut()) return;
        char why[160];
        std::snprintf(why, sizeof why, "the plug-in could not be re-activated at %.10g Hz with periods of %u samples",
                      rate, static_cast<unsigned>(frames));
        events_.failed(why);
    } catch (...) {
        log_caught("re-activation after a change of the JACK server's rate or period");
        events_.failed("the plug-in could not be re-activated after a change of the JACK server's rate or period");
    }
}

int JackCallbacks::buffer_size(jack_nframes_t frames) noexcept {
    const Inside inside(*this);
    if (!inside.admitted()) return 0;
    const double rate = processor_.sample_rate();
    if (rate <= 0.0 || frames == 0) return 0;
    reconfigure(rate, frames);
    return 0;
}

int JackCallbacks::sample_rate(jack_nframes_t rate) noexcept {
    const Inside inside(*this);
    if (!inside.admitted()) return 0;
    const std::uint32_t frames = processor_.max_frames();
    if (rate == 0 || frames == 0) return 0;
    reconfigure(rate, frames);
    return 0;
}

void JackCallbacks::shutdown(const char* reason) noexcept {
    const Inside inside(*this);
    if (!inside.admitted()) return;
    gone_.store(true, std::memory_order_release);
    events_.failed(reason && *reason ? reason : "the JACK server stopped");
}

// ---------------------------------------------------------------- client

namespace {

// Calls into a server that may have frozen (stopped, or hung) would never
// return: each runs on a thread of its own, waited for BACKEND_STOP_LIMIT at
// most. False when it did not return by then; the thread is left to it, and
// holds nothing of the caller's but what `call` took by value.
bool returns_in_time(std::function<void()> call) noexcept {
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    try {
        auto done = std::make_shared<Done>();
        std::thread worker([call = std::move(call), done] {
            call();
            const std::lock_guard hold(done->lock);
            done->done = true;
            done->changed.notify_all();
        });
        std::unique_lock hold(done->lock);
        if (!done->changed.wait_for(hold, BACKEND_STOP_LIMIT, [&] { return done->done; })) {
            worker.detach();
            return false;
        }
        hold.unlock();
        worker.join();
        return true;
    } catch (...) {
        // No thread to be had: the server is left as it is.
        log_caught("a call into the JACK server on a thread of its own");
        return false;
    }
}

class JackBackend final : public Backend {
public:
    JackBackend(const JackApi& api, jack_client_t* client, const JackPorts& ports, const StandaloneOptions& options)
        : api_(api), client_(client), ports_(ports), options_(options) {}
    ~JackBackend() override {
        if (!stop() || !returns_in_time([close = api_.client_close, client = client_] { close(client); })) {
            // The server may still call a client it never let go: the callbacks
            // stay, cut off from the run, for the rest of the process.
            if (callbacks_) {
                callbacks_->cut_off();
                (void)callbacks_.release();
            }
        }
    }

    std::string_view name() const noexcept override { return "JACK"; }
    double sample_rate() const noexcept override { return api_.get_sample_rate(client_); }
    std::uint32_t period_size() const noexcept override { return api_.get_buffer_size(client_); }

    std::expected<void, std::string> start(PeriodProcessor& processor, BackendEvents& events) override {
        callbacks_ = std::make_unique<JackCallbacks>(api_, ports_, processor, events);
        JackCallbacks* cb = callbacks_.get();
        api_.set_process_callback(client_, [](jack_nframes_t n, void* p) { return static_cast<JackCallbacks*>(p)->process(n); }, cb);
        api_.set_buffer_size_callback(client_, [](jack_nframes_t n, void* p) { return static_cast<JackCallbacks*>(p)->buffer_size(n); }, cb);
        api_.set_sample_rate_callback(client_, [](jack_nframes_t r, void* p) { return static_cast<JackCallbacks*>(p)->sample_rate(r); }, cb);
        api_.on_info_shutdown(client_, [](jack_status_t, const char* why, void* p) { static_cast<JackCallbacks*>(p)->shutdown(why); }, cb);
        if (api_.activate(client_) != 0) return std::unexpected(std::string("the JACK client could not be activated"));
        active_ = true;
        connect_all();
        return {};
    }

    bool stop() noexcept override {
        if (!active_) return !abandoned_;
        active_ = false;
        // A client the server dropped has no graph to leave.
        if (callbacks_->server_gone() ||
            returns_in_time([deactivate = api_.deactivate, client = client_] { deactivate(client); }))
            return true;
        abandoned_ = true;
        callbacks_->cut_off();
        return false;
    }

private:
    std::string full_name(jack_port_t* port) const { return api_.port_name(port); }

    void connect(const std::string& from, const std::string& to) {
        const int r = api_.connect(client_, from.c_str(), to.c_str());
        if (r != 0 && r != EEXIST) log_warn("could not connect the JACK port " + from + " to " + to);
    }

    void connect_all() {
        const auto& wanted = options_.connect_jack_inputs;
        if (!wanted.empty()) {
            if (ports_.input_count == 0) log_warn("--connect-jack-inputs ignored: the plug-in has no audio inputs");
            // One port feeds every input; a list feeds them in order.
            for (std::uint32_t c = 0; c < ports_.input_count; ++c) {
                if (wanted.size() > 1 && c >= wanted.size()) break;
                connect(wanted[wanted.size() == 1 ? 0 : c], full_name(ports_.inputs[c]));
            }
            if (wanted.size() > std::max<std::size_t>(ports_.input_count, 1))
                log_warn("--connect-jack-inputs names more ports than the plug-in has inputs; the rest are ignored");
        }
        if (options_.connect_jack_midi_input) connect(*options_.connect_jack_midi_input, full_name(ports_.midi_in));
        if (options_.connect_jack_midi_output) connect(full_name(ports_.midi_out), *options_.connect_jack_midi_output);

        // The outputs go where the system plays, as with any program's default device.
        const char** playback = api_.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
        if (!playback) return;
        std::size_t count = 0;
        while (playback[count]) ++count;
        for (std::uint32_t c = 0; c < ports_.output_count && count > 0; ++c)
            connect(full_name(ports_.outputs[c]), playback[std::min<std::size_t>(c, count - 1)]);
        api_.free(playback);
    }

    const JackApi& api_;
    jack_client_t* client_;
    JackPorts ports_;
    StandaloneOptions options_;
    std::unique_ptr<JackCallbacks> callbacks_;
    bool active_ = false;
    bool abandoned_ = false;  // stop found the server frozen
};

std::string open_failure(jack_status_t status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(status));
    if (status & JackServerFailed) return std::string("no JACK server is running (status ") + hex + ")";
    return std::string("the JACK client could not be opened (status ") + hex + ")";
}

}  // namespace

// ---------------------------------------------------------------- creation

BackendResult create_jack_backend(const PluginInfo& info, std::size_t layout, const StandaloneOptions& options) {
    const auto& loaded = jack_api();
    if (!loaded) return std::unexpected(loaded.error());
    const JackApi& api = *loaded;
    api.set_error_function(&quiet);
    api.set_info_function(&quiet);

    jack_status_t status{};
    jack_client_t* client = api.client_open(info.name, JackNoStartServer, &status);
    if (!client) return std::unexpected(open_failure(status));

    auto fail = [&](const std::string& why) -> BackendResult {
        api.client_close(client);
        return std::unexpected(why);
    };
    auto reg = [&](const char* name, const char* type, unsigned long flags) {
        return api.port_register(client, name, type, flags, 0);
    };
    JackPorts ports;
    const AudioLayout& l = info.layouts[layout];
    ports.output_count = std::min(l.main_output_channels, JACK_MAX_AUDIO_PORTS);
    ports.input_count = std::min(l.main_input_channels, JACK_MAX_AUDIO_PORTS);
    for (std::uint32_t c = 0; c < ports.output_count; ++c)
        if (!(ports.outputs[c] = reg(OUTPUT_PORTS[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)))
            return fail(std::string("the JACK port ") + OUTPUT_PORTS[c] + " could not be registered");
    for (std::uint32_t c = 0; c < ports.input_count; ++c)
        if (!(ports.inputs[c] = reg(INPUT_PORTS[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)))
            return fail(std::string("the JACK port ") + INPUT_PORTS[c] + " could not be registered");
    if (!(ports.midi_in = reg(MIDI_INPUT_PORT, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)))
        return fail(std::string("the JACK port ") + MIDI_INPUT_PORT + " could not be registered");
    if (!(ports.midi_out = reg(MIDI_OUTPUT_PORT, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)))
        return fail(std::string("the JACK port ") + MIDI_OUTPUT_PORT + " could not be registered");
    if (api.get_sample_rate(client) == 0 || api.get_buffer_size(client) == 0)
        return fail("the JACK server gives no sample rate or period size");
    return std::make_unique<JackBackend>(api, client, ports, options);
}

}  // namespace vantorium::fw::standalone
