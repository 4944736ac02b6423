#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantorium::tool {

namespace {

constexpr std::uint32_t HEADER_BYTES = 58;  // RIFF, fmt (18), fact and data chunk headers
constexpr std::uint32_t BYTES_PER_FRAME = 8;

// The header's fields, little-endian.
struct Header {
    unsigned char bytes[HEADER_BYTES] = {};
    std::size_t used = 0;
    void u16(std::uint16_t v) {
        bytes[used++] = static_cast<unsigned char>(v & 0xFF);
        bytes[used++] = static_cast<unsigned char>(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[used++] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
    void tag(const char (&t)[5]) {
        for (int i = 0; i < 4; ++i) bytes[used++] = static_cast<unsigned char>(t[i]);
    }
};

}  // namespace

std::uint64_t WavWriter::max_frames() noexcept { return (0xFFFFFFFFull - HEADER_BYTES) / BYTES_PER_FRAME; }

std::expected<WavWriter, std::string> WavWriter::create(const std::string& path, std::uint32_t rate,
                                                        std::uint64_t frames) {
    if (frames > max_frames()) return std::unexpected(std::string("the output is too long for a WAV file"));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::unexpected("cannot write " + path + ": " + std::strerror(errno));
    WavWriter w(f);
    const auto data = static_cast<std::uint32_t>(frames * BYTES_PER_FRAME);
    Header h;
    h.tag("RIFF");
    h.u32(HEADER_BYTES - 8 + data);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(18);
    h.u16(3);  // IEEE float
    h.u16(2);
    h.u32(rate);
    h.u32(rate * BYTES_PER_FRAME);
    h.u16(BYTES_PER_FRAME);
    h.u16(32);
    h.u16(0);  // no extension
    h.tag("fact");
    h.u32(4);
    h.u32(static_cast<std::uint32_t>(frames));
    h.tag("data");
    h.u32(data);
    if (std::fwrite(h.bytes, 1, h.used, f) != h.used) w.ok_ = false;
    return w;
}

WavWriter::WavWriter(WavWriter&& other) noexcept : file_(other.file_), ok_(other.ok_) { other.file_ = nullptr; }

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

bool WavWriter::write(std::span<const float> left, std::span<const float> right) {
    unsigned char buf[512];
    std::size_t used = 0;
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (const float v : {left[i], right[i]}) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) buf[used++] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
        }
        if (used == sizeof buf || i + 1 == n) {
            if (std::fwrite(buf, 1, used, file_) != used) ok_ = false;
            used = 0;
        }
    }
    return ok_;
}

bool WavWriter::close() {
    if (!file_) return ok_;
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
}

}  // namespace vantorium::tool
