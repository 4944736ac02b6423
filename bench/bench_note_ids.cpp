// What the held notes cost by the ids a host gives: one 64-frame block of
// 10^4 note-ons through CLAP into the instrument's starting patch (channel
// i % 16, key i / 16 % 128, so every one of the 2 048 notes is held at the
// end and most keys are taken again), then the next block's one wildcard
// note off, which ends them all. The notes carry ids of their own, or one id
// for every note (Arg 1), or 16 ids in turn (Arg 16); each iteration plays
// both blocks with unique ids and then with the argument's ids, each on an
// instrument of its own, every block timed on this thread's CPU clock.
// `on_ratio` and `off_ratio`: the argument's block over the unique ids'.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "clap_instrument.h"

using namespace vantorium;
namespace hc = host::clap;

namespace {

constexpr std::uint32_t BLOCK = 64;
constexpr std::uint32_t NOTE_ONS = 10000;
constexpr int CHANNELS = 16, KEYS = 128;

class IdInstrument {
public:
    // ids 0: each note its own.
    explicit IdInstrument(std::int32_t ids) : ids_(ids), instrument_(BLOCK, [](StudioShared&) {}, {}) {}

    // The seconds of the note-on block and of the note-off block.
    std::pair<double, double> play() {
        hc::InEvents& in = instrument_.events();
        in.clear();
        for (std::uint32_t i = 0; i < NOTE_ONS; ++i) {
            const std::uint32_t id =
                ids_ == 0 ? next_id_++ & 0x7FFFFFFFu : i % static_cast<std::uint32_t>(ids_);
            in.note(static_cast<std::uint32_t>(std::uint64_t{i} * BLOCK / NOTE_ONS), hc::NOTE_ON,
                    static_cast<std::int16_t>(i % CHANNELS), static_cast<std::int16_t>(i / CHANNELS % KEYS), 0.7, static_cast<std::int32_t>(id));
        }
        const double on = timed();
        in.clear();
        in.note(0, hc::NOTE_OFF, -1, -1, 0.0, -1);
        const double off = timed();
        in.clear();
        return {on, off};
    }

private:
    double timed() {
        const double t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(instrument_.run());
        return bench::thread_seconds() - t0;
    }

    std::int32_t ids_;
    std::uint32_t next_id_ = 0;
    bench::ClapInstrument instrument_;
};

void BM_NoteIds(benchmark::State& state) {
    IdInstrument unique(0), given(static_cast<std::int32_t>(state.range(0)));
    double unique_on = 0.0, unique_off = 0.0, on = 0.0, off = 0.0;
    for (auto _ : state) {
        const auto [u_on, u_off] = unique.play();
        const auto [g_on, g_off] = given.play();
        unique_on += u_on;
        unique_off += u_off;
        on += g_on;
        off += g_off;
    }
    const double ms = 1e3 / static_cast<double>(state.iterations());
    state.counters["unique_on_ms"] = unique_on * ms;
    state.counters["unique_off_ms"] = unique_off * ms;
    state.counters["on_ms"] = on * ms;
    state.counters["off_ms"] = off * ms;
    state.counters["on_ratio"] = on / unique_on;
    state.counters["off_ratio"] = off / unique_off;
}
BENCHMARK(BM_NoteIds)->ArgName("ids")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
