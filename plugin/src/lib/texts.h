#pragma once
// The plug-ins' own texts and identifiers, written once: what hosts list and
// store (names, ids, categories), and the macro parameters' texts.
#include <string_view>

#include "studio/texts.h"

namespace vantorium::plugin_text {

inline constexpr const char* VENDOR = "Telmora";
inline constexpr const char* VERSION = "1.0.2";
// One page serves as the VST3 URL and as the CLAP URL, manual and support URLs.
inline constexpr const char* WEB_PAGE = "https://www.telmora.com/vantorium";
inline constexpr const char* EMAIL = "support@telmora.com";

inline constexpr const char* INSTRUMENT_NAME = "Vantorium";
inline constexpr const char* EFFECT_NAME = "Vantorium FX";
inline constexpr const char* INSTRUMENT_CLAP_ID = "com.telmora.vantorium";
inline constexpr const char* EFFECT_CLAP_ID = "com.telmora.vantorium-fx";  // the instrument's id + "-fx"
inline constexpr const char* INSTRUMENT_DESCRIPTION =
    "The Vantorium modular studio: racks of modules you patch with cables, played from your DAW.";
inline constexpr const char* EFFECT_DESCRIPTION =
    "The Vantorium modular studio as an effect: your track's audio comes into the rack through DAW IN.";

inline constexpr const char* NOTE_INPUT_NAME = "Note Input";
inline constexpr const char* NOTE_OUTPUT_NAME = "Note Output";

// The macro parameters: "Macro 1".."Macro 8", ids "macro1".."macro8".
inline constexpr std::string_view MACRO_NAME_PREFIX = "Macro ";
inline constexpr std::string_view MACRO_ID_PREFIX = studio_text::MACRO_PARAM_ID_PREFIX;
inline constexpr std::string_view MACRO_UNIT = " %";

// The log line of an activation refused for its rate:
// "activation refused: a sample rate of {rate} Hz is outside {min} to {max} Hz".
inline constexpr std::string_view RATE_REFUSED = "activation refused: a sample rate of ";
inline constexpr std::string_view RATE_OUTSIDE = " Hz is outside ";
inline constexpr std::string_view RATE_TO = " to ";
inline constexpr std::string_view RATE_UNIT = " Hz";

// The persisted field that carries the plug-in document.
inline constexpr std::string_view STUDIO_FIELD = "vantorium";
inline constexpr std::string_view STUDIO_FIELD_IGNORED = "restored state not applied: its field vantorium is not a JSON string";

}  // namespace vantorium::plugin_text
