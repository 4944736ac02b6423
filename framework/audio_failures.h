#pragma once
// Failures on the audio thread, where nothing may log: flagged there with
// atomics (no wait, no allocation) and written to the log by the next call
// of report() on another thread: the background worker, which the instance
// wakes for it, or the instance's next main-thread call.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vantorium::fw {

class AudioFailures {
public:
    enum Kind : std::uint8_t {
        ProcessThrew,  // the plug-in's process threw; its piece was silenced
        ResetThrew,    // the plug-in's reset threw
        EventsDropped,  // controller values thinned out of a block that brought more than the buffer holds
        EventsRefused,  // host events naming a key or channel outside MIDI's range
        HostListCut,   // a host's event list longer than the bindings read
        KIND_COUNT,
    };

    // Audio thread (any thread may). `what` is copied; the first text of a
    // kind is the one kept.
    void flag(Kind kind, const char* what = nullptr, std::uint32_t count = 1) noexcept;

    // Any thread but the audio thread, several at once included: one line for
    // each kind flagged since the last report, with the count and the first
    // text. An exception in processing is logged once per instance, however
    // often it comes again.
    void report() noexcept;

private:
    static constexpr std::size_t TEXT_SIZE = 240;
    enum TextState : std::uint8_t { Empty, Writing, Ready };
    struct Slot {
        std::atomic<std::uint32_t> count{0};
        std::atomic<std::uint8_t> text_state{Empty};
        char text[TEXT_SIZE] = {};  // written once, before text_state becomes Ready
    };
    std::array<Slot, KIND_COUNT> slots_;
    std::atomic<bool> process_logged_{false};
};

}  // namespace vantorium::fw
