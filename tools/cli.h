#pragma once
// What every vantorium-tool command shares: its entry in the command table,
// reading input files with a size bound, records from files, numbers from
// arguments, and the exit codes (0 done, 1 a file or its content failed,
// 2 a bad command line).
#include <charconv>
#include <cstdint>
#include <expected>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorium::tool {

struct ToolCommand {
    std::string_view name;   // the command's words: "types", "def validate"
    std::string_view usage;  // its lines in the usage text
    int (*run)(std::span<const std::string_view> args);  // the arguments after its words
};

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t MAX_INPUT_BYTES = 256u << 20;

std::expected<std::string, std::string> read_file(const std::string& path);

// One message line on standard error, escaped (utf8::escaped): a name read
// from a file cannot move the cursor or rewrite the screen.
void print_message(std::string_view text);

// Reads a file as a record; on failure the message alone goes to standard error.
template <typename R>
std::optional<R> read_record(const std::string& path) {
    auto text = read_file(path);
    if (!text) {
        print_message(text.error());
        return std::nullopt;
    }
    auto rec = R::from_json(*text);
    if (!rec) {
        print_message(rec.error());
        return std::nullopt;
    }
    return std::move(*rec);
}

template <typename N>
std::optional<N> number(std::string_view s) {
    N v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// "vantorium-tool COMMAND: why" on standard error; exit code 2.
int bad_arguments(std::string_view command, std::string_view why);

// A command's "--with FILE" options, in order, and its other arguments.
struct WithFiles {
    std::vector<std::string> files;
    std::vector<std::string_view> rest;
};
// Nothing when a "--with" has no file after it.
std::optional<WithFiles> split_with_files(std::span<const std::string_view> args);
// Registers the module definitions of the files, in order, so later ones may
// build on earlier ones; false after the first failure, its message printed.
bool register_definitions(std::span<const std::string> paths);

// The command groups, each defined in its own file.
std::span<const ToolCommand> engine_commands();
std::span<const ToolCommand> render_commands();
std::span<const ToolCommand> look_commands();
std::span<const ToolCommand> studio_commands();
std::span<const ToolCommand> editor_commands();
std::span<const ToolCommand> library_commands();

}  // namespace vantorium::tool
