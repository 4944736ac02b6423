#include "tool_commands.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace vantorium::tool {

namespace {

// Every group of commands; a new group adds its line here.
std::span<const ToolCommand> (*const GROUPS[])() = {engine_commands, render_commands, studio_commands,
                                                     editor_commands, look_commands, library_commands};

int usage() {
    std::cerr << "usage: vantorium-tool <command> [options]\ncommands:\n";
    for (auto group : GROUPS)
        for (const ToolCommand& c : group()) {
            std::string_view text = c.usage;
            while (!text.empty()) {
                const std::size_t nl = text.find('\n');
                std::cerr << "  " << text.substr(0, nl) << "\n";
                text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
            }
        }
    return 2;
}

// The command whose words begin the command line, the longest one first.
const ToolCommand* find_command(std::span<const std::string_view> words, std::size_t& used) {
    const ToolCommand* best = nullptr;
    for (auto group : GROUPS)
        for (const ToolCommand& c : group()) {
            std::size_t n = 0, pos = 0;
            bool match = true;
            std::string_view name = c.name;
            while (match && !name.empty()) {
                const std::size_t sp = name.find(' ');
                const std::string_view word = name.substr(0, sp);
                match = pos < words.size() && words[pos] == word;
                ++pos;
                ++n;
                name = sp == std::string_view::npos ? std::string_view{} : name.substr(sp + 1);
            }
            if (match && (!best || n > used)) {
                best = &c;
                used = n;
            }
        }
    return best;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    std::size_t used = 0;
    const ToolCommand* c = find_command(words, used);
    if (!c) {
        print_message("vantorium-tool: unknown command or arguments: " + std::string(words[0]));
        return usage();
    }
    return c->run(std::span<const std::string_view>(words).subspan(used));
}

}  // namespace vantorium::tool
