#pragma once
// The editor's OpenGL 3 renderer of ImGui's draw data, in the window's own
// context: the font texture, two shader programs, one vertex array and
// buffers whose storage only grows.
//
// Large opaque solid triangles (the panels, the rack, the faceplates: half a
// 64 × 64 pixel tile or more each) are drawn with blending off and without the
// texture lookup, in their place in the draw order: a software rasteriser
// then skips the blend and can drop what such a triangle covers whole. With
// alpha 1 and the atlas's white pixel the pixels are the same as blended.
//
// A frame is drawn whole, or only within some rectangles of the picture (what
// changed since the picture in the framebuffer was drawn): each is cleared and
// gets, in their order, exactly the triangles that can touch it, under a
// scissor that keeps them inside. Every pixel in it then comes out as in a
// whole drawing, and the framebuffer keeps its other pixels.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <imgui.h>

#include "gui/frame_damage.h"

namespace vantorium::editor {

class GlRenderer {
public:
    // Needs the window's context current and an ImGui context whose fonts
    // are added; fails (and logs) when the shaders do not build.
    static std::unique_ptr<GlRenderer> create();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // The current ImGui context's font atlas as a texture, made again after
    // the fonts were baked again.
    bool make_fonts_texture();
    // The whole picture.
    void render(const ImDrawData& data);
    // Only the rectangles `damage` found changed in `data` (its last update).
    void render(const ImDrawData& data, const FrameDamage& damage);

    struct Gl;  // the functions beyond OpenGL 1.1, looked up in the context

private:
    explicit GlRenderer(std::unique_ptr<Gl> gl) noexcept;
    bool build();
    void release_fonts_texture();
    void render(const ImDrawData& data, const FrameDamage* damage);
    void begin_frame(const ImDrawData& data, int fb_width, int fb_height);
    void upload(std::uint32_t target, std::int64_t& capacity, const void* data, std::size_t bytes);  // target: a GL buffer binding
    void upload_vertices(const ImDrawVert* vertices, std::size_t count);
    void upload_indices(const ImDrawIdx* indices, std::size_t count);
    void draw_list(const ImDrawData& data, const ImDrawList& list);
    void draw_list_in(const ImDrawData& data, int n, const FrameDamage& damage);
    // Triangles of one command under one scissor, `count` vertices: by the
    // indices `idx` (a copy of the element buffer's from element `first`) into
    // `vtx`, or without indices `vtx` itself, a copy of the vertex buffer's
    // from vertex `first`.
    void draw_triangles(const ImDrawCmd& cmd, const PixelBox& scissor, const ImDrawVert* vtx, const ImDrawIdx* idx,
                        unsigned first, unsigned count, ImVec2 scale);
    void draw_elements(unsigned first, unsigned count, unsigned vtx_offset);
    void use_opaque(bool opaque);

    std::unique_ptr<Gl> gl_;
    unsigned textured_ = 0, solid_ = 0;  // programs
    int proj_textured_ = -1, proj_solid_ = -1, sampler_ = -1;
    unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
    std::int64_t vbo_bytes_ = 0, ebo_bytes_ = 0;
    unsigned fonts_ = 0;
    bool base_vertex_ = false;  // OpenGL 3.2: draw lists past 65536 vertices
    bool opaque_ = false;       // this frame's current run: the solid program without blending
    int fb_height_ = 0;         // this frame's

    // A list's triangles drawn within the regions: which, and under what.
    struct Segment {
        const ImDrawCmd* cmd;
        PixelBox scissor;
        unsigned first, count;  // in the vertices gathered
    };
    struct RegionDraw {
        std::vector<ImDrawVert> vertices;
        std::vector<Segment> segments;
    };
    std::vector<RegionDraw> regions_;
    std::vector<ImDrawVert> selected_;
    std::vector<Segment> segments_;
};

}  // namespace vantorium::editor
