// The blocks right after a restore of a large studio: the instrument behind
// the CLAP binding plays 64-frame blocks at 48 kHz with a held note on a
// playing transport.
//
// Between blocks: a plug-in document of 256 modules (the built-in types in
// catalogue order, 200 cables, 32 macro knobs) is restored and applied on
// another thread and core, and each of the following 750 process calls (one
// second) is timed on this thread's CPU clock against the new studio's steady
// block, the median of 400 blocks after that second.
//
// In real time: the blocks come at their period, as a host's audio thread
// runs them, while the host's thread restores "Acid Bass" and the 256-module
// document in turn, 30 times, through the CLAP state call. Each restore's
// window runs from the call to the third block after the restore is in; its
// dearest call is held against the 99th percentile of the calls outside every
// window, and the calls later than the period are counted in and out of the
// windows.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "clap_instrument.h"
#include "playable/demo_racks.h"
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
constexpr std::size_t PACED_RESTORES = 30;
constexpr double PERIOD = BLOCK / bench::ClapInstrument::RATE;  // seconds
constexpr std::size_t WINDOW_TAIL = 3;  // blocks after the restore is in that still belong to its window
constexpr std::size_t WARM_UP = 200;    // calls before the first restore, left out of every figure

// Keeps the calling thread off `core` when the process may run elsewhere.
void avoid_core(int core) {
    cpu_set_t cores;
    if (core >= 0 && sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1) {
        CPU_CLR(core, &cores);
        sched_setaffinity(0, sizeof cores, &cores);
    }
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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
          }) {
        // The host's saved states of both studios.
        big_state_ = plugin_.save();
        {
            auto studio = plugin_.shared().lock_studio();
            (void)load_demo(*studio, *DemoRack::by_id("acid"));
            studio.publish_macros();
        }
        acid_state_ = plugin_.save();
        plugin_.load(big_state_);
    }

    std::size_t modules() const { return modules_; }

    // One process call; its cost on this thread's CPU clock.
    double block() {
        const double t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(plugin_.run());
        return bench::thread_seconds() - t0;
    }
    void run() { benchmark::DoNotOptimize(plugin_.run()); }

    // The host's restore, applied before the next block on another thread,
    // kept off this thread's core when the process may use another one.
    void restore() {
        StudioShared& shared = plugin_.shared();
        shared.set_pending_state(document_);
        const int audio_core = sched_getcpu();
        std::thread([&shared, audio_core] {
            avoid_core(audio_core);
            shared.apply_pending_state(shared.macro_values());
        }).join();
    }

    // The host's state call with the 256-module studio or "Acid Bass"; until
    // the restore is in.
    void host_restore(bool big) {
        plugin_.load(big ? big_state_ : acid_state_);
        while (plugin_.shared().restore_waiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

private:
    // Filled while the plug-in is made, before its studio is.
    std::string document_;
    std::size_t modules_ = 0;
    bench::ClapInstrument plugin_;
    std::string big_state_, acid_state_;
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

// ---------------------------------------------------------------- in real time

struct Call {
    double start, wall, cpu;  // seconds: from the run's start, and the call's cost on both clocks
};
struct Window {
    double from, applied;  // the state call, and when the restore was in
};

struct PacedRun {
    std::vector<Call> calls;
    std::vector<Window> windows;
};

// The audio thread keeps the period; the host's thread restores in turn.
PacedRun paced_run(BigInstrument& plugin) {
    PacedRun run;
    run.calls.reserve(static_cast<std::size_t>(PACED_RESTORES * 0.5 / PERIOD) + 4 * WARM_UP);
    run.windows.reserve(PACED_RESTORES);
    const double origin = wall_seconds();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> calls_so_far{0};
    const int audio_core = sched_getcpu();
    std::thread host([&] {
        avoid_core(audio_core);
        while (calls_so_far.load() < WARM_UP) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::size_t k = 0; k < PACED_RESTORES; ++k) {
            // Restores 240 to 320 ms apart, off the blocks' grid.
            std::this_thread::sleep_for(std::chrono::milliseconds(240 + 17 * (k % 5)));
            const double from = wall_seconds() - origin;
            plugin.host_restore(k % 2 == 0);
            run.windows.push_back({from, wall_seconds() - origin});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = true;
    });
    double deadline = wall_seconds();
    while (!done) {
        const timespec at{static_cast<time_t>(deadline), static_cast<long>((deadline - static_cast<double>(static_cast<time_t>(deadline))) * 1e9)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        const double t0 = wall_seconds(), c0 = bench::thread_seconds();
        plugin.run();
        const double t1 = wall_seconds(), c1 = bench::thread_seconds();
        run.calls.push_back({t0 - origin, t1 - t0, c1 - c0});
        calls_so_far.store(run.calls.size());
        // A late call moves the grid on rather than bunching the next ones.
        deadline = std::max(deadline + PERIOD, t1);
    }
    host.join();
    return run;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The real-time figures as counters; `us` names are microseconds.
void paced_counters(benchmark::State& state, const PacedRun& run) {
    std::vector<int> window_of(run.calls.size(), -1);
    for (std::size_t w = 0; w < run.windows.size(); ++w) {
        std::size_t tail = 0;
        for (std::size_t i = 0; i < run.calls.size() && tail < WINDOW_TAIL; ++i) {
            const Call& c = run.calls[i];
            if (c.start + c.wall < run.windows[w].from) continue;
            window_of[i] = static_cast<int>(w);
            if (c.start >= run.windows[w].applied) ++tail;
        }
    }
    std::vector<double> worst_wall(run.windows.size(), 0.0), worst_cpu(run.windows.size(), 0.0);
    std::vector<double> elsewhere_wall, elsewhere_cpu;
    double late_in = 0.0, in = 0.0, late_out = 0.0;
    for (std::size_t i = WARM_UP; i < run.calls.size(); ++i) {
        const Call& c = run.calls[i];
        const bool late = c.wall > PERIOD;
        if (window_of[i] >= 0) {
            const auto w = static_cast<std::size_t>(window_of[i]);
            worst_wall[w] = std::max(worst_wall[w], c.wall);
            worst_cpu[w] = std::max(worst_cpu[w], c.cpu);
            in += 1.0;
            late_in += late ? 1.0 : 0.0;
        } else {
            elsewhere_wall.push_back(c.wall);
            elsewhere_cpu.push_back(c.cpu);
            late_out += late ? 1.0 : 0.0;
        }
    }
    const double p99_wall = percentile(elsewhere_wall, 0.99), p99_cpu = percentile(elsewhere_cpu, 0.99);
    const double out = static_cast<double>(elsewhere_wall.size());
    state.counters["restores"] = static_cast<double>(run.windows.size());
    state.counters["worst_call_over_p99"] = *std::max_element(worst_wall.begin(), worst_wall.end()) / p99_wall;
    state.counters["worst_cpu_over_p99"] = *std::max_element(worst_cpu.begin(), worst_cpu.end()) / p99_cpu;
    state.counters["window_worst_us"] = *std::max_element(worst_wall.begin(), worst_wall.end()) * 1e6;
    state.counters["window_median_worst_us"] = percentile(worst_wall, 0.5) * 1e6;
    state.counters["p99_elsewhere_us"] = p99_wall * 1e6;
    state.counters["late_in_windows"] = late_in;
    state.counters["calls_in_windows"] = in;
    state.counters["late_elsewhere"] = late_out;
    state.counters["calls_elsewhere"] = out;
    state.counters["late_rate_ratio"] = late_out > 0.0 ? (late_in / in) / (late_out / out) : (late_in > 0.0 ? 1e9 : 0.0);
}

// Counters: the typical worst of the first 200 calls and of the second, the
// first call, the single worst block seen after the restores, and, as the
// machine's own noise, the single worst of as many blocks with no restore;
// then the real-time run's figures.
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
    paced_counters(state, paced_run(plugin));
}
BENCHMARK(BM_BlocksAfterRestore)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
