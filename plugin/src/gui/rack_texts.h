/*
 * Supplies the fixed words and colours from which the rack view and its menus build what they
 * show. Sentences with values in them are stored as fragments that callers join with no separator,
 * so the spaces and dots at a fragment's ends are part of the text. Counted nouns go through one
 * helper that picks singular or plural. Everything is constant and shared by inclusion, so
 * changing a value here changes each place that uses it. Texts and colours live in separate
 * namespaces, which lets the two share a name.
 */
#pragma once
// The rack view's, its menus', the macro strip's and the dialogs' texts and
// colours, written once. Templates are kept as the pieces around their values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorium::editor::rack_text {

// ---- hover texts
inline constexpr std::string_view DOT = " · ";
// Follows a module's description directly; the leading spaces are the only gap between them.
inline constexpr std::string_view MODULE_HINT = "   (drag to move, Delete to remove)";
inline constexpr std::string_view KNOB_HINT = "   (double-click: reset, right-click: macro)";
// The caller appends the macro's number counted from 1, so macro index 0 reads "on Macro 1".
inline constexpr std::string_view ON_MACRO = "  ·  on Macro ";
inline constexpr std::string_view JACK_HINT = "   drag to patch";
// Added straight after JACK_HINT, and only for an input that has a cable, hence the leading comma.
inline constexpr std::string_view UNPLUG_HINT = ", drag to unplug";
inline constexpr std::string_view INPUT = "input";
inline constexpr std::string_view OUTPUT = "output";
inline constexpr std::string_view KIND_AUDIO = "audio";
inline constexpr std::string_view KIND_CV = "CV";
inline constexpr std::string_view KIND_GATE = "gate";
inline constexpr std::string_view RACK_HINT = " · right-click to remove it";
inline constexpr std::string_view RELEASE_HERE = "Release to put it here";
inline constexpr std::string_view NO_ROOM = "No room here";

// ---- rack cases: "{style}  ·  #{id}", "{hp} HP · {rows} · {n} module{s}"
inline constexpr std::string_view TITLE_ID = "  ·  #";
inline constexpr std::string_view HP_DOT = " HP · ";
// Holds its own number, while ROWS follows one. A rack of 84 HP with two rows and five modules
// reads "84 HP · 2 rows · 5 modules".
inline constexpr std::string_view ONE_ROW = "1 row";
inline constexpr std::string_view ROWS = " rows";
// The words for counted start with a space and must form their plural with a plain "s".
inline constexpr std::string_view MODULE_WORD = " module";
inline constexpr std::string_view CABLE_WORD = " cable";
inline constexpr std::string_view PLURAL = "s";

// "{n}{word}{s}": the count, then `word` (with its leading space), plural unless the count is 1.
inline std::string counted(std::size_t n, std::string_view word) {
    std::string out = std::to_string(n);
    out += word;
    // Zero takes the plural too: counted(0, CABLE_WORD) gives "0 cables".
    if (n != 1) out += PLURAL;
    return out;
}

// draw_empty_hint picks between this and EMPTY_EFFECT by the studio's kind. Both name menu entries
// by their wording, so a renamed entry must be renamed here as well.
inline constexpr std::string_view EMPTY_INSTRUMENT = "An empty rack. Open + Module, or Patch › Demo instruments.";
inline constexpr std::string_view EMPTY_EFFECT = "An empty rack. Open + Module, or Patch › Demo effects.";

// ---- status texts
inline constexpr std::string_view ADDED = " added.";
// Starts with a space because a name is meant to stand before it.
inline constexpr std::string_view REMOVED = " removed.";

// ---- right-click menus
inline constexpr std::string_view ADD_MODULE = "+ Module…";
inline constexpr std::string_view FIT_VIEW = "Fit the view";
inline constexpr std::string_view REMOVE_RACK = "Remove this rack";
// Shown as a dim note where other racks have their removal entry.
inline constexpr std::string_view MAIN_RACK_STAYS = "The main rack always stays.";
// ImGui derives an item's id from its label, so two entries of the same menu must not have the
// same text.
inline constexpr std::string_view DUPLICATE = "Duplicate";
inline constexpr std::string_view RESET_KNOBS = "Reset its knobs";
inline constexpr std::string_view UNPLUG_ALL = "Unplug all its cables";
// rack_colour has a REMOVE as well; the module menu uses both for one entry, the text from here
// and the red from there.
inline constexpr std::string_view REMOVE = "Remove";
// Serves as the submenu's label and as the name its pop-up is opened by.
inline constexpr std::string_view ASSIGN_MACRO = "Assign to a macro";
inline constexpr std::string_view REMOVE_FROM_MACRO = "Remove from its macro";
inline constexpr std::string_view RESET_DEFAULT = "Reset to default";
// The trailing space separates it from the count that follows.
inline constexpr std::string_view UNPLUG = "Unplug ";  // "Unplug {n} cable{s}"

