#pragma once
// A streaming writer of 32-bit float stereo WAV files. The frame count is
// fixed up front so the header is written once.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>

namespace vantorium::tool {

class WavWriter {
public:
    // The largest frame count whose data still fits the format's 32-bit sizes.
    static std::uint64_t max_frames() noexcept;

    static std::expected<WavWriter, std::string> create(const std::string& path, std::uint32_t rate,
                                                        std::uint64_t frames);
    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&&) = delete;
    ~WavWriter();

    // Interleaves one block of both channels.
    bool write(std::span<const float> left, std::span<const float> right);
    // Flushes and closes; false when anything failed to reach the file.
    bool close();

private:
    explicit WavWriter(std::FILE* f) noexcept : file_(f) {}
    std::FILE* file_ = nullptr;
    bool ok_ = true;
};

}  // namespace vantorium::tool
