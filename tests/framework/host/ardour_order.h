#pragma once
// One instance driven as Ardour 7 drives a VST3 plug-in on a track through a
// session's load, an export and the session's end, on the threads Ardour
// uses. The main thread creates and activates the instance, restores its
// state while the audio thread already runs idle cycles of 1 024 frames,
// reads every parameter back as Ardour's shadow copy does, and saves the
// session while the audio thread renders (handing the MIDI controller values
// the audio thread set back through setParamNormalized). The audio thread
// runs the pre-roll as Ardour does (a cycle split 16 + 1 008, one of 768),
// then rolls with notes, a CC 120 through the MIDI mapping and an output
// event list, then deactivates and activates the instance itself, as
// Ardour's export does when it ends, and plays on. The main thread ends it:
// its event buses off, processing and activation off, handler dropped,
// terminated, released.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "vst3_host.h"

namespace host::vst3 {

struct ArdourRound {
    std::vector<float> after;  // the left channel from the re-activation on
    std::vector<std::string> handler_calls;
    std::string saved;  // the last state the main thread saved
};

inline constexpr int32_t ARDOUR_CYCLE = 1024;

// `inputs`: the main input's channels (0 for an instrument).
inline ArdourRound ardour_round(void* factory, const unsigned char* cid, const std::string& state, uint32_t inputs) {
    ArdourRound round;
    Plugin pl = Plugin::create(factory, cid);
    if (!pl.component || !pl.processor || !pl.controller) return round;
    const auto& comp = pl.comp();
    const auto& proc = pl.proc();
    const auto& ctrl = pl.ctrl();

    // Main thread: what VST3PI's constructor and the insert's activation do.
    Handler handler;
    comp.initialize(pl.component, nullptr);
    ctrl.initialize(pl.controller, nullptr);
    ctrl.set_component_handler(pl.controller, &handler);
    std::vector<uint32_t> params;
    for (int32_t i = 0; i < ctrl.get_parameter_count(pl.controller); ++i) params.push_back(pl.param_id(i));
    uint32_t cc120 = 0;
    {
        void* mapping = nullptr;
        vt<unknown_vt>(pl.component).query(pl.component, MIDI_MAPPING.b, &mapping);
        if (mapping) {
            vt<midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 0, 120, &cc120);
            vt<unknown_vt>(mapping).release(mapping);
        }
    }
    for (int32_t dir : {0, 1}) comp.activate_bus(pl.component, 1, dir, 0, 1);
    uint64_t stereo = 3;
    proc.set_bus_arrangements(pl.processor, inputs ? &stereo : nullptr, inputs ? 1 : 0, &stereo, 1);
    setup_t setup{0, 0, ARDOUR_CYCLE, 48000.0};
    proc.setup_processing(pl.processor, &setup);
    comp.set_active(pl.component, 1);
    proc.set_processing(pl.processor, 1);

    std::atomic<int> cycles{0};
    std::atomic<bool> loaded{false}, done{false};
    std::thread audio([&] {
        Block block(inputs, 2, ARDOUR_CYCLE);
        EventList in, out;
        ValueQueue q(cc120);
        ParamChanges changes;
        block.data.in_events = &in;
        block.data.out_events = &out;
        block.data.in_changes = &changes;
        block.data.context = &block.context;
        block.context.tempo = 120.0;
        block.context.sample_rate = 48000.0;
        int64_t t = 0;
        const auto cycle = [&](int32_t frames, bool rolling) {
            for (uint32_t c = 0; c < inputs; ++c)
                for (int32_t i = 0; i < frames; ++i)
                    block.in[c][static_cast<size_t>(i)] =
                        rolling ? 0.25f * static_cast<float>(std::sin(0.0575 * static_cast<double>(t + i))) : 0.0f;
            block.data.samples = frames;
            block.context.state = rolling ? 2u | (1u << 10) : (1u << 10);
            block.context.project_time_samples = t;
            block.run(pl);
            changes.queues.clear();
            in.events.clear();
            out.events.clear();
            if (rolling) t += frames;
            cycles.fetch_add(1);
        };
        const auto notes = [&](int k) {
            if (k % 8 == 0) in.note_on(100, 0, static_cast<int16_t>(48 + k % 24), 0.8f);
            if (k % 8 == 5) in.note_off(300, 0, static_cast<int16_t>(48 + (k - 5) % 24), 0.5f);
            if (k == 20 && cc120) {
                q.points = {{512, 0.0}};
                changes.queues = {&q};
            }
        };
        // Idle cycles until the session has loaded, the restore among them.
        for (int k = 0; k < 20 || !loaded.load(); ++k) cycle(ARDOUR_CYCLE, false);
        // The pre-roll: a cycle split where the latency pre-roll ends, and one of 768.
        cycle(16, false);
        cycle(ARDOUR_CYCLE - 16, false);
        cycle(768, false);
        for (int k = 0; k < 40; ++k) {
            notes(k);
            cycle(ARDOUR_CYCLE, true);
        }
        // The export ends: Ardour flushes the inserts on its process thread.
        proc.set_processing(pl.processor, 0);
        comp.set_active(pl.component, 0);
        comp.set_active(pl.component, 1);
        proc.set_processing(pl.processor, 1);
        t = 0;
        for (int k = 0; k < 24; ++k) {
            notes(k);
            cycle(ARDOUR_CYCLE, true);
            round.after.insert(round.after.end(), block.out[0].begin(), block.out[0].end());
        }
        done = true;
    });

    // Main thread: the session loads while the audio thread idles.
    while (cycles.load() < 3) std::this_thread::yield();
    Stream restore(state);
    comp.set_state(pl.component, &restore);
    restore.pos = 0;
    ctrl.set_component_state(pl.controller, &restore);
    for (const uint32_t id : params) (void)ctrl.get_param_normalized(pl.controller, id);
    loaded = true;
    // Ardour saves the session as the audio thread renders, handing back what
    // the audio thread's MIDI controller changes left in its shadow copy.
    while (!done.load()) {
        if (cc120) ctrl.set_param_normalized(pl.controller, cc120, 0.0);
        round.saved = pl.save();
        std::this_thread::yield();
    }
    audio.join();

    for (int32_t dir : {0, 1}) comp.activate_bus(pl.component, 1, dir, 0, 0);
    proc.set_processing(pl.processor, 0);
    comp.set_active(pl.component, 0);
    ctrl.set_component_handler(pl.controller, nullptr);
    ctrl.terminate(pl.controller);
    comp.terminate(pl.component);
    pl.release();
    round.handler_calls = handler.calls;
    return round;
}

// `rounds` rounds of one class: each saves the restored state (the saved text
// holds `restored`), tells the handler only of the restore, and plays, from
// the re-activation on, what the first round played.
inline void expect_rounds_alike(void* factory, const unsigned char* cid, const std::string& state, uint32_t inputs,
                                int rounds, const std::string& restored) {
    std::vector<float> first;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        const ArdourRound round = ardour_round(factory, cid, state, inputs);
        ASSERT_FALSE(round.after.empty()) << "no instance";
        EXPECT_TRUE(std::any_of(round.after.begin(), round.after.end(), [](float x) { return x != 0.0f; }));
        EXPECT_NE(round.saved.find(restored), std::string::npos) << "the restored state is not what was saved: " << round.saved;
        // The restore's own notice, on the main thread; nothing from the audio thread.
        EXPECT_EQ(round.handler_calls, std::vector<std::string>{"restart 4"});
        if (r == 0) first = round.after;
        else EXPECT_TRUE(round.after == first) << "the render after the re-activation differs from round 0's";
    }
}

}  // namespace host::vst3
