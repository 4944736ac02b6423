// WAV parsing: the RIFF chunks walked with every size checked against the
// bytes present, one "fmt " chunk of a supported kind, one "data" chunk.
#include "wav_read.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantorium::tool {

namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::size_t RIFF_HEADER = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t CHUNK_HEADER = 8;  // id, size
constexpr std::size_t FMT_BASIC = 16;    // format, channels, rate, byte rate, block align, bits
constexpr std::size_t FMT_EXTENSIBLE = 40;
constexpr std::size_t SUBFORMAT_AT = 24;  // the sub-format's leading code in an extensible fmt
constexpr float PCM16_SCALE = 1.0f / 32768.0f;

// Goes through unsigned char so a byte of 0x80 or more is not sign-extended: bytes 34 12 (hex)
// give 0x1234. Nothing is bounds-checked here; callers make sure the bytes exist.
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) {
    return std::uint32_t{u16(b, at)} | std::uint32_t{u16(b, at + 2)} << 16;
}

// Fields stand in the order of the brace list in parse(), which skips the byte rate at offset 8.
struct Format {
    std::uint16_t code = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

std::unexpected<std::string> refuse(std::string why) { return std::unexpected(std::move(why)); }

}  // namespace

std::expected<WavReader, std::string> WavReader::parse(std::string bytes) {
    // The length test comes first, since compare() throws when its start lies past the end.
    if (bytes.size() < RIFF_HEADER || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return refuse("not a WAV file");
    std::optional<Format> format;
    std::optional<std::size_t> data_at;
    std::size_t data_size = 0;
    // The RIFF size is not trusted; the chunks run to the end of the bytes.
    for (std::size_t at = RIFF_HEADER; at + CHUNK_HEADER <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(bytes, at + 4);
        const std::size_t body = at + CHUNK_HEADER;
        const std::size_t present = bytes.size() - body;
        if (id == "data") {
            // Writers that stream leave the size open (or too large): take the samples present.
            data_at = body;
            data_size = std::min(size, present);
            // Stopping here means later chunks are not looked at, so the format must come before
            // the samples.
            break;
        }
        // The reads of the fmt body below rely on this test together with the minimum sizes
        // checked there.
        if (size > present) return refuse("the WAV file is cut short inside its \"" + id + "\" chunk");
        if (id == "fmt ") {
            if (size < FMT_BASIC) return refuse("the WAV file's format chunk is too short");
            Format f{u16(bytes, body), u16(bytes, body + 2), u32(bytes, body + 4), u16(bytes, body + 12),
                     u16(bytes, body + 14)};
            if (f.code == FORMAT_EXTENSIBLE) {
                if (size < FMT_EXTENSIBLE) return refuse("the WAV file's format chunk is too short");
                // From here on an extensible file is judged by its inner code, so the checks after
                // the loop need only know PCM and float.
                f.code = u16(bytes, body + SUBFORMAT_AT);
            }
            format = f;
        }
        // A 5-byte body starting at 20 puts the next chunk at 26. A missing last pad byte only
        // ends the loop.
        at = body + size + (size & 1u);  // chunks are padded to an even size
    }
    if (!format) return refuse("the WAV file has no format chunk before its samples");
    if (!data_at) return refuse("the WAV file has no sample data");
    const bool pcm16 = format->code == FORMAT_PCM && format->bits == 16;
    const bool float32 = format->code == FORMAT_FLOAT && format->bits == 32;
    if (!pcm16 && !float32)
        return refuse("WAV samples must be 16-bit PCM or 32-bit float (this file has format " +
                      std::to_string(format->code) + ", " + std::to_string(format->bits) + " bits)");
    if (format->channels != 1 && format->channels != 2)
        return refuse("WAV files must be mono or stereo (this one has " + std::to_string(format->channels) +
                      " channels)");
    // Stereo float needs 2 * 32 / 8 = 8. Passing this also proves block_align is not zero before
    // the division below, and that it equals the frame size read() computes.
    if (format->block_align != format->channels * format->bits / 8)
        return refuse("the WAV file's frame size does not match its channels and bits");
    if (format->rate == 0) return refuse("the WAV file's sample rate is 0");

    WavReader w;
    w.rate_ = format->rate;
    w.channels_ = format->channels;
    w.is_float_ = float32;
    w.data_ = *data_at;
    // Rounds down, dropping a partial last frame: 1003 bytes at 4 a frame give 250, so read()
    // stays inside the data.
    w.frames_ = data_size / format->block_align;
    w.bytes_ = std::move(bytes);
    return w;
}

void WavReader::read(std::uint64_t start, std::span<float> left, std::span<float> right) const noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    const std::size_t sample_bytes = is_float_ ? 4 : 2;
    const std::size_t frame_bytes = sample_bytes * channels_;
    auto sample = [&](std::size_t at) {
        // The cast to a signed type makes 0x8000 come out as -1.0 and 0x7FFF just under 1.0.
        if (!is_float_) return static_cast<float>(static_cast<std::int16_t>(u16(bytes_, at))) * PCM16_SCALE;
        const std::uint32_t bits = u32(bytes_, at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t frame = start + i;
        // Tested before the offset is computed, so a start far past the end never turns into an
        // index.
        if (frame >= frames_) {
            left[i] = right[i] = 0.0f;
            continue;
        }
        // With 16-bit stereo and data_ at 44, frame 10 has its left sample at 84 and its right at
        // 86.
        const std::size_t at = data_ + static_cast<std::size_t>(frame) * frame_bytes;
        left[i] = sample(at);
        right[i] = channels_ == 2 ? sample(at + sample_bytes) : left[i];
    }
}

}  // namespace vantorium::tool
