#pragma once

namespace vantorium::tool {

// Runs the command named by argv[1]; returns the process exit code.
int run(int argc, char** argv);

}  // namespace vantorium::tool
