#pragma once
// Knobs and cables over a Painter: the five knob bodies with their optional
// scale, and a hanging patch cable with a plug at each end. The arithmetic
// (angles, ticks, sag, widths) lives in look/knob_cable.h; this only paints.
#include <string_view>

#include "gui/painter.h"

namespace vantorium::editor {

// A knob centred at c of radius r (points) at position n (0..1). `style` is
// matched exactly ("soft", "slim", "metal", "pointer"); anything else is the
// classic knob. The metal knob's pointer is always near-black.
void draw_knob(Painter& painter, Vec2 c, float r, float n, std::string_view style, Colour body, Colour pointer,
               bool ticks, Colour tick_colour);

// A cable from `from` to `to` (screen points) in its opaque colour, at the
// view's zoom (points per HP); highlighted cables are drawn lighter.
void draw_cable(Painter& painter, Vec2 from, Vec2 to, Colour colour, float zoom, bool highlighted);

}  // namespace vantorium::editor
