// The blocks right after a restore of a large studio: the instrument behind
// the CLAP binding plays 64-frame blocks at 48 kHz with a held note on a
// playing transport; a plug-in document of 256 modules (the built-in types in
// catalogue order, 200 cables, 32 macro knobs) is restored and applied on
// another thread and core, as the background task does, and each of the following
// 750 process calls (one second) is timed on this thread's CPU clock against
// the new studio's steady block, the median of 400 blocks after that second.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "clap_instrument.h"
#include "support/big_studio.h"

using namespace vantorium;

namespace {

constexpr std::uint32_t BLOCK = 64;
constexpr std::size_t MODULES = 256;
constexpr std::size_t CABLES = 200;
constexpr std::size_t MACRO_KNOBS = 32;
constexpr std::size_t FIRST_CALLS = 200;
constexpr std::size_t SECOND = 750;  // 64-frame blocks in one second at 48 kHz
constexpr std::size_t STEADY = 400;

class BigInstrument {
public:
    BigInstrument()
        : plugin_(BLOCK, [this](StudioShared& shared) {
              {
                  auto studio = shared.lock_studio();
                  test::fill_studio(*studio, MODULES, CABLES, MACRO_KNOBS, MAX_RACKS);
                  modules_ = studio->module_ids().size();
                  studio.publish_macros();
              }
              document_ = shared.save_document(shared.macro_values());
          }) {}

    std::size_t modules() const { return modules_; }

    // One process call; its cost on this thread's CPU clock.
    double block() {
        const double t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(plugin_.run());
        return bench::thread_seconds() - t0;
    }

    // The host's restore, applied before the next block on another thread,
    // kept off this thread's core when the process may use another one.
    void restore() {
        StudioShared& shared = plugin_.shared();
        shared.set_pending_state(document_);
        const int audio_core = sched_getcpu();
        std::thread([&shared, audio_core] {
            cpu_set_t cores;
            if (audio_core >= 0 && sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1) {
                CPU_CLR(audio_core, &cores);
                sched_setaffinity(0, sizeof cores, &cores);
            }
            shared.apply_pending_state(shared.macro_values());
        }).join();
    }

private:
    // Filled while the plug-in is made, before its studio is.
    std::string document_;
    std::size_t modules_ = 0;
    bench::ClapInstrument plugin_;
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Each block of the second after a restore as a ratio to the new studio's
// steady block, one row per restore.
using Ratios = std::vector<std::vector<double>>;

// The worst of the first `calls` blocks, where each block's figure is its
// median over the restores: a cost that every restore brings stays, a
// block that another process on the machine delayed once does not.
double worst_typical(const Ratios& rows, std::size_t calls) {
    double worst = 0.0;
    for (std::size_t i = 0; i < calls; ++i) {
        std::vector<double> column;
        for (const auto& row : rows) column.push_back(row[i]);
        worst = std::max(worst, median(column));
    }
    return worst;
}

double worst_seen(const Ratios& rows) {
    double worst = 0.0;
    for (const auto& row : rows) worst = std::max(worst, *std::max_element(row.begin(), row.end()));
    return worst;
}

std::vector<double> timed_blocks(BigInstrument& plugin, std::size_t n) {
    std::vector<double> t(n);
    for (double& x : t) x = plugin.block();
    return t;
}

std::vector<double> as_ratios(std::vector<double> t, double steady) {
    for (double& x : t) x /= steady;
    return t;
}

// Counters: the typical worst of the first 200 calls and of the second, the
// first call, the single worst block seen after the restores, and, as the
// machine's own noise, the single worst of as many blocks with no restore.
void BM_BlocksAfterRestore(benchmark::State& state) {
    BigInstrument plugin;
    if (plugin.modules() != MODULES) {
        state.SkipWithError("the studio did not get its modules");
        return;
    }
    timed_blocks(plugin, SECOND);
    Ratios after, quiet;
    double steady_sum = 0.0;
    for (auto _ : state) {
        plugin.restore();
        const std::vector<double> t = timed_blocks(plugin, SECOND);
        const double steady = median(timed_blocks(plugin, STEADY));
        after.push_back(as_ratios(t, steady));
        quiet.push_back(as_ratios(timed_blocks(plugin, SECOND), steady));
        steady_sum += steady;
    }
    std::vector<double> first;
    for (const auto& row : after) first.push_back(row[0]);
    state.counters["worst_first_200"] = worst_typical(after, FIRST_CALLS);
    state.counters["worst_first_second"] = worst_typical(after, SECOND);
    state.counters["first_call"] = median(first);
    state.counters["worst_seen_after"] = worst_seen(after);
    state.counters["worst_seen_quiet"] = worst_seen(quiet);
    state.counters["steady_ns_per_sample"] = steady_sum / static_cast<double>(state.iterations()) / BLOCK * 1e9;
}
BENCHMARK(BM_BlocksAfterRestore)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
