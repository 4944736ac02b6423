#pragma once
// What changed in the window's picture from one frame to the next, found
// from the draw data alone, against a copy of the frame before. The
// framebuffer is cut into square tiles; a tile changed when the triangles
// that can touch it, in drawing order with their vertices, texture and
// scissor, are not the same as before (the pixels of a tile are those of its
// triangles drawn in order over the cleared background). Per draw list:
// - the same bytes and commands: nothing of it changed;
// - the same commands and counts: the tiles of the triangles whose indices
//   or vertices differ, where they were and where they are;
// - else: the tiles whose hash of the list's triangles differs from the
//   same hash of the list before.
// When the number of lists changed (a menu, a tooltip or a toast came or
// went), the tiles whose hash of all lists' triangles differs. Another
// display, scale or textures change the whole picture. The tiles that changed are merged into a few disjoint rectangles
// for the renderer and the window.
//
// The caller raises the texture count whenever a texture's pixels change
// under the same name.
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
// The scissor a command (of that clip rectangle) is drawn with, within the framebuffer.
PixelBox scissor_box(const ImDrawData& data, const ImVec4& clip) noexcept;
inline PixelBox scissor_box(const ImDrawData& data, const ImDrawCmd& cmd) noexcept {
    return scissor_box(data, cmd.ClipRect);
}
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
    // Of the last update that changed only some regions, for draw list
    // `list` of its draw data: each triangle's box within its command's
    // scissor (empty when clipped away), in the list's order.
    std::span<const PixelBox> triangle_boxes(int list) const noexcept;
    // The regions a box within the picture touches: bit i for regions()[i].
    std::uint32_t regions_touched(const PixelBox& box) const noexcept;

private:
    // One command as the renderer uses it.
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned vtx_offset, idx_offset, elements;
        ImDrawCallback callback;
        void* callback_data;
        bool operator==(const Command& o) const noexcept;
    };
    // A draw list's triangles: this frame's (in ImGui's list) or the kept copy.
    struct Triangles {
        std::span<const ImDrawVert> vertices;
        std::span<const ImDrawIdx> indices;
        std::span<const Command> commands;
    };
    struct KeptList {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<Command> commands;
        // Each triangle's box within its scissor, when known; those of the
        // triangles that change are found again as they are compared.
        std::vector<PixelBox> boxes;
        bool boxes_known = false;
        Triangles triangles() const noexcept { return {vertices, indices, commands}; }
    };
    static Command command_of(const ImDrawCmd& c) noexcept;

    static bool has_callback(const ImDrawData& data) noexcept;
    Triangles list_now(const ImDrawData& data, int n);  // in commands_
    void compare_all(const ImDrawData& data);
    void compare_list(const ImDrawData& data, int n);
    bool compare_triangles(const ImDrawData& data, KeptList& before, const Triangles& now);
    void hash_tiles(const ImDrawData& data, const Triangles& list, std::vector<std::uint64_t>& tiles) const;
    void mark(const PixelBox& box) noexcept;
    void keep(const ImDrawData& data);
    void find_boxes(const ImDrawData& data, int n);
    void merge_regions();
    void band_regions();
    void map_regions();

    bool known_ = false;
    bool whole_ = true;
    ImVec2 pos_{}, size_{}, scale_{};
    std::uint64_t textures_ = 0;
    PixelBox frame_;
    int columns_ = 0, rows_ = 0;
    std::vector<KeptList> kept_;  // the frame before
    std::vector<std::uint8_t> unchanged_;  // per list: the same bytes as the one kept
    std::vector<Command> commands_;  // scratch: one list's commands this frame
    std::vector<std::uint64_t> hashes_before_, hashes_now_;  // scratch: one list's tile hashes
    std::vector<std::uint8_t> vertex_changed_;  // scratch
    std::vector<std::uint8_t> changed_;
    std::vector<std::uint8_t> region_of_;  // per tile: the region holding it, or NO_REGION
    std::vector<std::uint8_t> region_rows_;  // per row of tiles: whether a region crosses it
    std::size_t changed_tiles_ = 0;
    std::vector<PixelBox> regions_;
};

}  // namespace vantorium::editor
