#pragma once
// Key and modifier translation for the editor: X11 key symbols (the window's
// own input) become the framework's Key, modifier bits and typed text. The
// VST3 view maps the key codes of hosts that forward keys onto the same keys
// (framework/vst3/view.h).
#include <cstdint>

#include "framework/plugin.h"

namespace vantorium::fw::gui {

// `keysym` unshifted (lower-case letters): the key's identity.
Key key_from_keysym(unsigned long keysym) noexcept;
// The code point a key symbol types, 0 for none (function keys, modifiers).
char32_t keysym_to_unicode(unsigned long keysym) noexcept;
// X11 event state bits (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
std::uint32_t mods_from_x11(unsigned int state) noexcept;

// A letter (either case) or digit's key, else Unknown.
Key letter_or_digit(char32_t c) noexcept;
// F1 to F12 for `n` from 0 to 11.
Key function_key(int n) noexcept;

// Typed text worth handing over: printable, not a control character.
bool is_text(char32_t cp) noexcept;

}  // namespace vantorium::fw::gui
