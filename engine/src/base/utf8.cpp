/*
 * Decodes UTF-8 strictly, one code point at a time, and encodes single code points back. Counting,
 * trimming and escaping walk a text by adding the length decode returns, which is at least 1, so
 * each walk ends. A malformed byte comes back as REPLACEMENT with length 1, and the walk resumes
 * at the byte after it.
 */
#include "base/utf8.h"

#include <cstdio>

namespace vantorium::utf8 {

Decoded decode(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {REPLACEMENT, 1};
    }
    if (s.size() - i < len) return {REPLACEMENT, 1};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {REPLACEMENT, 1};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // min refuses overlong forms, as C0 80 would otherwise give 0. Four bytes can also hold values
    // past 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {REPLACEMENT, 1};
    return {cp, len};
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 0xE9 becomes C3 A9: high bits in the lead byte, low six in the next.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t count(std::string_view s) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += decode(s, i).len;
    return n;
}

std::string_view trim(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Decoded d = decode(s, begin);
        if (!is_white_space(d.cp)) break;
        begin += d.len;
    }
    // A forward scan moves end past each character that is not white space, so inner spaces stay:
    // "a b  " ends at 3. If all is white space, begin is already s.size() and the result is empty.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const Decoded d = decode(s, i);
        i += d.len;
        if (!is_white_space(d.cp)) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        // A real U+FFFD in the text takes three bytes, so length 1 marks a bad byte.
        const bool malformed = d.cp == REPLACEMENT && d.len == 1;
        const bool control = d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F);
        if (!malformed && !control) {
            out.append(s.substr(i, d.len));
        } else if (d.cp == '\n') {
            out += "\\n";
        } else if (d.cp == '\t') {
            out += "\\t";
        } else if (d.cp == '\r') {
            out += "\\r";
        } else {
            char buf[8];
            // A C1 control is a code point; a C0 or DEL, or a stray byte, is one byte.
            if (!malformed && d.cp >= 0x80)
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(d.cp));
            else
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(s[i])));
            out += buf;
        }
        i += d.len;
    }
    return out;
}

}  // namespace vantorium::utf8
