// vantorium_standalone: the instrument, or the effect when VANTORIUM_FX is
// "1", outside a host, with its own audio and MIDI back end.
#include <unistd.h>

#include "framework/standalone/host.h"
#include "standalone_main.h"

namespace {

// The stop signals are blocked before the libraries' initialisers, the static
// constructors and main run, and before any thread starts: one that comes
// while the program starts then ends the run cleanly instead of killing it.
// (The dynamic loader's work comes before even this; nothing of the program
// runs then.)
[[gnu::used, gnu::section(".preinit_array")]] void (*const block_stop_signals_first)(int, char**, char**) =
    [](int, char**, char**) { vantorium::fw::standalone::block_stop_signals(); };

}  // namespace

int main(int argc, char** argv) { return vantorium::standalone_main(argc, argv, environ); }
