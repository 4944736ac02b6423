#pragma once
// The editor's fonts: DejaVu Sans and DejaVu Sans Bold, embedded in the
// library, baked into a context's atlas at the sizes the editor's texts use.
// Other sizes are drawn from the nearest baked one, scaled.
#include <span>

#include "gui/painter.h"

struct ImFont;
struct ImFontAtlas;
struct ImFontAtlasCustomRect;

namespace vantorium::editor {

// Point sizes baked for each weight; the regular 14 is the widgets' font.
inline constexpr float DEFAULT_TEXT_SIZE = 14.0f;
inline constexpr float REGULAR_SIZES[] = {11.0f, 12.0f, 13.0f, 14.0f, 16.0f, 17.0f, 20.0f};
inline constexpr float BOLD_SIZES[] = {13.0f, 14.0f, 16.0f, 17.0f, 20.0f};

// The embedded font files.
std::span<const unsigned char> regular_font_file() noexcept;
std::span<const unsigned char> bold_font_file() noexcept;

// Clears the atlas and adds both weights at every baked size times `scale`
// (pixels per point), the default font first, and room for the small discs;
// builds nothing yet. False when a font could not be added.
bool add_editor_fonts(ImFontAtlas& atlas, float scale);

// Anti-aliased discs in the atlas, for circles up to 12 pixels in radius: one
// textured triangle each instead of ImGui's polygon with its fringe (the
// software renderer's cost goes by triangles and vertices more than by the
// pixels). Disc i has a radius of (i + 1) steps in pixels, coverage falling
// from 1 to 0 across the pixel around its edge, as ImGui's anti-aliased fill
// does. Its sprite, the atlas's custom rectangle i, is `small_disc_side(i)`
// pixels square, clear but for the disc, centred `small_disc_inset(i)` pixels
// in from the top and left edges: the right triangle along those two edges
// holds the disc and the pixel round it that filtering reads; the atlas's
// padding keeps the texels just outside the sprite clear.
inline constexpr int SMALL_DISC_COUNT = 48;
inline constexpr float SMALL_DISC_STEP = 0.25f;
inline constexpr float SMALL_DISC_MAX_RADIUS = SMALL_DISC_COUNT * SMALL_DISC_STEP;
float small_disc_radius(int index) noexcept;
float small_disc_inset(int index) noexcept;
int small_disc_side(int index) noexcept;

// Stroke profiles in the atlas, for lines and curves up to 16 pixels wide:
// one strip of two vertices a point across a baked profile of the stroke's
// width, instead of ImGui's three bands of quads. Profile i is for a width of
// 1 + i steps in pixels; its row of `stroke_profile_length(i)` texels, one
// high, is the atlas's custom rectangle SMALL_DISC_COUNT + i, with
// STROKE_PROFILE_TEXELS texels a pixel across the strip (filtering between
// texels a pixel apart would blunt a thin stroke's middle), texel j holding
// the stroke's coverage at (j + 0.5) / STROKE_PROFILE_TEXELS pixels from the
// strip's edge: 1 inside, falling to 0 across the pixel at each edge, as
// ImGui's anti-aliased stroke does, and 0 at both ends of the row.
inline constexpr int STROKE_PROFILE_TEXELS = 4;
inline constexpr float STROKE_PROFILE_STEP = 0.25f;
inline constexpr int STROKE_PROFILE_COUNT = 61;
inline constexpr float STROKE_PROFILE_MAX_WIDTH = 1.0f + (STROKE_PROFILE_COUNT - 1) * STROKE_PROFILE_STEP;
float stroke_profile_width(int index) noexcept;
int stroke_profile_length(int index) noexcept;
// The coverage a stroke `width` pixels wide gives at `offset` pixels from its centre line.
float stroke_coverage(float width, float offset) noexcept;
// The atlas's custom rectangle of stroke profile i.
int stroke_profile_rect(int index) noexcept;
// The profile nearest to a stroke that many pixels wide (at least 1); -1 when
// it is wider than the widest.
int stroke_profile_index(float pixels) noexcept;

// Cable profiles: a cable's shadow and the cable over it in one strip, at one
// pixel a point. Variant 0 is the cable at CABLE_ALPHA, variant 1 the
// highlighted opaque cable; profile i of a variant is for a cable 1 + i steps
// wide (as the stroke profiles) with its shadow CABLE_SHADOW_EXTRA wider. A
// texel's alpha is the two layers' joint coverage, its colour the cable's
// share of it, so that the cable's opaque colour times the texel blends as
// the shadow and the cable drawn one after the other do.
inline constexpr int CABLE_PROFILE_VARIANTS = 2;
int cable_profile_length(int index) noexcept;
int cable_profile_rect(int variant, int index) noexcept;
// A cable profile's texel at `offset` pixels from the centre line: colour (the
// cable's share, 0..1) and alpha.
struct CableTexel {
    float share = 0.0f, alpha = 0.0f;
};
CableTexel cable_texel(int variant, float width, float offset) noexcept;

// The atlas's custom rectangle `index` if it is packed at that size, else null.
const ImFontAtlasCustomRect* baked_rect(const ImFontAtlas& atlas, int index, int width, int height) noexcept;

// The atlas's RGBA pixels (built if it was not), the small discs and the
// stroke and cable profiles drawn in.
void editor_atlas_pixels(ImFontAtlas& atlas, unsigned char** pixels, int* width, int* height);

// The baked font nearest to a point size in that weight, from the current
// context's atlas (as add_editor_fonts laid it out).
ImFont* editor_font(float size, TextWeight weight);

}  // namespace vantorium::editor
