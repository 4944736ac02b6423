/*
 * Checks the output level of the amplifier and the four-channel mixer after a single step on a new
 * rig. Parameters and cables go in first, then one step computes the output that is compared.
 * Whether a jack is patched matters as much as its voltage, so cases leave cables out on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "module_rig.h"

using vantorium::test::ModuleRig;

namespace {

TEST(Vca, GainFromLevelAndTheLinearToFourthPowerCvLaw) {
    struct Case {
        float level, response;
        std::optional<float> cv;
        float in, want;
    };
    // With x = cv/10 held to 0..1, the gain is level·((1 - response)·x + response·x⁴). At 5 V and
    // response 0.5 that is 0.25 + 0.03125, so 4 V gives 1.125 V.
    const Case cases[] = {
        {0.5f, 0.0f, std::nullopt, 4.0f, 2.0f},  // no CV: the knob level
        {0.5f, 0.3f, 10.0f, 4.0f, 2.0f},         // full CV, any response
        {0.5f, 1.0f, 10.0f, 4.0f, 2.0f},
        {1.0f, 0.0f, 5.0f, 4.0f, 2.0f},
        {1.0f, 1.0f, 5.0f, 4.0f, 0.25f},         // 0.5⁴ = 0.0625
        {1.0f, 0.5f, 5.0f, 4.0f, 4.0f * (0.25f + 0.03125f)},
        {1.0f, 0.0f, -3.0f, 4.0f, 0.0f},         // negative CV silences
        {1.0f, 1.0f, 25.0f, -4.0f, -4.0f},       // CV above 10 V is full gain
        {1.0f, 0.0f, 0.0f, 4.0f, 0.0f},          // patched at 0 V is not unpatched
    };
    for (const Case& c : cases) {
        ModuleRig rig("vca");
        rig.set("level", c.level);
        rig.set("response", c.response);
        rig.plug("in", c.in);
        if (c.cv) rig.plug("cv", *c.cv);
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("out"), c.want) << c.level << " " << c.response << " " << c.cv.value_or(-99);
    }
}

TEST(Mix4, SumsLevelledInputsUnderTheMasterWithoutLimiting) {
    struct Case {
        float in[4];
        float levels[4], master, want;
    };
    // Second row: (1·1 + 2·0.5 + 3·0 + 4·0.25)·0.5 = 1.5.
    const Case cases[] = {
        {{5, 5, 5, 5}, {0.8f, 0.8f, 0.8f, 0.8f}, 1.0f, 16.0f},
        {{1, 2, 3, 4}, {1, 0.5f, 0, 0.25f}, 0.5f, 1.5f},
        {{10, -10, 0, 0}, {1, 1, 1, 1}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ModuleRig rig("mix4");
        const char* ins[] = {"i1", "i2", "i3", "i4"};
        const char* lv[] = {"l1", "l2", "l3", "l4"};
        for (int i = 0; i < 4; ++i) {
            rig.plug(ins[i], c.in[i]);
            rig.set(lv[i], c.levels[i]);
        }
        rig.set("master", c.master);
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("out"), c.want);
    }
    // Levels and master stay at their defaults here, whose product must be 0.8 for 2 V to give 1.6
    // V.
    ModuleRig idle("mix4");
    idle.plug("i3", 2.0f);
    idle.step();
    EXPECT_FLOAT_EQ(idle.out("out"), 1.6f);  // unpatched inputs add nothing
}

}  // namespace
