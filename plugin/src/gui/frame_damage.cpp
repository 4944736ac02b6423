// Sections: boxes · comparing frames · regions
#include "gui/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.h"

namespace vantorium::editor {

namespace {

// One step of a 64-bit multiply-xorshift hash: order matters, so a tile's
// hash tells its triangles' sequence, not only their set.
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) noexcept {
    // For a given h, each of these steps can be undone (the multiplier is odd), so two different
    // values of v never give the same result from one call. Hashes can only collide once several
    // steps differ.
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

// Each tile starts from this value on both sides of a comparison, so a tile that no triangle
// touches compares equal.
constexpr std::uint64_t TILE_SEED = 0x51ED270B27A4C3D5ull;
// Cannot be mistaken for a region's number, which stays below 32.
constexpr std::uint8_t NO_REGION = 0xFF;
static_assert(FrameDamage::MAX_REGIONS <= 32, "a region is a bit of a 32-bit mask");

// The bit pattern is hashed, not the value: 0.0 and -0.0 count as different, which at worst marks
// a tile that looks the same.
std::uint64_t bits(ImVec2 v) noexcept {
    std::uint64_t out = 0;
    std::memcpy(&out, &v, sizeof v);
    return out;
}

std::uint64_t vertex_hash(std::uint64_t h, const ImDrawVert& v) noexcept {
    return mix(mix(mix(h, bits(v.pos)), bits(v.uv)), v.col);
}

// Sixteen bits a coordinate, x0 highest: {1, 2, 3, 4} gives 0x0001000200030004. The step through
// uint16_t keeps a sign from spreading over the other fields.
std::uint64_t box_bits(const PixelBox& b) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(b.x0)) << 48) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(b.y0)) << 32) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(b.x1)) << 16) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(b.y1));
}

bool equal(ImVec2 a, ImVec2 b) noexcept { return a.x == b.x && a.y == b.y; }

}  // namespace

// ---- boxes ---------------------------------------------------------------------------

PixelBox intersection(const PixelBox& a, const PixelBox& b) noexcept {
    // Boxes that don't meet give an inverted one: {0, 0, 10, 10} with {20, 0, 30, 10} has x0 = 20
    // and x1 = 10. Callers therefore ask empty() before turning a result into tiles.
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelBox framebuffer_box(const ImDrawData& data) noexcept {
    return {0, 0, saturate_cast<int>(data.DisplaySize.x * data.FramebufferScale.x),
            saturate_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
}

PixelBox scissor_box(const ImDrawData& data, const ImVec4& clip) noexcept {
    const ImVec2 scale = data.FramebufferScale;
    const PixelBox frame = framebuffer_box(data);
    // Clip rectangles come in display coordinates, so the display's origin is taken off before
    // scaling to pixels.
    const ImVec2 lo{(clip.x - data.DisplayPos.x) * scale.x, (clip.y - data.DisplayPos.y) * scale.y};
    const ImVec2 hi{(clip.z - data.DisplayPos.x) * scale.x, (clip.w - data.DisplayPos.y) * scale.y};
    // Written as a negated "greater than" so that a NaN corner also ends here, where a plain "less
    // or equal" would let it through.
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) return {};
    // As OpenGL's scissor was always set: corner and size truncated, y from the bottom.
    const int x0 = saturate_cast<int>(lo.x);
    // With a frame 100 high and a clip from 10.5 to 50.5 both ways, 100 - 50.5 truncates to 49, so
    // y1 is 51 and y0 is 11, while x runs from 10 to 50. Truncating y from the top instead would
    // shift the box by a row.
    const int y1 = frame.y1 - saturate_cast<int>(static_cast<float>(frame.y1) - hi.y);
    const PixelBox box{x0, y1 - saturate_cast<int>(hi.y - lo.y), x0 + saturate_cast<int>(hi.x - lo.x), y1};
    // Clipping to the frame keeps the coordinates from going negative or past the last tile, which
    // the tile loops depend on.
    return intersection(box, frame);
}

PixelBox triangle_box(const ImDrawData& data, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                      const PixelBox& frame) noexcept {
    const float lo_x = std::min({a.pos.x, b.pos.x, c.pos.x}), hi_x = std::max({a.pos.x, b.pos.x, c.pos.x});
    const float lo_y = std::min({a.pos.y, b.pos.y, c.pos.y}), hi_y = std::max({a.pos.y, b.pos.y, c.pos.y});
    // A bound that isn't finite has no pixel position, so the triangle is taken to reach the whole
    // frame: too much is redrawn rather than too little.
    if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_y) || !std::isfinite(hi_y)) return frame;
    // At scale 1 and origin 0, a triangle from 10.7 to 20.3 gets the box 8 to 22. The result isn't
    // clipped and may be negative, so callers intersect it with a scissor before dividing by TILE.
    const ImVec2 s = data.FramebufferScale, o = data.DisplayPos;
    // Truncated, which is at most one from the floor: two pixels to spare
    // below covers it, and still one above.
    return {saturate_cast<int>((lo_x - o.x) * s.x) - 2, saturate_cast<int>((lo_y - o.y) * s.y) - 2,
            saturate_cast<int>((hi_x - o.x) * s.x) + 2, saturate_cast<int>((hi_y - o.y) * s.y) + 2};
}

