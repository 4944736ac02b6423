// The engine's own work, as a ratio in one run: the engine computing a block
// against the same kind of modules called in a bare loop on the same inputs.
// Each iteration times one engine block and one bare block back to back, so
// both see the same load on a shared machine; `overhead_ratio` is engine time
// over bare time (1.0 would be an engine that costs nothing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/denormals.h"
#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "presets/presets.h"

using namespace vantorium;

namespace {

constexpr float SR = 48000.0f;
constexpr std::size_t BLOCK = 64;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Times one engine block and then one block of `bare` in every iteration and
// reports their ratio; `bare` runs with subnormals flushed, as the engine does.
// A `routed` block, when given, is timed as well: the bare calls plus the
// cable copies any engine must make, so `routed_ratio` is what the engine
// costs beyond its modules and its cables.
template <typename Bare, typename Routed = std::nullptr_t>
void engine_against(benchmark::State& state, Engine& engine, Bare&& bare, std::size_t module_samples,
                    Routed&& routed = nullptr) {
    constexpr bool with_routed = !std::is_null_pointer_v<std::remove_cvref_t<Routed>>;
    std::vector<float> l(BLOCK), r(BLOCK);
    double engine_s = 0.0, bare_s = 0.0, routed_s = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.process_no_input(l, r);
        benchmark::DoNotOptimize(l.data());
        const auto t1 = Clock::now();
        {
            const DenormalGuard no_subnormals;
            bare();
        }
        const auto t2 = Clock::now();
        if constexpr (with_routed) {
            const DenormalGuard no_subnormals;
            routed();
        }
        const auto t3 = Clock::now();
        engine_s += seconds(t0, t1);
        bare_s += seconds(t1, t2);
        routed_s += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    state.counters["overhead_ratio"] = bare_s > 0.0 ? engine_s / bare_s : 0.0;
    const double per = static_cast<double>(state.iterations()) * static_cast<double>(module_samples);
    state.counters["engine_ns_per_module_sample"] = engine_s * 1e9 / per;
    state.counters["bare_ns_per_module_sample"] = bare_s * 1e9 / per;
    if constexpr (with_routed) {
        state.counters["routed_ratio"] = routed_s > 0.0 ? engine_s / routed_s : 0.0;
        state.counters["routed_ns_per_module_sample"] = routed_s * 1e9 / per;
    }
}

// ---------------------------------------------------------------- N slots of mix4

// A ring of n mix4s, every input of each fed by the next one's output, at
// levels that keep the ring's gain at exactly 1; the bare loop calls n mix4
// objects, each with its own parameters and outputs, on the engine's inputs
// and parameter values.
void BM_EngineOverhead(benchmark::State& state) {
    const auto n = static_cast<std::uint16_t>(state.range(0));
    constexpr float LEVEL = 0.25f;
    auto [handle, engine] = Engine::create(SR, modules::registry());
    for (std::uint16_t i = 0; i < n; ++i) {
        (void)handle.add_module("mix4");
        for (std::size_t p = 0; p < 4; ++p) (void)handle.set_param(i, p, LEVEL);
    }
    for (std::uint16_t i = 0; i < n; ++i)
        for (std::uint8_t k = 0; k < 4; ++k) (void)handle.connect(static_cast<std::uint16_t>((i + 1) % n), 0, i, k, 0);
    std::vector<float> l(BLOCK), r(BLOCK);
    // A second, so the moved levels have settled as they have in a patch at rest.
    for (std::size_t b = 0; b < 48000 / BLOCK; ++b) engine.process_no_input(l, r);

    const ModuleInfo& info = *modules::find_info("mix4");
    std::vector<std::unique_ptr<Module>> bare;
    for (std::uint16_t i = 0; i < n; ++i) bare.push_back(modules::create("mix4", SR));
    // Each module its own parameters and outputs, as any host would keep them.
    std::array<float, MAX_PARAMS> levels{};
    for (std::size_t p = 0; p < info.params.size(); ++p) levels[p] = info.params[p].default_value;
    for (std::size_t p = 0; p < 4; ++p) levels[p] = LEVEL;
    std::vector<std::array<float, MAX_PARAMS>> params(n, levels);
    std::vector<std::array<float, MAX_PORTS>> outs(n);
    const std::array<float, MAX_PORTS> ins{};  // the ring carries silence, as in the engine
    Ctx ctx;
    ctx.sr = SR;
    ctx.dt = 1.0f / SR;

    // The same calls with the ring's cables copied: each module its own
    // inputs, filled from the outputs the modules wrote in the previous sample
    // through a list of (output, input) pairs, as patch routing needs.
    struct Cable {
        std::uint32_t from;  // module * MAX_PORTS + output
        std::uint32_t to;    // input
    };
    std::vector<std::array<Cable, 4>> cables(n);
    for (std::uint16_t i = 0; i < n; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) cables[i][k] = {((i + 1u) % n) * std::uint32_t{MAX_PORTS}, k};
    std::vector<std::array<float, MAX_PORTS>> routed_ins(n);
    std::vector<float> out_a(std::size_t{n} * MAX_PORTS), out_b(std::size_t{n} * MAX_PORTS);
    float* prev = out_a.data();
    float* cur = out_b.data();

    engine_against(
        state, engine,
        [&] {
            for (std::size_t j = 0; j < BLOCK; ++j)
                for (std::uint16_t i = 0; i < n; ++i) {
                    Io io{params[i].data(), ins.data(), outs[i].data(), 0xFu};
                    bare[i]->process(ctx, io);
                }
            benchmark::DoNotOptimize(outs.data());
        },
        BLOCK * n,
        [&] {
            for (std::size_t j = 0; j < BLOCK; ++j) {
                std::swap(prev, cur);
                for (std::uint16_t i = 0; i < n; ++i) {
                    float* in = routed_ins[i].data();
                    for (const Cable& c : cables[i]) in[c.to] = prev[c.from];
                    Io io{params[i].data(), in, cur + std::size_t{i} * MAX_PORTS, 0xFu};
                    bare[i]->process(ctx, io);
                }
            }
            benchmark::DoNotOptimize(cur);
        });
}
BENCHMARK(BM_EngineOverhead)->Arg(16)->Arg(256)->UseManualTime();

// ---------------------------------------------------------------- a demo patch

// What one module was handed in each recorded sample. Parameters at rest are
// kept once for the samples that share them, so the bare loop reads about as
// much memory per sample as the engine does.
struct Frame {
    std::array<float, MAX_PORTS> inputs;
    std::uint32_t connected;
    std::size_t params;  // index into Recorder::params
};

// Passes every call on to the module it wraps and keeps what process was
// handed while recording is on.
class Recorder final : public Module {
public:
    Recorder(std::unique_ptr<Module> inner, const bool& on) : inner_(std::move(inner)), on_(on) {}
    const ModuleInfo& info() const override { return inner_->info(); }
    void process(const Ctx& ctx, Io& io) override {
        if (on_) {
            Frame& f = frames.emplace_back();
            std::copy(io.inputs, io.inputs + MAX_PORTS, f.inputs.begin());
            f.connected = io.connected;
            if (params.empty() || !std::equal(io.params, io.params + MAX_PARAMS, params.back().begin())) {
                auto& a = params.emplace_back();
                std::copy(io.params, io.params + MAX_PARAMS, a.begin());
            }
            f.params = params.size() - 1;
        }
        inner_->process(ctx, io);
    }
    void reset(float sr) noexcept override { inner_->reset(sr); }
    std::optional<std::pair<float, float>> audio_out() override { return inner_->audio_out(); }
    bool has_audio_out() const override { return inner_->has_audio_out(); }
    void lights(std::array<float, MAX_LIGHTS>& out) override { inner_->lights(out); }
    void midi_in(const MidiMsg& msg, std::span<const float, MAX_PARAMS> params) override {
        inner_->midi_in(msg, params);
    }
    bool sends_midi() const override { return inner_->sends_midi(); }
    std::optional<MidiMsg> midi_out() override { return inner_->midi_out(); }
    bool wants_audio_in() const override { return inner_->wants_audio_in(); }
    void audio_in(float left, float right) override { inner_->audio_in(left, right); }

