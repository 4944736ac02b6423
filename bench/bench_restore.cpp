// The blocks right after a restore of a large studio: the instrument behind
// the CLAP binding plays 64-frame blocks at 48 kHz with a held note on a
// playing transport; a plug-in document of 256 modules (the built-in types in
// catalogue order, 200 cables, 32 macro knobs) is restored and applied on
// another thread and core, as the background task does, and each of the following
// 750 process calls (one second) is timed on this thread's CPU clock against
// the new studio's steady block, the median of 400 blocks after that second.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "clap/binding.h"
#include "host/clap_host.h"
#include "instance.h"
#include "lib/plugin_object.h"
#include "lib/texts.h"
#include "support/big_studio.h"

namespace hc = host::clap;
using namespace vantorium;

namespace {

constexpr std::uint32_t BLOCK = 64;
constexpr double RATE = 48000.0;
constexpr std::size_t MODULES = 256;
constexpr std::size_t CABLES = 200;
constexpr std::size_t MACRO_KNOBS = 32;
constexpr std::size_t FIRST_CALLS = 200;
constexpr std::size_t SECOND = 750;  // 64-frame blocks in one second at 48 kHz
constexpr std::size_t STEADY = 400;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class BigInstrument {
public:
    BigInstrument() : audio_(0, 2, BLOCK) {
        entry_->init("bench");
        const auto* factory = static_cast<const hc::factory_t*>(entry_->get_factory("clap.plugin-factory"));
        pl_ = hc::Plugin::create(factory, &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
        auto* inst = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p));
        shared_ = dynamic_cast<Plugin&>(inst->plugin()).shared;
        {
            auto studio = shared_->lock_studio();
            test::fill_studio(*studio, MODULES, CABLES, MACRO_KNOBS, MAX_RACKS);
            modules_ = studio->module_ids().size();
            studio.publish_macros();
        }
        document_ = shared_->save_document(shared_->macro_values());
        pl_.p->activate(pl_.p, RATE, 1, BLOCK);
        pl_.p->start_processing(pl_.p);
        in_.note(0, hc::NOTE_ON, 0, 45, 0.8);
        block();
        in_.clear();
    }
    ~BigInstrument() {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
        entry_->deinit();
    }

    std::size_t modules() const { return modules_; }

    // One process call; its cost on this thread's CPU clock.
    double block() {
        const double t0 = thread_seconds();
        hc::run(pl_, BLOCK, audio_, &in_, nullptr, &transport_);
        const double t1 = thread_seconds();
        transport_.song_pos_beats += static_cast<std::int64_t>(BLOCK / RATE * 2.0 * 2147483648.0);
        benchmark::DoNotOptimize(audio_.out[0][BLOCK - 1]);
        return t1 - t0;
    }

    // The host's restore, applied before the next block on another thread,
    // kept off this thread's core when the process may use another one.
    void restore() {
        shared_->set_pending_state(document_);
        const int audio_core = sched_getcpu();
        std::thread([this, audio_core] {
            cpu_set_t cores;
            if (audio_core >= 0 && sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1) {
                CPU_CLR(audio_core, &cores);
                sched_setaffinity(0, sizeof cores, &cores);
            }
            shared_->apply_pending_state(shared_->macro_values());
        }).join();
    }

private:
    const hc::entry_t* entry_ = reinterpret_cast<const hc::entry_t*>(&fw::clap::entry());
    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_;
    hc::InEvents in_;
    hc::transport_t transport_ = hc::playing_transport(120.0, 0.0);
    std::shared_ptr<StudioShared> shared_;
    std::string document_;
    std::size_t modules_ = 0;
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
