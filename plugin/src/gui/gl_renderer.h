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
#include <cstdint>
#include <memory>

struct ImDrawCmd;
struct ImDrawData;
struct ImDrawList;
struct ImVec2;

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
    void render(const ImDrawData& data);

    struct Gl;  // the functions beyond OpenGL 1.1, looked up in the context

private:
    explicit GlRenderer(std::unique_ptr<Gl> gl) noexcept;
    bool build();
    void release_fonts_texture();
    void begin_frame(const ImDrawData& data, int fb_width, int fb_height);
    void upload(const ImDrawList& list);
    void draw_command(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& cmd, int fb_height);
    void draw_in_runs(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 scale);
    void draw_elements(const ImDrawCmd& cmd, unsigned first, unsigned count);
    void use_opaque(bool opaque);

    std::unique_ptr<Gl> gl_;
    unsigned textured_ = 0, solid_ = 0;  // programs
    int proj_textured_ = -1, proj_solid_ = -1, sampler_ = -1;
    unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
    std::int64_t vbo_bytes_ = 0, ebo_bytes_ = 0;
    unsigned fonts_ = 0;
    bool base_vertex_ = false;  // OpenGL 3.2: draw lists past 65536 vertices
    bool opaque_ = false;       // this frame's current run: the solid program without blending
};

}  // namespace vantorium::editor
