#pragma once
// A reader of mono or stereo WAV files holding 16-bit PCM or 32-bit float
// samples, for feeding a render's host audio input. It keeps the file's bytes
// (whose size the caller bounds) and converts frames block by block, so the
// memory it takes never exceeds the file itself.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vantorium::tool {

class WavReader {
public:
    // Checks the header and finds the sample data; a message for anything
    // that is not a WAV file of that kind.
    static std::expected<WavReader, std::string> parse(std::string bytes);

    std::uint32_t rate() const noexcept { return rate_; }
    std::uint16_t channels() const noexcept { return channels_; }
    std::uint64_t frames() const noexcept { return frames_; }

    // Frames from `start` on into both channels as floats (a mono file gives
    // both the same, 16-bit samples are scaled by 1/32768); 0 past the end.
    void read(std::uint64_t start, std::span<float> left, std::span<float> right) const noexcept;

private:
    WavReader() = default;
    std::string bytes_;
    std::size_t data_ = 0;  // offset of the first sample
    std::uint64_t frames_ = 0;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    bool is_float_ = false;
};

}  // namespace vantorium::tool
