// Faceplate pictures from other people's patches: any bytes as a picture
// file, and any text as a "look.image" text, must decode or be refused
// without a crash or an allocation beyond the picture bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorium::editor;
    (void)decode_picture(std::span(data, size), MAX_PICTURE_SIDE);
    (void)decode_picture_text(std::string_view(reinterpret_cast<const char*>(data), size), MAX_PICTURE_SIDE);
    return 0;
}
