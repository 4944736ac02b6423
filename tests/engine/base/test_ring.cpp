/*
 * Checks a bounded queue split into a producer and a consumer half: its order, its behaviour when
 * full, and who destroys what is still queued. Elements move in through the producer and out
 * through the consumer, and a push that finds no room returns the element. Either half can be
 * reset on its own, and the storage must outlive the first one to go.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/ring.h"

using namespace vantorium;

namespace {
// Counts destructions of live elements (moved-from shells don't count).
struct Tracked {
    // Shared by all instances, so a test that reads it has to zero it first.
    static inline int destroyed = 0;
    int value = 0;
    bool live = true;
    explicit Tracked(int v) : value(v) {}
    // The live flag travels with the value, so however many moves an element makes through the
    // ring, its end is counted once.
    Tracked(Tracked&& o) noexcept : value(o.value), live(o.live) { o.live = false; }
    Tracked& operator=(Tracked&& o) noexcept {
        value = o.value;
        live = o.live;
        o.live = false;
        return *this;
    }
    ~Tracked() {
        if (live) ++destroyed;
    }
};
}  // namespace

TEST(Ring, CapacityFourTakesFourAndHandsTheFifthBack) {
    auto [tx, rx] = make_ring<Tracked>(4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tx.push(Tracked(i)).has_value());
    auto back = tx.push(Tracked(99));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value, 99);
    EXPECT_EQ(rx.pop()->value, 0);
    // The single pop freed one place, and the refused 99 must not show up among the values that
    // follow.
    EXPECT_FALSE(tx.push(Tracked(4)).has_value());
    for (int want : {1, 2, 3, 4}) EXPECT_EQ(rx.pop()->value, want);
    EXPECT_FALSE(rx.pop().has_value());
}

TEST(Ring, PositionsWrapAndKeepOrder) {
    auto [tx, rx] = make_ring<int>(4);
    // Alternating pushes and pops for two full laps of positions, then bursts across the wrap.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(tx.try_push(i));
        EXPECT_EQ(*rx.pop(), i);
    }
    EXPECT_FALSE(rx.pop());
    int next_in = 0, next_out = 0;
    for (int round = 0; round < 10; ++round) {
        // Bursts of three in a ring of four start at a different place each round, so some of them
        // straddle the wrap.
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(tx.try_push(next_in++));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(*rx.pop(), next_out++);
    }
}

TEST(Ring, QueuedElementsDestroyedOnceWhicheverHalfGoesLast) {
    for (bool producer_first : {true, false}) {
        SCOPED_TRACE(producer_first);
        Tracked::destroyed = 0;
        {
            auto [tx, rx] = make_ring<Tracked>(8);
            for (int i = 0; i < 5; ++i) (void)tx.push(Tracked(i));
            { auto popped = rx.pop(); }  // one consumed and destroyed by us
            EXPECT_EQ(Tracked::destroyed, 1);
            if (producer_first) {
                tx.reset();
                EXPECT_EQ(Tracked::destroyed, 1);  // consumer still alive: nothing freed
                EXPECT_EQ(rx.pop()->value, 1);     // and it keeps draining
                rx.reset();
            } else {
                // The four elements still queued stay alive until the producer goes too.
                rx.reset();
                EXPECT_EQ(Tracked::destroyed, 1);
                tx.reset();
            }
        }
        // Five pushed, five destroyed: a leak would give fewer, a double destruction more. Checked
        // outside the block, so the destructors of the already reset halves have run as well.
        EXPECT_EQ(Tracked::destroyed, 5);
    }
}

TEST(Ring, ProducerWithoutConsumerFillsThenFails) {
    auto [tx, rx] = make_ring<std::unique_ptr<int>>(3);
    rx.reset();
    // With the consumer gone, pushes still succeed until all three places are taken.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tx.push(std::make_unique<int>(i)).has_value());
    for (int i = 0; i < 5; ++i) {
        auto back = tx.push(std::make_unique<int>(7));
        ASSERT_TRUE(back.has_value());
        // A refused push must return the pointer intact; otherwise its int would be lost to the
        // caller.
        EXPECT_EQ(**back, 7);
    }
}
