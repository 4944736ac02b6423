#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/ring.h"

using namespace vantorium;

// Two threads move a sequence through a small ring; the consumer must see
// every element once, in order.
TEST(RingStress, ProducerAndConsumerThreadsKeepOrder) {
    constexpr std::uint64_t N = 200000;
    auto [tx, rx] = make_ring<std::unique_ptr<std::uint64_t>>(64);
    std::thread producer([&tx = tx] {
        for (std::uint64_t i = 0; i < N;) {
            auto back = tx.push(std::make_unique<std::uint64_t>(i));
            if (!back) ++i;
            else std::this_thread::yield();
        }
    });
    std::uint64_t expected = 0;
    bool in_order = true;
    while (expected < N) {
        if (auto v = rx.pop()) {
            in_order = in_order && **v == expected;
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_FALSE(rx.pop());
}

// The two halves released on two threads at once free the ring exactly once.
TEST(RingStress, HalvesReleasedConcurrently) {
    for (int round = 0; round < 200; ++round) {
        auto [tx, rx] = make_ring<std::shared_ptr<int>>(8);
        auto token = std::make_shared<int>(1);
        for (int i = 0; i < 5; ++i) (void)tx.push(std::shared_ptr<int>(token));
        std::thread a([t = std::move(tx)]() mutable { t.reset(); });
        std::thread b([r = std::move(rx)]() mutable { (void)r.pop(); r.reset(); });
        a.join();
        b.join();
        EXPECT_EQ(token.use_count(), 1);
    }
}
