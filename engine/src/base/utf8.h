#pragma once
// UTF-8 as the readers and the definition checks need it: one code point at a
// time, malformed bytes read as U+FFFD one byte each, Unicode white space, and
// escapes for showing a text on one line.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantorium::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
    char32_t cp;
    std::size_t len;  // bytes consumed, at least 1
};

// The code point at byte i (i < s.size()); never reads past the end.
Decoded decode(std::string_view s, std::size_t i) noexcept;

void append(std::string& out, char32_t cp);

// Unicode's White_Space property.
bool is_white_space(char32_t c) noexcept;

// Code points in s, malformed bytes counting one each.
std::size_t count(std::string_view s) noexcept;

// s without white space at either end.
std::string_view trim(std::string_view s) noexcept;

// s as one line that a terminal or a log shows as it is: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become escapes ("\n", "\x1b",
// "\u009b"), so a name read from a file can neither break the line nor move
// the cursor, and its bytes can still be told.
std::string escaped(std::string_view s);

}  // namespace vantorium::utf8
