/*
 * Supplies the fixed wording and colours that the editor's panels draw, as inline constants shared
 * by every unit that includes them. A sentence with values in it is stored in pieces, which the
 * panel code appends in order around the numbers and names. Spaces, quotes and brackets at the
 * ends of a piece therefore belong to the sentence, and a piece should be changed together with
 * the code that joins it. Colours are plain 0xRRGGBB numbers, and opacity is added where they are
 * packed for ImGui.
 */
#pragma once
// The editor shell's texts and colours, written once. Templates are kept as
// the pieces around their values.
#include <cstdint>
#include <string_view>

namespace vantorium::editor::gui_text {

// ---- top bar
inline constexpr std::string_view TITLE = "VANTORIUM";
inline constexpr std::string_view FX_BADGE = "FX";
inline constexpr std::string_view PATCH_MENU = "Patch";
inline constexpr std::string_view ADD_RACK_MENU = "+ Rack";
// This and HIDE_MODULES label the same button; top_bar picks one by whether the browser is open.
inline constexpr std::string_view SHOW_MODULES = "+ Module";
inline constexpr std::string_view HIDE_MODULES = "Hide modules";
inline constexpr std::string_view MODULES_BUTTON_HINT = "The module browser: click to add, or drag into a rack";
// Shown in the name field while it is empty. It is never stored as the patch's name.
inline constexpr std::string_view NAME_HINT = "Untitled patch";

// ---- menus: "{name}  ({hp} HP × {rows})", "{name}  ·  {category}"
inline constexpr std::string_view RACK_STYLE_OPEN = "  (";
inline constexpr std::string_view RACK_STYLE_TIMES = " HP × ";
// Shared by the rack style entries and the library's module counts, so a change shows in both
// menus.
inline constexpr std::string_view CLOSE = ")";
inline constexpr std::string_view ADDED = " added.";
inline constexpr std::string_view DEMO_SEPARATOR = "  ·  ";
inline constexpr std::string_view MACRO_PREFIX = "M";  // "M{n} {name}"
// Joins macro names after a demo load and warnings after a library load.
inline constexpr std::string_view LIST_JOIN = " · ";
inline constexpr std::string_view HINT_ON_TRACK = "on the track";
inline constexpr std::string_view HINT_ARP = "press play in your DAW, then hold keys";
inline constexpr std::string_view HINT_KEYBOARD = "play it from your MIDI keyboard";
// Not shown: load_demo compares it with a demo's id to pick HINT_ARP, so it has to match the id in
// the demo table.
inline constexpr std::string_view ARP_DEMO_ID = "arp";
// The leading full stop ends the hint before it; load_demo adds the one that ends the list.
inline constexpr std::string_view DEMO_LOADED_MACROS = ". Macros: ";  // "{name}: {hint}. Macros: {list}."
inline constexpr std::string_view LIBRARY_EMPTY = "Nothing yet: racks saved here or in the game appear in this list.";
inline constexpr std::string_view LIBRARY_COUNT_OPEN = "   (";  // "{name}   ({n} module{s})"
inline constexpr char CONTROL_SHOWN_AS = '?';  // a control character in a listed file's name
// Begins with the closing quote of the rack's name. load_library_rack writes the opening one.
inline constexpr std::string_view LOADED = "\" loaded.";
inline constexpr std::string_view LOADED_WITH_WARNINGS = "\" loaded, with warnings: ";

// ---- the Patch menu's submenus
inline constexpr std::string_view DEMO_INSTRUMENTS = "Demo instruments";
inline constexpr std::string_view DEMO_EFFECTS = "Demo effects";
inline constexpr std::string_view RACK_LIBRARY_MENU = "Rack Library (the game's)";

// ---- status bar and view toolbar
inline constexpr std::string_view HELP_LINE =
    "Drag a knob up or down (Shift: fine) · drag from a jack to another to patch · drag a faceplate to move it · "
    "right-click for more · Ctrl+wheel to zoom";
// Ends a text cut short to fit.
inline constexpr std::string_view ELLIPSIS = "…";
// "{n} module{s} · {n} cable{s} · {host}", the words from rack_text.
inline constexpr std::string_view COUNT_JOIN = " · ";
// The rounded tempo goes between this and BPM, as in "DAW playing at 120 BPM".
inline constexpr std::string_view PLAYING_AT = "DAW playing at ";
inline constexpr std::string_view BPM = " BPM";
inline constexpr std::string_view STOPPED = "DAW stopped";
inline constexpr std::string_view FIT = "Fit";
inline constexpr std::string_view FIT_HINT = "Show every rack";
inline constexpr std::string_view ZOOM_IN = "+";
// The minus sign U+2212, not the ASCII hyphen, so the font in use needs a glyph for it.
inline constexpr std::string_view ZOOM_OUT = "\u2212";

// ---- module browser
inline constexpr std::string_view BROWSER_HEADING = "Modules";
inline constexpr std::string_view SEARCH_HINT = "Search…";
inline constexpr std::string_view BROWSER_HELP = "Click to add it, or drag it into a rack.";
inline constexpr std::string_view SECTION_COUNT_OPEN = "  (";
inline constexpr std::string_view HP_SUFFIX = " HP";

// ---- frame
inline constexpr std::string_view PROFILE_VARIABLE = "VANTORIUM_PROFILE";
inline constexpr std::string_view PROFILE_PREFIX = "PROFILE ui ";
inline constexpr std::string_view PROFILE_SUFFIX = " ms\n";

}  // namespace vantorium::editor::gui_text

namespace vantorium::editor::gui_colour {

inline constexpr std::uint32_t PANEL = 0x1c1e22;
inline constexpr std::uint32_t WINDOW = 0x202227;
inline constexpr std::uint32_t ACCENT = 0xff6a2b;  // selection, hovered outline, title
inline constexpr std::uint32_t BROWSER = 0x1a1c20;
inline constexpr std::uint32_t RACK_VIEW = 0x141518;
inline constexpr std::uint32_t TEXT = 0xe9e4d8;
inline constexpr std::uint32_t DIM = 0x9a9da3;
// On the peak meters this marks levels above -1 dB, WARN those above -9 dB and GOOD the rest.
inline constexpr std::uint32_t ERROR = 0xff5a5a;
inline constexpr std::uint32_t WARN = 0xffc21a;
inline constexpr std::uint32_t GOOD = 0x7ad151;
inline constexpr std::uint32_t METER_TRACK = 0x0d0e10;
inline constexpr std::uint32_t TILE_HOVER = 0x2a2d33;
// Kept apart because the colours carry no alpha; 240 of 255 is about 94% opaque.
inline constexpr std::uint8_t TOAST_ALPHA = 240;

}  // namespace vantorium::editor::gui_colour