// ---- comparing frames ------------------------------------------------------------------

bool FrameDamage::Command::operator==(const Command& o) const noexcept {
    // Offsets and counts are part of equality because compare_triangles walks the old and the new
    // buffers with one set of commands.
    return clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z && clip.w == o.clip.w &&
           texture == o.texture && vtx_offset == o.vtx_offset && idx_offset == o.idx_offset &&
           elements == o.elements && callback == o.callback && callback_data == o.callback_data;
}

FrameDamage::Command FrameDamage::command_of(const ImDrawCmd& c) noexcept {
    // The texture is kept as its id alone, so new contents under the same id don't show here; the
    // `textures` value passed to update has to differ for that.
    return Command{c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, c.UserCallback, c.UserCallbackData};
}

std::span<const PixelBox> FrameDamage::triangle_boxes(int list) const noexcept {
    const auto n = static_cast<std::size_t>(list);
    // An empty span need not mean a list without triangles: it is also the answer when the boxes
    // were not worked out or the frame has no regions.
    if (list < 0 || n >= kept_.size() || !kept_[n].boxes_known || regions_.empty()) return {};
    return kept_[n].boxes;
}

void FrameDamage::update(const ImDrawData& data, std::uint64_t textures) {
    const PixelBox frame = framebuffer_box(data);
    // Must be read before the members below are overwritten. A changed origin, size or scale moves
    // every pixel, and the kept triangles could no longer be placed with this frame's data.
    const bool same_frame = known_ && textures == textures_ && equal(data.DisplayPos, pos_) &&
                            equal(data.DisplaySize, size_) && equal(data.FramebufferScale, scale_) && frame == frame_;
    pos_ = data.DisplayPos;
    size_ = data.DisplaySize;
    scale_ = data.FramebufferScale;
    textures_ = textures;
    frame_ = frame;
    // Rounded up so that a partly filled last column counts: a frame of two tiles and one pixel
    // has three columns.
    columns_ = (std::max(frame.x1, 0) + TILE - 1) / TILE;
    rows_ = (std::max(frame.y1, 0) + TILE - 1) / TILE;
    regions_.clear();
    region_of_.clear();
    whole_ = !same_frame || has_callback(data);
    if (!whole_) {
        // Sized only when frames are compared. unchanged_ starts at 0, so after compare_all, which
        // never sets it, keep copies every list.
        changed_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
        unchanged_.assign(static_cast<std::size_t>(data.CmdListsCount), 0);
        // Lists are paired by position, which only makes sense while their number stays the same.
        if (kept_.size() == static_cast<std::size_t>(data.CmdListsCount))
            for (int n = 0; n < data.CmdListsCount; ++n) compare_list(data, n);
        else
            compare_all(data);
        changed_tiles_ = static_cast<std::size_t>(std::count(changed_.begin(), changed_.end(), 1));
        // May still set whole_ when the regions cover too much, hence the separate test of whole_
        // next instead of an else.
        if (changed_tiles_ > 0) merge_regions();
    }
    if (whole_) changed_tiles_ = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    // Only after the comparison, since it overwrites the previous frame's lists, and before
    // find_boxes, which writes into the resized kept_.
    keep(data);
    known_ = true;
    if (!whole_ && !regions_.empty()) {
        // Boxes are worked out only once a frame has regions. Lists whose boxes compare_triangles
        // kept up to date are passed over.
        for (int n = 0; n < data.CmdListsCount; ++n)
            if (!kept_[static_cast<std::size_t>(n)].boxes_known) find_boxes(data, n);
        map_regions();
    }
}

