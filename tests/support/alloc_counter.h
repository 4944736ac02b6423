#pragma once
// Counts heap allocations and frees made by the current thread while a
// scope is active; proves that real-time paths do not touch the heap.
#include <cstddef>

namespace vantorium::test {

struct AllocCounts {
    std::size_t allocs = 0;
    std::size_t frees = 0;
};

class AllocScope {
public:
    AllocScope();
    ~AllocScope();
    AllocCounts counts() const;

private:
    AllocCounts before_;
};

}  // namespace vantorium::test
