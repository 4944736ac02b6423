#include "standalone_main.h"

#include <malloc.h>

#include "framework/standalone/host.h"
#include "lib/plugin_object.h"

namespace vantorium {

namespace {

// "1" runs the effect; anything else, or nothing, the instrument.
constexpr const char* FX_VARIABLE = "VANTORIUM_FX";

// The program owns its process, so it may tune the C library's allocator
// (the plug-ins never do: the host owns theirs). Mesa's software renderer
// allocates and frees megabytes of vertex and binning memory every frame;
// by default the C library hands that back to the system, and the next frame
// faults it in again, a page at a time. Kept up to these sizes it stays.
constexpr int KEPT_FREE_BYTES = 64 << 20;
// Blocks below this come from the heap, so the trimming above governs them.
constexpr int MAPPED_BLOCK_BYTES = 32 << 20;

void keep_freed_memory() {
    (void)mallopt(M_MMAP_THRESHOLD, MAPPED_BLOCK_BYTES);
    (void)mallopt(M_TRIM_THRESHOLD, KEPT_FREE_BYTES);
}

}  // namespace

int standalone_main(int argc, const char* const* argv, const char* const* envp) {
    // First: the plug-in reads it from its very first block on.
    RUNNING_STANDALONE.store(true);
    keep_freed_memory();
    // The product lists the instrument first, then the effect.
    const auto types = fw::product_plugins();
    return fw::standalone::standalone_main({.instrument = &types[0], .effect = &types[1], .fx_variable = FX_VARIABLE},
                                           argc, argv, envp);
}

}  // namespace vantorium
