// ImGui's draw lists on OpenGL 3. The window's context is the editor's own,
// so state is set each frame and not restored.
#include "gui/gl_renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <string>

#include "base/numeric.h"
#include "framework/logger.h"
#include "gui/fonts.h"

namespace vantorium::editor {

// Beyond OpenGL 1.1 the Linux ABI promises no exported function: each is
// looked up. glDrawElementsBaseVertex may be missing (before 3.2).
#define VANTORIUM_GL_FUNCTIONS(X)                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                        \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                        \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                      \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                          \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                        \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                      \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                        \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                        \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)            \
    X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation)        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                          \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)              \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                      \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)            \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                              \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                  \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)            \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                            \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                            \
    X(PFNGLBUFFERDATAPROC, glBufferData)                            \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                      \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                      \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)          \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                      \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)              \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)

// The table of looked-up functions, one pointer per entry of the macro list. An entry in that list
// is required, since create() gives up when one is null. glDrawElementsBaseVertex stands apart
// because its absence is allowed.
struct GlRenderer::Gl {
#define VANTORIUM_GL_MEMBER(type, name) type name = nullptr;
    VANTORIUM_GL_FUNCTIONS(VANTORIUM_GL_MEMBER)
#undef VANTORIUM_GL_MEMBER
    PFNGLDRAWELEMENTSBASEVERTEXPROC glDrawElementsBaseVertex = nullptr;
};

namespace {

// A non-null result does not prove that the context supports the function, because GLX may hand
// out an address for a name whatever the context offers. build() therefore checks the version as
// well before it relies on an optional one.
template <typename F>
F lookup(const char* name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// GLSL 1.30: OpenGL 3.0, the least the window shell's context gives.
constexpr const char* VERTEX_SHADER = R"(#version 130
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";
// The vertex colour scales the texel, so a white texel with alpha 1 leaves the vertex colour as it
// is. That identity lets SOLID_SHADER stand in for this one.
constexpr const char* TEXTURED_SHADER = R"(#version 130
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() { Out_Color = Frag_Color * texture(Texture, Frag_UV.st); }
)";
constexpr const char* SOLID_SHADER = R"(#version 130
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() { Out_Color = Frag_Color; }
)";

// Attribute locations shared by link(), which binds the shader inputs to them, and build(), which
// describes the vertex layout with them.
enum Attribute : GLuint { POSITION, UV, COLOUR };

// Below this many pixels a triangle stays in the blended stream: switching
// state costs more than blending a few pixels (llvmpipe bins in 64 × 64 tiles).
constexpr float MIN_OPAQUE_AREA = 64.0f * 64.0f / 2.0f;

constexpr ImU32 OPAQUE_ALPHA = IM_COL32_A_MASK;

// The comparison of coordinates is exact. A vertex that misses the white pixel by any amount
// counts as not opaque, which costs speed but keeps the pixels right.
bool is_opaque(const ImDrawVert& v, ImVec2 white) noexcept {
    return (v.col & IM_COL32_A_MASK) == OPAQUE_ALPHA && v.uv.x == white.x && v.uv.y == white.y;
}

// Whether a triangle is a large opaque one, its area measured in pixels.
bool large_opaque(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec2 white, ImVec2 scale) noexcept {
    if (!is_opaque(a, white) || !is_opaque(b, white) || !is_opaque(c, white)) return false;
    // Twice the signed area in ImGui's units. The sign depends on the winding, so the next line
    // drops it. With legs of 64 by 64 at scale 1, cross is 4096 and the area 2048, which just
    // meets the limit; legs of 32 by 32 at scale 2 give 2048 too.
    const float cross = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y);
    return 0.5f * (cross < 0.0f ? -cross : cross) * scale.x * scale.y >= MIN_OPAQUE_AREA;
}

// Returns 0 on failure, which OpenGL does not use as a shader name, so callers can test the result
// as a flag. On success the caller owns the shader.
GLuint compile(const GlRenderer::Gl& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    std::string log(1024, '\0');
    GLsizei length = 0;
    gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &length, log.data());
    // The reported length leaves out the terminating zero, so this cuts the padding. A log longer
    // than the buffer arrives truncated.
    log.resize(static_cast<std::size_t>(std::max(length, 0)));
    fw::log_error("editor: a shader did not compile: " + log);
    gl.glDeleteShader(shader);
    return 0;
}

