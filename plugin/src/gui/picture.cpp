#include "gui/picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include <webp/decode.h>

#include "gui/stb_image_decode.h"

namespace vantorium::editor {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";

// 0..63 for an alphabet character, -1 for anything else.
constexpr std::array<std::int8_t, 256> BASE64_VALUES = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}();

bool starts_with(std::span<const std::uint8_t> file, std::string_view magic, std::size_t at = 0) {
    return file.size() >= at + magic.size() && std::memcmp(file.data() + at, magic.data(), magic.size()) == 0;
}

bool is_webp(std::span<const std::uint8_t> file) { return starts_with(file, "RIFF") && starts_with(file, "WEBP", 8); }

bool is_png_or_jpeg(std::span<const std::uint8_t> file) {
    return starts_with(file, "\x89PNG\r\n\x1a\n") || starts_with(file, "\xff\xd8\xff");
}

bool is_png(std::span<const std::uint8_t> file) { return starts_with(file, "\x89PNG\r\n\x1a\n"); }

// Every chunk lies within the file. The decoder grows its buffer to what a
// chunk's header claims, so a few bytes could otherwise ask for a gigabyte.
// An empty image-data chunk before any data is refused too: the decoder
// copies it into a buffer it has not made yet (found by the fuzzer).
bool png_chunks_fit(std::span<const std::uint8_t> file) {
    constexpr std::size_t SIGNATURE = 8, HEADER = 8, CRC = 4;
    std::size_t at = SIGNATURE;
    bool data_seen = false;
    while (at + HEADER <= file.size()) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | std::size_t{file[at + 3]};
        if (length > file.size() - at - HEADER) return false;
        if (starts_with(file, "IDAT", at + 4)) {
            if (length == 0 && !data_seen) return false;
            data_seen = true;
        }
        at += HEADER + length;
        at = std::min(at + CRC, file.size());
    }
    return true;
}

// Every Huffman table of every DHT segment names at most 256 codes and lies
// within its segment. The packaged decoder writes one entry per code into a
// 257-entry table without checking (found by the fuzzer). In entropy-coded
// data a 0xFF byte is always followed by 0x00 or a restart marker, so every
// 0xFF 0xC4 in the file starts a real DHT segment, between scans too.
bool jpeg_tables_fit(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t DHT = 0xC4;
    constexpr std::size_t COUNTS = 16, MAX_CODES = 256;
    for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
        if (file[at] != 0xFF || file[at + 1] != DHT) continue;
        const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
        const std::size_t end = std::min(at + 2 + length, file.size());
        std::size_t t = at + 4;
        while (t < end) {
            if (t + 1 + COUNTS > end) return false;
            std::size_t codes = 0;
            for (std::size_t i = 0; i < COUNTS; ++i) codes += file[t + 1 + i];
            if (codes > MAX_CODES) return false;
            t += 1 + COUNTS + codes;
        }
    }
    return true;
}

bool side_ok(int w, int h, int max_side) { return w > 0 && h > 0 && w <= max_side && h <= max_side; }

std::optional<DecodedPicture> decode_webp(std::span<const std::uint8_t> file, int max_side) {
    int w = 0, h = 0;
    if (!WebPGetInfo(file.data(), file.size(), &w, &h) || !side_ok(w, h, max_side)) return std::nullopt;
    DecodedPicture out{.width = w, .height = h, .rgba = {}};
    out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const int stride = w * 4;
    if (!WebPDecodeRGBAInto(file.data(), file.size(), out.rgba.data(), out.rgba.size(), stride)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        if (last) pad = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char ch = text[i + k];
            if (k >= 4 - pad) {
                group <<= 6;
                continue;
            }
            const std::int8_t v = BASE64_VALUES[static_cast<unsigned char>(ch)];
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::string_view picture_payload(std::string_view text) noexcept {
    if (const auto comma = text.rfind(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(WHITE_SPACE);
    return text.substr(first, last - first + 1);
}

std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> file, int max_side) {
    std::optional<DecodedPicture> out;
    if (is_webp(file)) {
        out = decode_webp(file, max_side);
    } else if (is_png_or_jpeg(file)) {
        if (is_png(file) ? !png_chunks_fit(file) : !jpeg_tables_fit(file)) return std::nullopt;
        int w = 0, h = 0;
        if (!stb_picture_size(file, w, h) || !side_ok(w, h, max_side)) return std::nullopt;
        out = stb_decode_rgba(file);
        if (out && !side_ok(out->width, out->height, max_side)) out.reset();
    }
    return out;
}

std::optional<DecodedPicture> decode_picture_text(std::string_view text, int max_side) {
    if (text.size() > MAX_PICTURE_TEXT) return std::nullopt;
    const auto bytes = decode_base64(picture_payload(text));
    if (!bytes) return std::nullopt;
    return decode_picture(*bytes, std::min(max_side, MAX_PICTURE_SIDE));
}

std::uint64_t FacePictures::hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

const FacePicture* FacePictures::find(std::string_view text) {
    // Oversized texts are refused before they are even hashed, every frame.
    if (!maker_ || text.size() > MAX_PICTURE_TEXT) return nullptr;
    const std::uint64_t key = hash(text);
    if (const auto it = textures_.find(key); it != textures_.end()) return &it->second;
    if (failed_.contains(key)) return nullptr;
    const auto picture = decode_picture_text(text, maker_->max_texture_side());
    const TextureId id = picture ? maker_->make_texture("face-" + std::to_string(key), *picture) : 0;
    if (id == 0) {
        failed_.insert(key);
        return nullptr;
    }
    return &textures_.emplace(key, FacePicture{.texture = id, .width = picture->width, .height = picture->height})
                .first->second;
}

}  // namespace vantorium::editor
