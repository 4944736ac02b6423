#pragma once
// How often a host has entered the library without leaving it. Hosts may
// nest the calls; a leave without an enter is ignored.
#include <atomic>

namespace vantorium::fw {

class EntryCount {
public:
    void enter() noexcept { n_.fetch_add(1, std::memory_order_relaxed); }
    void leave() noexcept {
        int n = n_.load(std::memory_order_relaxed);
        while (n > 0 && !n_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
        }
    }
    int count() const noexcept { return n_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> n_{0};
};

}  // namespace vantorium::fw
