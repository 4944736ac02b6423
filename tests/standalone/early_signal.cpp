// Preloaded into a program by the tests: from a library initialiser, before
// the program's static constructors and main run, sends the process the
// signal that VT_EARLY_SIGNAL names, as a user or service manager would.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void send_early_signal() {
    if (const char* sig = std::getenv("VT_EARLY_SIGNAL")) kill(getpid(), std::atoi(sig));
}

}  // namespace
