/*
 * Carries failure notices from code that must not allocate or throw to code that may log. flag
 * adds to an atomic counter per kind and keeps the first text given; report later takes each
 * counter, turns it into a line and logs it. The two may run on different threads and meet only in
 * the slots.
 */
#include "framework/audio_failures.h"

#include <string>

#include "framework/logger.h"

namespace vantorium::fw {
namespace {

std::string line_of(AudioFailures::Kind kind, std::uint32_t count, const char* text) {
    std::string line;
    switch (kind) {
        case AudioFailures::ProcessThrew:
            line = "the plug-in's processing threw and its output was silenced (logged once per instance)";
            break;
        case AudioFailures::ResetThrew: line = "the plug-in's reset threw"; break;
        case AudioFailures::EventsDropped:
            line = "controller values dropped: " + std::to_string(count) +
                   " of blocks that brought more than the controller buffer holds (the last value of each "
                   "controller was kept)";
            break;
        case AudioFailures::EventsRefused:
            line = "note events refused: " + std::to_string(count) +
                   " named a key or channel outside MIDI's range (keys and numbers 0 to 127, channels 0 to 15)";
            break;
        case AudioFailures::HostListCut:
            line = std::string("a host's list (") + (text ? text : "events") + ") was longer than the bindings read: " +
                   std::to_string(count) + " entries left unread";
            // The text has already been used inside the sentence, so it must not be appended again
            // below.
            text = nullptr;
            break;
        case AudioFailures::KIND_COUNT: break;
    }
    if (text && *text) {
        line += ": ";
        line += text;
    }
    // These sentences state their count themselves; the others get a suffix, as in "the plug-in's
    // reset threw (3 times)".
    const bool counted = kind == AudioFailures::EventsDropped || kind == AudioFailures::EventsRefused ||
                         kind == AudioFailures::HostListCut;
    if (!counted && count > 1) line += " (" + std::to_string(count) + " times)";
    return line;
}

}  // namespace

void AudioFailures::flag(Kind kind, const char* what, std::uint32_t count) noexcept {
    Slot& s = slots_[kind];
    std::uint8_t empty = Empty;
    // Only the caller that moves the state from Empty to Writing touches the buffer, so two copies
    // never mix. A null text leaves the slot free for a later one.
    if (what && s.text_state.compare_exchange_strong(empty, Writing, std::memory_order_acquire)) {
        std::size_t i = 0;
        // Longer texts are cut to leave room for the terminator.
        for (; what[i] && i + 1 < TEXT_SIZE; ++i) s.text[i] = what[i];
        s.text[i] = '\0';
        s.text_state.store(Ready, std::memory_order_release);
    }
    // Added after the text is Ready, so a report that sees this count also sees the text this call
    // wrote.
    s.count.fetch_add(count, std::memory_order_release);
}

void AudioFailures::report() noexcept {
    for (std::size_t k = 0; k < KIND_COUNT; ++k) {
        Slot& s = slots_[k];
        // Reads and clears in one step; a failure flagged meanwhile goes into the next report.
        const std::uint32_t count = s.count.exchange(0, std::memory_order_acquire);
        if (count == 0) continue;
        const auto kind = static_cast<Kind>(k);
        // Stands after the zero test, so the one permitted line is not used up when nothing
        // happened.
        if (kind == ProcessThrew && process_logged_.exchange(true)) continue;
        // While another thread is still copying, the line goes out without its text.
        const char* text = s.text_state.load(std::memory_order_acquire) == Ready ? s.text : nullptr;
        try {
            log_error(line_of(kind, count, text));
        } catch (...) {
            // Out of memory: the line is lost, the count with it.
        }
    }
}

}  // namespace vantorium::fw
