// What an open editor costs the process while nothing moves: the
// instrument's editor on its starting patch (or the "pad" demo) in the
// framework's top-level window of 1280 × 800, on an Xvfb of the benchmark's
// own with Mesa's software OpenGL, ticked by the framework's glue as the
// standalone program ticks it, for a fixed time. The process's CPU time
// (every thread: the GUI thread, Mesa's rasterising threads) is read from
// /proc/self/stat before and after. Counters: `cpu_percent` of one core,
// `frames_per_s` (editor frames run) and `pictures_per_s` (frames rendered
// and swapped); no audio runs.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "framework/gui/editor_session.h"
#include "host/test_display.h"
#include "instance.h"
#include "lib/plugin_object.h"
#include "playable/demo_racks.h"

using namespace vantorium;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto SETTLE = std::chrono::seconds(1);   // the first frames, the fit
constexpr auto MEASURED = std::chrono::seconds(4);

// utime + stime of the whole process, in seconds.
double process_cpu_seconds() {
    std::ifstream f("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces, in parentheses.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The standalone program's loop: wait for the X connection at most a tick, then tick.
void run_for(fw::gui::EditorDriver& driver, Clock::duration time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) {
        pollfd fd{driver.fd(), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(fw::gui::TICK_MS));
        driver.tick(Clock::now());
    }
}

void run_idle(benchmark::State& bench, bool pad) {
    if (const std::string& error = host::x11::display_error(); !error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    fw::Instance instance(fw::product_plugins()[0]);
    if (pad) {
        auto& plugin = static_cast<Plugin&>(instance.plugin());
        (void)load_demo(*plugin.shared->lock_studio(), *DemoRack::by_id("pad"));
    }
    auto driver = fw::gui::EditorDriver::open(instance, 0);
    if (!driver) {
        bench.SkipWithError("the editor window did not open");
        return;
    }
    run_for(*driver, SETTLE);
    double cpu = 0.0, seconds = 0.0;
    std::uint64_t frames = 0, pictures = 0;
    for (auto _ : bench) {
        const double cpu_before = process_cpu_seconds();
        const std::uint64_t frames_before = driver->frames(), pictures_before = driver->pictures();
        const auto start = Clock::now();
        run_for(*driver, MEASURED);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += process_cpu_seconds() - cpu_before;
        frames += driver->frames() - frames_before;
        pictures += driver->pictures() - pictures_before;
    }
    bench.counters["cpu_percent"] = seconds > 0.0 ? 100.0 * cpu / seconds : 0.0;
    bench.counters["frames_per_s"] = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
    bench.counters["pictures_per_s"] = seconds > 0.0 ? static_cast<double>(pictures) / seconds : 0.0;
}

void BM_EditorWindowIdle(benchmark::State& bench) { run_idle(bench, false); }
void BM_EditorWindowIdlePad(benchmark::State& bench) { run_idle(bench, true); }

}  // namespace

BENCHMARK(BM_EditorWindowIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorWindowIdlePad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