    Module& inner() { return *inner_; }
    std::vector<Frame> frames;
    std::vector<std::array<float, MAX_PARAMS>> params;

private:
    std::unique_ptr<Module> inner_;
    const bool& on_;
};

// The registry, with every module it builds wrapped in a Recorder.
class RecordingTypes final : public ModuleTypes {
public:
    const ModuleInfo* find_info(std::string_view id) const override { return modules::registry().find_info(id); }
    std::shared_ptr<const ModuleInfo> shared_info(std::string_view id) const override {
        return modules::registry().shared_info(id);
    }
    std::unique_ptr<Module> create(std::string_view id, float sr) const override {
        auto m = modules::registry().create(id, sr);
        if (!m) return m;
        auto rec = std::make_unique<Recorder>(std::move(m), recording);
        made.push_back(rec.get());
        return rec;
    }
    std::vector<const ModuleInfo*> all_infos() const override { return modules::registry().all_infos(); }

    bool recording = false;
    mutable std::vector<Recorder*> made;  // in the order the patch inserted them
};

// Short enough that the recording stays in the core's own cache beside the modules.
constexpr std::size_t RECORDED_BLOCKS = 4;

// The engine playing a demo patch, against its modules called in a bare loop
// on the parameters and inputs recorded from an identical engine.
void preset_overhead(benchmark::State& state, const Preset* preset) {
    auto [handle, engine] = Engine::create(SR, modules::registry());
    RecordingTypes types;
    auto [rec_handle, rec_engine] = Engine::create(SR, types);
    if (!preset->builder(handle) || !preset->builder(rec_handle)) {
        state.SkipWithError("preset failed to build");
        return;
    }
    engine.ctx.host = HostTransport{0.0, preset->tempo, true};
    rec_engine.ctx.host = engine.ctx.host;
    std::vector<float> l(BLOCK), r(BLOCK);
    // A second of warm-up so envelopes, reverbs and sequencers are running.
    for (std::size_t b = 0; b < 48000 / BLOCK; ++b) {
        engine.process_no_input(l, r);
        rec_engine.process_no_input(l, r);
    }
    for (Recorder* m : types.made) {
        m->frames.reserve(RECORDED_BLOCKS * BLOCK);
        m->params.reserve(RECORDED_BLOCKS * BLOCK);
    }
    types.recording = true;
    for (std::size_t b = 0; b < RECORDED_BLOCKS; ++b) rec_engine.process_no_input(l, r);
    types.recording = false;

    struct Bare {
        Module* m;
        const Frame* frames;
        const std::array<float, MAX_PARAMS>* params;
        std::array<float, MAX_PORTS> outs{};
        bool sends_midi, audio_out;
    };
    std::vector<Bare> bare;
    for (Recorder* m : types.made) {
        if (m->frames.size() != RECORDED_BLOCKS * BLOCK) continue;  // removed while the patch was built
        bare.push_back({&m->inner(), m->frames.data(), m->params.data(), {}, m->sends_midi(), m->has_audio_out()});
    }
    Ctx ctx = rec_engine.ctx;

    std::size_t pos = 0;
    engine_against(
        state, engine,
        [&] {
            float sum = 0.0f;
            for (std::size_t j = 0; j < BLOCK; ++j, ++pos) {
                if (pos == RECORDED_BLOCKS * BLOCK) pos = 0;
                for (Bare& b : bare) {
                    const Frame& f = b.frames[pos];
                    Io io{b.params[f.params].data(), f.inputs.data(), b.outs.data(), f.connected};
                    b.m->process(ctx, io);
                    if (b.sends_midi)
                        while (b.m->midi_out()) {
                        }
                    if (b.audio_out)
                        if (auto a = b.m->audio_out()) sum += a->first;
                }
                ctx.host->beat += static_cast<double>(ctx.host->bpm / 60.0f * ctx.dt);
            }
            benchmark::DoNotOptimize(sum);
        },
        BLOCK * bare.size());
}

[[maybe_unused]] const bool registered = [] {
    for (const Preset& p : PRESETS)
        benchmark::RegisterBenchmark(("BM_PresetOverhead/" + std::string(p.id)).c_str(), preset_overhead, &p)
            ->UseManualTime();
    return true;
}();

}  // namespace
