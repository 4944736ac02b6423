#pragma once
// The JACK back end's callbacks, apart from the client that registers them,
// so that a test can drive them through a JACK-style table of its own.
//
// Ports: "output_1" and "output_2" (audio out), "input_1" and "input_2" for
// the layout's main input (one for mono), "midi_input" and "midi_output".
#include <atomic>
#include <cstdint>

#include "framework/standalone/backend.h"
#include "framework/standalone/jack_api.h"

namespace vantorium::fw::standalone {

inline constexpr std::uint32_t JACK_MAX_AUDIO_PORTS = 2;

struct JackPorts {
    jack_port_t* outputs[JACK_MAX_AUDIO_PORTS] = {};
    std::uint32_t output_count = 0;
    jack_port_t* inputs[JACK_MAX_AUDIO_PORTS] = {};
    std::uint32_t input_count = 0;
    jack_port_t* midi_in = nullptr;
    jack_port_t* midi_out = nullptr;
};

class JackCallbacks final : EventSink {
public:
    JackCallbacks(const JackApi& api, const JackPorts& ports, PeriodProcessor& processor, BackendEvents& events) noexcept
        : api_(api), ports_(ports), processor_(processor), events_(events) {}

    // JACK's process thread: one period.
    int process(jack_nframes_t frames) noexcept;
    // JACK's notification thread (no period runs meanwhile): re-activation.
    int buffer_size(jack_nframes_t frames) noexcept;
    int sample_rate(jack_nframes_t rate) noexcept;
    // The server stopped the client.
    void shutdown(const char* reason) noexcept;
    bool server_gone() const noexcept { return gone_.load(std::memory_order_acquire); }
    // From now on every callback returns at once, touching neither the
    // processor nor the run's events; returns once none is still inside.
    // For a client that could not be stopped: the server may yet call it.
    void cut_off() noexcept;

private:
    // Counts a callback in for as long as it lives; `admitted` is false once cut off.
    class Inside {
    public:
        explicit Inside(JackCallbacks& c) noexcept;
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool admitted() const noexcept { return admitted_; }

    private:
        JackCallbacks& callbacks_;
        bool admitted_;
    };

    bool send(const NoteEvent& event) noexcept override;
    void reconfigure(double rate, std::uint32_t frames) noexcept;

    const JackApi& api_;
    const JackPorts ports_;
    PeriodProcessor& processor_;
    BackendEvents& events_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> cut_{false};
    std::atomic<std::uint32_t> inside_{0};
    // The process thread's, during one period.
    void* midi_out_buffer_ = nullptr;
    jack_nframes_t frames_ = 0;
    jack_nframes_t last_out_time_ = 0;
};

}  // namespace vantorium::fw::standalone
