// The painter on ImGui's draw lists: colours unmultiplied once, every shape
// reaching the list, small circles as baked discs, fills under their outline
// without the fringe and tiny outlined polygons as discs, clip rectangles kept
// balanced; the embedded fonts with the glyphs the editor's texts need.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <numbers>

#include "gui/fonts.h"
#include "gui/headless.h"
#include "gui/imgui_painter.h"
#include "gui/knob_draw.h"
#include "look/knob_cable.h"

namespace vantorium::test {
namespace {

namespace ve = vantorium::editor;

// The three vertices from `first` on are the triangle round baked disc
// `disc`, texels one to one with pixels, the disc's centre on `centre`, in
// `colour`; their three indices are the list's last.
void expect_disc_triangle(const ImDrawList& list, int first, int disc, ve::Vec2 centre, std::uint32_t colour) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImVec2 uv_min, uv_max;
    atlas.CalcCustomRectUV(&atlas.CustomRects[disc], &uv_min, &uv_max);
    const float inset = ve::small_disc_inset(disc);
    const float side = static_cast<float>(ve::small_disc_side(disc));
    const ImVec2 corners[] = {{0, 0}, {side, 0}, {0, side}};
    for (int i = 0; i < 3; ++i) {
        const ImDrawVert& v = list.VtxBuffer[first + i];
        EXPECT_NEAR(v.pos.x, centre.x - inset + corners[i].x, 1e-4f) << disc << " " << i;
        EXPECT_NEAR(v.pos.y, centre.y - inset + corners[i].y, 1e-4f) << disc << " " << i;
        EXPECT_EQ(v.uv.x, corners[i].x > 0 ? uv_max.x : uv_min.x) << disc << " " << i;
        EXPECT_EQ(v.uv.y, corners[i].y > 0 ? uv_max.y : uv_min.y) << disc << " " << i;
        EXPECT_EQ(v.col, colour) << disc << " " << i;
        EXPECT_EQ(list.IdxBuffer[list.IdxBuffer.Size - 3 + i], first + i) << disc;
    }
}

TEST(ImGuiPainter, StraightAlphaFromPremultiplied) {
    struct Case {
        ve::Colour in;
        std::uint32_t out;  // ImGui's packing: R in the low byte
    };
    const Case cases[] = {
        {ve::Colour::rgb(0x336699), IM_COL32(0x33, 0x66, 0x99, 255)},
        {ve::TRANSPARENT, 0u},
        {ve::Colour{0, 0, 0, 0}, 0u},
        // Half-transparent white stored premultiplied as 128: back to 255.
        {ve::premultiplied(255, 255, 255, 128), IM_COL32(255, 255, 255, 128)},
        {ve::premultiplied(200, 100, 50, 240), IM_COL32(200, 100, 50, 240)},
        // A colour byte above its alpha (not premultiplied) saturates rather than wraps.
        {ve::Colour{200, 10, 10, 100}, IM_COL32(255, 26, 26, 100)},
    };
    for (const Case& c : cases) EXPECT_EQ(ve::straight_alpha(c.in), c.out) << ve::colour_text(c.in);
}

TEST(ImGuiPainter, EveryShapeReachesTheDrawList) {
    ve::HeadlessEditor gui;
    int vertices_before = 0, vertices_after = 0, clips_before = 0, clips_after = 0;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("painter");
        ImDrawList& list = *ImGui::GetWindowDrawList();
        clips_before = list._ClipRectStack.Size;
        vertices_before = list.VtxBuffer.Size;
        {
            ve::ImGuiPainter p(list);
            const ve::Colour c = ve::Colour::rgb(0xff6a2b);
            const ve::Vec2 tri[] = {{10, 10}, {30, 10}, {20, 30}};
            p.fill_rect({10, 10}, {50, 50}, c, 4.0f);
            p.stroke_rect({10, 10}, {50, 50}, c, 4.0f, 1.0f);
            p.fill_circle({100, 100}, 10.0f, c);
            p.stroke_circle({100, 100}, 10.0f, c, 2.0f);
            p.line({0, 0}, {100, 100}, c, 1.0f);
            p.polyline(tri, c, 1.0f, true);
            p.fill_convex(tri, c);
            p.bezier({0, 0}, {10, 50}, {50, 10}, {60, 60}, c, 2.0f);
            p.push_clip({0, 0}, {200, 200});
            p.text({5, 5}, "Wavefolder · 10 × 2 − 1 … › ✓ →", 13.0f, c, ve::TextWeight::Bold, 0.0f);
            p.push_clip({0, 0}, {100, 100});
            // A pop too many is ignored; the pushes left are popped when the painter goes.
            p.pop_clip();
            p.pop_clip();
            p.pop_clip();
            p.push_clip({0, 0}, {10, 10});
            // Degenerate input draws nothing and does not fail.
            p.polyline({}, c, 1.0f, false);
            p.fill_convex(std::span<const ve::Vec2>(tri, 2), c);
            p.text({0, 0}, "", 12.0f, c, ve::TextWeight::Regular, 0.0f);
            p.image(0, {0, 0}, {1, 1}, {0, 0}, {1, 1}, c);
        }
        vertices_after = list.VtxBuffer.Size;
        clips_after = list._ClipRectStack.Size;
        ImGui::End();
    });
    EXPECT_GT(vertices_after - vertices_before, 100);
    EXPECT_EQ(clips_after, clips_before);
}

