/*
 * Counts heap calls made while the engine processes and takes parameter writes, and expects none.
 * Controller edits, which may allocate, happen outside the counted scopes, and the totals are
 * summed over all rounds before they are checked. A second test proves that the counter does see
 * allocations, since a dead one would let the first pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"
#include "support/probe_types.h"

using namespace vantorium;

// Steady state: inserts, removals (with room in the retired ring), cables, MIDI
// and parameter writes between calls; the audio-thread calls never touch the heap.
TEST(RealTime, ProcessAndSetParamDoNotAllocate) {
    const std::string plain = test::probe_type("rt.plain", "audio lights");
    const std::string midi = test::probe_type("rt.midi", "midi hostin");
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    auto [in_tx, in_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    auto [out_tx, out_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    e.set_midi_in(std::move(in_rx));
    e.set_midi_out(std::move(out_tx));
    e.ctx.host = HostTransport{0.0, 128.0f, true};

    std::vector<float> l(64), r(64), in_l(64, 0.5f), in_r(64, -0.5f);
    std::size_t allocs = 0, frees = 0;
    for (int round = 0; round < 60; ++round) {
        // Edits on the controller side, outside the scope.
        const auto a = h.add_module(plain).value();
        const auto b = h.add_module(midi).value();
        (void)h.connect(a, 0, b, 0, 0);
        (void)h.connect(b, 2, a, 1, 0);
        (void)h.set_param(a, 0, 0.3f);
        for (int k = 0; k < 5; ++k) (void)in_tx.try_push(MidiMsg::three(0x90, 60, 100));
        {
            test::AllocScope scope;
            e.process(l, r, Engine::HostInput{in_l, in_r});
            e.set_param(a, 0, 0.9f);
            // A value that isn't finite must take no allocating path either.
            e.set_param(a, 1, NAN);
            e.process_no_input(l, r);
            allocs += scope.counts().allocs;
            frees += scope.counts().frees;
        }
        // Every third round keeps its two modules, so the rack grows to 40 by the end, well within
        // 256 slots, and later rounds edit a rack already in use.
        if (round % 3 != 0) {
            (void)h.remove_module(a);
            (void)h.remove_module(b);
        }
        {
            test::AllocScope scope;
            e.process_no_input(l, r);
            allocs += scope.counts().allocs;
            frees += scope.counts().frees;
        }
        // Removed modules are destroyed here, outside the scope, which also makes room in the
        // retired ring for the next round.
        h.poll();
        while (out_rx.pop()) {}
    }
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST(RealTime, TheCountingHookSeesHeapTraffic) {
    // Direct calls: the compiler may elide a new-expression, not these.
    test::AllocScope scope;
    void* a = ::operator new(16);
    ::operator delete(a);
    void* b = ::operator new(32);
    // The counts are copied before the second block is freed, hence two allocations but one free.
    const auto counts = scope.counts();
    ::operator delete(b);
    EXPECT_EQ(counts.allocs, 2u);
    EXPECT_EQ(counts.frees, 1u);
}
