#include "tool_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace vantorium::tool {

namespace {

// Every group of commands; a new group adds its line here.
std::span<const ToolCommand> (*const GROUPS[])() = {engine_commands, render_commands, studio_commands,
                                                     editor_commands, look_commands, library_commands};

bool asks_for_help(std::string_view arg) noexcept { return arg == "--help" || arg == "-h"; }

// The command's name split into its words ("def validate" is two).
std::vector<std::string_view> name_words(std::string_view name) {
    std::vector<std::string_view> words;
    while (!name.empty()) {
        const std::size_t sp = name.find(' ');
        words.push_back(name.substr(0, sp));
        name = sp == std::string_view::npos ? std::string_view{} : name.substr(sp + 1);
    }
    return words;
}

// True when the command's name begins with these words (all of them, in order).
bool named_from(const ToolCommand& c, std::span<const std::string_view> words) {
    const auto name = name_words(c.name);
    return words.size() <= name.size() && std::equal(words.begin(), words.end(), name.begin());
}

void print_usage_lines(std::ostream& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        out << "  " << text.substr(0, nl) << "\n";
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
}

// The usage of every command whose name begins with `words` (all of them
// when there are none); the number of commands printed.
std::size_t print_usage(std::ostream& out, std::span<const std::string_view> words = {}) {
    std::size_t printed = 0;
    for (auto group : GROUPS)
        for (const ToolCommand& c : group()) {
            if (!named_from(c, words)) continue;
            if (printed++ == 0) out << "usage: vantorium-tool <command> [options]\ncommands:\n";
            print_usage_lines(out, c.usage);
        }
    return printed;
}

int usage() {
    print_usage(std::cerr);
    return 2;
}

// The command whose words begin the command line, the longest one first.
const ToolCommand* find_command(std::span<const std::string_view> words, std::size_t& used) {
    const ToolCommand* best = nullptr;
    for (auto group : GROUPS)
        for (const ToolCommand& c : group()) {
            const std::size_t n = name_words(c.name).size();
            if (n <= words.size() && named_from(c, words.first(n)) && (!best || n > used)) {
                best = &c;
                used = n;
            }
        }
    return best;
}

// "--help" (or "-h") anywhere on the command line: the usage of the commands
// its words before it name, on standard output. Nothing when it was not asked
// for or names no command.
std::optional<int> help(std::span<const std::string_view> words) {
    const auto at = std::find_if(words.begin(), words.end(), asks_for_help);
    if (at == words.end()) return std::nullopt;
    std::size_t used = 0;
    std::span<const std::string_view> before = words.first(static_cast<std::size_t>(at - words.begin()));
    // A command's own arguments before the request do not narrow it further.
    if (find_command(before, used)) before = before.first(used);
    if (print_usage(std::cout, before) == 0) return std::nullopt;
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (const auto code = help(words)) return *code;
    std::size_t used = 0;
    const ToolCommand* c = find_command(words, used);
    if (!c) {
        print_message("vantorium-tool: unknown command or arguments: " + std::string(words[0]));
        return usage();
    }
    return c->run(std::span<const std::string_view>(words).subspan(used));
}

}  // namespace vantorium::tool
