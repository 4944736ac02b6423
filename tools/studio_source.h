#pragma once
// The studios the tool's commands work on: a demo rack loaded into a new
// studio of its kind, or a plug-in or studio document read into a new studio.
// Failures are the messages to print.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio.h"

namespace vantorium::tool {

struct LoadedStudio {
    Studio studio;
    std::vector<std::string> warnings;  // of the patch load, one a line
};

// A new studio at the first rate. The engine made with its first handle is
// dropped, as the plug-in drops it: the tool works on the model alone.
Studio new_studio(StudioKind kind);

std::expected<Studio, std::string> demo_studio(std::string_view demo_id);

std::expected<LoadedStudio, std::string> studio_from_file(const std::string& path);

}  // namespace vantorium::tool
