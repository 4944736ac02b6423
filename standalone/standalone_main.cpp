#include "standalone_main.h"

#include "product.h"
#include "standalone/host.h"

namespace vantorium {

int standalone_main(int argc, const char* const* argv, const char* const* envp) {
    // First: the plug-in reads it from its very first block on.
    RUNNING_STANDALONE.store(true);
    const auto types = fw::product_plugins();
    return fw::standalone::standalone_main({.instrument = &types[0], .effect = &types[1]}, argc, argv, envp);
}

}  // namespace vantorium
