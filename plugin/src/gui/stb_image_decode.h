#pragma once
// The two calls the picture decoder needs from stb_image, kept in their own
// unit so its implementation (and its warnings) stay out of ours.
#include <optional>
#include <span>

#include "gui/picture.h"

namespace vantorium::editor {

// A PNG's or JPEG's size from its header, without decoding it.
bool stb_picture_size(std::span<const std::uint8_t> file, int& width, int& height);
// The whole picture as unmultiplied 8-bit RGBA.
std::optional<DecodedPicture> stb_decode_rgba(std::span<const std::uint8_t> file);

}  // namespace vantorium::editor
