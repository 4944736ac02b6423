/*
 * Flattens a frame's draw lists into shared vectors and later compares a new frame against them.
 * The copy is needed because ImGui reuses its draw buffers for the next frame. keep and same must
 * walk lists and commands in the same order, since only the per-list sizes tell where one list
 * ends and the next begins.
 */
#include "gui/shown_picture.h"

#include <cstring>

namespace vantorium::editor {

namespace {

// Floats compared as numbers: a NaN never equals, so it is drawn again.
bool equal(ImVec2 a, ImVec2 b) noexcept { return a.x == b.x && a.y == b.y; }
bool equal(const ImVec4& a, const ImVec4& b) noexcept { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Byte for byte: ImDrawVert and the index type have no padding.
template <typename T>
bool same_items(const T* kept, const ImVector<T>& now) noexcept {
    // The kept side must hold at least now.Size items, which the caller ensures by comparing sizes
    // first. An empty ImVector may have null Data, which memcmp must not be given.
    return now.Size == 0 || std::memcmp(kept, now.Data, sizeof(T) * static_cast<std::size_t>(now.Size)) == 0;
}

template <typename T>
void append(std::vector<T>& to, const ImVector<T>& from) {
    if (from.Size > 0) to.insert(to.end(), from.Data, from.Data + from.Size);
}

}  // namespace

bool ShownPicture::Command::operator==(const Command& o) const noexcept {
    // Callback data is compared by address, so a change behind the same pointer goes unnoticed
    // here.
    return equal(clip, o.clip) && texture == o.texture && vtx_offset == o.vtx_offset && idx_offset == o.idx_offset &&
           elements == o.elements && callback == o.callback && callback_data == o.callback_data;
}

ShownPicture::Command ShownPicture::command_of(const ImDrawCmd& c) noexcept {
    return Command{c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, c.UserCallback, c.UserCallbackData};
}

bool ShownPicture::same(const ImDrawData& data, std::uint64_t textures) const {
    // The cheap checks come first, and the list count must match before lists_ is indexed below.
    if (!known_ || textures != textures_ || !equal(data.DisplayPos, pos_) || !equal(data.DisplaySize, size_) ||
        !equal(data.FramebufferScale, scale_) || data.CmdListsCount != static_cast<int>(lists_.size()))
        return false;
    std::size_t v = 0, i = 0, c = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        // Equal sizes in this list and all earlier ones keep the reads below within the kept
        // vectors, for vertices, indices and commands alike.
        if (!(lists_[static_cast<std::size_t>(n)] == List{list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size}))
            return false;
        if (!same_items(vertices_.data() + v, list.VtxBuffer) || !same_items(indices_.data() + i, list.IdxBuffer))
            return false;
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            if (!(commands_[c++] == command_of(cmd))) return false;
        // Moves to the next list's share: after lists of 4 and 6 vertices, the third starts at
        // vertex 10.
        v += static_cast<std::size_t>(list.VtxBuffer.Size);
        i += static_cast<std::size_t>(list.IdxBuffer.Size);
    }
    return true;
}

void ShownPicture::keep(const ImDrawData& data, std::uint64_t textures) {
    // Makes the copy count again after forget, which leaves the old vectors in place but unused.
    known_ = true;
    textures_ = textures;
    pos_ = data.DisplayPos;
    size_ = data.DisplaySize;
    scale_ = data.FramebufferScale;
    // Clearing drops the old items but in practice keeps the capacity, so frames of similar size
    // need few allocations.
    lists_.clear();
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        lists_.push_back({list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size});
        append(vertices_, list.VtxBuffer);
        append(indices_, list.IdxBuffer);
        for (const ImDrawCmd& cmd : list.CmdBuffer) commands_.push_back(command_of(cmd));
    }
}

}  // namespace vantorium::editor
