/*
 * Checks the two modules that convert between host samples and rack volts: sortie turns its input
 * volts into a host sample pair, and hostin turns host samples into volts. The module tests build
 * a fresh ModuleRig, set parameters and inputs, step it, then read the audio pair, the outputs or
 * the meter lights, so inputs must be in place before the step they should affect. The last test
 * wires both modules inside an Engine and checks one processed block sample by sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "module_rig.h"
#include "modules/registry.h"

using vantorium::test::ModuleRig;

namespace {

TEST(Sortie, ScalesToHostLevelAndLimitsSoftly) {
    struct Case {
        float volume, l;
        bool right_patched;
        float r, want_l, want_r;
    };
    // Below the knee the result is volts × 0.2 × volume squared: 2.5 V at full volume gives 0.5,
    // and 5 V at 0.7 gives 1.0 × 0.49.
    const Case cases[] = {
        {1.0f, 5.0f, false, 0.0f, 0.97777778f, 0.97777778f},  // soft_clip(1.0); R follows L
        {0.7f, 5.0f, false, 0.0f, 0.49f, 0.49f},              // squared taper, under the knee
        {1.0f, -5.0f, true, 2.5f, -0.97777778f, 0.5f},
        {1.0f, 0.0f, true, 0.0f, 0.0f, 0.0f},                 // right patched to 0 V stays silent
        {0.0f, 100.0f, true, -100.0f, 0.0f, 0.0f},
        {1.0f, 50.0f, false, 0.0f, 1.0f, 1.0f},               // never beyond ±1
    };
    for (const Case& c : cases) {
        ModuleRig rig("sortie");
        rig.set("volume", c.volume);
        rig.plug("l", c.l);
        // An unplugged r copies the left channel while a plugged 0 V does not, so the false rows
        // must skip this call.
        if (c.right_patched) rig.plug("r", c.r);
        rig.step();
        const auto pair = rig.module().audio_out();
        ASSERT_TRUE(pair);
        EXPECT_NEAR(pair->first, c.want_l, 1e-6f) << c.volume << " " << c.l;
        EXPECT_NEAR(pair->second, c.want_r, 1e-6f) << c.volume << " " << c.l;
    }
}

TEST(Sortie, UnpatchedIsSilentAndNanPassesThrough) {
    ModuleRig rig("sortie");
    rig.step();
    EXPECT_EQ(rig.module().audio_out(), std::make_pair(0.0f, 0.0f));
    rig.plug("l", NAN);
    rig.plug("r", 1.0f);
    rig.step();
    EXPECT_TRUE(std::isnan(rig.module().audio_out()->first));
    EXPECT_EQ(rig.lights()[0], 0.0f);  // the meter ignores it
}

TEST(Sortie, MeterJumpsAndFallsWithAPointThreeSecondTimeConstant) {
    ModuleRig rig("sortie");
    rig.set("volume", 1.0f);
    rig.plug("l", 6.0f);  // 1.2 before the limiter: exactly 1 after it
    rig.step();
    EXPECT_FLOAT_EQ(rig.lights()[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.lights()[1], 1.0f);
    rig.plug("l", 0.0f);
    rig.run(14400);  // 0.3 s
    // 14400 samples are one time constant, so the level has dropped from 1 to 1/e, about 0.368.
    EXPECT_NEAR(rig.lights()[0], std::exp(-1.0f), 1e-3f);
}

TEST(HostIn, HostScaleToRackVoltsWithGainAndCappedLights) {
    struct Case {
        float gain, left, right, want_l, want_r, light_l;
    };
    // Volts are sample × gain × 5, so 1.0 at gain 2 gives 10 V: the light is capped, the output is
    // not.
    const Case cases[] = {
        {1.0f, 0.5f, -0.25f, 2.5f, -1.25f, 0.5f},
        {2.0f, 1.0f, -1.0f, 10.0f, -10.0f, 1.0f},  // meter stops at 1
        {1.0f, INFINITY, 1.0f, 0.0f, 5.0f, 0.0f},  // non-finite host samples read as 0 V
        {1.0f, NAN, -INFINITY, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ModuleRig rig("hostin");
        ASSERT_TRUE(rig.module().wants_audio_in());
        rig.set("gain", c.gain);
        rig.module().audio_in(c.left, c.right);
        rig.step();
        EXPECT_FLOAT_EQ(rig.out("l"), c.want_l) << c.left;
        EXPECT_FLOAT_EQ(rig.out("r"), c.want_r) << c.right;
        EXPECT_FLOAT_EQ(rig.lights()[0], c.light_l) << c.left;
    }
}

TEST(HostIn, MeterDecaysWhenTheHostTurnsInfinite) {
    ModuleRig rig("hostin");
    rig.module().audio_in(1.0f, 1.0f);
    rig.step();
    rig.module().audio_in(INFINITY, 1.0f);
    rig.run(14400);
    EXPECT_NEAR(rig.lights()[0], std::exp(-1.0f), 1e-3f);
    // audio_in ran once before these 14400 steps, so a right meter still at 1 shows that the last
    // host pair is held between calls.
    EXPECT_FLOAT_EQ(rig.lights()[1], 1.0f);
    EXPECT_EQ(rig.out("l"), 0.0f);
}

// Host audio enters through DAW IN and leaves through OUTPUT: ×5 in, ×0.2
// out, one sample of cable delay, and two OUTPUTs add up in the mix.
TEST(HostIn, RoundTripThroughTheEngine) {
    using namespace vantorium;
    auto [handle, engine] = Engine::create(48000.0f, modules::registry());
    const std::map<std::string, float> full{{"volume", 1.0f}};
    const auto in = handle.add_module("hostin");
    const auto out1 = handle.add_module_with_params("sortie", &full);
    const auto out2 = handle.add_module_with_params("sortie", &full);
    ASSERT_TRUE(in && out1 && out2);
    ASSERT_TRUE(handle.connect_named(*in, "l", *out1, "l"));
    ASSERT_TRUE(handle.connect_named(*in, "r", *out1, "r"));
    ASSERT_TRUE(handle.connect_named(*in, "l", *out2, "l"));  // right follows left

    const std::vector<float> host_l{0.25f, 0.1f, 0.0f}, host_r{-0.1f, 0.2f, 0.0f};
    std::vector<float> l(3), r(3);
    engine.process(l, r, Engine::HostInput{host_l, host_r});
    EXPECT_EQ(l[0], 0.0f);
    // Host 0.25 becomes 1.25 V and leaves each OUTPUT as 0.25, so the left sums to 0.5. On the
    // right, out1 gives -0.1 and out2 repeats its left 0.25.
    EXPECT_NEAR(l[1], 0.5f, 1e-6f);
    EXPECT_NEAR(r[1], -0.1f + 0.25f, 1e-6f);
    EXPECT_NEAR(l[2], 0.2f, 1e-6f);
    EXPECT_NEAR(r[2], 0.3f, 1e-6f);
}

}  // namespace
