#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vantorium::tool {

namespace {

constexpr std::uint32_t HEADER_BYTES = 58;  // RIFF, fmt (18), fact and data chunk headers
constexpr std::uint32_t BYTES_PER_FRAME = 8;

void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void put_tag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::uint64_t WavWriter::max_frames() noexcept { return (0xFFFFFFFFull - HEADER_BYTES) / BYTES_PER_FRAME; }

std::expected<WavWriter, std::string> WavWriter::create(const std::string& path, std::uint32_t rate,
                                                        std::uint64_t frames) {
    if (frames > max_frames()) return std::unexpected(std::string("the output is too long for a WAV file"));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::unexpected("cannot write " + path + ": " + std::strerror(errno));
    WavWriter w(f);
    const auto data = static_cast<std::uint32_t>(frames * BYTES_PER_FRAME);
    std::vector<unsigned char> h;
    put_tag(h, "RIFF");
    put_u32(h, HEADER_BYTES - 8 + data);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_u32(h, 18);
    put_u16(h, 3);  // IEEE float
    put_u16(h, 2);
    put_u32(h, rate);
    put_u32(h, rate * BYTES_PER_FRAME);
    put_u16(h, BYTES_PER_FRAME);
    put_u16(h, 32);
    put_u16(h, 0);  // no extension
    put_tag(h, "fact");
    put_u32(h, 4);
    put_u32(h, static_cast<std::uint32_t>(frames));
    put_tag(h, "data");
    put_u32(h, data);
    if (std::fwrite(h.data(), 1, h.size(), f) != h.size()) w.ok_ = false;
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
