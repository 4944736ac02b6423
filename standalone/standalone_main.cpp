#include "standalone_main.h"

#include "lib/plugin_object.h"
#include "standalone/host.h"

namespace vantorium {

int standalone_main(int argc, const char* const* argv, const char* const* envp) {
    // First: the plug-in reads it from its very first block on.
    RUNNING_STANDALONE.store(true);
    // The product lists the instrument first, then the effect.
    const auto types = fw::product_plugins();
    return fw::standalone::standalone_main({.instrument = &types[0], .effect = &types[1]}, argc, argv, envp);
}

}  // namespace vantorium
