#pragma once
// What a screenshot of the studio editor shows where: the fills of the rack
// view, the panels and the title, for the window tests of the plug-ins and of
// the standalone program.
#include <cstdint>

#include "host/test_display.h"

namespace editor_picture {

inline constexpr std::uint32_t RACK_VIEW = 0x141518;
inline constexpr std::uint32_t PANEL = 0x1c1e22;
inline constexpr std::uint32_t TITLE = 0xff6a2b;

using host::x11::near_rgb;

// The editor's frame fills `width` × `height` pixels of the picture: the
// rack view's fill at the top left, the status bar's in both bottom corners,
// the top bar's in the top right one, and the rack view's side, not a panel,
// half-way down the right edge.
inline bool fills(const host::x11::Image& img, int width, int height) {
    return img.width >= width && img.height >= height && near_rgb(img.at(6, 60), RACK_VIEW) &&
           near_rgb(img.at(3, height - 3), PANEL) && near_rgb(img.at(width - 3, height - 3), PANEL) &&
           near_rgb(img.at(width - 3, 3), PANEL) && !near_rgb(img.at(width - 3, height / 2), PANEL);
}

}  // namespace editor_picture
