#pragma once
// One placed module painted onto the rack view from its faceplate layout:
// panel, finish, picture, decorations, screws, title, LEDs following the
// module's lights, and every knob, switch and jack with its label, showing
// the current values and macro assignments. Also the one-line text routine
// that every faceplate label and the rack view's case texts use.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/painter.h"
#include "gui/picture.h"
#include "layout/geometry.h"
#include "layout/layout_cache.h"
#include "studio/studio.h"

namespace vantorium::editor {

enum class TextAlign : std::uint8_t { Start = 0, Centre = 1, End = 2 };

// Below this size (points) a text is not drawn at all.
inline constexpr float MIN_TEXT_SIZE = 4.5f;
// A text wider than its limit shrinks to fit, but never below this share of its size.
inline constexpr float MIN_TEXT_SHRINK = 0.62f;

// One line at (x, y): x is its left edge, centre or right edge by `align`, y
// its vertical centre. A positive `limit` shrinks a wider text.
void draw_panel_text(Painter& painter, Vec2 at, TextAlign align, std::string_view text, float size, float limit,
                     Colour colour);

// What one faceplate shows of its module this frame.
struct FaceValues {
    const ModuleInfo* info = nullptr;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_LIGHTS> lights{};
    // The macro index (0..7) driving each parameter, when one does.
    std::array<std::optional<std::uint8_t>, MAX_PARAMS> macros{};
};

// The values of an occupied slot, read from the studio; nothing for an empty one.
std::optional<FaceValues> face_values(const Studio& studio, std::uint16_t slot);

// A layout painted with the given values into the screen rectangle.
void paint_faceplate(Painter& painter, FacePictures& pictures, const FaceplateLayout& layout, const FaceValues& values,
                     const Rect& screen, bool moving);

// What the drawing keeps between frames: the layouts and the decoded pictures.
struct FaceplateCaches {
    LayoutCache& layouts;
    FacePictures& pictures;
};

// The module in `slot` drawn into the screen rectangle; nothing for an empty
// slot. A moving faceplate (carried by the pointer) is translucent and shows
// no halos. The studio is only read.
void draw_faceplate(FaceplateCaches caches, const Studio& studio, Painter& painter, std::uint16_t slot,
                    const Rect& screen, bool moving);

}  // namespace vantorium::editor
