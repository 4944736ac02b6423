#include "cli.h"

#include <fstream>

#include "base/utf8.h"
#include "formats/module_def.h"
#include "modules/registry.h"

namespace vantorium::tool {

std::expected<std::string, std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path);
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) return std::unexpected("cannot read " + path);
    if (static_cast<std::uintmax_t>(size) > MAX_INPUT_BYTES) return std::unexpected(path + " is too large");
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::unexpected("cannot read " + path);
    return text;
}

void print_message(std::string_view text) { std::cerr << utf8::escaped(text) << "\n"; }

int bad_arguments(std::string_view command, std::string_view why) {
    print_message("vantorium-tool " + std::string(command) + ": " + std::string(why));
    return 2;
}

std::optional<WithFiles> split_with_files(std::span<const std::string_view> args) {
    WithFiles out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--with") {
            out.rest.push_back(args[i]);
        } else if (i + 1 < args.size()) {
            out.files.emplace_back(args[++i]);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool register_definitions(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        auto def = read_record<ModuleDef>(path);
        if (!def) return false;
        if (auto r = modules::register_user_type(std::move(*def)); !r) {
            print_message(path + ": " + r.error());
            return false;
        }
    }
    return true;
}

}  // namespace vantorium::tool
