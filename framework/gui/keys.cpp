/*
 * Stateless lookups that take an X11 key symbol two separate ways: key_from_keysym names the key,
 * keysym_to_unicode the character. Either can come back empty (Key::Unknown or 0) while the other
 * does not, as with F1 or an accented letter.
 */
#include "framework/gui/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace vantorium::fw::gui {

Key letter_or_digit(char32_t c) noexcept {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // Relies on Key::A onwards running in alphabetical order: 'c' is folded to 'C' and lands two
    // past Key::A.
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Digit0) + static_cast<int>(c - '0'));
    return Key::Unknown;
}

Key function_key(int n) noexcept { return static_cast<Key>(static_cast<int>(Key::F1) + n); }

Key key_from_keysym(unsigned long ks) noexcept {
    switch (ks) {
        case XK_Tab:
        // Shift+Tab arrives as this symbol, so both must map to Tab.
        case XK_ISO_Left_Tab: return Key::Tab;
        case XK_Left: return Key::Left;
        case XK_Right: return Key::Right;
        case XK_Up: return Key::Up;
        case XK_Down: return Key::Down;
        case XK_Page_Up: return Key::PageUp;
        case XK_Page_Down: return Key::PageDown;
        case XK_Home: return Key::Home;
        case XK_End: return Key::End;
        case XK_Insert: return Key::Insert;
        case XK_Delete: return Key::Delete;
        case XK_BackSpace: return Key::Backspace;
        case XK_space: return Key::Space;
        case XK_Return: return Key::Enter;
        case XK_Escape: return Key::Escape;
        case XK_KP_Enter: return Key::KeypadEnter;
        default: break;
    }
    if (ks >= XK_F1 && ks <= XK_F12) return function_key(static_cast<int>(ks - XK_F1));
    // Below 0x80 key symbols equal ASCII; punctuation ends as Unknown.
    if (ks < 0x80) return letter_or_digit(static_cast<char32_t>(ks));
    return Key::Unknown;
}

char32_t keysym_to_unicode(unsigned long ks) noexcept {
    // Latin-1 symbols are their code points; others carry one with 0x01000000.
    if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return static_cast<char32_t>(ks);
    // 0x010020AC gives 0x20AC, the euro sign. The 24 bits can exceed 0x10FFFF, which is_text
    // rejects.
    if ((ks & 0xFF000000ul) == 0x01000000ul) return static_cast<char32_t>(ks & 0x00FFFFFFul);
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<char32_t>('0' + (ks - XK_KP_0));
    return 0;
}

std::uint32_t mods_from_x11(unsigned int state) noexcept {
    // Other state bits, such as Caps Lock and mouse buttons, are dropped.
    std::uint32_t m = 0;
    if (state & ShiftMask) m |= MOD_SHIFT;
    if (state & ControlMask) m |= MOD_CTRL;
    if (state & Mod1Mask) m |= MOD_ALT;
    if (state & Mod4Mask) m |= MOD_SUPER;
    return m;
}

// Also rejects the 0 that keysym_to_unicode returns for no character.
bool is_text(char32_t cp) noexcept { return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp < 0x110000; }

}  // namespace vantorium::fw::gui
