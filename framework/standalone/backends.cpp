// Sections: events | dummy | WASAPI
#include <chrono>
#include <thread>
#include <vector>

#include "framework/standalone/backend.h"

namespace vantorium::fw::standalone {

// ---------------------------------------------------------------- events

void BackendEvents::failed(const char* reason) noexcept {
    // Only the first caller gets past this, so reason_ has a single writer and keeps the first
    // failure's text.
    if (claimed_.exchange(true)) return;
    std::size_t i = 0;
    // A null reason leaves an empty text; a long one is cut to 511 characters to leave room for
    // the terminator.
    for (; reason && reason[i] && i + 1 < REASON_SIZE; ++i) reason_[i] = reason[i];
    reason_[i] = '\0';
    // Stored after the text is complete: the release pairs with the acquire in has_failed(), so a
    // thread that sees true can read all of reason_.
    failed_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- dummy

namespace {

// No devices: a thread of its own calls the processor every period, on the
// clock, so that the plug-in runs as it would in a host (meters move,
// restores are applied) while nothing is heard.
class DummyBackend final : public Backend {
public:
    DummyBackend(double rate, std::uint32_t period, std::uint32_t inputs, std::uint32_t outputs)
        : rate_(rate), period_(period), inputs_(inputs), outputs_(outputs) {}
    // The thread uses this object's members, so it has to be joined before they go.
    ~DummyBackend() override { stop(); }

    std::string_view name() const noexcept override { return "dummy"; }
    double sample_rate() const noexcept override { return rate_; }
    std::uint32_t period_size() const noexcept override { return period_; }

    std::expected<void, std::string> start(PeriodProcessor& processor, BackendEvents&) override {
        // Assigning to a std::thread that is still joinable would terminate the program, so a
        // second start changes nothing.
        if (thread_.joinable()) return {};
        // Clears the flag an earlier stop() left, before the new thread can read it and end at
        // once.
        stop_.store(false);
        // The processor is held by reference and must live until stop() has returned.
        thread_ = std::thread([this, &processor] { run(processor); });
        return {};
    }

    bool stop() noexcept override {
        stop_.store(true);
        // Waits out the current sleep and period; after the join a repeated call finds nothing to
        // wait for.
        if (thread_.joinable()) thread_.join();
        return true;
    }

private:
    // Periods late by more than this are dropped rather than caught up on:
    // a machine that stalled should not then run the plug-in flat out.
    static constexpr std::uint32_t MAX_LATE_PERIODS = 4;

    void run(PeriodProcessor& processor) {
        using Clock = std::chrono::steady_clock;
        std::vector<float> in(std::size_t{inputs_} * period_, 0.0f), out(std::size_t{outputs_} * period_, 0.0f);
        std::vector<const float*> in_ptrs(inputs_);
        std::vector<float*> out_ptrs(outputs_);
        // Channels lie end to end in one buffer: with a period of 512, channel 1 starts at sample
        // 512.
        for (std::uint32_t c = 0; c < inputs_; ++c) in_ptrs[c] = in.data() + std::size_t{c} * period_;
        for (std::uint32_t c = 0; c < outputs_; ++c) out_ptrs[c] = out.data() + std::size_t{c} * period_;
        const std::chrono::duration<double> period_length(period_ / rate_);
        auto origin = Clock::now();
        std::uint64_t k = 0;
        while (!stop_.load()) {
            ++k;
            // Counted from origin, not from the last wake-up, so delays do not add up: at 48000 Hz
            // and 480 samples, k = 3 is due 30 ms after origin.
            const auto due = origin + std::chrono::duration_cast<Clock::duration>(period_length * static_cast<double>(k));
            std::this_thread::sleep_until(due);
            // With 10 ms periods, waking over 40 ms late restarts the schedule from now; a smaller
            // delay is caught up, as sleep_until returns at once for a time already past.
            if (Clock::now() - due > period_length * MAX_LATE_PERIODS) {
                origin = Clock::now();
                k = 0;
            }
            const HostAudio audio{period_, out_ptrs.data(), outputs_, in_ptrs.data(), inputs_};
            auto p = processor.begin(audio, nullptr);
            p.run();
        }
    }

    const double rate_;
    const std::uint32_t period_;
    const std::uint32_t inputs_;
    const std::uint32_t outputs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Backend> create_dummy_backend(const PluginInfo& info, std::size_t layout,
                                              const StandaloneOptions& options) {
    const AudioLayout& l = info.layouts[layout];
    return std::make_unique<DummyBackend>(options.sample_rate, options.period_size, l.main_input_channels,
                                          l.main_output_channels);
}

// ---------------------------------------------------------------- WASAPI

BackendResult create_wasapi_backend(const PluginInfo&, std::size_t, const StandaloneOptions&) {
    return std::unexpected(std::string(WASAPI_UNAVAILABLE));
}

}  // namespace vantorium::fw::standalone
