#pragma once
// Host callbacks are C functions: nothing may be thrown through them. Runs
// `f` and gives `fallback` if it throws (an allocation failure, a throwing
// formatter of the plug-in's).
#include <utility>

namespace vantorium::fw {

template <typename R, typename F>
R guarded(R fallback, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return fallback;
    }
}

}  // namespace vantorium::fw
