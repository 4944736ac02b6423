// What the plug-in shell costs on top of the engine: the instrument's process
// call through the CLAP binding (events, macro sync, transport messages,
// sub-blocks of 64 samples, MIDI both ways, output copy and meters) against
// Engine::process alone on the same patch, both with one held note on a
// playing transport, in blocks of 512 samples at 48 kHz. Patch 0 is the
// starting patch, 1 the "acid" demo rack. Compare the per_sample counters,
// or read the ratio of the two run in turns. The engine alone also plays
// patch 2, the "pad" demo rack, with a chord on all four of its voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "clap_instrument.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"

using namespace vantorium;

namespace {

constexpr std::uint32_t BLOCK = 512;
constexpr double RATE = bench::ClapInstrument::RATE;
constexpr std::uint8_t ONE_NOTE[] = {45};  // the note the CLAP instrument holds
constexpr std::uint8_t CHORD[] = {45, 52, 57, 61};
struct Patch {
    std::string_view demo;
    std::span<const std::uint8_t> keys;
};
constexpr Patch PATCHES[] = {{"", ONE_NOTE}, {"acid", ONE_NOTE}, {"pad", CHORD}};

void load_patch(Studio& studio, std::string_view demo) {
    if (!demo.empty()) (void)load_demo(studio, *DemoRack::by_id(demo));
}

void set_per_sample(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    // Seconds per sample, printed with its SI prefix ("470n" is 470 ns).
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The instrument behind the CLAP binding with the patch.
bench::ClapInstrument clap_instrument(std::string_view demo) {
    return {BLOCK, [demo](StudioShared& shared) { load_patch(*shared.lock_studio(), demo); }};
}

// The same patch in an engine of its own, called once per block.
class EngineAlone {
public:
    explicit EngineAlone(const Patch& patch)
        : studio_(Studio::create(static_cast<float>(RATE), StudioKind::Instrument).first),
          engine_((load_patch(studio_, patch.demo), studio_.rebuild_engine(static_cast<float>(RATE)))),
          left_(BLOCK),
          right_(BLOCK) {
        auto [to_engine, engine_in] = new_midi_ring();
        auto [engine_out, from_engine] = new_midi_ring();
        engine_.set_midi_in(std::move(engine_in));
        engine_.set_midi_out(std::move(engine_out));
        to_engine_ = std::move(to_engine);
        from_engine_ = std::move(from_engine);
        for (std::uint8_t key : patch.keys) to_engine_.try_push(MidiMsg::three(0x90, key, 102));
        block();
    }
    float block() {
        engine_.ctx.host = HostTransport{beat_, 120.0f, true};
        engine_.process_no_input(left_, right_);
        while (from_engine_.pop()) {
        }
        beat_ += BLOCK / RATE * 2.0;
        return left_[BLOCK - 1];
    }

private:
    Studio studio_;
    Engine engine_;
    RingProducer<MidiMsg> to_engine_;
    RingConsumer<MidiMsg> from_engine_;
    std::vector<float> left_, right_;
    double beat_ = 0.0;
};

void BM_InstrumentThroughClap(benchmark::State& state) {
    auto plugin = clap_instrument(PATCHES[state.range(0)].demo);
    for (auto _ : state) benchmark::DoNotOptimize(plugin.run());
    set_per_sample(state);
}
BENCHMARK(BM_InstrumentThroughClap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InstrumentEngineAlone(benchmark::State& state) {
    EngineAlone engine(PATCHES[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(engine.block());
    set_per_sample(state);
}
BENCHMARK(BM_InstrumentEngineAlone)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Both in turns, block by block, each timed on this thread's CPU clock: on a
// busy machine both see the same conditions, so their ratio holds where the
// two benchmarks above drift apart.
void BM_InstrumentShellRatio(benchmark::State& state) {
    auto plugin = clap_instrument(PATCHES[state.range(0)].demo);
    EngineAlone engine(PATCHES[state.range(0)]);
    double in_plugin = 0.0, in_engine = 0.0;
    for (auto _ : state) {
        const double t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(plugin.run());
        const double t1 = bench::thread_seconds();
        benchmark::DoNotOptimize(engine.block());
        in_engine += bench::thread_seconds() - t1;
        in_plugin += t1 - t0;
    }
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    state.counters["plugin_ns_per_sample"] = in_plugin / samples * 1e9;
    state.counters["engine_ns_per_sample"] = in_engine / samples * 1e9;
    state.counters["ratio"] = in_plugin / in_engine;
}
BENCHMARK(BM_InstrumentShellRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