GLuint link(const GlRenderer::Gl& gl, GLuint vertex, GLuint fragment) {
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    // Both programs read one vertex array: the same locations.
    gl.glBindAttribLocation(program, POSITION, "Position");
    gl.glBindAttribLocation(program, UV, "UV");
    gl.glBindAttribLocation(program, COLOUR, "Color");
    gl.glBindFragDataLocation(program, 0, "Out_Color");
    // The attribute and output locations above take effect only at this call; bound later, they
    // would have no effect until another link.
    gl.glLinkProgram(program);
    // While attached, a shader marked for deletion stays alive. Detaching both here lets build()
    // really free them, and the linked program keeps its own code.
    gl.glDetachShader(program, vertex);
    gl.glDetachShader(program, fragment);
    GLint ok = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    fw::log_error("editor: the shader program did not link");
    gl.glDeleteProgram(program);
    return 0;
}

}  // namespace

// The order matters: the required functions first, then the optional one, then build(), which
// calls through the table. A null return covers a lack of functions, shaders that fail and a
// missing font texture.
std::unique_ptr<GlRenderer> GlRenderer::create() {
    auto gl = std::make_unique<Gl>();
    bool complete = true;
#define VANTORIUM_GL_LOOKUP(type, name) \
    gl->name = lookup<type>(#name);     \
    complete = complete && gl->name != nullptr;
    VANTORIUM_GL_FUNCTIONS(VANTORIUM_GL_LOOKUP)
#undef VANTORIUM_GL_LOOKUP
    if (!complete) {
        fw::log_error("editor: the OpenGL context lacks OpenGL 3 functions");
        return nullptr;
    }
    // Left out of `complete`: without it the renderer still works, but cannot draw indexed
    // commands whose vertex offset is not zero.
    gl->glDrawElementsBaseVertex = lookup<PFNGLDRAWELEMENTSBASEVERTEXPROC>("glDrawElementsBaseVertex");
    // The constructor is private, so std::make_unique cannot reach it. If build() then fails, the
    // destructor frees whatever was made so far, as names still 0 are skipped.
    std::unique_ptr<GlRenderer> renderer(new GlRenderer(std::move(gl)));
    if (!renderer->build()) return nullptr;
    return renderer;
}

GlRenderer::GlRenderer(std::unique_ptr<Gl> gl) noexcept : gl_(std::move(gl)) {}

bool GlRenderer::build() {
    const Gl& gl = *gl_;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Both the pointer and the version must agree. 3.1 fails even with a pointer, 3.2 passes, and
    // 4.0 passes through the major number alone although its minor is 0.
    base_vertex_ = gl.glDrawElementsBaseVertex && (major > 3 || (major == 3 && minor >= 2));

    const GLuint vertex = compile(gl, GL_VERTEX_SHADER, VERTEX_SHADER);
    const GLuint textured = compile(gl, GL_FRAGMENT_SHADER, TEXTURED_SHADER);
    const GLuint solid = compile(gl, GL_FRAGMENT_SHADER, SOLID_SHADER);
    // Linking waits for all three shaders; otherwise both program names stay 0 and the test after
    // the clean-up returns false.
    if (vertex && textured && solid) {
        textured_ = link(gl, vertex, textured);
        solid_ = link(gl, vertex, solid);
    }
    for (GLuint s : {vertex, textured, solid})
        if (s) gl.glDeleteShader(s);
    if (!textured_ || !solid_) return false;
    proj_textured_ = gl.glGetUniformLocation(textured_, "ProjMtx");
    proj_solid_ = gl.glGetUniformLocation(solid_, "ProjMtx");
    sampler_ = gl.glGetUniformLocation(textured_, "Texture");

    gl.glGenVertexArrays(1, &vao_);
    gl.glGenBuffers(1, &vbo_);
    gl.glGenBuffers(1, &ebo_);
    // The vertex array records the element buffer binding and, for each attribute, the array
    // buffer bound when its pointer is set. The buffers must therefore be bound before the
    // pointers below are given.
    gl.glBindVertexArray(vao_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    gl.glEnableVertexAttribArray(POSITION);
    gl.glEnableVertexAttribArray(UV);
    gl.glEnableVertexAttribArray(COLOUR);
    constexpr auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
    gl.glVertexAttribPointer(POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, pos)));
    gl.glVertexAttribPointer(UV, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, uv)));
    // Normalised: the four colour bytes reach the shader as 0 to 1, so 255 becomes 1.0.
    gl.glVertexAttribPointer(COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                             reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, col)));
    gl.glBindVertexArray(0);

    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "vantorium_opengl3";
    // Tells ImGui that it may split a large list into commands with a vertex offset. It is set
    // only when draw_elements() can apply that offset.
    if (base_vertex_) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return make_fonts_texture();
}

