// The standalone program's stand-in: the framework's test product run by the
// standalone host exactly as the real program's entry runs the product's.
#include <unistd.h>

#include "plugin.h"
#include "standalone/host.h"

int main(int argc, char** argv) {
    namespace fw = vantorium::fw;
    const auto types = fw::product_plugins();
    return fw::standalone::standalone_main({&types[0], &types[1]}, argc, argv, environ);
}
