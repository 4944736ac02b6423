// What a reset costs the audio thread, through CLAP at 48 kHz in 64-frame
// blocks, for every demo rack (the effect's on the effect, fed a quiet
// noise) and for the fullest studios the plug-in takes: 256 modules of the
// built-in types in catalogue order with 240 cables, 256 GRAINS (4 s of
// recording each, emptied whole) and 256 LOOPERs that have recorded their
// whole 16 s, the most memory a reset empties. Each iteration plays a chord
// for a while (for the LOOPERs, their whole length), then times on this
// thread's CPU clock an ordinary block, the block that carries an All Sound
// Off at its first sample with the chord struck again after it, and, as
// long a while later, CLAP's reset() call alone. Counters, in microseconds:
// `block_us`, `sound_off_block_us`, `reset_us`; `ratio`: the All Sound Off
// block over the ordinary one. `block_budget_us` is one block's time
// (64 / 48000 s).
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
// A LOOPER's reset empties only what it has recorded: its 16 s are 12 000 blocks.
constexpr int LOOPER_BLOCKS = 16 * 48000 / BLOCK + WARM_BLOCKS;

struct Rack {
    std::string name;
    bool effect = false;
    void (*fill)(Studio&, const DemoRack*) = nullptr;
    const DemoRack* demo = nullptr;
    int warm_blocks = WARM_BLOCKS;
    std::size_t modules = 0;  // how many the studio must hold, for the full ones
};

void demo_fill(Studio& s, const DemoRack* demo) { (void)load_demo(s, *demo); }
void fullest_fill(Studio& s, const DemoRack*) { bench::fill_many(s, bench::FULLEST); }
// Every slot of a studio holding one type, each module fed by the one
// before it, so that every buffer fills.
std::vector<std::uint16_t> chain_of(Studio& s, const char* type, const char* out, const char* in) {
    s.clear();
    for (std::size_t i = 1; i < MAX_RACKS; ++i) (void)s.add_rack("monolith144");
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < MAX_MODULES; ++i)
        if (const auto id = s.add_module(type, std::nullopt)) ids.push_back(*id);
    for (std::size_t i = 1; i < ids.size(); ++i) (void)s.connect_named(ids[i - 1], out, ids[i], in);
    return ids;
}
void grains_fill(Studio& s, const DemoRack*) { (void)chain_of(s, "nuage", "l", "l"); }
void loopers_fill(Studio& s, const DemoRack*) {
    // Record on from the start, and after every reset: each keeps recording
    // until its buffer is full.
    for (const std::uint16_t id : chain_of(s, "looper", "out", "in")) (void)s.set_param_named(id, "rec", 1.0f);
}

std::vector<Rack> racks() {
    std::vector<Rack> list;
    for (const DemoRack& d : DEMO_RACKS) list.push_back({std::string(d.id), d.is_effect, demo_fill, &d});
    list.push_back({"fullest", false, fullest_fill, nullptr, WARM_BLOCKS, MAX_MODULES});
    list.push_back({"grains256", false, grains_fill, nullptr, WARM_BLOCKS, MAX_MODULES});
    list.push_back({"loopers256", false, loopers_fill, nullptr, LOOPER_BLOCKS, MAX_MODULES});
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
    // 256 LOOPERs take 786 MB of the engine's 1 GiB of module memory.
    if (plugin.shared().lock_studio()->module_ids().size() < rack.modules) {
        state.SkipWithError("the studio is not full");
        return;
    }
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
        for (int i = 0; i < rack.warm_blocks; ++i) plugin.run();
        block += timed();
        in.midi(0, 0xB0, 120, 0);
        chord(in, 0);
        sound_off += timed();
        in.clear();
        for (int i = 0; i < rack.warm_blocks; ++i) plugin.run();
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
// An iteration of the LOOPERs records 16 s twice, 4 to 5 s of this thread: fewer of them.
BENCHMARK(BM_ResetCost)
    ->Arg(static_cast<int>(DEMO_RACKS.size()) + 2)
    ->ArgName("rack")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
