// The blocks right after a restore of a large studio: the instrument behind
// the CLAP binding plays 64-frame blocks at 48 kHz with a held note on a
// playing transport; a plug-in document of 256 modules (the built-in types in
// catalogue order, 200 cables, 32 macro knobs) is restored and applied on
// another thread, as the background task does, and each of the following
// 750 process calls (one second) is timed on this thread's CPU clock against
// the new studio's steady block, the median of 400 blocks after that second.
// Counters: the worst ratio of the first 200 calls and of the whole second,
// the first call's ratio, and the steady block per sample.
#include <benchmark/benchmark.h>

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
        document_ = shared_->save_document();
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

    // The host's restore, applied on another thread before the next block.
    void restore() {
        shared_->set_pending_state(document_);
        std::thread([this] { shared_->apply_pending_state(); }).join();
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

void BM_BlocksAfterRestore(benchmark::State& state) {
    BigInstrument plugin;
    if (plugin.modules() != MODULES) {
        state.SkipWithError("the studio did not get its modules");
        return;
    }
    for (std::size_t i = 0; i < SECOND; ++i) plugin.block();
    double worst_first = 0.0, worst_second = 0.0, first = 0.0, steady_sum = 0.0;
    std::vector<double> after(SECOND), steady(STEADY);
    for (auto _ : state) {
        plugin.restore();
        for (double& t : after) t = plugin.block();
        for (double& t : steady) t = plugin.block();
        const double s = median(steady);
        steady_sum += s;
        first = std::max(first, after[0] / s);
        worst_first = std::max(worst_first, *std::max_element(after.begin(), after.begin() + FIRST_CALLS) / s);
        worst_second = std::max(worst_second, *std::max_element(after.begin(), after.end()) / s);
    }
    state.counters["worst_first_200"] = worst_first;
    state.counters["worst_first_second"] = worst_second;
    state.counters["first_call"] = first;
    state.counters["steady_ns_per_sample"] = steady_sum / static_cast<double>(state.iterations()) / BLOCK * 1e9;
}
BENCHMARK(BM_BlocksAfterRestore)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
