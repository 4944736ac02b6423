#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gate_trace.h"
#include "module_rig.h"
#include "modules/scales.h"

using vantorium::test::GateTrace;
using vantorium::test::ModuleRig;

TEST(Quant, ScaleTablesNameTheirNotes) {
    namespace m = vantorium::modules;
    // Semitones of each scale, from the table of scales.
    const std::vector<std::vector<int>> notes = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10},
        {0, 2, 3, 5, 7, 9, 10}, {0, 2, 4, 7, 9}, {0, 3, 5, 7, 10}, {0, 3, 5, 6, 7, 10}, {0, 2, 4, 6, 8, 10},
    };
    for (std::size_t s = 0; s < 8; ++s) {
        unsigned mask = 0;
        for (int n : notes[s]) mask |= 1u << n;
        EXPECT_EQ(m::SCALES[s], mask) << m::SCALE_NAMES[s];
    }
    EXPECT_EQ(m::SCALE_NAMES[0], "Chromatic");
    EXPECT_EQ(m::SCALE_NAMES[5], "Minor penta");
    EXPECT_EQ(m::SCALE_NAMES[7], "Whole tone");
}

TEST(Quant, MapsToTheNearestScaleNoteAndTiesGoLow) {
    struct Case {
        float scale, root, in, out;
    };
    const Case cases[] = {
        {5, 0, 0.125f, 0.0f},               // 1.5 st: 0 and 3 tie, the lower wins
        {5, 0, 0.5f, 5.0f / 12},            // 6 st: 5 and 7 tie
        {5, 0, 0.55f, 7.0f / 12},           // 6.6 st
        {0, 2, 0.1f, 1.0f / 12},            // 1.2 st above C: root 2, semis -0.8 -> -1
        {1, 2, -0.05f, -1.0f / 12},         // semis -2.6 -> -3, a sixth above the lower root
        {1, 0, 1.0f + 1.0f / 12, 1.0f},     // C#: C and D tie, C wins
        {7.9f, 0, 1.0f / 12, 0.0f},         // scale truncated to whole tone
        {1, 0, -1.0f - 6.0f / 12, -1.0f - 7.0f / 12},  // negative octaves keep the scale
        {-3, 0, 0.3f / 12, 0.0f},           // negative scale is chromatic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " root " << c.root << " in " << c.in);
        ModuleRig r("quant");
        r.set("scale", c.scale);
        r.set("root", c.root);
        r.plug("in", c.in);
        r.step();
        EXPECT_NEAR(r.out("out"), c.out, 1e-6);
    }
}

TEST(Quant, ChangePulseIs96SamplesOncePerNoteChange) {
    ModuleRig r("quant");
    r.plug("in", 0.25f);  // 3 semitones: a note, not 0 V
    GateTrace t = GateTrace::record(r, "trig", 1000);
    EXPECT_EQ(t.rises, std::vector<std::size_t>{0});
    EXPECT_EQ(t.highs, std::vector<std::size_t>{96});

    r.plug("in", 0.26f);  // the same note: no pulse
    t = GateTrace::record(r, "trig", 200);
    EXPECT_TRUE(t.rises.empty());
    r.plug("in", 0.6f);
    t = GateTrace::record(r, "trig", 200);
    EXPECT_EQ(t.rises, std::vector<std::size_t>{0});

    // 0 V held from creation never fires.
    ModuleRig z("quant");
    EXPECT_TRUE(GateTrace::record(z, "trig", 200).rises.empty());
}

TEST(Quant, NonFiniteInputsGiveFiniteNotes) {
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        ModuleRig r("quant");
        r.set("scale", 1);
        r.plug("in", v);
        r.step();
        EXPECT_TRUE(std::isfinite(r.out("out"))) << v;
    }
}
