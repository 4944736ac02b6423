// The standalone host's threads against each other: periods on a back end's
// audio thread while another thread re-activates at new sizes and rates (as
// JACK's notification thread does), saves and restores state, and the run
// supervisor takes the audio thread's requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/instance.h"
#include "framework/standalone/backend.h"
#include "framework/standalone/period.h"
#include "product/test_product.h"

namespace fw = vantorium::fw;
namespace sa = vantorium::fw::standalone;
namespace tp = vantorium::test_product;
using namespace std::chrono_literals;

namespace {

// Three threads share one processor: the audio thread runs periods nonstop while the control
// thread reconfigures and the state thread saves and loads. It asserts only that periods go on
// afterwards and that shut() ends them.
TEST(StandaloneThreads, ReactivationWhileTheAudioThreadRunsPeriods) {
    fw::Instance inst(fw::product_plugins()[0]);
    sa::PeriodProcessor processor(inst, sa::StandaloneTransport(120.0, 4, 4), 2048);
    ASSERT_TRUE(processor.configure(48000.0, 256));
    auto& plugin = static_cast<tp::TestPlugin&>(inst.plugin());

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> admitted{0};
    std::thread audio([&] {
        float left[2048] = {}, right[2048] = {};
        float* outs[2] = {left, right};
        // The sizes repeat every four periods, and the largest, 1024, stays within the 2048-sample
        // buffers.
        const std::uint32_t sizes[] = {128, 256, 512, 1024};
        std::uint64_t k = 0;
        while (!stop.load()) {
            const std::uint32_t n = sizes[k++ % 4];
            auto p = processor.begin(fw::HostAudio{n, outs, 2, nullptr, 0}, nullptr);
            if (p.admitted()) {
                admitted.fetch_add(1);
                const std::uint8_t on[3] = {0x90, 60, 100};
                p.midi(3, on);
            }
            // run() is called for refused periods too; only the count and the note depend on
            // admission.
            p.run();
        }
    });
    std::thread control([&] {
        for (int i = 0; i < 200; ++i) {
            // The two remainders give all four pairs of rate and size: i = 0 is 48000/512, 1 is
            // 44100/1024, 2 is 48000/1024, 3 is 44100/512.
            processor.configure(i % 2 ? 44100.0 : 48000.0, i % 3 ? 1024 : 512);
            // Zero means no request is waiting. The audio thread never configures; this thread
            // does it on its behalf.
            if (const std::uint32_t n = processor.take_resize_request()) processor.configure(processor.sample_rate(), n);
        }
    });
    std::thread state([&] {
        for (int i = 0; i < 50; ++i) inst.load_state(inst.save_state());
    });
    // Both must be done before the configuration below, or a late one could replace it.
    control.join();
    state.join();
    // After the last configuration the periods go on.
    ASSERT_TRUE(processor.configure(48000.0, 1024));
    const std::uint64_t before = admitted.load();
    // Waits at most 500 times 2 ms, about a second, for ten more periods.
    for (int i = 0; i < 500 && admitted.load() < before + 10; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_GE(admitted.load(), before + 10);
    // The audio thread still calls begin() here, so a steady count shows refusal rather than
    // idleness. Stopping it earlier would empty the check.
    processor.shut();
    const std::uint64_t after_shut = admitted.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(admitted.load(), after_shut);
    stop.store(true);
    audio.join();
    // Read after the join, when the audio thread can no longer write it.
    EXPECT_GT(plugin.pieces, 0u);
}

TEST(StandaloneThreads, DummyBackendStartsAndStopsUnderLoad) {
    fw::Instance inst(fw::product_plugins()[1]);
    sa::StandaloneOptions options;
    options.sample_rate = 48000;
    options.period_size = 64;
    auto backend = sa::create_dummy_backend(*fw::product_plugins()[1].info, 0, options);
    sa::PeriodProcessor processor(inst, sa::StandaloneTransport(120.0, 4, 4), 2048);
    ASSERT_TRUE(processor.configure(backend->sample_rate(), backend->period_size()));
    sa::BackendEvents events;
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(backend->start(processor, events));
        // Odd i asks for 64 and even i for 128, so each round ends at i = 9 with 64, the period
        // size the back end was asked for.
        for (int i = 0; i < 10; ++i) processor.configure(48000.0, i % 2 ? 64 : 128);
        std::this_thread::sleep_for(20ms);
        backend->stop();
    }
    EXPECT_FALSE(events.has_failed());
    // Read after the last stop(), once the rounds are over.
    EXPECT_GT(static_cast<tp::TestPlugin&>(inst.plugin()).pieces, 0u);
}

}  // namespace
