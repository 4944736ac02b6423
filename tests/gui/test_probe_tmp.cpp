/*
 * Opens the editor for both studio kinds, browser closed then open, and prints each combination to
 * stderr.
 */
#include "gui/rack_rig.h"
namespace vantorium::test {
TEST(ProbeTmp, Widths) {
    for (auto kind : {StudioKind::Instrument, StudioKind::Effect}) for (bool b : {false, true}) {
        EditorRig rig(kind);
        rig.state->browser_open = b;
        rig.open(); rig.frames(2);
        fprintf(stderr, "kind %d browser %d\n", (int)kind, b);
    }
}
}