// The editor adds no callbacks; one from elsewhere may change any pixel.
bool FrameDamage::has_callback(const ImDrawData& data) noexcept {
    for (int n = 0; n < data.CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback) return true;
    return false;
}

// Another number of lists (a menu, a tooltip, a toast came or went): every
// tile's hash over all lists, before and now.
void FrameDamage::compare_all(const ImDrawData& data) {
    // List n may now be a different window, so no kept box can be trusted to belong to it.
    for (KeptList& list : kept_) list.boxes_known = false;
    const std::size_t tiles = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    hashes_before_.assign(tiles, TILE_SEED);
    hashes_now_.assign(tiles, TILE_SEED);
    // The hashes run on from list to list in drawing order, so a tooltip that disappears changes
    // only the tiles it touched, while windows that swap order change the tiles where both draw.
    // The old lists can be placed with this frame's data because update got here only with the
    // same origin, size and scale.
    for (const KeptList& list : kept_) hash_tiles(data, list.triangles(), hashes_before_);
    for (int n = 0; n < data.CmdListsCount; ++n) hash_tiles(data, list_now(data, n), hashes_now_);
    for (std::size_t t = 0; t < tiles; ++t) changed_[t] = hashes_before_[t] != hashes_now_[t];
}

FrameDamage::Triangles FrameDamage::list_now(const ImDrawData& data, int n) {
    const ImDrawList& list = *data.CmdLists[n];
    // The returned view points into commands_ and ImGui's own buffers, so it is good only until
    // the next call.
    commands_.clear();
    for (const ImDrawCmd& cmd : list.CmdBuffer) commands_.push_back(command_of(cmd));
    return {{list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size)},
            {list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size)},
            commands_};
}

void FrameDamage::compare_list(const ImDrawData& data, int n) {
    const Triangles now = list_now(data, n);
    KeptList& before = kept_[static_cast<std::size_t>(n)];
    // Equal commands and counts mean that triangle t is in the same place in both frames, so the
    // two can be compared one by one without hashing.
    if (before.commands == commands_ && before.vertices.size() == now.vertices.size() &&
        before.indices.size() == now.indices.size()) {
        unchanged_[static_cast<std::size_t>(n)] = !compare_triangles(data, before, now);
        return;
    }
    // With other commands or counts, the kept boxes no longer line up with the triangles;
    // find_boxes makes them anew if they are needed.
    before.boxes_known = false;
    hashes_before_.assign(changed_.size(), TILE_SEED);
    hashes_now_.assign(changed_.size(), TILE_SEED);
    hash_tiles(data, before.triangles(), hashes_before_);
    hash_tiles(data, now, hashes_now_);
    // Or-ed in, so that marks left by lists compared earlier survive.
    for (std::size_t t = 0; t < changed_.size(); ++t) changed_[t] |= hashes_before_[t] != hashes_now_[t];
}

