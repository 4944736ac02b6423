// The embedded DejaVu fonts and their glyph ranges. The files are pulled in
// by the assembler at build time, so they always match the fonts the build
// found; the atlas gets the ranges that the editor's texts and the names
// users type in Latin scripts need.
#include "gui/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>

#include "base/numeric.h"
#include "look/knob_cable.h"

// The two font files as read-only data of this object file; hidden, so the
// plug-in library exports nothing for them.
#define VANTORIUM_EMBED(sym, file)                                                                      \
    asm(".section .rodata\n.balign 16\n.global " #sym "\n.hidden " #sym "\n" #sym ":\n.incbin \"" file \
        "\"\n.global " #sym "_end\n.hidden " #sym "_end\n" #sym "_end:\n.previous\n")
VANTORIUM_EMBED(vantorium_font_regular, VANTORIUM_FONT_REGULAR);
VANTORIUM_EMBED(vantorium_font_bold, VANTORIUM_FONT_BOLD);
#undef VANTORIUM_EMBED

extern "C" {
extern const unsigned char vantorium_font_regular[];
extern const unsigned char vantorium_font_regular_end[];
extern const unsigned char vantorium_font_bold[];
extern const unsigned char vantorium_font_bold_end[];
}

namespace vantorium::editor {

namespace {

// Basic Latin and Latin-1 (· × ÷), Latin Extended-A and B for names, general
// punctuation (– — … ›), arrows (→), the minus sign and the check mark.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F,
    0x2010, 0x205E,
    0x2190, 0x21FF,
    0x2212, 0x2212,
    0x2713, 0x2713,
    0,
};

std::span<const unsigned char> between(const unsigned char* begin, const unsigned char* end) noexcept {
    return {begin, static_cast<std::size_t>(end - begin)};
}

bool add_font(ImFontAtlas& atlas, std::span<const unsigned char> file, float pixels) {
    ImFontConfig config;
    // The atlas must not free our read-only data.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    // ImGui's interface takes a non-const pointer; with the ownership flag
    // cleared it only reads through it.
    void* data = const_cast<unsigned char*>(file.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(file.size()), pixels, &config, GLYPH_RANGES) != nullptr;
}

// Index of the regular default size within REGULAR_SIZES: it goes first.
constexpr std::size_t default_index() {
    for (std::size_t i = 0; i < std::size(REGULAR_SIZES); ++i)
        if (REGULAR_SIZES[i] == DEFAULT_TEXT_SIZE) return i;
    return 0;
}

// Atlas order: the default regular font, the other regular sizes in table
// order, then the bold sizes.
std::size_t atlas_index(TextWeight weight, std::size_t size_index) {
    if (weight == TextWeight::Bold) return std::size(REGULAR_SIZES) + size_index;
    if (size_index == default_index()) return 0;
    return size_index < default_index() ? size_index + 1 : size_index;
}

template <std::size_t N>
std::size_t nearest(const float (&sizes)[N], float size) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < N; ++i)
        if (std::fabs(sizes[i] - size) < std::fabs(sizes[best] - size)) best = i;
    return best;
}

}  // namespace

std::span<const unsigned char> regular_font_file() noexcept {
    return between(vantorium_font_regular, vantorium_font_regular_end);
}
std::span<const unsigned char> bold_font_file() noexcept { return between(vantorium_font_bold, vantorium_font_bold_end); }

bool add_editor_fonts(ImFontAtlas& atlas, float scale) {
    atlas.Clear();
    bool ok = add_font(atlas, regular_font_file(), DEFAULT_TEXT_SIZE * scale);
    for (std::size_t i = 0; i < std::size(REGULAR_SIZES); ++i)
        if (i != default_index()) ok = add_font(atlas, regular_font_file(), REGULAR_SIZES[i] * scale) && ok;
    for (float size : BOLD_SIZES) ok = add_font(atlas, bold_font_file(), size * scale) && ok;
    // After Clear() the first custom rectangles are ours, in disc order.
    for (int i = 0; i < SMALL_DISC_COUNT; ++i) (void)atlas.AddCustomRectRegular(small_disc_side(i), small_disc_side(i));
    for (int i = 0; i < STROKE_PROFILE_COUNT; ++i) (void)atlas.AddCustomRectRegular(stroke_profile_length(i), 1);
    for (int v = 0; v < CABLE_PROFILE_VARIANTS; ++v)
        for (int i = 0; i < STROKE_PROFILE_COUNT; ++i) (void)atlas.AddCustomRectRegular(cable_profile_length(i), 1);
    return ok;
}

float small_disc_radius(int index) noexcept { return static_cast<float>(index + 1) * SMALL_DISC_STEP; }

// The fringe's half pixel, then the pixel round it that filtering reads.
float small_disc_inset(int index) noexcept { return small_disc_radius(index) + 1.5f; }

int small_disc_side(int index) noexcept {
    // The hypotenuse x + y = side passes at least `inset` from the disc's
    // centre (inset, inset) when side >= (2 + sqrt 2) * inset. The software
    // rasteriser's work goes by the blocks of pixels the triangle touches,
    // so it is kept this tight.
    return saturate_cast<int>(std::ceil((2.0f + std::numbers::sqrt2_v<float>) * small_disc_inset(index)));
}

