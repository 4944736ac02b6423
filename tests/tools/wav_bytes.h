#pragma once
// WAV files built byte by byte for the tests: chunks, format bodies and
// samples, so a test can make exactly the file (or the broken file) it needs.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace vantorium::test {

inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// A "fmt " body: format code, channels, rate, bits; the frame size follows from them.
inline std::string fmt_body(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return le16(code) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// One chunk with its id, size and the pad byte of an odd size.
inline std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

inline std::string riff(std::initializer_list<std::string> chunks) {
    std::string body = "WAVE";
    for (const std::string& c : chunks) body += c;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

inline std::string pcm16(std::span<const std::int16_t> samples) {
    std::string out;
    for (const std::int16_t s : samples) out += le16(static_cast<std::uint16_t>(s));
    return out;
}

inline std::string float32(std::span<const float> samples) {
    std::string out;
    for (const float s : samples) out += le32(std::bit_cast<std::uint32_t>(s));
    return out;
}

}  // namespace vantorium::test
