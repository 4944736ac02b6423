// stb_image compiled for PNG and JPEG only, from memory only, refusing any
// picture larger than the editor would show before it allocates for it.
#include "gui/stb_image_decode.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// Has to stand before the include, because the implementation reads it while it is compiled. It
// limits width and height separately.
#define STBI_MAX_DIMENSIONS 4096
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace vantorium::editor {

// Ties the macro to the editor's own limit, so changing one without the other stops the build.
static_assert(STBI_MAX_DIMENSIONS == MAX_PICTURE_SIDE);

namespace {

// stb_image takes the length as an int; a larger size would not survive the casts below.
bool fits_int(std::span<const std::uint8_t> file) { return file.size() <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// Use width and height only after a true result: for a file too long for an int, stb_image is not
// called and they keep their old values.
bool stb_picture_size(std::span<const std::uint8_t> file, int& width, int& height) {
    int channels = 0;
    return fits_int(file) &&
           stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels) != 0;
}

std::optional<DecodedPicture> stb_decode_rgba(std::span<const std::uint8_t> file) {
    if (!fits_int(file)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels whatever the file holds. The channels variable receives
    // the file's own count, so it must not be used to size the buffer.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
    if (!pixels) return std::nullopt;
    DecodedPicture out{.width = w, .height = h, .rgba = {}};
    // Widened before multiplying. The largest accepted picture takes 4096 × 4096 × 4 = 67,108,864
    // bytes.
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // The pixels are copied because stb_image's buffer has to go back through stbi_image_free.
    out.rgba.assign(pixels, pixels + bytes);
    stbi_image_free(pixels);
    return out;
}

}  // namespace vantorium::editor