namespace {

// The strip's width in pixels for a stroke (or a cable's shadow) that wide:
// the stroke's fringe, half a pixel beyond each edge, with room for clear
// texels at both ends of the row.
int profile_pixels(float outer_width) noexcept { return saturate_cast<int>(std::ceil(outer_width)) + 2; }

}  // namespace

float stroke_profile_width(int index) noexcept { return 1.0f + static_cast<float>(index) * STROKE_PROFILE_STEP; }

int stroke_profile_length(int index) noexcept {
    return STROKE_PROFILE_TEXELS * profile_pixels(stroke_profile_width(index));
}

float stroke_coverage(float width, float offset) noexcept {
    return std::clamp(0.5f * width + 0.5f - std::fabs(offset), 0.0f, 1.0f);
}

int stroke_profile_rect(int index) noexcept { return SMALL_DISC_COUNT + index; }

int stroke_profile_index(float pixels) noexcept {
    if (!(pixels <= STROKE_PROFILE_MAX_WIDTH + 0.5f * STROKE_PROFILE_STEP)) return -1;
    return std::clamp(round_cast<int>((pixels - 1.0f) / STROKE_PROFILE_STEP), 0, STROKE_PROFILE_COUNT - 1);
}

int cable_profile_length(int index) noexcept {
    return STROKE_PROFILE_TEXELS * profile_pixels(stroke_profile_width(index) + CABLE_SHADOW_EXTRA);
}

int cable_profile_rect(int variant, int index) noexcept {
    return SMALL_DISC_COUNT + (1 + variant) * STROKE_PROFILE_COUNT + index;
}

CableTexel cable_texel(int variant, float width, float offset) noexcept {
    const float body_alpha = (variant == 0 ? CABLE_ALPHA : 255) / 255.0f;
    const float shadow = CABLE_SHADOW_ALPHA / 255.0f * stroke_coverage(width + CABLE_SHADOW_EXTRA, offset);
    const float body = body_alpha * stroke_coverage(width, offset);
    // The cable over its black shadow: alpha a + b (1 - a), the colour the cable's part.
    const float alpha = body + shadow * (1.0f - body);
    return {alpha > 0.0f ? body / alpha : 0.0f, alpha};
}

const ImFontAtlasCustomRect* baked_rect(const ImFontAtlas& atlas, int index, int width, int height) noexcept {
    if (index < 0 || index >= atlas.CustomRects.Size) return nullptr;
    const ImFontAtlasCustomRect& rect = atlas.CustomRects[index];
    return rect.IsPacked() && rect.Width == width && rect.Height == height ? &rect : nullptr;
}

void editor_atlas_pixels(ImFontAtlas& atlas, unsigned char** pixels, int* width, int* height) {
    atlas.GetTexDataAsRGBA32(pixels, width, height);
    if (!*pixels) return;
    for (int i = 0; i < SMALL_DISC_COUNT; ++i) {
        const int side = small_disc_side(i);
        const ImFontAtlasCustomRect* rect = baked_rect(atlas, i, side, side);
        if (!rect) continue;
        const float radius = small_disc_radius(i);
        const float centre = small_disc_inset(i);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const float d = std::hypot(static_cast<float>(x) + 0.5f - centre, static_cast<float>(y) + 0.5f - centre);
                const float coverage = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
                unsigned char* p = *pixels + 4 * ((rect->Y + y) * *width + rect->X + x);
                p[0] = p[1] = p[2] = 255;
                p[3] = round_cast<unsigned char>(coverage * 255.0f);
            }
        }
    }
    // A profile row: texel x at (x + 0.5) / STROKE_PROFILE_TEXELS pixels from the strip's edge.
    const auto row = [&](int rect_index, int length, auto&& texel) {
        const ImFontAtlasCustomRect* rect = baked_rect(atlas, rect_index, length, 1);
        if (!rect) return;
        for (int x = 0; x < length; ++x) {
            const float offset =
                (static_cast<float>(x) + 0.5f - 0.5f * static_cast<float>(length)) / STROKE_PROFILE_TEXELS;
            const CableTexel t = texel(offset);
            unsigned char* p = *pixels + 4 * (rect->Y * *width + rect->X + x);
            p[0] = p[1] = p[2] = round_cast<unsigned char>(t.share * 255.0f);
            p[3] = round_cast<unsigned char>(t.alpha * 255.0f);
        }
    };
    for (int i = 0; i < STROKE_PROFILE_COUNT; ++i) {
        const float stroke = stroke_profile_width(i);
        row(stroke_profile_rect(i), stroke_profile_length(i),
            [&](float offset) { return CableTexel{1.0f, stroke_coverage(stroke, offset)}; });
        for (int v = 0; v < CABLE_PROFILE_VARIANTS; ++v)
            row(cable_profile_rect(v, i), cable_profile_length(i),
                [&](float offset) { return cable_texel(v, stroke, offset); });
    }
}

ImFont* editor_font(float size, TextWeight weight) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const std::size_t index = atlas_index(
        weight, weight == TextWeight::Bold ? nearest(BOLD_SIZES, size) : nearest(REGULAR_SIZES, size));
    if (index < static_cast<std::size_t>(atlas->Fonts.Size)) return atlas->Fonts[static_cast<int>(index)];
    return ImGui::GetFont();
}

}  // namespace vantorium::editor
