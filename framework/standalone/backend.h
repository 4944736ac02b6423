#pragma once
// The standalone host's audio and MIDI back ends. A back end is created for
// a plug-in type and layout (it may open devices or a server connection
// then, and fails with a message when it cannot), and started with the
// PeriodProcessor that its audio callback drives. Its notifications go to
// BackendEvents: a change of rate or period re-activates the plug-in there,
// and a back end that dies says so and the run ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "framework/plugin.h"
#include "framework/standalone/options.h"
#include "framework/standalone/period.h"

namespace vantorium::fw::standalone {

inline constexpr const char* WASAPI_UNAVAILABLE = "WASAPI is only available on Windows";
// How long stopping a back end may wait for its server.
inline constexpr std::chrono::milliseconds BACKEND_STOP_LIMIT{2000};

// What the run offers a started back end besides the processor.
class BackendEvents {
public:
    // The back end's thread, any but the audio thread: the back end ends the
    // run; `reason` is copied. Async-signal-safe: one copy, two stores.
    void failed(const char* reason) noexcept;
    bool has_failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    const char* reason() const noexcept { return reason_; }

private:
    static constexpr std::size_t REASON_SIZE = 512;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> failed_{false};
    char reason_[REASON_SIZE] = {};
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view name() const noexcept = 0;
    // The rate and period the plug-in is first activated with.
    virtual double sample_rate() const noexcept = 0;
    virtual std::uint32_t period_size() const noexcept = 0;
    // Starts the audio callback; the processor is already configured.
    virtual std::expected<void, std::string> start(PeriodProcessor& processor, BackendEvents& events) = 0;
    // Stops the callback: when it returns, no period runs or comes. Safe to
    // call when never started, and more than once. False when the back end
    // did not answer within BACKEND_STOP_LIMIT (a JACK server that froze):
    // its callbacks no longer reach the processor, but it could not be left
    // cleanly, and the run ends as one whose back end failed.
    virtual bool stop() noexcept = 0;
};

using BackendResult = std::expected<std::unique_ptr<Backend>, std::string>;

// `layout` indexes info.layouts. The dummy back end cannot fail.
BackendResult create_jack_backend(const PluginInfo& info, std::size_t layout, const StandaloneOptions& options);
BackendResult create_wasapi_backend(const PluginInfo& info, std::size_t layout, const StandaloneOptions& options);
std::unique_ptr<Backend> create_dummy_backend(const PluginInfo& info, std::size_t layout,
                                              const StandaloneOptions& options);

}  // namespace vantorium::fw::standalone
