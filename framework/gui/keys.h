#pragma once
// Key and modifier translation for the editor: X11 key symbols (the window's
// own input) and the VST3 view's key codes (hosts that forward keys) both
// become the framework's Key, modifier bits and typed text.
#include <cstdint>

#include "plugin.h"

namespace vantorium::fw::gui {

// `keysym` unshifted (lower-case letters): the key's identity.
Key key_from_keysym(unsigned long keysym) noexcept;
// The code point a key symbol types, 0 for none (function keys, modifiers).
char32_t keysym_to_unicode(unsigned long keysym) noexcept;
// X11 event state bits (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
std::uint32_t mods_from_x11(unsigned int state) noexcept;

// VST3: a virtual key code, else the character (letters and digits).
Key key_from_vst3(std::int16_t key_code, char16_t character) noexcept;
std::uint32_t mods_from_vst3(std::int16_t modifiers) noexcept;

// Typed text worth handing over: printable, not a control character.
bool is_text(char32_t cp) noexcept;

}  // namespace vantorium::fw::gui
