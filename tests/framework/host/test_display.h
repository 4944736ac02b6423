#pragma once
// One virtual X server for a whole test program, started by the first test
// that needs it and stopped (by its pid) when the program ends, with the GL
// driver pinned. A test that finds none fails with the reason.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/gui/gl_window.h"
#include "host/x11_display.h"

namespace host::x11 {

// The GL driver is loaded with the first context and unloaded with the last
// display, taking with it the globals that point at what it keeps for the
// process: leak checkers then see those blocks as lost. Pinned once, the
// driver stays to the end.
inline void pin_gl_driver() {
    std::string error;
    auto warm_up = vantorium::fw::gui::GlWindow::create({.width = 16, .height = 16, .title = "warm-up"}, error);
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string_view::npos || name.find("libGLX_mesa") != std::string_view::npos)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Whether two 0xRRGGBB colours are within a few steps per channel (GL's rounding).
inline bool near_rgb(std::uint32_t got, std::uint32_t want, int steps = 3) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > steps)
            return false;
    return true;
}

// Empty once the server runs; else why it does not.
inline const std::string& display_error() {
    static Xvfb xvfb;
    static const std::string error = [] {
        std::string e;
        if (!xvfb.start(e)) return e;
        pin_gl_driver();
        return std::string();
    }();
    return error;
}

}  // namespace host::x11