// Circles up to twelve pixels in radius are one triangle round the atlas's
// baked disc nearest in radius, centred where the circle is; larger ones stay
// ImGui's polygons. The baked discs are opaque inside, clear outside (also
// under the whole triangle but the disc), and fade across the pixel around
// the edge.
TEST(ImGuiPainter, SmallCirclesAreOneTriangleRoundABakedDisc) {
    struct Case {
        float radius;
        int disc;  // -1: ImGui's polygon
    };
    const Case cases[] = {{0.1f, 0}, {0.3f, 0}, {1.0f, 3}, {2.6f, 9}, {4.0f, 15}, {10.0f, 39}, {12.1f, 47}, {12.2f, -1}, {20.0f, -1}};
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ve::ImGuiPainter p(list);
        for (const Case& c : cases) {
            const int before = list.VtxBuffer.Size;
            p.fill_circle({100.5f, 60.25f}, c.radius, ve::Colour::rgb(0x20c0ff));
            const int added = list.VtxBuffer.Size - before;
            if (c.disc < 0) {
                EXPECT_GT(added, 16) << c.radius;
                continue;
            }
            ASSERT_EQ(added, 3) << c.radius;
            expect_disc_triangle(list, before, c.disc, {100.5f, 60.25f}, IM_COL32(0x20, 0xc0, 0xff, 255));
        }
        const int before = list.VtxBuffer.Size;
        p.fill_circle({10, 10}, 2.0f, ve::TRANSPARENT);
        EXPECT_EQ(list.VtxBuffer.Size, before) << "a clear disc adds nothing";

        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ve::editor_atlas_pixels(*ImGui::GetIO().Fonts, &pixels, &width, &height);
        ASSERT_NE(pixels, nullptr);
        const auto alpha = [&](int disc, int x, int y) {
            const ImFontAtlasCustomRect& r = atlas.CustomRects[disc];
            return pixels[4 * ((r.Y + y) * width + r.X + x) + 3];
        };
        for (int disc : {0, 7, 15, 47}) {
            const int side = ve::small_disc_side(disc);
            const float mid = ve::small_disc_inset(disc);
            const float radius = static_cast<float>(disc + 1) * ve::SMALL_DISC_STEP;
            if (disc > 0) {
                EXPECT_EQ(alpha(disc, static_cast<int>(mid), static_cast<int>(mid)), 255) << disc;
            }
            // Every texel under the triangle is clear unless it lies within the disc's fringe.
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x + y < side; ++x) {
                    if (std::hypot(x + 0.5f - mid, y + 0.5f - mid) >= radius + 0.5f) {
                        ASSERT_EQ(alpha(disc, x, y), 0) << disc << " at " << x << "," << y;
                    }
                }
            }
            // The triangle's three edges pass outside the fringe and the pixel round it.
            EXPECT_GE(mid, radius + 1.5f) << disc;
            EXPECT_GE((side - 2.0f * mid) / std::numbers::sqrt2_v<float>, radius + 1.5f - 1e-4f) << disc;
        }
        // Radius 2 (disc 7), its centre on a texel's: the texels 1, 2 and 3
        // along are covered 1, 0.5 and not at all; the one at (2, 1), √5
        // away, 2.5 − 2.236.
        const int mid = static_cast<int>(ve::small_disc_inset(7));
        EXPECT_EQ(alpha(7, mid + 1, mid), 255);
        EXPECT_EQ(alpha(7, mid + 2, mid), 128);
        EXPECT_EQ(alpha(7, mid + 3, mid), 0);
        EXPECT_EQ(alpha(7, mid + 2, mid + 1), 67);
    });
}

