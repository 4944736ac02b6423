#pragma once
// The studio's own log lines: what it refuses or drops with no caller to tell
// (a restored document, the custom-module files). The plug-in sends them to
// the framework's logger; until a sink is set they go to standard error, one
// line each. Editing, activating and loading threads only: a line allocates.
#include <string_view>

namespace vantorium {

using StudioLogSink = void (*)(std::string_view line);

// Where the lines go from now on; null sends them to standard error again.
void set_studio_log_sink(StudioLogSink sink) noexcept;
void studio_log(std::string_view line);

}  // namespace vantorium
