#pragma once
// What every VST3 object of ours does alike: one reference count for all its
// interfaces, deleted on the last release, and the end of queryInterface.
#include <atomic>
#include <cstdint>

#include "framework/vst3/abi.h"

namespace vantorium::fw::vst3 {

class RefCount {
public:
    std::uint32_t add() noexcept { return n_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Runs `destroy` when this was the last reference.
    template <typename F>
    std::uint32_t release(F&& destroy) {
        const std::uint32_t left = n_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) destroy();
        return left;
    }

private:
    std::atomic<std::uint32_t> n_{1};  // new objects start with the creator's reference
};

// Hands out `found` with a reference added, or reports no such interface.
template <typename Obj>
tresult hand_out(Obj& self, void* found, void** obj) noexcept {
    *obj = found;
    if (!found) return kNoInterface;
    self.addRef();
    return kResultOk;
}

}  // namespace vantorium::fw::vst3