// Lines and curves up to 16 pixels wide are one strip across the atlas's
// stroke profile nearest in width: two vertices a point, one each side of the
// path at half the profile's length, two triangles a segment. The profile
// row is the stroke's coverage, clear at both ends. Wider strokes stay
// ImGui's.
TEST(ImGuiPainter, StrokesAreOneStripAcrossABakedProfile) {
    struct Case {
        float width;
        bool curve;
        int profile;  // -1: ImGui's stroke
    };
    const Case cases[] = {{0.5f, false, 0}, {1.0f, false, 0}, {1.6f, true, 2}, {2.3f, false, 5},
                          {3.6f, true, 10}, {16.0f, false, 60}, {16.2f, true, -1}, {30.5f, false, -1}};
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ve::ImGuiPainter p(list);
        const ve::Colour colour = ve::Colour::rgb(0xd04020);
        for (const Case& c : cases) {
            const int vertices = list.VtxBuffer.Size, indices = list.IdxBuffer.Size;
            if (c.curve)
                p.bezier({10, 10}, {10, 60}, {120, 60}, {120, 10}, colour, c.width);
            else
                p.line({10, 10}, {90, 70}, colour, c.width);
            const int added = list.VtxBuffer.Size - vertices, indexed = list.IdxBuffer.Size - indices;
            if (c.profile < 0) {
                ASSERT_GT(added, 0) << c.width;
                // ImGui's own stroke, solid from the atlas's white pixel.
                EXPECT_EQ(list.VtxBuffer[vertices].uv.x, atlas.TexUvWhitePixel.x) << c.width;
                continue;
            }
            ASSERT_EQ(added % 2, 0) << c.width;
            const int points = added / 2;
            EXPECT_EQ(points > 2, c.curve) << c.width;
            ASSERT_EQ(indexed, 6 * (points - 1)) << c.width;
            ImVec2 uv_min, uv_max;
            atlas.CalcCustomRectUV(&atlas.CustomRects[ve::SMALL_DISC_COUNT + c.profile], &uv_min, &uv_max);
            const float half =
                0.5f * static_cast<float>(ve::stroke_profile_length(c.profile) / ve::STROKE_PROFILE_TEXELS);
            for (int i = 0; i < points; ++i) {
                const ImDrawVert& a = list.VtxBuffer[vertices + 2 * i];
                const ImDrawVert& b = list.VtxBuffer[vertices + 2 * i + 1];
                EXPECT_EQ(a.uv.x, uv_min.x);
                EXPECT_EQ(b.uv.x, uv_max.x);
                EXPECT_EQ(a.col, IM_COL32(0xd0, 0x40, 0x20, 255));
                // Straight across the line; at a join, the mitre's length.
                const float across = std::hypot(a.pos.x - b.pos.x, a.pos.y - b.pos.y);
                if (!c.curve) {
                    EXPECT_NEAR(across, 2.0f * half, 1e-3f) << c.width;
                }
                EXPECT_GE(across, 2.0f * half - 1e-3f) << c.width;
                EXPECT_LT(across, 2.0f * half * 1.2f) << c.width << ": the curve turns gently";
            }
            for (int i = indices; i < list.IdxBuffer.Size; ++i)
                ASSERT_LT(list.IdxBuffer[i] + list.CmdBuffer.back().VtxOffset, static_cast<unsigned>(list.VtxBuffer.Size));
        }

        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ve::editor_atlas_pixels(*ImGui::GetIO().Fonts, &pixels, &width, &height);
        ASSERT_NE(pixels, nullptr);
        // Profile 5, 2.25 pixels wide, in a row of 5 pixels of 4 texels (their
        // centres an eighth of a pixel off the quarters): fully covered to 0.625
        // from the centre line, then a quarter less each texel out, clear from 1.625 on.
        const ImFontAtlasCustomRect& r = atlas.CustomRects[ve::SMALL_DISC_COUNT + 5];
        ASSERT_EQ(r.Width, 20);
        const unsigned char expected[] = {0, 0, 0, 0, 64, 128, 191, 255, 255, 255};
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(pixels[4 * (r.Y * width + r.X + x) + 3], expected[x]) << x;
            EXPECT_EQ(pixels[4 * (r.Y * width + r.X + 19 - x) + 3], expected[x]) << x;
        }
    });
}