// Lists of the same commands and counts: a triangle changed where one of its
// indices or vertices did, and its tiles before and now changed with it.
// False when no byte differs.
bool FrameDamage::compare_triangles(const ImDrawData& data, KeptList& kept, const Triangles& now) {
    const Triangles before = kept.triangles();
    // Byte for byte: ImDrawVert and the index type have no padding. An empty
    // list may have no storage at all.
    const auto same_bytes = [](const auto& a, const auto& b) {
        return a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
    };
    // The usual case for a still window. The false return lets keep skip the copy and leaves the
    // boxes as they are.
    if (same_bytes(before.vertices, now.vertices) && same_bytes(before.indices, now.indices)) return false;
    vertex_changed_.assign(now.vertices.size(), 0);
    constexpr std::size_t BLOCK = 64;
    // Whole blocks are compared first, so a few moved vertices cost little: 1000 vertices take 16
    // compares, the last over 40, and only blocks that differ are looked at vertex by vertex.
    for (std::size_t v = 0; v < now.vertices.size(); v += BLOCK) {
        const std::size_t n = std::min(BLOCK, now.vertices.size() - v);
        if (std::memcmp(&before.vertices[v], &now.vertices[v], n * sizeof(ImDrawVert)) == 0) continue;
        for (std::size_t k = v; k < v + n; ++k)
            vertex_changed_[k] = std::memcmp(&before.vertices[k], &now.vertices[k], sizeof(ImDrawVert)) != 0;
    }
    // Counts on through all commands, unchanged and clipped triangles included, to match the order
    // in which find_boxes stores its boxes.
    std::size_t triangle = 0;
    for (const Command& c : now.commands) {
        const PixelBox scissor = scissor_box(data, c.clip);
        const ImDrawIdx* was = before.indices.data() + c.idx_offset;
        const ImDrawIdx* is = now.indices.data() + c.idx_offset;
        const ImDrawVert* was_v = before.vertices.data() + c.vtx_offset;
        const ImDrawVert* is_v = now.vertices.data() + c.vtx_offset;
        const std::uint8_t* moved = vertex_changed_.data() + c.vtx_offset;
        // Leftover indices that don't make a triangle are ignored: 7 elements give two triangles.
        for (unsigned t = 0; t + 2 < c.elements; t += 3, ++triangle) {
            // `moved` is read only when all three indices are equal, so looking it up by the new
            // index covers the old one too.
            const bool changed = was[t] != is[t] || was[t + 1] != is[t + 1] || was[t + 2] != is[t + 2] ||
                                 moved[is[t]] || moved[is[t + 1]] || moved[is[t + 2]];
            if (!changed || scissor.empty()) continue;
            const PixelBox box = intersection(triangle_box(data, is_v[is[t]], is_v[is[t + 1]], is_v[is[t + 2]], frame_), scissor);
            // The place the triangle left must be redrawn as well, or its old picture would stay
            // there.
            mark(intersection(triangle_box(data, was_v[was[t]], was_v[was[t + 1]], was_v[was[t + 2]], frame_), scissor));
            mark(box);
            // Patching the one box spares working out the whole list again.
            if (kept.boxes_known) kept.boxes[triangle] = box;
        }
    }
    return true;
}

void FrameDamage::mark(const PixelBox& box) noexcept {
    // An inverted box must stop here, since its edges would give a backwards tile range to fill.
    if (box.empty()) return;
    // x1 and y1 are exclusive, hence the - 1: a box ending exactly on a tile edge doesn't mark the
    // next tile.
    for (int ty = box.y0 / TILE; ty <= (box.y1 - 1) / TILE; ++ty) {
        std::uint8_t* row = changed_.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
        std::fill(row + box.x0 / TILE, row + (box.x1 - 1) / TILE + 1, std::uint8_t{1});
    }
}

// Adds to each tile's hash the sequence of one list's triangles that can touch it.
void FrameDamage::hash_tiles(const ImDrawData& data, const Triangles& list, std::vector<std::uint64_t>& tiles) const {
    for (const Command& c : list.commands) {
        const PixelBox scissor = scissor_box(data, c.clip);
        if (scissor.empty()) continue;
        // The pixel scissor is hashed, not the clip rectangle or the buffer offsets. Triangles
        // that merely moved within the buffers, or a clip change that rounds to the same pixels,
        // leave the hashes equal.
        const std::uint64_t command = mix(mix(TILE_SEED, reinterpret_cast<std::uintptr_t>(c.texture)), box_bits(scissor));
        const ImDrawIdx* idx = list.indices.data() + c.idx_offset;
        const ImDrawVert* vtx = list.vertices.data() + c.vtx_offset;
        for (unsigned t = 0; t + 2 < c.elements; t += 3) {
            const ImDrawVert& a = vtx[idx[t]];
            const ImDrawVert& b = vtx[idx[t + 1]];
            const ImDrawVert& d = vtx[idx[t + 2]];
            const PixelBox box = intersection(triangle_box(data, a, b, d, frame_), scissor);
            if (box.empty()) continue;
            const std::uint64_t h = vertex_hash(vertex_hash(vertex_hash(command, a), b), d);
            // Goes by the bounding box, so a tile the triangle itself misses may take its hash
            // too. That can mark a tile needlessly, but not overlook one.
            for (int ty = box.y0 / TILE; ty <= (box.y1 - 1) / TILE; ++ty) {
                std::uint64_t* row = tiles.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
                for (int tx = box.x0 / TILE; tx <= (box.x1 - 1) / TILE; ++tx) row[tx] = mix(row[tx], h);
            }
        }
    }
}

