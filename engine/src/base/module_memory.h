#pragma once
// The memory that modules take, counted while they are built. Construction
// charges each buffer before allocating it (delay lines, recordings, grain
// buffers, formula state) to the build open on this thread; a charge past the
// build's allowance throws ModuleMemoryRefused before anything is allocated,
// so a small hostile patch cannot make the engine ask for gigabytes. Outside a
// build nothing is counted or refused (tests, offline tools).
#include <cstddef>
#include <limits>
#include <new>

namespace vantorium {

class ModuleMemoryRefused : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "module memory budget exceeded"; }
};

// The bytes of n values of T, saturated so that a huge n is refused, not wrapped.
template <typename T>
constexpr std::size_t bytes_of(std::size_t n) noexcept {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(T);
    return n > most ? std::numeric_limits<std::size_t>::max() : n * sizeof(T);
}

// Adds `bytes` to the build open on this thread; throws ModuleMemoryRefused
// when that would pass the build's allowance.
void charge_module_memory(std::size_t bytes);

// The bytes charged to the build open on this thread, and what its allowance
// still leaves; 0 and SIZE_MAX outside a build.
std::size_t module_memory_charged() noexcept;
std::size_t module_memory_left() noexcept;

// One build: what is constructed on this thread while it lives is charged to
// it. Builds nest; an inner one counts on its own and leaves the outer as it was.
class ModuleMemoryBuild {
public:
    explicit ModuleMemoryBuild(std::size_t allowance) noexcept;
    ~ModuleMemoryBuild();
    ModuleMemoryBuild(const ModuleMemoryBuild&) = delete;
    ModuleMemoryBuild& operator=(const ModuleMemoryBuild&) = delete;

    // The bytes charged so far.
    std::size_t used() const noexcept;

private:
    std::size_t outer_allowance_;
    std::size_t outer_used_;
    bool outer_open_;
};

}  // namespace vantorium
