// What the plug-in shell costs on top of the engine: the instrument's process
// call through the CLAP binding (events, macro sync, transport messages,
// sub-blocks of 64 samples, MIDI both ways, output copy and meters) against
// Engine::process alone on the same patch, both with one held note on a
// playing transport, in blocks of 512 samples at 48 kHz. Patch 0 is the
// starting patch, 1 the "acid" demo rack. Compare the ns_per_sample counters.
#include <benchmark/benchmark.h>

#include <string_view>

#include "clap/binding.h"
#include "host/clap_host.h"
#include "instance.h"
#include "lib/plugin_object.h"
#include "lib/texts.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"

namespace hc = host::clap;
using namespace vantorium;

namespace {

constexpr std::uint32_t BLOCK = 512;
constexpr double RATE = 48000.0;
constexpr std::string_view PATCHES[] = {"", "acid"};

void load_patch(Studio& studio, std::string_view demo) {
    if (!demo.empty()) (void)studio.load_demo(*DemoRack::by_id(demo));
}

void set_per_sample(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    state.counters["ns_per_sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}

void BM_InstrumentThroughClap(benchmark::State& state) {
    const auto* entry = reinterpret_cast<const hc::entry_t*>(&fw::clap::entry());
    entry->init("bench");
    const auto* factory = static_cast<const hc::factory_t*>(entry->get_factory("clap.plugin-factory"));
    hc::Host host;
    auto pl = hc::Plugin::create(factory, &host.host, plugin_text::INSTRUMENT_CLAP_ID);
    auto& object = dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl.p))->plugin());
    load_patch(*object.shared->lock_studio(), PATCHES[state.range(0)]);
    pl.p->activate(pl.p, RATE, 1, BLOCK);
    pl.p->start_processing(pl.p);
    hc::Audio audio(0, 2, BLOCK);
    hc::InEvents in;
    in.note(0, hc::NOTE_ON, 0, 45, 0.8);
    hc::transport_t tr = hc::playing_transport(120.0, 0.0);
    hc::run(pl, BLOCK, audio, &in, nullptr, &tr);
    in.clear();
    for (auto _ : state) {
        tr.song_pos_beats += static_cast<std::int64_t>(BLOCK / RATE * 2.0 * 2147483648.0);
        hc::run(pl, BLOCK, audio, &in, nullptr, &tr);
        benchmark::DoNotOptimize(audio.out[0][BLOCK - 1]);
    }
    set_per_sample(state);
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
    entry->deinit();
}
BENCHMARK(BM_InstrumentThroughClap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InstrumentEngineAlone(benchmark::State& state) {
    auto [studio, first] = Studio::create(static_cast<float>(RATE), StudioKind::Instrument);
    load_patch(studio, PATCHES[state.range(0)]);
    Engine engine = studio.rebuild_engine(static_cast<float>(RATE));
    auto [to_engine, engine_in] = new_midi_ring();
    auto [engine_out, from_engine] = new_midi_ring();
    engine.set_midi_in(std::move(engine_in));
    engine.set_midi_out(std::move(engine_out));
    std::vector<float> left(BLOCK), right(BLOCK);
    to_engine.try_push(MidiMsg::three(0x90, 45, 102));
    double beat = 0.0;
    for (auto _ : state) {
        engine.ctx.host = HostTransport{beat, 120.0f, true};
        engine.process_no_input(left, right);
        while (from_engine.pop()) {
        }
        beat += BLOCK / RATE * 2.0;
        benchmark::DoNotOptimize(left[BLOCK - 1]);
    }
    set_per_sample(state);
}
BENCHMARK(BM_InstrumentEngineAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
