/*
 * Converts text between the framework's UTF-8 and the buffers of a host. The two copy functions
 * reserve one unit for the terminator and stop before a character that does not fit whole;
 * from_utf16 goes the other way and puts U+FFFD for a lone surrogate.
 */
#include "framework/text.h"

#include <cstdint>

#include "base/utf8.h"

namespace vantorium::fw {

void copy_text(std::string_view text, char* out, std::size_t size) noexcept {
    if (size == 0 || !out) return;
    // size is at least 1 here, so size - 1 cannot wrap.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Do not cut a multi-byte character in two.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = '\0';
}

void copy_utf16(std::string_view text, char16_t* out, std::size_t size) noexcept {
    if (size == 0 || !out) return;
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        const char32_t cp = d.cp;
        i += d.len;
        if (cp >= 0x10000) {
            // Both halves and the terminator need room: with size 4 and o at 2, the pair is left
            // out whole.
            if (o + 2 >= size) break;
            out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            if (o + 1 >= size) break;
            out[o++] = static_cast<char16_t>(cp);
        }
    }
    out[o] = u'\0';
}

std::string from_utf16(const char16_t* text, std::size_t max_units) {
    std::string out;
    if (!text) return out;
    auto put = [&out](char32_t cp) { utf8::append(out, cp); };
    for (std::size_t i = 0; i < max_units && text[i] != u'\0'; ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < max_units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

}  // namespace vantorium::fw
