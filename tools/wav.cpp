/*
 * Streams stereo float samples to a WAV file whose header is written before any sample, from the
 * frame count promised to create(). write() appends blocks and counts frames; close(), which the
 * destructor also runs, goes back to patch the header when that count differs from the promise.
 * Failures after the file is opened are gathered in ok_, which never returns to true, so the
 * result of close() covers earlier writes too.
 */
#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantorium::tool {

namespace {

// 12 bytes of RIFF header, 26 of fmt, 12 of fact and 8 of data make 58; the three offsets below
// depend on this layout and must change with it.
constexpr std::uint32_t HEADER_BYTES = 58;  // RIFF, fmt (18), fact and data chunk headers
constexpr std::uint32_t BYTES_PER_FRAME = 8;
// Where the header's sizes sit: the RIFF size, the fact chunk's frame count
// and the data chunk's size.
constexpr long RIFF_SIZE_AT = 4;
constexpr long FACT_FRAMES_AT = 46;
constexpr long DATA_SIZE_AT = 54;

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

bool put_u32_at(std::FILE* f, long at, std::uint32_t v) {
    Header h;
    h.u32(v);
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(h.bytes, 1, h.used, f) == h.used;
}

}  // namespace

// Leaves room for the header as well as the samples: (4294967295 - 58) / 8 gives 536870904 frames.
std::uint64_t WavWriter::max_frames() noexcept { return (0xFFFFFFFFull - HEADER_BYTES) / BYTES_PER_FRAME; }

std::expected<WavWriter, std::string> WavWriter::create(const std::string& path, std::uint32_t rate,
                                                        std::uint64_t frames) {
    if (frames > max_frames()) return std::unexpected(std::string("the output is too long for a WAV file"));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::unexpected("cannot write " + path + ": " + std::strerror(errno));
    WavWriter w(f, frames);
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

WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(other.file_), declared_(other.declared_), written_(other.written_), ok_(other.ok_) {
    // The moved-from writer must lose the file, or its destructor would close it a second time.
    other.file_ = nullptr;
}

WavWriter::~WavWriter() { (void)close(); }

bool WavWriter::write(std::span<const float> left, std::span<const float> right) {
    unsigned char buf[512];
    std::size_t used = 0;
    const std::size_t n = std::min(left.size(), right.size());
    written_ += n;
    for (std::size_t i = 0; i < n; ++i) {
        for (const float v : {left[i], right[i]}) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) buf[used++] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
        }
        // Each frame adds 8 bytes, so the 512-byte buffer is full after exactly 64 frames; the
        // last, shorter batch goes out with the final frame.
        if (used == sizeof buf || i + 1 == n) {
            if (std::fwrite(buf, 1, used, file_) != used) ok_ = false;
            used = 0;
        }
    }
    return ok_;
}

void WavWriter::fill_in_sizes() {
    // A complete file already has them, and needs no seek (a pipe has none).
    if (written_ == declared_) return;
    // With 1000 frames declared and 600 written, data becomes 4800 and the RIFF size 4850.
    const auto frames = static_cast<std::uint32_t>(std::min(written_, max_frames()));
    const std::uint32_t data = frames * BYTES_PER_FRAME;
    if (std::fflush(file_) != 0 || !put_u32_at(file_, RIFF_SIZE_AT, HEADER_BYTES - 8 + data) ||
        !put_u32_at(file_, FACT_FRAMES_AT, frames) || !put_u32_at(file_, DATA_SIZE_AT, data))
        ok_ = false;
}

bool WavWriter::close() {
    // A second call, such as the destructor's after an explicit close(), only repeats the stored
    // result.
    if (!file_) return ok_;
    fill_in_sizes();
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
}

}  // namespace vantorium::tool
