#include "cli.h"

#include <fstream>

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

int bad_arguments(std::string_view command, std::string_view why) {
    std::cerr << "vantorium-tool " << command << ": " << why << "\n";
    return 2;
}

}  // namespace vantorium::tool
