#pragma once
// Names the framework gives the audio ports and layouts in both host interfaces.
#include <string>

#include "framework/plugin.h"

namespace vantorium::fw {

inline constexpr const char* MAIN_INPUT_NAME = "Input";
inline constexpr const char* MAIN_OUTPUT_NAME = "Output";

// "Stereo In, Stereo Out", "Stereo Out", "Mono In, Stereo Out", ...
std::string layout_name(const AudioLayout& layout);

}  // namespace vantorium::fw
