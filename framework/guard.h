#pragma once
// Host callbacks are C functions: nothing may be thrown through them. Runs
// `f` and gives `fallback` if it throws (an allocation failure, a throwing
// formatter of the plug-in's), logging which entry point failed and why.
// Main-thread entry points only: the log line allocates.
#include <utility>

#include "framework/logger.h"

namespace vantorium::fw {

template <typename R, typename F>
R guarded(const char* entry, R fallback, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        log_caught(entry);
        return fallback;
    }
}

}  // namespace vantorium::fw
