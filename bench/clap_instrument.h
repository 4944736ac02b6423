// The instrument behind the CLAP binding, as the shell, restore and editor
// benchmarks drive it: 48 kHz, held notes (one unless told) on a playing
// transport. The effect, when told, with its two inputs fed a quiet noise.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "framework/clap/binding.h"
#include "framework/instance.h"
#include "host/clap_host.h"
#include "lib/plugin_object.h"
#include "lib/texts.h"

namespace vantorium::bench {

// This thread's CPU time, in seconds.
inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class ClapInstrument {
public:
    static constexpr double RATE = 48000.0;

    // `prepare` fills the studio before activation; the first block, which
    // takes the notes, is run here.
    ClapInstrument(std::uint32_t block, const std::function<void(StudioShared&)>& prepare,
                   std::initializer_list<std::int16_t> keys = {45}, bool effect = false)
        : block_(block), audio_(effect ? 2 : 0, 2, block) {
        entry_->init("bench");
        const auto* factory = static_cast<const host::clap::factory_t*>(entry_->get_factory("clap.plugin-factory"));
        pl_ = host::clap::Plugin::create(factory, &host_.host,
                                         effect ? plugin_text::EFFECT_CLAP_ID : plugin_text::INSTRUMENT_CLAP_ID);
        std::uint32_t noise = 1;
        for (auto& channel : audio_.in)
            for (float& x : channel) {
                noise = noise * 1664525u + 1013904223u;
                x = static_cast<float>(noise >> 8) * (0.2f / 16777216.0f) - 0.1f;
            }
        auto* inst = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p));
        instance_ = inst;
        shared_ = dynamic_cast<Plugin&>(inst->plugin()).shared;
        prepare(*shared_);
        pl_.p->activate(pl_.p, RATE, 1, block_);
        pl_.p->start_processing(pl_.p);
        for (const std::int16_t key : keys) in_.note(0, host::clap::NOTE_ON, 0, key, 0.8);
        run();
        in_.clear();
    }
    ~ClapInstrument() {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
        entry_->deinit();
    }
    ClapInstrument(const ClapInstrument&) = delete;
    ClapInstrument& operator=(const ClapInstrument&) = delete;

    // One process call; the transport moves on by the block. The left
    // output's last sample.
    float run() {
        host::clap::run(pl_, block_, audio_, &in_, nullptr, &transport_);
        transport_.song_pos_beats += static_cast<std::int64_t>(block_ / RATE * 2.0 * 2147483648.0);
        return audio_.out[0][block_ - 1];
    }

    StudioShared& shared() { return *shared_; }
    // The events the next run() sends; kept until cleared.
    host::clap::InEvents& events() { return in_; }
    // The host's state calls (any thread but the one that runs blocks).
    std::string save() const { return pl_.save(); }
    bool load(const std::string& state) const { return pl_.load(state); }
    // CLAP's reset, as the host's audio thread calls it between two blocks.
    void reset() const { pl_.p->reset(pl_.p); }
    fw::Instance& instance() { return *instance_; }

private:
    const host::clap::entry_t* entry_ = reinterpret_cast<const host::clap::entry_t*>(&fw::clap::entry());
    std::uint32_t block_;
    host::clap::Host host_;
    host::clap::Plugin pl_;
    host::clap::Audio audio_;
    host::clap::InEvents in_;
    host::clap::transport_t transport_ = host::clap::playing_transport(120.0, 0.0);
    fw::Instance* instance_ = nullptr;
    std::shared_ptr<StudioShared> shared_;
};

}  // namespace vantorium::bench
