#pragma once
// The standalone program's entry: marks the process as standalone, then
// hands the product's instrument and effect to the framework's standalone
// host, which fills in the MIDI input, chooses the plug-in by VANTORIUM_FX,
// sets up logging, parses the command line and runs the back end.

namespace vantorium {

// The process's arguments and environment; the program's exit code (0 once
// the run has finished, 0 for help, 2 for a rejected command line, 1 when the
// run failed: the plug-in could not start, a back end chosen by name could
// not, or the back end went away).
int standalone_main(int argc, const char* const* argv, const char* const* envp);

}  // namespace vantorium