// This frame's lists, for the next to compare with; a list of the same bytes is kept as it was.
void FrameDamage::keep(const ImDrawData& data) {
    kept_.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int n = 0; n < data.CmdListsCount; ++n) {
        // whole_ is tested first because unchanged_ isn't refreshed on a frame that skipped the
        // comparison, and may hold another frame's flags and length.
        if (!whole_ && unchanged_[static_cast<std::size_t>(n)]) continue;
        const ImDrawList& list = *data.CmdLists[n];
        KeptList& k = kept_[static_cast<std::size_t>(n)];
        // Without a comparison nothing patched the boxes. In the other case they were either
        // patched or already dropped.
        if (whole_) k.boxes_known = false;
        k.commands.clear();
        for (const ImDrawCmd& cmd : list.CmdBuffer) k.commands.push_back(command_of(cmd));
        k.vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
        k.indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
    }
}

void FrameDamage::find_boxes(const ImDrawData& data, int n) {
    const ImDrawList& list = *data.CmdLists[n];
    KeptList& k = kept_[static_cast<std::size_t>(n)];
    k.boxes.clear();
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        const PixelBox scissor = scissor_box(data, cmd);
        const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
        const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
        // A clipped triangle still gets an empty box, since compare_triangles and the users of
        // triangle_boxes find boxes by the triangle's number.
        for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3)
            k.boxes.push_back(scissor.empty() ? PixelBox{}
                                              : intersection(triangle_box(data, vtx[idx[t]], vtx[idx[t + 1]],
                                                                          vtx[idx[t + 2]], frame_),
                                                             scissor));
    }
    k.boxes_known = true;
}

// ---- regions -----------------------------------------------------------------------------

std::uint32_t FrameDamage::regions_touched(const PixelBox& box) const noexcept {
    const PixelBox b = intersection(box, frame_);
    // Also 0 when no regions are mapped, as on a frame that is redrawn whole, so 0 alone doesn't
    // mean the box can be skipped.
    if (b.empty() || region_of_.empty()) return 0;
    const int ty0 = b.y0 / TILE, ty1 = (b.y1 - 1) / TILE;
    // A quick way out for boxes lying in rows without any region.
    if (std::none_of(region_rows_.begin() + ty0, region_rows_.begin() + ty1 + 1, [](std::uint8_t r) { return r != 0; }))
        return 0;
    std::uint32_t mask = 0;
    const int tiles = ((b.x1 - 1) / TILE - b.x0 / TILE + 1) * (ty1 - ty0 + 1);
    // A box of 10 by 3 tiles against 5 regions takes 5 rectangle tests instead of 30 lookups.
    if (tiles > static_cast<int>(regions_.size())) {
        // A large box: fewer regions than tiles to look at.
        for (std::size_t i = 0; i < regions_.size(); ++i)
            if (!intersection(b, regions_[i]).empty()) mask |= 1u << i;
        return mask;
    }
    for (int ty = ty0; ty <= ty1; ++ty) {
        const std::uint8_t* row = region_of_.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
        for (int tx = b.x0 / TILE; tx <= (b.x1 - 1) / TILE; ++tx)
            if (row[tx] != NO_REGION) mask |= 1u << row[tx];
    }
    return mask;
}

// Regions start and end on tile edges (or the picture's), so a box touches a
// region exactly when it touches one of its tiles.
void FrameDamage::map_regions() {
    region_of_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), NO_REGION);
    region_rows_.assign(static_cast<std::size_t>(rows_), 0);
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const PixelBox& r = regions_[i];
        // The end is rounded up because a region cut off at the picture's edge may stop inside a
        // tile.
        std::fill(region_rows_.begin() + r.y0 / TILE, region_rows_.begin() + (r.y1 + TILE - 1) / TILE, std::uint8_t{1});
        for (int ty = r.y0 / TILE; ty < (r.y1 + TILE - 1) / TILE; ++ty)
            for (int tx = r.x0 / TILE; tx < (r.x1 + TILE - 1) / TILE; ++tx)
                region_of_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(tx)] =
                    static_cast<std::uint8_t>(i);
    }
}

