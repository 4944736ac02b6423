#pragma once
// What changed in the window's picture from one frame to the next, found
// from the draw data alone: the framebuffer is cut into square tiles, and
// each tile keeps a hash of the triangles that can touch it, in drawing
// order, with their vertices, texture and scissor. A tile whose hash is the
// same as in the frame before shows the same pixels (the same triangles drawn
// in the same order over the same cleared background), so only the others
// are drawn again. The tiles that changed are merged into a few disjoint
// rectangles for the renderer and the window.
//
// Everything the renderer reads takes part: the display rectangle and the
// framebuffer's scale, and a count the caller raises whenever a texture's
// pixels change under the same name. When those change, or nothing is known
// of the frame before, the whole picture has changed.
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

namespace vantorium::editor {

// A rectangle of framebuffer pixels from the top-left corner, x0 ≤ x < x1
// and y0 ≤ y < y1.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
    bool operator==(const PixelBox&) const noexcept = default;
};

PixelBox intersection(const PixelBox& a, const PixelBox& b) noexcept;

// The framebuffer's size in pixels for the draw data.
PixelBox framebuffer_box(const ImDrawData& data) noexcept;
// The scissor a command is drawn with, within the framebuffer.
PixelBox scissor_box(const ImDrawData& data, const ImDrawCmd& cmd) noexcept;
// The pixels a triangle may cover, with a pixel or two to spare on each side
// for the rasteriser's rounding; the whole of `frame` when a corner is not finite.
PixelBox triangle_box(const ImDrawData& data, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                      const PixelBox& frame) noexcept;

class FrameDamage {
public:
    // Tiles are this many pixels square.
    static constexpr int TILE = 16;
    // At most this many rectangles; more are merged in bands of (at least
    // BAND_TILES) tile rows.
    static constexpr std::size_t MAX_REGIONS = 16;
    static constexpr int BAND_TILES = 4;
    // When the rectangles cover more than this share of the picture, the
    // whole picture is drawn: it costs about as much, in one pass.
    static constexpr double WHOLE_SHARE = 0.6;

    // Takes `data` as the frame shown next, against the one before.
    void update(const ImDrawData& data, std::uint64_t textures);
    // Nothing is known of the frame before: the next update changes the whole picture.
    void forget() noexcept { known_ = false; }

    // Of the last update: whether anything changed, whether the whole picture
    // did, and otherwise where (disjoint rectangles, top-left origin).
    bool any() const noexcept { return whole_ || !regions_.empty(); }
    bool whole() const noexcept { return whole_; }
    std::span<const PixelBox> regions() const noexcept { return regions_; }
    // The tiles of the last update that changed (all of them when the whole picture did).
    std::size_t changed_tiles() const noexcept { return changed_tiles_; }
    // Of the last update, for draw list `list` of its draw data: each
    // triangle's box within its command's scissor (empty when clipped away),
    // in the list's order.
    std::span<const PixelBox> triangle_boxes(int list) const noexcept;
    // The regions a box within the picture touches: bit i for regions()[i].
    std::uint32_t regions_touched(const PixelBox& box) const noexcept;

private:
    void hash_tiles(const ImDrawData& data);
    void merge_regions();
    void band_regions();
    void map_regions();

    bool known_ = false;
    bool whole_ = true;
    bool callback_ = false;
    ImVec2 pos_{}, size_{}, scale_{};
    std::uint64_t textures_ = 0;
    PixelBox frame_;
    int columns_ = 0, rows_ = 0;
    std::vector<std::uint64_t> tiles_, before_;
    std::vector<PixelBox> boxes_;
    std::vector<std::size_t> list_first_;  // each list's first triangle in boxes_, and the end
    std::vector<std::uint8_t> changed_;
    std::vector<std::uint8_t> region_of_;  // per tile: the region holding it, or NO_REGION
    std::size_t changed_tiles_ = 0;
    std::vector<PixelBox> regions_;
};

}  // namespace vantorium::editor
