#pragma once
// The rack view's widget dump: a compact JSON document that lists, in screen
// points, every knob, switch and jack of every placed module and one anchor
// per faceplate, with the parameters' current values, so that a test driver
// outside the process can find and press them. The editor writes it each
// frame while its dump variable names a file; this builds only the text.
#include <string>

#include "layout/geometry.h"
#include "layout/layout_cache.h"
#include "studio/studio.h"

namespace vantorium::editor {

// {"cables", "controls", "modules", "name", "racks"}, keys in byte order, no
// white space, numbers other than integers as the shortest text of their
// 32-bit value. "controls" holds, for each module of the scene in its order
// (ascending slot, as `studio_scene` gives it) whose rack is laid out, one
// record per control of its faceplate layout, then its panel record:
//   {"id", "kind": "param" | "in" | "out", "module", "name", "value", "x", "y"}
//   {"id", "kind": "panel", "module", "x", "y"}
// "modules" counts every occupied slot, placed or not. The studio is only read.
std::string widget_dump(const Studio& studio, const RackScene& scene, const ViewTransform& view, LayoutCache& cache);

}  // namespace vantorium::editor
