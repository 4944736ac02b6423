// The host's transport as each binding hands it over: CLAP beats in fixed
// point, VST3 musical time as a double, both at 120 BPM from beat 0, give
// MIDI Start and a Clock every 1000 samples (one sample either way where the
// fixed point shifts a tick).
#include <gtest/gtest.h>

#include <cstring>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/texts.h"
#include "plugin_rig.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace vantorium::test {
namespace {

constexpr std::uint32_t BLOCK = 2048;

// The first playing block from beat 0: Start, then Clock at 0, 1000 and 2000.
void expect_start_and_clocks(const Plugin& p) {
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::START));
    EXPECT_EQ(p.clock_events[0].offset, 0u);
    for (std::uint32_t tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(p.clock_events[1 + tick].msg, MidiMsg::one(midi::CLOCK));
        EXPECT_NEAR(static_cast<double>(p.clock_events[1 + tick].offset), tick * 1000.0, 1.0);
    }
}

TEST(AbiTransport, ClapFixedPointBeatsGiveClocksEvery1000Samples) {
    const auto* factory = clap_factory();
    hc::Host host;
    auto pl = hc::Plugin::create(factory, &host.host, plugin_text::INSTRUMENT_CLAP_ID);
    ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, BLOCK) && pl.p->start_processing(pl.p));
    auto& p = dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl.p))->plugin());
    hc::Audio audio(0, 2, BLOCK);
    hc::transport_t tr = hc::playing_transport(120.0, 0.0);
    hc::run(pl, BLOCK, audio, nullptr, nullptr, &tr);
    expect_start_and_clocks(p);
    tr = hc::playing_transport(120.0, BLOCK / 24000.0);  // 2048 samples on: ticks 3 and 4 at 952, 1952
    hc::run(pl, BLOCK, audio, nullptr, nullptr, &tr);
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::CLOCK));
    EXPECT_NEAR(p.clock_events[0].offset, 952.0, 1.0);
    EXPECT_NEAR(p.clock_events[1].offset, 1952.0, 1.0);
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

TEST(AbiTransport, Vst3MusicalTimeGivesClocksEvery1000Samples) {
    const auto& info = instrument_info();
    const auto cid = vst3_class(info);
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, cid.data());
    ASSERT_TRUE(pl.start(48000.0, BLOCK));
    auto& p = dynamic_cast<Plugin&>(fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(pl.component))->plugin());
    hv::Block block(0, 2, BLOCK);
    block.context.state = 2 | (1u << 9) | (1u << 10);
    block.context.sample_rate = 48000.0;
    block.context.tempo = 120.0;
    block.context.project_time_music = 0.0;
    block.data.context = &block.context;
    ASSERT_EQ(block.run(pl), hv::OK);
    expect_start_and_clocks(p);
    // Stopped: one Stop, no clocks.
    block.context.state = 1u << 9 | 1u << 10;
    ASSERT_EQ(block.run(pl), hv::OK);
    EXPECT_EQ(p.clock_events[0].msg, MidiMsg::one(midi::STOP));
    EXPECT_EQ(p.transport_clock(fw::Transport{}, BLOCK), 0u);
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

}  // namespace
}  // namespace vantorium::test
