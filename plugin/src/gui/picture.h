#pragma once
// Faceplate pictures: a definition's "look.image" text (Base64, optionally
// behind a "data:...," header) decoded once into a texture and found again by
// the text's hash. The texts come with other people's patches, so they are
// bounded before anything is decoded, and a text that failed once is not
// decoded again.
//
// Sections: Base64 · decoding · textures · the cache
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/painter.h"

namespace vantorium::editor {

// ---- Base64 -------------------------------------------------------------------

// Standard Base64 (RFC 4648 alphabet, "=" padding, length a multiple of 4);
// nothing for any other text.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The data of a picture text: what follows its last ",", trimmed of white space.
std::string_view picture_payload(std::string_view text) noexcept;

// ---- decoding -------------------------------------------------------------------

// More Base64 text than this is refused unread: a faceplate picture never
// needs it, and a patch must not make the editor decode megapixels.
inline constexpr std::size_t MAX_PICTURE_TEXT = 8u << 20;
// Decoded pictures larger than this on either side are refused.
inline constexpr int MAX_PICTURE_SIDE = 4096;

// 8-bit RGBA with straight alpha, as the renderer blends textures; rows top to bottom.
struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A PNG, JPEG or WebP file (recognised by its signature) decoded, when it is
// readable and at most `max_side` pixels on each side.
std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> file, int max_side);

// The whole road from a picture text to pixels, with the bounds above
// (`max_side` lowered further by the caller's texture limit).
std::optional<DecodedPicture> decode_picture_text(std::string_view text, int max_side);

// ---- textures ---------------------------------------------------------------------

// Whoever can make textures for the painter: the GL renderer, or a test's fake.
class TextureMaker {
public:
    virtual ~TextureMaker() = default;
    // 0 when the texture cannot be made. Pixels as DecodedPicture holds them,
    // filtered linearly.
    virtual TextureId make_texture(std::string_view name, const DecodedPicture& picture) = 0;
    // The renderer's largest texture side.
    virtual int max_texture_side() const = 0;
};

// ---- the cache -----------------------------------------------------------------------

struct FacePicture {
    TextureId texture = 0;
    int width = 0, height = 0;
};

// GUI thread only. Textures are kept for the editor's life, one per distinct
// text; a text that cannot be decoded or uploaded is remembered as such.
class FacePictures {
public:
    // Without a maker (no renderer yet) no picture is found and nothing is remembered.
    void set_maker(TextureMaker* maker) noexcept { maker_ = maker; }

    const FacePicture* find(std::string_view text);

    std::size_t size() const noexcept { return textures_.size(); }
    // Forgets every texture and failure: the renderer that made them is gone.
    void clear() noexcept {
        textures_.clear();
        failed_.clear();
    }
    std::size_t failures() const noexcept { return failed_.size(); }

    static std::uint64_t hash(std::string_view text) noexcept;

private:
    TextureMaker* maker_ = nullptr;
    std::map<std::uint64_t, FacePicture> textures_;
    std::set<std::uint64_t> failed_;
};

}  // namespace vantorium::editor
