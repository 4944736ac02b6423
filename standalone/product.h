#pragma once
// What the program's entry needs of the product it runs: its two plug-in
// types (`fw::product_plugins()`, the instrument first, then the effect) and
// the process-wide flag that block processing reads.
#include <atomic>

#include "plugin.h"

namespace vantorium {

// Set only by the standalone program, before anything else runs; false in
// the plug-in library.
extern constinit std::atomic<bool> RUNNING_STANDALONE;

}  // namespace vantorium
