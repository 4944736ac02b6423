// The tail VST3 hosts ask for, which some ask at activation to know when
// they may stop calling a plug-in whose input is silent: both products answer
// the infinite tail (a rack can hold feedback) before their first block as
// after it.
#include <gtest/gtest.h>

#include "abi_plugins.h"
#include "framework/vst3/binding.h"
#include "host/vst3_host.h"
#include "lib/products.h"

namespace hv = host::vst3;

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::vst3_tail {
namespace {

constexpr std::uint32_t INFINITE_TAIL = 0xFFFFFFFFu;

TEST(Vst3Tail, BothProductsAnswerTheInfiniteTailBeforeAndAfterTheirFirstBlock) {
    for (const fw::PluginInfo* info : {&instrument_info(), &effect_info()}) {
        SCOPED_TRACE(info->name);
        void* factory = GetPluginFactory();
        auto pl = hv::Plugin::create(factory, vst3_class(*info).data());
        ASSERT_TRUE(pl.processor);
        const auto tail = [&] { return pl.proc().get_tail_samples(pl.processor); };
        EXPECT_EQ(tail(), INFINITE_TAIL) << "created";
        ASSERT_TRUE(pl.start(48000.0, 256));
        EXPECT_EQ(tail(), INFINITE_TAIL) << "active, before its first block";
        hv::Block block(info->layouts[0].main_input_channels, 2, 256);
        ASSERT_EQ(block.run(pl), hv::OK);
        EXPECT_EQ(tail(), INFINITE_TAIL) << "after its first block";
        pl.stop();
        pl.release();
        hv::vt<hv::unknown_vt>(factory).release(factory);
    }
}

}  // namespace
}  // namespace vantorium::test::vst3_tail
