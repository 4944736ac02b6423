// Key translation for the editor: X11 key symbols and the VST3 view's key
// codes give the same keys, modifiers and typed text.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "framework/gui/keys.h"
#include "framework/vst3/view.h"

namespace fw = vantorium::fw;
namespace gui = vantorium::fw::gui;
namespace v3 = vantorium::fw::vst3;
using fw::Key;

// Each row pairs an X11 key symbol with the VST3 input for the same key, so both translators are
// held to one answer and can't drift apart.
TEST(EditorKeys, KeySymbolsAndVst3CodesMeetOnOneKey) {
    struct Case {
        unsigned long keysym;
        std::int16_t vst3_code;
        char16_t vst3_char;
        Key key;
    };
    // A row fills the VST3 code or the character, not both. The Shift row fills neither, and both
    // sides must then give Unknown. XK_z against u'Z' shows that letter case doesn't change the
    // key, and XK_ISO_Left_Tab, which X11 sends for Shift+Tab, must still be Tab.
    const Case cases[] = {
        {XK_Escape, v3::KEY_ESCAPE, 0, Key::Escape},     {XK_BackSpace, v3::KEY_BACK, 0, Key::Backspace},
        {XK_Return, v3::KEY_RETURN, 0, Key::Enter},      {XK_KP_Enter, v3::KEY_ENTER, 0, Key::KeypadEnter},
        {XK_Delete, v3::KEY_DELETE, 0, Key::Delete},     {XK_Page_Down, v3::KEY_PAGEDOWN, 0, Key::PageDown},
        {XK_ISO_Left_Tab, v3::KEY_TAB, 0, Key::Tab},     {XK_Left, v3::KEY_LEFT, 0, Key::Left},
        {XK_F12, v3::KEY_F12, 0, Key::F12},              {XK_a, 0, u'a', Key::A},
        {XK_z, 0, u'Z', Key::Z},                         {XK_7, 0, u'7', Key::Digit7},
        {XK_eacute, 0, u'\u00e9', Key::Unknown},          {XK_Shift_L, 0, 0, Key::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::key_from_keysym(c.keysym), c.key) << c.keysym;
        EXPECT_EQ(v3::key_from_vst3(c.vst3_code, c.vst3_char), c.key) << c.keysym;
    }
    // Keypad digits share the key of the main row, and the offset relies on the keypad codes being
    // consecutive.
    EXPECT_EQ(v3::key_from_vst3(v3::KEY_NUMPAD0 + 3, 0), Key::Digit3);
}

TEST(EditorKeys, TypedTextAndModifiers) {
    EXPECT_EQ(gui::keysym_to_unicode(XK_a), U'a');
    EXPECT_EQ(gui::keysym_to_unicode(XK_eacute), U'\u00e9');
    EXPECT_EQ(gui::keysym_to_unicode(0x10020AC), U'\u20ac');  // a Unicode key symbol: the euro sign
    EXPECT_EQ(gui::keysym_to_unicode(XK_KP_5), U'5');
    // Zero means the key types nothing.
    EXPECT_EQ(gui::keysym_to_unicode(XK_F1), 0u);
    EXPECT_TRUE(gui::is_text(U'\u20ac'));
    // Tab and 0x7F are characters but control ones, so they must not count as typed text.
    EXPECT_FALSE(gui::is_text(U'\t'));
    EXPECT_FALSE(gui::is_text(0x7F));
    EXPECT_EQ(gui::mods_from_x11(ShiftMask | Mod1Mask), fw::MOD_SHIFT | fw::MOD_ALT);
    // LockMask adds no modifier, so Caps Lock can't spoil a shortcut match.
    EXPECT_EQ(gui::mods_from_x11(ControlMask | Mod4Mask | LockMask), fw::MOD_CTRL | fw::MOD_SUPER);
    // kCommandKey here and kControlKey below both become MOD_CTRL.
    EXPECT_EQ(v3::mods_from_vst3(v3::kShiftKey | v3::kCommandKey), fw::MOD_SHIFT | fw::MOD_CTRL);
    EXPECT_EQ(v3::mods_from_vst3(v3::kControlKey | v3::kAlternateKey), fw::MOD_CTRL | fw::MOD_ALT);
}
