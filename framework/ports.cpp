/*
 * Builds the readable label of an audio layout from its main channel counts, leaving out a side
 * with no channels; 0 in and 2 out gives "Stereo Out".
 */
#include "framework/ports.h"

namespace vantorium::fw {
namespace {

std::string channels_name(std::uint32_t n) {
    if (n == 1) return "Mono";
    if (n == 2) return "Stereo";
    return std::to_string(n) + " Channels";
}

}  // namespace

std::string layout_name(const AudioLayout& layout) {
    std::string s;
    if (layout.main_input_channels > 0) s = channels_name(layout.main_input_channels) + " In";
    if (layout.main_output_channels > 0) {
        if (!s.empty()) s += ", ";
        s += channels_name(layout.main_output_channels) + " Out";
    }
    return s.empty() ? "No Audio" : s;
}

}  // namespace vantorium::fw