// A cable is drawn as its shadow, then the cable over the same curve: the
// two become one strip across a cable profile, in the cable's opaque colour.
// Blending that profile gives what blending the two strokes one after the
// other gives. Any other pair of curves stays two strips.
TEST(ImGuiPainter, CableOverItsShadowIsOneStrip) {
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ve::ImGuiPainter p(list);
        const ve::Colour colour = ve::Colour::rgb(0x2080e0);
        for (const bool highlighted : {false, true}) {
            const int vertices = list.VtxBuffer.Size;
            // Zoom 8: the cable is 2.4 points wide, profile 6 (2.5 pixels).
            ve::draw_cable(p, {20, 20}, {140, 30}, colour, 8.0f, highlighted);
            // The strip, then two plugs of two discs each.
            const int strip = list.VtxBuffer.Size - vertices - 4 * 3;
            ASSERT_GT(strip, 4);
            ImVec2 uv_min, uv_max;
            atlas.CalcCustomRectUV(&atlas.CustomRects[ve::cable_profile_rect(highlighted ? 1 : 0, 6)], &uv_min, &uv_max);
            const ve::Colour body = ve::cable_style(colour, 8.0f, highlighted).body;
            for (int i = 0; i < strip; ++i) {
                const ImDrawVert& v = list.VtxBuffer[vertices + i];
                EXPECT_EQ(v.uv.x, i % 2 == 0 ? uv_min.x : uv_max.x) << highlighted << " " << i;
                EXPECT_EQ(v.col, ve::straight_alpha(body) | IM_COL32_A_MASK) << highlighted << " " << i;
            }
        }

        // The same shadow under a different curve, or with a shape between: two strips.
        const ve::Colour shadow = ve::premultiplied(0, 0, 0, ve::CABLE_SHADOW_ALPHA);
        const ve::Colour plain = ve::premultiplied(0x20, 0x80, 0xe0, ve::CABLE_ALPHA);
        for (const bool between : {false, true}) {
            const int vertices = list.VtxBuffer.Size;
            p.bezier({0, 0}, {0, 30}, {60, 30}, {60, 0}, shadow, 4.4f);
            if (between) p.fill_circle({5, 5}, 1.0f, shadow);
            p.bezier({0, 0}, {0, 30}, {60, between ? 30.0f : 31.0f}, {60, 0}, plain, 2.4f);
            EXPECT_EQ(list.VtxBuffer.back().col, ve::straight_alpha(plain)) << between << ": the cable keeps its alpha";
            EXPECT_EQ(list.VtxBuffer[vertices].col, ve::straight_alpha(shadow)) << between << ": the shadow stays";
        }

        // Over a background b, the shadow's and the cable's coverage at each
        // texel blended in turn against the profile's texel blended once.
        const float b = 0.6f, cable = 0.3f;
        for (int variant = 0; variant < ve::CABLE_PROFILE_VARIANTS; ++variant) {
            const float body_alpha = (variant == 0 ? ve::CABLE_ALPHA : 255) / 255.0f;
            for (float offset = -3.0f; offset <= 3.0f; offset += 0.25f) {
                const float under = ve::CABLE_SHADOW_ALPHA / 255.0f * ve::stroke_coverage(2.5f + 2.0f, offset);
                const float over = body_alpha * ve::stroke_coverage(2.5f, offset);
                const float in_turn = (b * (1 - under)) * (1 - over) + cable * over;
                const ve::CableTexel t = ve::cable_texel(variant, 2.5f, offset);
                EXPECT_NEAR(cable * t.share * t.alpha + b * (1 - t.alpha), in_turn, 1e-5f) << variant << " " << offset;
            }
        }
    });
}

