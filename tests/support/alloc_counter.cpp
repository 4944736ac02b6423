/*
 * Replaces the program's global operator new and delete so that a test can see what one thread
 * does on the heap. The operators all go through counted_alloc or counted_free, which touch the
 * thread's counters only while its flag is set. AllocScope sets the flag, remembers the counters
 * as they stood and reports the differences, so counts() belongs on the thread that made the
 * scope.
 */
#include "alloc_counter.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
thread_local bool g_active = false;
thread_local std::size_t g_allocs = 0;
thread_local std::size_t g_frees = 0;
thread_local long long g_live = 0;  // bytes of the blocks made and freed while a scope was active
thread_local long long g_peak = 0;

void* counted_alloc(std::size_t n, std::size_t align) {
    // malloc may answer null for zero bytes, which would be thrown below as a failed allocation.
    if (n == 0) n = 1;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    if (!p) throw std::bad_alloc();
    if (g_active) {
        ++g_allocs;
        g_live += static_cast<long long>(malloc_usable_size(p));
        g_peak = std::max(g_peak, g_live);
    }
    return p;
}
void counted_free(void* p) {
    if (!p) return;
    if (g_active) {
        ++g_frees;
        // Read before the block is freed, and by the same measure as when it was made, so a block
        // made and freed in a scope cancels out.
        g_live -= static_cast<long long>(malloc_usable_size(p));
    }
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace vantorium::test {

AllocScope::AllocScope() : before_{g_allocs, g_frees, 0}, live_before_(g_live) {
    g_peak = g_live;
    g_active = true;
}
AllocScope::~AllocScope() { g_active = false; }
AllocCounts AllocScope::counts() const {
    // With 1000 bytes live at the start, making 300, freeing 500 older ones and making 400 peaks
    // at 1300, so 300 is reported.
    const long long peak = g_peak - live_before_;
    return {g_allocs - before_.allocs, g_frees - before_.frees, static_cast<std::size_t>(std::max(peak, 0LL))};
}

}  // namespace vantorium::test
