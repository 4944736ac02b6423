#pragma once
// The VST3 editor view: an IPlugView for "X11EmbedWindowID" around the
// framework's editor glue, driven by the IRunLoop of the host's frame (or of
// the host context) with a timer and an event handler on the X connection,
// with content scaling. A thread of its own drives it where the host offers
// no run loop. Keys that hosts forward come as VST3 key codes, mapped here
// onto the keys the window shell gives for X11 key symbols.
#include <cstdint>

#include "framework/plugin.h"
#include "framework/vst3/abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::vst3 {

// A new view (one reference, the caller's), or null when the plug-in has no
// editor or one is open already. The view holds a reference to `owner` (the
// plug-in object) and to `host_context` (may be null) while it lives.
IPlugView* create_view(Instance& instance, FUnknown* owner, FUnknown* host_context);

// A virtual key code, else the character (letters and digits).
Key key_from_vst3(std::int16_t key_code, char16_t character) noexcept;
std::uint32_t mods_from_vst3(std::int16_t modifiers) noexcept;

}  // namespace vantorium::fw::vst3
