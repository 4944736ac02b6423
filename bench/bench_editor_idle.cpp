// What an open editor costs the process: the instrument's editor in the
// framework's top-level window of 1280 × 800, on an Xvfb of the benchmark's
// own with Mesa's software OpenGL, ticked by the framework's glue as the
// standalone program ticks it, for a fixed time. The process's CPU time
// (every thread: the GUI thread, Mesa's rasterising threads, the audio
// thread when one plays) is read from /proc/self/stat before and after.
// Counters: `cpu_percent` of one core, `gui_percent` the GUI thread's own
// share of it, `frames_per_s` (editor frames run) and `pictures_per_s`
// (frames rendered and shown).
// - BM_EditorWindowIdle…: the starting patch or the "pad" demo, no audio.
// - BM_EditorWindowPlaying/…: the instrument behind the CLAP binding playing
//   in real time on a thread of its own (blocks of 512 samples at 48 kHz, a
//   playing transport), its editor open: the still starting patch with
//   VANTORIUM_GUI_DUMP set, as the standalone program runs it; the "pad"
//   demo with a chord held; the fullest studio (256 modules, 240 cables) with
//   a note held. `audio_percent` is the audio thread's own share.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "clap_instrument.h"
#include "framework/gui/editor_session.h"
#include "framework/instance.h"
#include "host/test_display.h"
#include "lib/plugin_object.h"
#include "playable/demo_racks.h"
#include "studio_fill.h"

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

// The standalone program's loop: wait for the X connection until the next
// frame is due (at most a tick), then tick.
void run_for(fw::gui::EditorDriver& driver, Clock::duration time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) {
        pollfd fd{driver.fd(), POLLIN, 0};
        poll(&fd, 1, driver.wait_ms(Clock::now()));
        driver.tick(Clock::now(), true);
    }
}

// Measures `driver` over MEASURED after SETTLE, into the counters.
void measure(benchmark::State& bench, fw::gui::EditorDriver& driver) {
    run_for(driver, SETTLE);
    double cpu = 0.0, gui = 0.0, seconds = 0.0;
    std::uint64_t frames = 0, pictures = 0;
    for (auto _ : bench) {
        const double cpu_before = process_cpu_seconds(), gui_before = bench::thread_seconds();
        const std::uint64_t frames_before = driver.frames(), pictures_before = driver.pictures();
        const auto start = Clock::now();
        run_for(driver, MEASURED);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += process_cpu_seconds() - cpu_before;
        gui += bench::thread_seconds() - gui_before;
        frames += driver.frames() - frames_before;
        pictures += driver.pictures() - pictures_before;
    }
    bench.counters["cpu_percent"] = seconds > 0.0 ? 100.0 * cpu / seconds : 0.0;
    bench.counters["gui_percent"] = seconds > 0.0 ? 100.0 * gui / seconds : 0.0;
    bench.counters["frames_per_s"] = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
    bench.counters["pictures_per_s"] = seconds > 0.0 ? static_cast<double>(pictures) / seconds : 0.0;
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
    measure(bench, *driver);
}

void BM_EditorWindowIdle(benchmark::State& bench) { run_idle(bench, false); }
void BM_EditorWindowIdlePad(benchmark::State& bench) { run_idle(bench, true); }

// ---- playing

constexpr std::uint32_t BLOCK = 512;

// A host's audio thread: one block every block's duration, in real time,
// until destroyed. Its own CPU time is kept.
class AudioThread {
public:
    explicit AudioThread(bench::ClapInstrument& instrument)
        : thread_([this, &instrument] {
              const auto period = std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(BLOCK / bench::ClapInstrument::RATE));
              auto next = Clock::now();
              const double start = bench::thread_seconds();
              while (!stop_.load(std::memory_order_relaxed)) {
                  benchmark::DoNotOptimize(instrument.run());
                  cpu_.store(bench::thread_seconds() - start, std::memory_order_relaxed);
                  next += period;
                  // A block late by more than a period is not made up for.
                  if (Clock::now() > next + period) next = Clock::now();
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~AudioThread() {
        stop_.store(true);
        thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    double cpu_seconds() const { return cpu_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_{0.0};
    std::thread thread_;
};

enum class Playing { Start, Pad, Fullest };

void BM_EditorWindowPlaying(benchmark::State& bench, Playing what) {
    if (const std::string& error = host::x11::display_error(); !error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    const std::string dump = "/tmp/vantorium-bench-dump-" + std::to_string(getpid()) + ".json";
    if (what == Playing::Start) ::setenv("VANTORIUM_GUI_DUMP", dump.c_str(), 1);
    {
        const auto prepare = [what](StudioShared& shared) {
            if (what == Playing::Pad) bench::fill_studio(*shared.lock_studio(), bench::PAD);
            if (what == Playing::Fullest) bench::fill_studio(*shared.lock_studio(), bench::FULLEST);
        };
        std::initializer_list<std::int16_t> none = {}, chord = {57, 60, 64, 67}, one = {45};
        bench::ClapInstrument instrument(BLOCK, prepare,
                                         what == Playing::Start ? none : what == Playing::Pad ? chord : one);
        AudioThread audio(instrument);
        auto driver = fw::gui::EditorDriver::open(instrument.instance(), 0);
        if (!driver) {
            bench.SkipWithError("the editor window did not open");
        } else {
            const auto start = Clock::now();
            const double audio_before = audio.cpu_seconds();
            measure(bench, *driver);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            bench.counters["audio_percent"] = 100.0 * (audio.cpu_seconds() - audio_before) / seconds;
            driver.reset();
        }
    }
    if (what == Playing::Start) {
        ::unsetenv("VANTORIUM_GUI_DUMP");
        ::unlink(dump.c_str());
    }
}

}  // namespace

BENCHMARK(BM_EditorWindowIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorWindowIdlePad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorWindowPlaying, start, Playing::Start)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorWindowPlaying, pad, Playing::Pad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorWindowPlaying, fullest, Playing::Fullest)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
