#pragma once
// The demo racks' own texts and constants, written once: the builder's
// messages and the output module it adds.
#include <string_view>

namespace vantorium::demo_text {

// Messages, passed on by load_demo for the status line.
inline constexpr std::string_view UNKNOWN_MODULE = "unknown module ";  // + the type id; no colon here
// A refused parameter: type id + PARAM_JOIN + parameter id + REASON + the engine error.
inline constexpr std::string_view PARAM_JOIN = ".";
// A refused cable: output id + CABLE_ARROW + input id + REASON + the engine error.
inline constexpr std::string_view CABLE_ARROW = " → ";
inline constexpr std::string_view REASON = ": ";
// A recipe naming a module it does not place, or more macros than there are: a fault of ours.
inline constexpr std::string_view RECIPE_FAULT = "faulty demo recipe";

// The output module every demo ends with.
inline constexpr std::string_view OUTPUT_TYPE = "sortie";
inline constexpr std::string_view OUTPUT_LEFT = "l";
inline constexpr std::string_view OUTPUT_RIGHT = "r";
inline constexpr std::string_view OUTPUT_VOLUME = "volume";
inline constexpr float DEMO_VOLUME = 0.8f;
// The effect demos and "dub" pass the level on unchanged.
inline constexpr float FULL_VOLUME = 1.0f;

// The builder's cursor, in HP from the rack's left end, at the start of each row.
inline constexpr unsigned FIRST_HP = 2;

}  // namespace vantorium::demo_text
