#pragma once
// Text helpers for the host ABIs: fixed-size C buffers and UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantorium::fw {

// Copies `text` into `out` (capacity `size` bytes, NUL included), cut at a
// character boundary when it does not fit. Nothing is written when size is 0.
void copy_text(std::string_view text, char* out, std::size_t size) noexcept;

// UTF-8 to NUL-terminated UTF-16 in `out` (capacity `size` units); bad
// sequences become U+FFFD.
void copy_utf16(std::string_view text, char16_t* out, std::size_t size) noexcept;

// NUL-terminated UTF-16, at most `max_units` read, to UTF-8.
std::string from_utf16(const char16_t* text, std::size_t max_units);

}  // namespace vantorium::fw
