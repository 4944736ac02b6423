#pragma once
// Flushes subnormal floats to zero for the life of the guard, then restores the
// caller's mode. Decaying filter and reverb states otherwise crawl through
// subnormals, which costs many times a normal sample on x86.
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vantorium {

class DenormalGuard {
public:
#if defined(__SSE2__)
    DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    static constexpr unsigned FTZ = 0x8000;  // flush results to zero
    static constexpr unsigned DAZ = 0x0040;  // read subnormal inputs as zero
    unsigned saved_;
#else
    DenormalGuard() noexcept = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

}  // namespace vantorium
