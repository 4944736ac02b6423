// The test synth and the test gain as Ardour 7 drives a VST3 plug-in through a
// session's load, an export and the session's end, on Ardour's threads (the
// re-activation on the audio thread included), round after round. Under the
// sanitizers a slip between those threads shows; in every build each round
// plays the same from the audio thread's re-activation on, and keeps the
// restored state.
#include <gtest/gtest.h>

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
        hv::expect_rounds_alike(m.factory, cid, state, inputs, ROUNDS, "\"label\":\"restored\"");
    }
    m.close();
}
