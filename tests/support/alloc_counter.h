#pragma once
// Counts heap allocations and frees made by the current thread while a
// scope is active; proves that real-time paths do not touch the heap, and
// that a hostile input does not make the heap grow past a bound.
#include <cstddef>

namespace vantorium::test {

struct AllocCounts {
    std::size_t allocs = 0;
    std::size_t frees = 0;
    // The most the thread's heap held at once above what it held when the
    // scope began (blocks made before the scope and freed in it count down).
    std::size_t peak_bytes = 0;
};

class AllocScope {
public:
    AllocScope();
    ~AllocScope();
    AllocCounts counts() const;

private:
    AllocCounts before_;
    long long live_before_ = 0;
};

}  // namespace vantorium::test
