#pragma once
// The VST3 editor view: an IPlugView for "X11EmbedWindowID" around the
// framework's editor glue, driven by the IRunLoop of the host's frame (or of
// the host context) with a timer and an event handler on the X connection,
// with content scaling. A thread of its own drives it where the host offers
// no run loop.
#include "abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::vst3 {

// A new view (one reference, the caller's), or null when the plug-in has no
// editor or one is open already. The view holds a reference to `owner` (the
// plug-in object) and to `host_context` (may be null) while it lives.
IPlugView* create_view(Instance& instance, FUnknown* owner, FUnknown* host_context);

}  // namespace vantorium::fw::vst3
