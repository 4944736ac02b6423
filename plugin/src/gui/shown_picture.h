#pragma once
// What the editor's window shows: a copy of the draw data last rendered and
// swapped, so that a frame drawing the very same picture again (meters at
// silence, a still pointer, a settled studio) skips the GL work and the swap.
// Everything the renderer reads takes part: the display rectangle and the
// framebuffer's scale, each list's vertices and indices, each command's clip
// rectangle, texture, offsets, count and callback, and a count the caller
// raises whenever a texture's pixels change under the same name.
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace vantorium::editor {

class ShownPicture {
public:
    // Whether `data` with textures at `textures` draws what is shown.
    bool same(const ImDrawData& data, std::uint64_t textures) const;
    // `data` was rendered and swapped: it is what the window shows now.
    void keep(const ImDrawData& data, std::uint64_t textures);
    // Nothing known to be shown (a new context, a lost picture).
    void forget() noexcept { known_ = false; }

private:
    // One command, as the renderer uses it.
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned vtx_offset, idx_offset, elements;
        ImDrawCallback callback;
        void* callback_data;
        bool operator==(const Command& o) const noexcept;
    };
    struct List {
        int vertices, indices, commands;
        bool operator==(const List&) const noexcept = default;
    };
    static Command command_of(const ImDrawCmd& c) noexcept;

    bool known_ = false;
    ImVec2 pos_{}, size_{}, scale_{};
    std::uint64_t textures_ = 0;
    std::vector<List> lists_;
    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
    std::vector<Command> commands_;
};

}  // namespace vantorium::editor
