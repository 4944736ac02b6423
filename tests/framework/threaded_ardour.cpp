// The test synth and the test gain as Ardour 7 drives a VST3 plug-in through a
// session's load, an export and the session's end, on Ardour's threads (the
// re-activation on the audio thread included), round after round. Under the
// sanitizers a slip between those threads shows; in every build each round
// plays the same from the audio thread's re-activation on, and keeps the
// restored state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/ardour_order.h"

namespace hv = host::vst3;

TEST(ArdourOrder, TestProductsPlayAlikeFromTheExportsReactivationOn) {
    auto m = hv::Module::open(TEST_PLUGIN_VST3);
    ASSERT_TRUE(m.factory) << dlerror();
    constexpr int ROUNDS = 6;
    const std::string state = "{\"fields\":{\"label\":\"restored\"}}";
    for (const auto& [name, inputs] : {std::pair{"VantoriumTestSyn", 0u}, std::pair{"VantoriumTestFx1", 2u}}) {
        SCOPED_TRACE(name);
        unsigned char cid[16];
        std::memcpy(cid, name, 16);
        std::vector<float> first;
        for (int r = 0; r < ROUNDS; ++r) {
            SCOPED_TRACE("round " + std::to_string(r));
            const hv::ArdourRound round = hv::ardour_round(m.factory, cid, state, inputs);
            ASSERT_FALSE(round.after.empty()) << "no instance";
            EXPECT_TRUE(std::any_of(round.after.begin(), round.after.end(), [](float x) { return x != 0.0f; }));
            EXPECT_NE(round.saved.find("\"label\":\"restored\""), std::string::npos) << round.saved;
            // The restore's own notice, on the main thread; nothing from the audio thread.
            EXPECT_EQ(round.handler_calls, std::vector<std::string>{"restart 4"});
            if (r == 0) first = round.after;
            else EXPECT_TRUE(round.after == first) << "the render after the re-activation differs from round 0's";
        }
    }
    m.close();
}
