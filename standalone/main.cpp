// vantorium_standalone: the instrument, or the effect when VANTORIUM_FX is
// "1", outside a host, with its own audio and MIDI back end.
#include <unistd.h>

#include "standalone_main.h"

int main(int argc, char** argv) { return vantorium::standalone_main(argc, argv, environ); }
