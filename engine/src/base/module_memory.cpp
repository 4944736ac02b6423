/*
 * Keeps one budget record per thread; a ModuleMemoryBuild swaps in a fresh record, charges count
 * against it, and its destructor puts the previous one back.
 */
#include "base/module_memory.h"

namespace vantorium {

namespace {

struct OpenBuild {
    bool open = false;
    std::size_t allowance = 0;
    std::size_t used = 0;
};

thread_local OpenBuild t_build;

}  // namespace

void charge_module_memory(std::size_t bytes) {
    OpenBuild& b = t_build;
    if (!b.open) return;
    // used never exceeds allowance, so the subtraction cannot wrap as used + bytes could. With
    // allowance 100 and used 60, 40 fits and 41 throws.
    if (bytes > b.allowance - b.used) throw ModuleMemoryRefused();
    b.used += bytes;
}

std::size_t module_memory_charged() noexcept { return t_build.open ? t_build.used : 0; }

std::size_t module_memory_left() noexcept {
    return t_build.open ? t_build.allowance - t_build.used : std::numeric_limits<std::size_t>::max();
}

ModuleMemoryBuild::ModuleMemoryBuild(std::size_t allowance) noexcept
    : outer_allowance_(t_build.allowance), outer_used_(t_build.used), outer_open_(t_build.open) {
    t_build = OpenBuild{true, allowance, 0};
}

ModuleMemoryBuild::~ModuleMemoryBuild() { t_build = OpenBuild{outer_open_, outer_allowance_, outer_used_}; }

std::size_t ModuleMemoryBuild::used() const noexcept { return t_build.used; }

}  // namespace vantorium
