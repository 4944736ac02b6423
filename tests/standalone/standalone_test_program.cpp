// The standalone program's stand-in: the framework's test product run by the
// standalone host exactly as the real program's entry runs the product's,
// with a variable of its own ("VT_FX") that picks the effect.
#include <unistd.h>

#include <cstdlib>

#include "framework/plugin.h"
#include "framework/standalone/host.h"
#include "product/test_product.h"

namespace {

// As the real program's entry: the stop signals blocked before anything else runs.
[[gnu::used, gnu::section(".preinit_array")]] void (*const block_stop_signals_first)(int, char**, char**) =
    [](int, char**, char**) { vantorium::fw::standalone::block_stop_signals(); };

}  // namespace

int main(int argc, char** argv) {
    namespace fw = vantorium::fw;
    // The tests' lever: a period size at which the product refuses activation.
    if (const char* refuse = std::getenv("VT_REFUSE_PERIOD"))
        vantorium::test_product::refuse_max_frames.store(static_cast<std::uint32_t>(std::strtoul(refuse, nullptr, 10)));
    const auto types = fw::product_plugins();
    return fw::standalone::standalone_main({&types[0], &types[1], "VT_FX"}, argc, argv, environ);
}