// ---- knob macro menu
inline constexpr std::string_view TICKED_MACRO = "✓ Macro ";
// Used for macros the knob does not follow. The tick in TICKED_MACRO is part of the text, because
// menu_item always tells ImGui that the entry is unselected.
inline constexpr std::string_view MACRO = "Macro ";
inline constexpr std::string_view MACRO_FROM_HERE = "Macro from the current position up";
inline constexpr std::string_view MACRO_FROM_HERE_HINT = "The macro sweeps from where the knob is now to its maximum";
// Stands between the knob's name and the macro's number, with FULL_RANGE closing the sentence:
// "Cutoff follows Macro 3 (its full range). Automate it in your DAW."
inline constexpr std::string_view FOLLOWS_MACRO = " follows Macro ";
inline constexpr std::string_view FULL_RANGE = " (its full range). Automate it in your DAW.";

// ---- macro strip
inline constexpr std::string_view SHORT_MACRO = "M";
inline constexpr std::string_view PERCENT = " %";
// Already contains the percent sign, so PERCENT must not be put before it.
inline constexpr std::string_view DRIVES = " % · drives ";
inline constexpr std::string_view KNOB_WORD = " knob";
inline constexpr std::string_view UNASSIGNED_HINT =
    "Automate it in your DAW. Right-click a knob in the rack to assign it here.";
inline constexpr std::string_view ASSIGNED_HINT = "Automate it in your DAW.";
inline constexpr std::string_view CLEAR_KNOBS = "Clear its knobs";

// ---- Patch menu
inline constexpr std::string_view NEW_VOICE = "New voice";
inline constexpr std::string_view NEW_EFFECT_RACK = "New effect rack";
inline constexpr std::string_view NEW_HINT = "The starting patch";
inline constexpr std::string_view NEW_STATUS = "New patch.";
inline constexpr std::string_view EMPTY_RACK = "Empty rack";
inline constexpr std::string_view EMPTY_STATUS = "Empty rack: add modules with + Module.";
inline constexpr std::string_view SAVE_TO_LIBRARY = "Save to Rack Library…";
inline constexpr std::string_view SAVE_HINT = "Saved where the game finds it";
inline constexpr std::string_view RELOAD_CUSTOM = "Reload custom modules";
// The companion game's module editor, named at the end of the reload entry's hover text.
inline constexpr std::string_view RELOAD_HINT = "The modules you made in the game's Module Workbench";
inline constexpr std::string_view CUSTOM_LOADED = " custom module";  // "{n} custom module{s} from the game."
// Ends the sentence begun by the count: 3 gives "3 custom modules from the game."
inline constexpr std::string_view FROM_THE_GAME = " from the game.";
inline constexpr std::string_view OPEN_DATA_FOLDER = "Open the data folder";
inline constexpr std::string_view VERSION_LABEL = "Vantorium plugin ";
inline constexpr std::string_view PLUGIN_VERSION = "1.0.2";

// ---- dialogs
inline constexpr std::string_view SAVE_HEADING = "Save to the Rack Library";
inline constexpr std::string_view SAVE_NOTE = "The game's Rack Library: open it in Vantorium too.";
inline constexpr std::string_view NAME_FIELD_HINT = "A name for it";
inline constexpr std::string_view NAME_TAKEN = "A rack has this name: saving replaces it.";
inline constexpr std::string_view CANCEL = "Cancel";
inline constexpr std::string_view SAVE = "Save";
inline constexpr std::string_view SAVED = " saved in the Rack Library.";
inline constexpr std::string_view REMOVE_HEADING = "Remove this rack?";
// The trailing space leaves room for a counted phrase such as "4 modules".
inline constexpr std::string_view HOLDS = "It holds ";
inline constexpr std::string_view MOVE_THEM = "Move them to other racks";
inline constexpr std::string_view REMOVE_THEM = "Remove them too";

// ---- the widget dump
inline constexpr std::string_view DUMP_VARIABLE = "VANTORIUM_GUI_DUMP";

}  // namespace vantorium::editor::rack_text

namespace vantorium::editor::rack_colour {

// These colours carry no alpha. Code that needs transparency adds it separately, as draw_case does
// with TITLE_ALPHA.
inline constexpr std::uint32_t VIEW = 0x141518;
inline constexpr std::uint32_t TEXT = 0xe9e4d8;
inline constexpr std::uint32_t DIM = 0x9a9da3;
// Title ink for cases whose body has a luminance above 0.5; darker bodies get TEXT.
inline constexpr std::uint32_t DARK_TITLE = 0x1b1c1f;
inline constexpr std::uint32_t FIT = 0x7ad151;
inline constexpr std::uint32_t NO_FIT = 0xff5a5a;
// Equal to NO_FIT today but named apart, so either can change without the other.
inline constexpr std::uint32_t REMOVE = 0xff5a5a;
inline constexpr std::uint32_t WARN = 0xffc21a;
inline constexpr std::uint32_t ACCENT = 0xff6a2b;
inline constexpr std::uint32_t MACRO_ON_BODY = 0x2b2f36;
inline constexpr std::uint32_t MACRO_OFF_BODY = 0x23252a;
inline constexpr std::uint32_t SCREW = 0xb8bbbe;
// The colour of a cable being dragged, by the studio's cable count.
inline constexpr std::uint32_t CABLE_PREVIEW[] = {0xff5a1f, 0xffc21a, 0x2fb5ff, 0xe83f8c, 0x7ad151, 0x9b6bff};

}  // namespace vantorium::editor::rack_colour