// A convex fill followed by an opaque closed outline over the same points, at
// least a pixel wide, is drawn without its anti-aliased fringe: the outline
// covers that edge. Anything else keeps the fringe, and the list stays whole.
TEST(ImGuiPainter, FillUnderItsOutlineGoesWithoutFringe) {
    const ve::Vec2 nut[] = {{20, 10}, {26, 13}, {26, 19}, {20, 22}, {14, 19}, {14, 13}};
    const ve::Vec2 other[] = {{20, 10}, {26, 13}, {26, 19}, {20, 22}, {14, 19}, {14, 14}};
    const ve::Colour fill = ve::Colour::rgb(0x404448), edge = ve::Colour::rgb(0x9a9ea2);
    struct Case {
        const char* name;
        ve::Colour outline;
        float thickness;
        bool closed;
        bool same_points;
        bool between;  // a shape drawn between fill and outline
        bool fringe;
    };
    const Case cases[] = {
        {"the nut", edge, 1.0f, true, true, false, false},
        {"a thicker outline", edge, 2.0f, true, true, false, false},
        {"a translucent outline", ve::premultiplied(0x9a, 0x9e, 0xa2, 140), 1.0f, true, true, false, true},
        {"a thinner outline", edge, 0.5f, true, true, false, true},
        {"an open outline", edge, 1.0f, false, true, false, true},
        {"another outline", edge, 1.0f, true, false, false, true},
        {"a circle between", edge, 1.0f, true, true, true, true},
    };
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        ve::ImGuiPainter p(list);
        for (const Case& c : cases) {
            const std::span<const ve::Vec2> outline = c.same_points ? std::span(nut) : std::span(other);
            int before = list.VtxBuffer.Size;
            p.polyline(outline, c.outline, c.thickness, c.closed);
            const int outline_alone = list.VtxBuffer.Size - before;
            p.fill_circle({60, 60}, 10.0f, fill);
            before = list.VtxBuffer.Size;
            p.fill_circle({60, 60}, 10.0f, fill);
            const int circle_alone = list.VtxBuffer.Size - before;

            before = list.VtxBuffer.Size;
            p.fill_convex(nut, fill);
            if (c.between) p.fill_circle({60, 60}, 10.0f, fill);
            p.polyline(outline, c.outline, c.thickness, c.closed);
            const int fill_vertices = list.VtxBuffer.Size - before - outline_alone - (c.between ? circle_alone : 0);
            EXPECT_EQ(fill_vertices, c.fringe ? 12 : 6) << c.name;
            if (!c.fringe) {
                // The fill's own six points, in its colour, then the outline.
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(list.VtxBuffer[before + i].pos.x, nut[i].x) << c.name << i;
                    EXPECT_EQ(list.VtxBuffer[before + i].pos.y, nut[i].y) << c.name << i;
                    EXPECT_EQ(list.VtxBuffer[before + i].col, ve::straight_alpha(fill)) << c.name << i;
                }
                EXPECT_EQ(list.VtxBuffer[before + 6].col & IM_COL32_A_MASK, IM_COL32_A_MASK) << c.name;
            }
            // The commands still count every index, and every index names a vertex.
            unsigned counted = 0;
            for (const ImDrawCmd& cmd : list.CmdBuffer) counted += cmd.ElemCount;
            EXPECT_EQ(counted, static_cast<unsigned>(list.IdxBuffer.Size)) << c.name;
            EXPECT_EQ(list._VtxCurrentIdx, static_cast<unsigned>(list.VtxBuffer.Size)) << c.name;
            for (ImDrawIdx idx : list.IdxBuffer) ASSERT_LT(idx, list.VtxBuffer.Size) << c.name;
        }
    });
}