// Runs of changed tiles along each row, each run grown downwards while the
// row below has the very same run; in bands when that gives too many.
void FrameDamage::merge_regions() {
    // x1 and y1 are exclusive. Columns 2 to 4 changed in rows 1 and 2, then columns 2 to 5 in row
    // 3, give {2, 5, 1, 3} and {2, 6, 3, 4}: the wider run starts a rectangle of its own.
    struct Open {
        int x0, x1, y0, y1;  // in tiles
    };
    std::vector<Open> open, next;
    std::vector<Open> done;
    // Goes one row past the last: that pass finds no runs, so everything still open moves to done.
    for (int ty = 0; ty <= rows_; ++ty) {
        next.clear();
        if (ty < rows_) {
            const std::uint8_t* row = changed_.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
            for (int tx = 0; tx < columns_;) {
                if (!row[tx]) {
                    ++tx;
                    continue;
                }
                const int start = tx;
                while (tx < columns_ && row[tx]) ++tx;
                const auto above = std::find_if(open.begin(), open.end(),
                                                [&](const Open& o) { return o.x0 == start && o.x1 == tx; });
                if (above != open.end()) {
                    next.push_back({start, tx, above->y0, ty + 1});
                    // Zero width marks the run as continued, so the loop below doesn't also count
                    // it as finished.
                    above->x1 = above->x0;  // taken
                } else {
                    next.push_back({start, tx, ty, ty + 1});
                }
            }
        }
        for (const Open& o : open)
            if (o.x1 > o.x0) done.push_back(o);
        open.swap(next);
        // The count can only grow from here and bands will replace these rectangles, so the
        // remaining rows needn't be read.
        if (done.size() > MAX_REGIONS) break;
    }
    if (done.size() > MAX_REGIONS) {
        band_regions();
    } else {
        for (const Open& o : done)
            regions_.push_back(intersection({o.x0 * TILE, o.y0 * TILE, o.x1 * TILE, o.y1 * TILE}, frame_));
    }
    // The regions don't overlap, so their areas simply add up. 64 bits keep the sum from
    // overflowing.
    std::int64_t area = 0;
    for (const PixelBox& r : regions_) area += static_cast<std::int64_t>(r.x1 - r.x0) * (r.y1 - r.y0);
    const auto all = static_cast<std::int64_t>(frame_.x1) * frame_.y1;
    // Past this share, regions are given up for a full redraw; clearing them also keeps update
    // from mapping them.
    if (static_cast<double>(area) > WHOLE_SHARE * static_cast<double>(all)) {
        whole_ = true;
        regions_.clear();
    }
}

// One rectangle per band of tile rows (BAND_TILES, or more in a window so
// tall that MAX_REGIONS bands would not cover it): from its first to its
// last changed column, over its changed rows.
void FrameDamage::band_regions() {
    regions_.clear();
    // The division rounds up, so the bands never outnumber MAX_REGIONS: if that were 32, 100 rows
    // would need bands of at least 4, making no more than 25.
    const int height = std::max(BAND_TILES, (rows_ + static_cast<int>(MAX_REGIONS) - 1) / static_cast<int>(MAX_REGIONS));
    for (int band = 0; band < rows_; band += height) {
        // Starts inside out, so that x1 > x0 holds only if the band has a changed tile; a band
        // without one adds no region.
        int x0 = columns_, x1 = 0, y0 = rows_, y1 = 0;
        for (int ty = band; ty < std::min(band + height, rows_); ++ty) {
            const std::uint8_t* row = changed_.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
            for (int tx = 0; tx < columns_; ++tx) {
                if (!row[tx]) continue;
                x0 = std::min(x0, tx);
                x1 = std::max(x1, tx + 1);
                y0 = std::min(y0, ty);
                y1 = std::max(y1, ty + 1);
            }
        }
        if (x1 > x0) regions_.push_back(intersection({x0 * TILE, y0 * TILE, x1 * TILE, y1 * TILE}, frame_));
    }
}

}  // namespace vantorium::editor
