/*
 * Hands each log line to the function held in one atomic pointer, or to standard error while that
 * pointer is null.
 */
#include "studio/studio_log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace vantorium {

namespace {

constinit std::atomic<StudioLogSink> log_sink{nullptr};

void standard_error(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void set_studio_log_sink(StudioLogSink sink) noexcept { log_sink.store(sink, std::memory_order_release); }

void studio_log(std::string_view line) {
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // sink meanwhile.
    const StudioLogSink sink = log_sink.load(std::memory_order_acquire);
    (sink ? sink : &standard_error)(line);
}

}  // namespace vantorium
