#pragma once
// The studio's own texts, written once: its messages, the keys of the module
// meta and of its documents, and the starting patches' names.
#include <string_view>

namespace vantorium::studio_text {

// Messages, ready for the editor's status line.
inline constexpr std::string_view UNKNOWN_RACK_STYLE = "unknown rack style";
inline constexpr std::string_view TOO_MANY_RACKS = "9 racks at most.";
inline constexpr std::string_view MAIN_RACK_STAYS = "The main rack always stays.";
inline constexpr std::string_view UNKNOWN_MODULE = "unknown module: ";  // + the type id
inline constexpr std::string_view NO_ROOM_BEFORE_NAME = "No room left for ";
inline constexpr std::string_view NO_ROOM_BEFORE_WIDTH = " (";
inline constexpr std::string_view NO_ROOM_AFTER_WIDTH = " HP): add a rack.";
inline constexpr std::string_view GONE = "gone";
inline constexpr std::string_view NO_SUCH_JACK = "no such jack";
inline constexpr std::string_view UNREADABLE_FILE = "unreadable file: ";     // + the parser's text
inline constexpr std::string_view NOT_A_PATCH = "not a Vantorium patch: ";  // + the reader's text
// "Too big to load: 300 modules, a studio holds 256."
inline constexpr std::string_view TOO_BIG = "Too big to load: ";
inline constexpr std::string_view TOO_BIG_MODULES = " modules, a studio holds ";
inline constexpr std::string_view TOO_BIG_CABLES = " cables, a studio holds ";
inline constexpr std::string_view UNKNOWN_DEMO = "unknown demo";
inline constexpr std::string_view NO_DATA_FOLDER = "no data folder";
inline constexpr std::string_view GIVE_IT_A_NAME = "Give it a name.";
// A rack name whose bytes are not UTF-8 text: it could never be read back.
inline constexpr std::string_view NAME_NOT_UTF8 = "The name is not valid UTF-8 text.";
inline constexpr std::string_view FILE_ERROR_SEPARATOR = ": ";  // the path, this, the system's text

// Log lines of a restored document that did not apply as it came.
inline constexpr std::string_view RESTORE_NOT_JSON = "restored state not applied: not JSON: ";  // + the parser's text
inline constexpr std::string_view RESTORE_REFUSED = "restored state not applied: ";  // + the studio's message
inline constexpr std::string_view RESTORE_WARNING = "restored state: ";  // + one warning of its load
inline constexpr std::string_view RESTORE_DEFERRED =
    "restored state: the studio stayed busy; applied in the background, silence until then";

// Log lines of the custom-module files that did not register as they are:
// "custom module {path}" + one of these + the reason.
inline constexpr std::string_view CUSTOM_MODULE = "custom module ";
inline constexpr std::string_view CUSTOM_NOT_READ = " not read: ";  // + the system's text
inline constexpr std::string_view CUSTOM_NOT_A_DEFINITION = " not loaded: ";  // + the reader's text
inline constexpr std::string_view CUSTOM_REFUSED = " not registered: ";  // + the validation message
inline constexpr std::string_view CUSTOM_IN_PASSES = " not registered in ";  // + the passes, CUSTOM_PASSES, its last message
inline constexpr std::string_view CUSTOM_PASSES = " passes: ";
inline constexpr std::string_view CUSTOM_REPLACES = " replaces ";  // + the id, CUSTOM_FROM and the earlier file
inline constexpr std::string_view CUSTOM_FROM = " from ";

// The log line of a Rack Library file that no name loads, which the listing
// leaves out: "rack file {path, escaped}" + this.
inline constexpr std::string_view RACK_FILE = "rack file ";
inline constexpr std::string_view RACK_NAME_NOT_UTF8 = " left out of the Rack Library: its name is not valid UTF-8 text";

// The module meta.
inline constexpr std::string_view KEY_RACK = "rack";
inline constexpr std::string_view KEY_ROW = "row";
inline constexpr std::string_view KEY_HP = "hp";
inline constexpr std::string_view KEY_MACROS = "macros";

// The plug-in document.
inline constexpr std::string_view KEY_FORMAT = "format";
inline constexpr std::string_view PLUGIN_FORMAT = "vantorium-plugin";
inline constexpr std::string_view KEY_FX = "fx";
inline constexpr std::string_view KEY_PATCH = "patch";
inline constexpr std::string_view KEY_VERSION = "version";
inline constexpr unsigned PLUGIN_VERSION = 1;
inline constexpr std::string_view KEY_VIEW = "view";

// The game section of the studio document and its rack entries.
inline constexpr std::string_view KEY_GAME = "game";
inline constexpr std::string_view KEY_NAME = "name";
inline constexpr std::string_view KEY_RACKS = "racks";
inline constexpr std::string_view KEY_PLAYER = "player";
inline constexpr std::string_view KEY_MACRO_NAMES = "plugin_macro_names";
inline constexpr std::string_view KEY_ID = "id";
inline constexpr std::string_view KEY_STYLE = "style";
inline constexpr std::string_view KEY_X = "x";
inline constexpr std::string_view KEY_Z = "z";
inline constexpr std::string_view KEY_YAW = "yaw";

// The host parameters of the eight macros: "macro1".."macro8".
inline constexpr std::string_view MACRO_PARAM_ID_PREFIX = "macro";

// The starting patches.
inline constexpr std::string_view INSTRUMENT_PATCH_NAME = "First voice";
inline constexpr std::string_view EFFECT_PATCH_NAME = "Reverb on the track";

}  // namespace vantorium::studio_text
