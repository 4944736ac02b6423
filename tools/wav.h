#pragma once
// A streaming writer of 32-bit float stereo WAV files. The header is written
// up front with the frame count asked for; when the writer closes short of it
// (a render that stopped on an error) the header's sizes are filled in with
// what reached the file, so the file stays readable.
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
    // Fills in the sizes, flushes and closes; false when anything failed to
    // reach the file. The destructor does the same.
    bool close();

private:
    WavWriter(std::FILE* f, std::uint64_t frames) noexcept : file_(f), declared_(frames) {}
    void fill_in_sizes();
    std::FILE* file_ = nullptr;
    std::uint64_t declared_ = 0;  // the frame count the header gives
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

}  // namespace vantorium::tool
