#pragma once
// One plug-in instance in this process, driven through the framework's
// instance as both bindings drive it, with the plug-in object at hand for
// reading its fields. Every test process gets an empty data folder of its
// own, so no custom module of the machine's user reaches the studio.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/instance.h"
#include "lib/plugin_object.h"
#include "lib/products.h"

namespace vantorium::test {

inline constexpr std::size_t INSTRUMENT = 0;
inline constexpr std::size_t EFFECT = 1;

// Collects what the plug-in sends to the host.
class RecordingSink final : public fw::EventSink {
public:
    bool send(const fw::NoteEvent& event) noexcept override {
        events.push_back(event);
        return true;
    }
    std::vector<fw::NoteEvent> events;
};

class PluginRig {
public:
    explicit PluginRig(std::size_t type = INSTRUMENT, std::uint32_t max_block = 512)
        : inst(fw::product_plugins()[type]), out(2, std::vector<float>(max_block, 0.0f)),
          in(2, std::vector<float>(max_block, 0.0f)) {}

    Plugin& plugin() { return dynamic_cast<Plugin&>(inst.plugin()); }
    StudioShared& shared() { return *plugin().shared; }

    bool activate(double rate = 48000.0, std::uint32_t max_block = 512) {
        if (!inst.activate(rate, 1, max_block)) return false;
        inst.reset();
        return true;
    }

    // One host block of n samples with these events and macro changes (index, time, value).
    struct Change {
        std::size_t macro;
        std::uint32_t time;
        float value;
    };
    fw::ProcessStatus run(std::uint32_t n, const fw::Transport& transport = {}, const std::vector<fw::NoteEvent>& events = {},
                          const std::vector<Change>& changes = {}) {
        if (n > out[0].size()) {
            ADD_FAILURE() << "a block of " << n << " samples in buffers of " << out[0].size();
            return fw::ProcessStatus::Error;
        }
        float* outs[2] = {out[0].data(), out[1].data()};
        const float* ins[2] = {in[0].data(), in[1].data()};
        inst.begin_block(fw::HostAudio{n, outs, 2, ins, 2}, transport, &sink);
        for (const auto& e : events) inst.add_event(e);
        for (const auto& c : changes) inst.add_change(c.time, inst.params()[c.macro], c.value);
        return inst.end_block();
    }

    // The root-mean-square level of output channel 0 over the first n samples.
    double rms(std::uint32_t n) const {
        double sum = 0.0;
        for (std::uint32_t i = 0; i < n; ++i) sum += double{out[0][i]} * out[0][i];
        return std::sqrt(sum / n);
    }

    fw::Instance inst;
    std::vector<std::vector<float>> out, in;
    RecordingSink sink;
};

// Waits up to 10 seconds for `done`; whether it came.
inline bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline fw::NoteEvent note(fw::NoteKind kind, std::uint32_t time, int key, double velocity, int channel = 0) {
    return fw::NoteEvent::from_host(time, kind, channel, key, -1, velocity).value();
}

inline fw::Transport playing_at(double beats, double tempo = 120.0) {
    fw::Transport t;
    t.playing = true;
    t.tempo = tempo;
    t.pos_beats = beats;
    return t;
}

}  // namespace vantorium::test
