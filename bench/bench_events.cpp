// What a block of 64 frames costs when it carries 10^5 events, through each
// binding into the instrument and the effect: Macro 1 automation in time
// order and in descending order (a host that does not sort), and notes:
// 4000 in descending order (sorted whole) and 10^5 at one sample (all heard
// at that sample). Each iteration is one process call, timed on
// this thread's CPU clock; `ns_per_event` is that time over the events.
// Arguments: binding (0 CLAP, 1 VST3), plug-in (0 instrument, 1 effect),
// events (the Load enum).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "clap_instrument.h"
#include "framework/clap/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/products.h"
#include "lib/texts.h"

// Measures both bindings through one small interface: BM_DenseBlock picks a Block, whose
// constructor loads and starts the plug-in, writes the whole event list and plays it once untimed.
// After that every run() hands the same stored events to the same plug-in, so building the list is
// never timed, while state left by one block carries into the next. time_of and event_count shape
// a load for both bindings alike.
extern "C" void* GetPluginFactory();

using namespace vantorium;
namespace hc = host::clap;
namespace hv = host::vst3;

namespace {

constexpr std::uint32_t BLOCK = 64;
constexpr std::uint32_t DENSE = 100000;
constexpr double RATE = 48000.0;

enum Load : int { MacroSorted, MacroDescending, NotesDescending, NotesAtOneSample };

std::uint32_t event_count(Load load) { return load == NotesDescending ? 4000 : DENSE; }

// Event i of n in the block: times in order, or the other way round.
std::uint32_t time_of(Load load, std::uint32_t i, std::uint32_t n) {
    // Since i < n, the result stays within 0 to 63. For 100000 sorted events, i = 1562 gives 99968
    // / 100000 = 0 and i = 1563 gives 1, so about 1562 events share a frame. For 4000 descending
    // notes, i = 0 gives 3999 * 64 / 4000 = 63 and the last gives 0.
    switch (load) {
        case MacroSorted: return static_cast<std::uint32_t>(std::uint64_t{i} * BLOCK / n);
        case MacroDescending:
        case NotesDescending: return static_cast<std::uint32_t>(std::uint64_t{n - 1 - i} * BLOCK / n);
        case NotesAtOneSample: return 7;
    }
    return 0;
}

bool is_macro(Load load) { return load == MacroSorted || load == MacroDescending; }

class Block {
public:
    virtual ~Block() = default;
    virtual void run() = 0;
};

class ClapBlock final : public Block {
public:
    ClapBlock(bool effect, Load load) : audio_(effect ? 2 : 0, 2, BLOCK) {
        entry_->init("bench");
        const auto* factory = static_cast<const hc::factory_t*>(entry_->get_factory("clap.plugin-factory"));
        pl_ = hc::Plugin::create(factory, &host_.host,
                                 effect ? plugin_text::EFFECT_CLAP_ID : plugin_text::INSTRUMENT_CLAP_ID);
        // CLAP wants activation before processing starts; the largest frame count given here has
        // to cover the block length run() uses.
        pl_.p->activate(pl_.p, RATE, 1, BLOCK);
        pl_.p->start_processing(pl_.p);
        const std::uint32_t n = event_count(load), macro = pl_.param_id(0);
        // Macro values climb from 0 to 0.999 and start over every 1000 events, so neighbouring
        // events differ. Notes alternate between on and off over keys 36 to 83.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t t = time_of(load, i, n);
            if (is_macro(load)) in_.param(t, macro, (i % 1000) / 1000.0);
            else in_.note(t, i % 2 ? hc::NOTE_OFF : hc::NOTE_ON, 0, static_cast<std::int16_t>(36 + i % 48), 0.7);
        }
        run();
    }
    // Undoes the constructor in reverse; the plug-in must be gone before the entry is
    // deinitialised.
    ~ClapBlock() override {
        pl_.p->stop_processing(pl_.p);
        pl_.p->deactivate(pl_.p);
        pl_.destroy();
        entry_->deinit();
    }
    void run() override { hc::run(pl_, BLOCK, audio_, &in_, nullptr); }

private:
    const hc::entry_t* entry_ = reinterpret_cast<const hc::entry_t*>(&fw::clap::entry());
    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_;
    hc::InEvents in_;
};

class Vst3Block final : public Block {
public:
    Vst3Block(bool effect, Load load) : factory_(GetPluginFactory()), block_(effect ? 2 : 0, 2, BLOCK) {
        unsigned char cid[16];
        std::memcpy(cid, (effect ? effect_info() : instrument_info()).vst3_class_id.bytes.data(), 16);
        pl_ = hv::Plugin::create(factory_, cid);
        pl_.start(RATE, BLOCK);
        const std::uint32_t n = event_count(load);
        // Built this late because its parameter id is known only once the plug-in exists. For the
        // note loads it stays without points.
        queue_ = std::make_unique<hv::ValueQueue>(pl_.param_id(0));
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto t = static_cast<std::int32_t>(time_of(load, i, n));
            if (is_macro(load)) queue_->points.emplace_back(t, (i % 1000) / 1000.0);
            else if (i % 2) notes_.note_off(t, 0, static_cast<std::int16_t>(36 + i % 48), 0.0f);
            else notes_.note_on(t, 0, static_cast<std::int16_t>(36 + i % 48), 0.7f);
        }
        changes_.queues = {queue_.get()};
        // block_ keeps plain pointers to members, so this object must stay where it was built;
        // BM_DenseBlock holds it by unique_ptr.
        block_.data.in_changes = &changes_;
        block_.data.in_events = &notes_;
        run();
    }
    ~Vst3Block() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    void run() override { block_.run(pl_); }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_;
    hv::EventList notes_;
    std::unique_ptr<hv::ValueQueue> queue_;
    hv::ParamChanges changes_;
};

void BM_DenseBlock(benchmark::State& state) {
    const bool vst3 = state.range(0) == 1, effect = state.range(1) == 1;
    const auto load = static_cast<Load>(state.range(2));
    std::unique_ptr<Block> block;
    if (vst3) block = std::make_unique<Vst3Block>(effect, load);
    else block = std::make_unique<ClapBlock>(effect, load);
    double seconds = 0.0;
    for (auto _ : state) {
        // Only run() lies between the two clock readings. The same time goes to the library, which
        // UseManualTime makes it use in place of its own.
        const double t0 = bench::thread_seconds();
        block->run();
        const double took = bench::thread_seconds() - t0;
        seconds += took;
        state.SetIterationTime(took);
    }
    // One iteration of 2 ms with 100000 events gives 0.002 * 1e9 / 100000 = 20 ns.
    state.counters["ns_per_event"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * event_count(load));
}
BENCHMARK(BM_DenseBlock)
    ->ArgNames({"vst3", "effect", "load"})
    ->ArgsProduct({{0, 1}, {0, 1}, {MacroSorted, MacroDescending, NotesDescending, NotesAtOneSample}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
