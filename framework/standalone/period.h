#pragma once
// One plug-in instance driven by a back end's periods: activation at the
// back end's rate with its period as the maximum block, then one host block
// per period through the instance layer (pieces at parameter changes, the
// standalone transport, incoming MIDI at its frame offsets).
//
// Threads: the back end's audio thread calls begin() and the Period; any
// other thread may call configure(), which keeps the audio thread out of the
// instance while it re-activates. The hand-over is two atomics in Dekker
// form: the audio side marks itself busy and then looks at `enabled_`; the
// configuring side clears `enabled_` and then waits for `busy_` to fall.
// The audio side never waits: a period that finds the door shut is silent.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "framework/instance.h"
#include "framework/standalone/transport.h"

namespace vantorium::fw::standalone {

class PeriodProcessor {
public:
    PeriodProcessor(Instance& instance, const StandaloneTransport& transport, std::uint32_t midi_capacity) noexcept;
    PeriodProcessor(const PeriodProcessor&) = delete;
    PeriodProcessor& operator=(const PeriodProcessor&) = delete;

    // ---- control side, never the audio thread (except from inside a
    // back end's own notification on that thread, which is safe: no period
    // is then in flight)
    // Activates the plug-in at `rate` with `frames` as its maximum block and
    // resets it; does nothing when already active so. False (and silence
    // from then on) when the plug-in refuses.
    bool configure(double rate, std::uint32_t frames);
    // Stops processing for good (before the back end's callbacks go).
    void shut();
    bool is_shut() const noexcept { return shut_.load(); }
    // The length of a period that came longer than the activation's maximum,
    // once; 0 when there is none.
    std::uint32_t take_resize_request() noexcept { return resize_request_.exchange(0); }
    double sample_rate() const noexcept { return rate_.load(); }
    std::uint32_t max_frames() const noexcept { return max_frames_.load(); }

    // ---- audio thread
    // One period: begun with its audio and the output list (the plug-in
    // may be called while its MIDI is added), then its MIDI, then run.
    class Period {
    public:
        ~Period();
        Period(const Period&) = delete;
        Period& operator=(const Period&) = delete;
        // False: the plug-in is not to be called now; run() writes silence.
        bool admitted() const noexcept { return owner_ != nullptr; }
        // One incoming MIDI message at `time` frames into the period.
        // Channel messages reach the plug-in; others are dropped.
        void midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept;
        void run() noexcept;

    private:
        friend class PeriodProcessor;
        Period(PeriodProcessor* owner, const HostAudio& audio) noexcept : owner_(owner), audio_(audio) {}
        PeriodProcessor* owner_;
        HostAudio audio_;
        std::uint32_t midi_count_ = 0;
    };
    Period begin(const HostAudio& audio, EventSink* out) noexcept;

private:
    void wait_idle() const;

    Instance& instance_;
    StandaloneTransport transport_;  // audio side
    const std::uint32_t midi_capacity_;
    std::mutex configure_mutex_;  // one configuration at a time
    std::atomic<bool> enabled_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> shut_{false};
    std::atomic<double> rate_{0.0};
    std::atomic<std::uint32_t> max_frames_{0};
    std::atomic<std::uint32_t> resize_request_{0};
};

// Writes zeros into every output channel of `audio`.
void silence(const HostAudio& audio) noexcept;

}  // namespace vantorium::fw::standalone
