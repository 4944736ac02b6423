// vantorium-tool: the command-line driver for the engine.
#include <cstdio>
#include <cstring>
#include <string>

#include "tool_commands.h"

int main(int argc, char** argv) {
    return vantorium::tool::run(argc, argv);
}
