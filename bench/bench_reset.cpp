// What a reset costs the audio thread, through CLAP at 48 kHz in 64-frame
// blocks, for every demo rack (the effect's on the effect, fed a quiet
// noise) and for the fullest studios the plug-in takes: 256 modules of the
// built-in types in catalogue order with 240 cables, and 256 GRAINS, the
// type whose reset empties the most memory (4 s of recording each). Each
// iteration plays a chord for a while, then times on this thread's CPU
// clock an ordinary block, the block that carries an All Sound Off at its
// first sample with the chord struck again after it, and CLAP's reset()
// call alone. Counters, in microseconds: `block_us`, `sound_off_block_us`,
// `reset_us`; `ratio`: the All Sound Off block over the ordinary one.
// `block_budget_us` is one block's time (64 / 48000 s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clap_instrument.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"
#include "studio_fill.h"

using namespace vantorium;
namespace hc = host::clap;

namespace {

constexpr std::uint32_t BLOCK = 64;
constexpr std::int16_t CHORD[] = {48, 55, 60, 63};
constexpr int WARM_BLOCKS = 200;  // about a quarter of a second of the chord before each measurement

struct Rack {
    std::string name;
    bool effect = false;
    void (*fill)(Studio&, const DemoRack*) = nullptr;
    const DemoRack* demo = nullptr;
};

void demo_fill(Studio& s, const DemoRack* demo) { (void)load_demo(s, *demo); }
void fullest_fill(Studio& s, const DemoRack*) { bench::fill_many(s, bench::FULLEST); }
void grains_fill(Studio& s, const DemoRack*) {
    s.clear();
    for (std::size_t i = 1; i < MAX_RACKS; ++i) (void)s.add_rack("monolith144");
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < MAX_MODULES; ++i)
        if (const auto id = s.add_module("nuage", std::nullopt)) ids.push_back(*id);
    // Each records the one before it, so every buffer fills.
    for (std::size_t i = 1; i < ids.size(); ++i) (void)s.connect_named(ids[i - 1], "l", ids[i], "l");
}

std::vector<Rack> racks() {
    std::vector<Rack> list;
    for (const DemoRack& d : DEMO_RACKS) list.push_back({std::string(d.id), d.is_effect, demo_fill, &d});
    list.push_back({"fullest", false, fullest_fill});
    list.push_back({"grains256", false, grains_fill});
    return list;
}

void chord(hc::InEvents& in, std::uint32_t at) {
    for (const std::int16_t key : CHORD) in.note(at, hc::NOTE_ON, 0, key, 0.8);
}

void BM_ResetCost(benchmark::State& state) {
    const Rack rack = racks()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(rack.name);
    bench::ClapInstrument plugin(
        BLOCK,
        [&](StudioShared& shared) {
            const auto held = shared.lock_studio();
            rack.fill(*held, rack.demo);
            held.publish_macros();
        },
        {}, rack.effect);
    const auto timed = [&] {
        const double t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(plugin.run());
        return bench::thread_seconds() - t0;
    };
    double block = 0.0, sound_off = 0.0, reset = 0.0;
    for (auto _ : state) {
        hc::InEvents& in = plugin.events();
        in.clear();
        chord(in, 0);
        plugin.run();
        in.clear();
        for (int i = 0; i < WARM_BLOCKS; ++i) plugin.run();
        block += timed();
        in.midi(0, 0xB0, 120, 0);
        chord(in, 0);
        sound_off += timed();
        in.clear();
        for (int i = 0; i < WARM_BLOCKS; ++i) plugin.run();
        const double t0 = bench::thread_seconds();
        plugin.reset();
        reset += bench::thread_seconds() - t0;
    }
    const double us = 1e6 / static_cast<double>(state.iterations());
    state.counters["block_us"] = block * us;
    state.counters["sound_off_block_us"] = sound_off * us;
    state.counters["reset_us"] = reset * us;
    state.counters["ratio"] = sound_off / block;
    state.counters["block_budget_us"] = 1e6 * BLOCK / bench::ClapInstrument::RATE;
}
BENCHMARK(BM_ResetCost)
    ->DenseRange(0, static_cast<int>(DEMO_RACKS.size()) + 1)
    ->ArgName("rack")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