// Makes GL calls, so the window's context must still be current. The ImGui context may already be
// gone, hence the test before its IO is touched.
GlRenderer::~GlRenderer() {
    const Gl& gl = *gl_;
    release_fonts_texture();
    if (vao_) gl.glDeleteVertexArrays(1, &vao_);
    if (vbo_) gl.glDeleteBuffers(1, &vbo_);
    if (ebo_) gl.glDeleteBuffers(1, &ebo_);
    if (textured_) gl.glDeleteProgram(textured_);
    if (solid_) gl.glDeleteProgram(solid_);
    if (ImGui::GetCurrentContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.BackendRendererName = nullptr;
        io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    }
}

void GlRenderer::release_fonts_texture() {
    if (!fonts_) return;
    glDeleteTextures(1, &fonts_);
    fonts_ = 0;
    // The atlas must not keep the name of a deleted texture, since new draw commands would take it
    // over.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

// The old texture goes first, so after a failure fonts_ is 0 and the atlas has no texture, rather
// than an outdated one.
bool GlRenderer::make_fonts_texture() {
    release_fonts_texture();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    editor_atlas_pixels(atlas, &pixels, &width, &height);
    if (!pixels) return false;
    glGenTextures(1, &fonts_);
    if (!fonts_) return false;
    glBindTexture(GL_TEXTURE_2D, fonts_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Pixel storage is context state that other uploads may have changed. The rows here are
    // tightly packed at four bytes a pixel, so an alignment of 4 adds no padding.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture name travels inside ImGui's pointer-sized id. draw_triangles() casts it back to
    // bind it, and compares ids to recognise the font atlas.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(fonts_)));
    return true;
}

// ---- a frame: state, then each list's buffers and commands

void GlRenderer::render(const ImDrawData& data) { render(data, nullptr); }

void GlRenderer::render(const ImDrawData& data, const FrameDamage& damage) {
    // A null pointer stands for the whole picture in the private overload, so a damage that is
    // whole takes the same path as no damage.
    render(data, damage.whole() ? nullptr : &damage);
}

void GlRenderer::render(const ImDrawData& data, const FrameDamage* damage) {
    const PixelBox frame = framebuffer_box(data);
    // Empty regions mean that nothing changed: the framebuffer is left as it is, without even a
    // clear. A window of no size stops here too, before the projection would divide by zero.
    if (frame.empty() || (damage && damage->regions().empty())) return;
    begin_frame(data, frame.x1, frame.y1);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const PixelBox whole[] = {frame};
    for (const PixelBox& r : damage ? damage->regions() : std::span<const PixelBox>(whole)) {
        // Boxes count rows from the top, OpenGL from the bottom. In a framebuffer 600 high, rows
        // 16 to 48 become a scissor at y = 552 with height 32. glClear obeys the scissor, so the
        // pixels outside stay.
        glScissor(r.x0, fb_height_ - r.y1, r.x1 - r.x0, r.y1 - r.y0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        if (damage) {
            draw_list_in(data, n, *damage);
        } else {
            // draw_list() uploads the indices alone, so the vertices must be in place before it.
            // The other branch gathers and uploads its own.
            upload_vertices(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
            draw_list(data, list);
        }
    }
    use_opaque(false);
    gl_->glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::begin_frame(const ImDrawData& data, int fb_width, int fb_height) {
    const Gl& gl = *gl_;
    fb_height_ = fb_height;
    glViewport(0, 0, fb_width, fb_height);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    gl.glBlendEquation(GL_FUNC_ADD);
    // Colour blends by source alpha, while alpha accumulates separately: over the cleared alpha of
    // 1, a source alpha of a gives a + (1 - a) = 1, so the picture stays opaque.
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.glActiveTexture(GL_TEXTURE0);

    const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    // Each inner row is a column of the matrix, as OpenGL reads it untransposed. For a display at
    // 0,0 of 800 by 600, x = 0 gives -1 and x = 800 gives 1, while y = 0 gives 1 and y = 600 gives
    // -1, which turns the picture upright.
    const float projection[4][4] = {
        {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f},
    };
    // glUniform calls act on the program in use, so each program is selected for its own matrix.
    // The textured one comes last because the frame starts with a blended run.
    gl.glUseProgram(solid_);
    gl.glUniformMatrix4fv(proj_solid_, 1, GL_FALSE, &projection[0][0]);
    gl.glUseProgram(textured_);
    gl.glUniformMatrix4fv(proj_textured_, 1, GL_FALSE, &projection[0][0]);
    gl.glUniform1i(sampler_, 0);
    gl.glBindVertexArray(vao_);
    // The array buffer binding is not part of the vertex array, so it has to be made again for the
    // uploads to reach vbo_.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    // Draws in runs: opaque (solid program, no blending) or blended; state
    // changes only between runs.
    opaque_ = false;
    // Set directly, not through use_opaque(false), which would return early now that opaque_ is
    // already false.
    glEnable(GL_BLEND);
}

// Storage that only grows: a new allocation each frame would be freed and
// faulted in again by the driver.
void GlRenderer::upload(std::uint32_t target, std::int64_t& capacity, const void* data, std::size_t bytes) {
    const auto size = static_cast<GLsizeiptr>(bytes);
    if (size > capacity) {
        capacity = size;
        // Reserves storage without filling it. With a capacity of 0, an upload of 3000 bytes
        // allocates 3000; a later one of 2000 overwrites the start and leaves stale bytes behind
        // it, which no draw of that upload refers to.
        gl_->glBufferData(target, size, nullptr, GL_STREAM_DRAW);
    }
    gl_->glBufferSubData(target, 0, size, data);
}

void GlRenderer::upload_vertices(const ImDrawVert* vertices, std::size_t count) {
    upload(GL_ARRAY_BUFFER, vbo_bytes_, vertices, count * sizeof(ImDrawVert));
}

void GlRenderer::upload_indices(const ImDrawIdx* indices, std::size_t count) {
    upload(GL_ELEMENT_ARRAY_BUFFER, ebo_bytes_, indices, count * sizeof(ImDrawIdx));
}

void GlRenderer::draw_list(const ImDrawData& data, const ImDrawList& list) {
    upload_indices(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback) {
            // The editor adds none; whatever one changes, the next frame sets again.
            if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
            continue;
        }
        // The pointers serve to look at the triangles on the CPU, while cmd.IdxOffset and
        // cmd.VtxOffset locate the same data in the uploaded buffers.
        draw_triangles(cmd, scissor_box(data, cmd), list.VtxBuffer.Data + cmd.VtxOffset,
                       list.IdxBuffer.Data + cmd.IdxOffset, cmd.IdxOffset, cmd.ElemCount, data.FramebufferScale);
    }
}

// The list's triangles that can touch each region, in their order, as a
// segment per region and command, their vertices copied out three a
// triangle: few vertices to upload and to run through the vertex stage, where
// indices into the whole list would make a software renderer shade the
// range between them. Callbacks are left out: a frame that has one is drawn
// whole.
void GlRenderer::draw_list_in(const ImDrawData& data, int n, const FrameDamage& damage) {
    const ImDrawList& list = *data.CmdLists[n];
    const std::span<const PixelBox> regions = damage.regions();
    const std::span<const PixelBox> boxes = damage.triangle_boxes(n);
    // The entries and their vectors are reused from list to list: clear() keeps their storage, so
    // a steady picture soon stops allocating.
    regions_.resize(regions.size());
    for (RegionDraw& r : regions_) {
        r.vertices.clear();
        r.segments.clear();
    }
    // Runs on across the commands and is not reset for each, because triangle_boxes() holds one
    // box per triangle of the whole list, in order.
    std::size_t box = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        const std::size_t triangles = cmd.ElemCount / 3;
        const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
        const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
        for (std::size_t t = 0; t < triangles && box < boxes.size(); ++t) {
            // The index moves on before the empty test, so a triangle that is clipped away still
            // uses up its box and the later ones stay matched.
            const PixelBox& b = boxes[box++];
            if (b.empty()) continue;
            // Visits the set bits from the lowest up, clearing one a turn: a mask of binary 101
            // gives region 0, then region 2. A triangle that touches both is copied into both; as
            // the regions are disjoint, no pixel is blended twice.
            for (std::uint32_t mask = damage.regions_touched(b); mask != 0; mask &= mask - 1) {
                const auto r = static_cast<std::size_t>(std::countr_zero(mask));
                RegionDraw& draw = regions_[r];
                // A new segment starts at the region's first triangle or when the command changes.
                // Triangles of one command thus stay contiguous within a region and need one draw.
                if (draw.segments.empty() || draw.segments.back().cmd != &cmd)
                    draw.segments.push_back({&cmd, intersection(scissor_box(data, cmd), regions[r]),
                                             static_cast<unsigned>(draw.vertices.size()), 0});
                // `vtx` already includes the command's vertex offset, so the copies are plain
                // vertices and can be drawn without indices or a base vertex.
                for (std::size_t k = 3 * t; k < 3 * t + 3; ++k) draw.vertices.push_back(vtx[idx[k]]);
                draw.segments.back().count += 3;
            }
        }
    }
    selected_.clear();
    segments_.clear();
    for (const RegionDraw& draw : regions_) {
        const auto offset = static_cast<unsigned>(selected_.size());
        selected_.insert(selected_.end(), draw.vertices.begin(), draw.vertices.end());
        for (Segment seg : draw.segments) {
            // Segment starts were counted within their region and now move to the joined array. If
            // region 0 gathered 6 vertices, a segment of region 1 that began at 0 begins at 6.
            seg.first += offset;
            segments_.push_back(seg);
        }
    }
    if (segments_.empty()) return;
    // One upload serves all regions of this list. It has to follow the joining above, since
    // seg.first counts in the joined array.
    upload_vertices(selected_.data(), selected_.size());
    for (const Segment& seg : segments_)
        draw_triangles(*seg.cmd, seg.scissor, selected_.data() + seg.first, nullptr, seg.first, seg.count,
                       data.FramebufferScale);
}

void GlRenderer::draw_triangles(const ImDrawCmd& cmd, const PixelBox& scissor, const ImDrawVert* vtx,
                                const ImDrawIdx* idx, unsigned first, unsigned count, ImVec2 scale) {
    if (scissor.empty() || count == 0) return;
    if (idx && !base_vertex_ && cmd.VtxOffset != 0) return;  // cannot be drawn without the offset
    glScissor(scissor.x0, fb_height_ - scissor.y1, scissor.x1 - scissor.x0, scissor.y1 - scissor.y0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
    // Takes positions relative to the command and adds `first`, which counts indices when there
    // are indices and vertices otherwise. Empty runs are dropped here, so the loop below need not
    // test for them.
    const auto draw = [&](unsigned from, unsigned n) {
        if (n == 0) return;
        if (idx)
            draw_elements(first + from, n, cmd.VtxOffset);
        else
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first + from), static_cast<GLsizei>(n));
    };
    // Not on the font atlas, or picked out for a few regions (where the
    // blending the large opaque triangles save is small): blended, in one.
    if (!idx || cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(fonts_))) {
        use_opaque(false);
        draw(0, count);
        return;
    }
    // On the font atlas: in runs of large opaque triangles and the rest.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto vertex = [&](unsigned k) -> const ImDrawVert& { return idx ? vtx[idx[k]] : vtx[k]; };
    const unsigned triangles = count / 3;
    unsigned start = 0;
    bool run_opaque = false;
    // Cuts the command into runs without reordering it. For the kinds blended, blended, opaque,
    // blended, the loop draws vertices 0 to 6 blended and 6 to 9 opaque, and the lines after it
    // draw 9 to 12. When the first triangle is opaque, the run before it is empty.
    for (unsigned t = 0; t < triangles; ++t) {
        const bool opaque = large_opaque(vertex(3 * t), vertex(3 * t + 1), vertex(3 * t + 2), white, scale);
        if (opaque == run_opaque) continue;
        use_opaque(run_opaque);
        draw(3 * start, 3 * (t - start));
        start = t;
        run_opaque = opaque;
    }
    use_opaque(run_opaque);
    // The last run has no change after it to trigger its draw. Counting up to `count` makes it
    // reach the command's end.
    draw(3 * start, count - 3 * start);
}

void GlRenderer::draw_elements(unsigned first, unsigned count, unsigned vtx_offset) {
    if (count == 0) return;
    constexpr GLenum index_type = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // With an element buffer bound, this argument is a byte offset into it and not an address:
    // first = 6 with 16-bit indices gives 12.
    const void* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(ImDrawIdx));
    // The plain call ignores vtx_offset, which is correct only for 0; draw_triangles() has already
    // turned away indexed commands with another offset.
    if (base_vertex_)
        gl_->glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count), index_type, offset,
                                      static_cast<GLint>(vtx_offset));
    else
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), index_type, offset);
}

// opaque_ mirrors the program and blend state in OpenGL, so a repeated request costs no GL call.
// The two must change together: the solid program replaces blending only for triangles that
// large_opaque() accepted.
void GlRenderer::use_opaque(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    gl_->glUseProgram(opaque ? solid_ : textured_);
    if (opaque) glDisable(GL_BLEND);
    else glEnable(GL_BLEND);
}

}  // namespace vantorium::editor