// A filled hexagon with its outline, a pixel and a half at most from its
// centre, is one triangle round the baked disc out to the outline's outer edge, in
// the outline's colour; larger ones, or ones whose outline does not cover the
// fill, keep their polygons.
TEST(ImGuiPainter, TinyOutlinedPolygonIsOneDisc) {
    struct Case {
        float reach;
        std::uint8_t outline_alpha;
        int disc;  // -1: polygons
    };
    const Case cases[] = {{1.0f, 255, 5}, {1.45f, 255, 7}, {0.3f, 255, 2}, {1.6f, 255, -1}, {1.0f, 140, -1}};
    const ve::Colour fill = ve::Colour::rgb(0x404448);
    const ve::Vec2 centre{40.5f, 30.25f};
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        ve::ImGuiPainter p(list);
        for (const Case& c : cases) {
            std::array<ve::Vec2, 6> hexagon;
            for (std::size_t i = 0; i < hexagon.size(); ++i) {
                const float theta = 0.26f + static_cast<float>(i) * std::numbers::pi_v<float> / 3.0f;
                hexagon[i] = centre + c.reach * ve::Vec2{std::cos(theta), std::sin(theta)};
            }
            const ve::Colour edge = ve::premultiplied(0x9a, 0x9e, 0xa2, c.outline_alpha);
            const int before = list.VtxBuffer.Size;
            p.fill_convex(hexagon, fill);
            p.polyline(hexagon, edge, 1.0f, true);
            const int added = list.VtxBuffer.Size - before;
            if (c.disc < 0) {
                EXPECT_GE(added, 18) << c.reach;
                continue;
            }
            ASSERT_EQ(added, 3) << c.reach;
            expect_disc_triangle(list, before, c.disc, centre, ve::straight_alpha(edge));
        }
        unsigned counted = 0;
        for (const ImDrawCmd& cmd : list.CmdBuffer) counted += cmd.ElemCount;
        EXPECT_EQ(counted, static_cast<unsigned>(list.IdxBuffer.Size));
        for (ImDrawIdx idx : list.IdxBuffer) ASSERT_LT(idx, list.VtxBuffer.Size);
    });
}

TEST(ImGuiPainter, WrappedTextMeasuresTaller) {
    ve::HeadlessEditor gui;
    gui.frame([&] {
        ve::ImGuiPainter p(*ImGui::GetForegroundDrawList());
        const std::string text = "A message long enough to need more than one line at a narrow width";
        const ve::Vec2 one = p.text_size(text, 14.0f, ve::TextWeight::Regular, 0.0f);
        const ve::Vec2 wrapped = p.text_size(text, 14.0f, ve::TextWeight::Regular, 120.0f);
        EXPECT_GT(one.x, 120.0f);
        EXPECT_LE(wrapped.x, 120.0f);
        EXPECT_GE(wrapped.y, 3.0f * one.y);
        // Larger text is wider, bold wider still.
        EXPECT_GT(p.text_size("Modules", 16.0f, ve::TextWeight::Regular, 0).x,
                  p.text_size("Modules", 12.0f, ve::TextWeight::Regular, 0).x);
        EXPECT_GT(p.text_size("Modules", 16.0f, ve::TextWeight::Bold, 0).x,
                  p.text_size("Modules", 16.0f, ve::TextWeight::Regular, 0).x);
    });
}

TEST(EditorFonts, EmbeddedWithTheGlyphsTheTextsNeed) {
    // Both files are TrueType, embedded whole.
    for (auto file : {ve::regular_font_file(), ve::bold_font_file()}) {
        ASSERT_GT(file.size(), 100000u);
        EXPECT_EQ(file[0], 0x00);
        EXPECT_EQ(file[1], 0x01);
    }
    EXPECT_NE(ve::regular_font_file().data(), ve::bold_font_file().data());
    ve::HeadlessEditor gui;
    gui.frame([&] {
        for (ve::TextWeight w : {ve::TextWeight::Regular, ve::TextWeight::Bold}) {
            ImFont* font = ve::editor_font(14.0f, w);
            for (ImWchar c : {ImWchar(0xB7), ImWchar(0xD7), ImWchar(0xF7), ImWchar(0x2212), ImWchar(0x2026),
                              ImWchar(0x203A), ImWchar(0x2713), ImWchar(0x2192), ImWchar(0xE9), ImWchar(0x142)}) {
                const ImFontGlyph* g = font->FindGlyphNoFallback(c);
                EXPECT_NE(g, nullptr) << std::hex << c;
            }
        }
        // The nearest baked size serves other sizes.
        EXPECT_EQ(ve::editor_font(17.0f, ve::TextWeight::Bold)->FontSize, 17.0f);
        EXPECT_EQ(ve::editor_font(11.2f, ve::TextWeight::Regular)->FontSize, 11.0f);
        EXPECT_EQ(ve::editor_font(100.0f, ve::TextWeight::Regular)->FontSize, 20.0f);
        EXPECT_EQ(ImGui::GetFont()->FontSize, ve::DEFAULT_TEXT_SIZE);
    });
}

}  // namespace
}  // namespace vantorium::test
