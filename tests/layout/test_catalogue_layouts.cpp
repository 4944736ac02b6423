// Every built-in type's faceplate: each parameter and jack once, in order,
// inside the panel, and no two controls on top of each other.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/faceplate.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

// Some slack for the float sums of the positions.
constexpr float EPS = 1e-6f;

// Checks one run of the control list. The index restarts at 0 in each run, so a missing, repeated
// or swapped control shows up as a wrong index or kind. For parameters either kind passes and
// jack_kind is not read. Reading with at() makes a run past the end throw.
void expect_group(const FaceplateLayout& f, std::size_t begin, std::size_t count, bool jacks, ControlKind jack_kind) {
    for (std::size_t i = 0; i < count; ++i) {
        const FaceControl& c = f.controls.at(begin + i);
        EXPECT_EQ(c.index, i);
        if (jacks)
            EXPECT_EQ(c.kind, jack_kind);
        else
            EXPECT_TRUE(c.kind == ControlKind::Knob || c.kind == ControlKind::Switch);
    }
}

}  // namespace

TEST(CatalogueLayouts, EveryControlOnceInsideThePanelWithoutOverlaps) {
    for (const ModuleInfo* info : modules::builtin_infos()) {
        SCOPED_TRACE(std::string(info->type_id));
        const FaceplateLayout f = faceplate_layout(*info);
        const std::size_t np = info->params.size(), ni = info->inputs.size(), no = info->outputs.size();
        // Fatal, because the three runs below are cut from the list by these counts. With 2
        // parameters, 3 inputs and 1 output they start at 0, 2 and 5.
        ASSERT_EQ(f.controls.size(), np + ni + no);
        expect_group(f, 0, np, false, ControlKind::Knob);
        expect_group(f, np, ni, true, ControlKind::InputJack);
        expect_group(f, np + ni, no, true, ControlKind::OutputJack);
        EXPECT_FLOAT_EQ(f.width, 0.024f * info->hp);
        EXPECT_EQ(f.title, std::string(info->name));

        for (const FaceControl& c : f.controls) {
            SCOPED_TRACE(c.label);
            EXPECT_GE(c.x - c.size, -EPS);
            EXPECT_LE(c.x + c.size, f.width + EPS);
            EXPECT_GE(c.y - c.size, -EPS);
            EXPECT_LE(c.y + c.size, PANEL_HEIGHT + EPS);
        }
        // b starts past a, so each pair is tested once and no control against itself. The size
        // acts as a radius, so two controls may touch but not overlap.
        for (std::size_t a = 0; a < f.controls.size(); ++a)
            for (std::size_t b = a + 1; b < f.controls.size(); ++b) {
                const FaceControl &p = f.controls[a], &q = f.controls[b];
                EXPECT_GE(std::hypot(p.x - q.x, p.y - q.y), p.size + q.size - EPS)
                    << "controls " << a << " (" << p.label << ") and " << b << " (" << q.label << ")";
            }
        // Only an LED's centre has to lie on the panel, and without slack.
        for (const FaceLed& l : f.leds) {
            EXPECT_GE(l.x, 0.0f);
            EXPECT_LE(l.x, f.width);
            EXPECT_GE(l.y, 0.0f);
            EXPECT_LE(l.y, PANEL_HEIGHT);
        }
    }
}
