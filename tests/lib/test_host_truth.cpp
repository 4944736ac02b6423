// A saved project plays what `vantorium-tool render --studio` renders of the
// same document, whichever host order restores it. The VST3 order is
// Ardour's: setActive, setProcessing, setState, every parameter read back
// with getParamNormalized, and the first block carrying every one of those
// values as a parameter change. Through CLAP, a host's usual order (state,
// activation, processing) and a restore into a processing instance, each
// also sending every parameter it read back. Every demo rack, at the
// default macro values (where the tool renders a studio), played with the
// same notes or input burst and a playing transport at the tool's tempo.
//
// Sample for sample, except for demos with a module that follows the host's
// beat (CLOCK, PULSAR): a host hands the plug-in its exact position each
// block, while the tool's engine counts its own beat sample by sample in
// 32-bit steps, so a clock edge can fall one sample apart. Those are held to
// the pitch and level of the tool's render instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/products.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "saved_states.h"
#include "wav.h"
#include "wav_read.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace vantorium::test {
namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::uint32_t BLOCK = 480;
constexpr std::uint32_t FRAMES = RATE;  // one second, as the tool renders it
constexpr double TEMPO = 120.0;
constexpr double BEATS_PER_SAMPLE = TEMPO / 60.0 / RATE;

// The performance, as the tool's MIDI file gives it and as the host sends it:
// C3 from 0.1 s to 0.5 s, C2 (the kit's kick) from 0.15 s to 0.2 s and C4
// from 0.3 s to 0.7 s, at velocity 102 (0.8).
struct Note {
    std::uint32_t on, off;
    int key;
};
constexpr Note NOTES[] = {{4800, 24000, 48}, {7200, 9600, 36}, {14400, 33600, 60}};
constexpr double VELOCITY = 0.8;
// The effects hear a 220 Hz sine of 0.25 from 0.1 s to 0.6 s on both sides.
constexpr std::uint32_t BURST_FROM = 4800, BURST_TO = 28800;

std::filesystem::path work_dir() {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorium-host-truth-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The tool's output, or a failure that says why.
std::string run_tool(const std::string& args) {
    const std::string command = std::string(VANTORIUM_TOOL) + " " + args + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "<popen failed>";
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

std::vector<float> read_wav(const std::filesystem::path& path, std::vector<float>* right = nullptr) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    auto wav = tool::WavReader::parse(bytes.str());
    if (!wav) {
        ADD_FAILURE() << path << ": " << wav.error();
        return {};
    }
    std::vector<float> l(wav->frames()), r(wav->frames());
    wav->read(0, l, r);
    if (right) *right = std::move(r);
    return l;
}

// Both channels of a render.
struct Stereo {
    std::vector<float> left, right;
};

// One demo as a project: its document, the burst the effects hear (as the
// WAV file the tool reads carries it), and what the tool renders of it.
struct Project {
    const DemoRack* demo;
    std::string container;  // what the host restores: the document, all macros at 0.5
    Stereo input;           // the effects' input
    Stereo tool;            // what the tool renders
    bool follows_beat = false;
};

// The module types whose output depends on the host's beat position.
constexpr std::string_view BEAT_FOLLOWERS[] = {"horloge", "pulsar"};

Project project(const DemoRack& demo) {
    const auto dir = work_dir();
    const std::string id(demo.id);
    Project p{&demo, {}, {}, {}};
    const std::string document = run_tool("studio demo " + id);
    {
        std::ofstream(dir / (id + ".json")) << document;
        std::ofstream midi(dir / "notes.txt");
        for (const Note& n : NOTES) {
            char line[64];
            std::snprintf(line, sizeof line, "%.6f 90 %02X 66\n%.6f 80 %02X 00\n", n.on / double{RATE}, n.key,
                          n.off / double{RATE}, n.key);
            midi << line;
        }
    }
    std::string input_arg;
    if (demo.is_effect) {
        std::vector<float> burst(FRAMES, 0.0f);
        for (std::uint32_t i = BURST_FROM; i < BURST_TO; ++i)
            burst[i] = 0.25f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 220.0 * i / RATE));
        auto wav = tool::WavWriter::create((dir / "burst.wav").string(), RATE, FRAMES);
        EXPECT_TRUE(wav && wav->write(burst, burst) && wav->close());
        p.input.left = read_wav(dir / "burst.wav", &p.input.right);
        input_arg = " --input " + (dir / "burst.wav").string();
    }
    const auto out = dir / (id + ".wav");
    run_tool("render --studio " + (dir / (id + ".json")).string() + " --seconds 1 --tempo 120 --midi " +
             (dir / "notes.txt").string() + input_arg + " --out " + out.string());
    p.tool.left = read_wav(out, &p.tool.right);
    // The tool reads a plug-in document or a bare studio document alike.
    p.container = container_of(document, 0.5f);
    const nlohmann::json parsed = nlohmann::json::parse(document);
    for (const auto& m : parsed["modules"])
        for (const std::string_view type : BEAT_FOLLOWERS) p.follows_beat = p.follows_beat || m["type"].get<std::string>() == type;
    return p;
}

// ---------------------------------------------------------------- the hosts

// One block's notes, each at its frame within the block.
template <typename F>
void notes_in(std::uint32_t start, F&& add) {
    for (const Note& n : NOTES) {
        if (n.on >= start && n.on < start + BLOCK) add(n.on - start, n.key, true);
        if (n.off >= start && n.off < start + BLOCK) add(n.off - start, n.key, false);
    }
}

void copy_input(const Project& p, std::uint32_t start, std::vector<std::vector<float>>& in) {
    if (in.size() < 2) return;
    std::copy_n(p.input.left.begin() + start, BLOCK, in[0].begin());
    std::copy_n(p.input.right.begin() + start, BLOCK, in[1].begin());
}

// Ardour's order through the VST3 binding.
Stereo vst3_ardour(const Project& p) {
    void* factory = GetPluginFactory();
    const fw::PluginInfo& info = p.demo->is_effect ? effect_info() : instrument_info();
    const auto cid = vst3_class(info);
    hv::Plugin pl = hv::Plugin::create(factory, cid.data());
    Stereo out;
    if (!pl.start(RATE, BLOCK)) {
        ADD_FAILURE() << "the VST3 plug-in does not start";
        return out;
    }
    EXPECT_EQ(pl.load(p.container), hv::OK);

    // Every parameter as the host reads it back right after the restore.
    const auto& c = pl.ctrl();
    std::vector<std::unique_ptr<hv::ValueQueue>> queues;
    hv::ParamChanges changes;
    for (std::int32_t i = 0; i < c.get_parameter_count(pl.controller); ++i) {
        hv::param_info_t param{};
        c.get_parameter_info(pl.controller, i, &param);
        auto q = std::make_unique<hv::ValueQueue>(param.id);
        q->points = {{0, c.get_param_normalized(pl.controller, param.id)}};
        changes.queues.push_back(q.get());
        queues.push_back(std::move(q));
    }

    const std::uint32_t inputs = p.demo->is_effect ? 2 : 0;
    hv::Block block(inputs, 2, BLOCK);
    block.data.context = &block.context;
    block.context.state = 2 | (1u << 9) | (1u << 10);  // playing, musical time and tempo valid
    block.context.sample_rate = RATE;
    block.context.tempo = TEMPO;
    hv::EventList events;
    block.data.in_events = &events;
    for (std::uint32_t start = 0; start < FRAMES; start += BLOCK) {
        events.events.clear();
        notes_in(start, [&](std::uint32_t at, int key, bool on) {
            const auto offset = static_cast<std::int32_t>(at);
            if (on) {
                events.note_on(offset, 0, static_cast<std::int16_t>(key), VELOCITY);
            } else {
                events.note_off(offset, 0, static_cast<std::int16_t>(key), 0.0f);
            }
        });
        block.data.in_changes = start == 0 ? &changes : nullptr;
        block.context.project_time_samples = start;
        block.context.project_time_music = start * BEATS_PER_SAMPLE;
        copy_input(p, start, block.in);
        EXPECT_EQ(block.run(pl), hv::OK);
        out.left.insert(out.left.end(), block.out[0].begin(), block.out[0].end());
        out.right.insert(out.right.end(), block.out[1].begin(), block.out[1].end());
    }
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
    return out;
}

enum class ClapOrder { StateFirst, WhileProcessing };

Stereo clap(const Project& p, ClapOrder order) {
    const auto* factory = clap_factory();
    hc::Host host;
    hc::Plugin pl = hc::Plugin::create(
        factory, &host.host, p.demo->is_effect ? plugin_text::EFFECT_CLAP_ID : plugin_text::INSTRUMENT_CLAP_ID);
    Stereo out;
    if (order == ClapOrder::StateFirst) {
        EXPECT_TRUE(pl.load(p.container));
    }
    if (!pl.p->activate(pl.p, RATE, 1, BLOCK) || !pl.p->start_processing(pl.p)) {
        ADD_FAILURE() << "the CLAP plug-in does not start";
        pl.destroy();
        return out;
    }
    if (order == ClapOrder::WhileProcessing) {
        EXPECT_TRUE(pl.load(p.container));
    }

    hc::Audio audio(p.demo->is_effect ? 2 : 0, 2, BLOCK);
    hc::InEvents in;
    for (std::uint32_t start = 0; start < FRAMES; start += BLOCK) {
        in.clear();
        if (start == 0) {
            for (std::uint32_t i = 0; i < pl.params->count(pl.p); ++i) in.param(0, pl.param_id(i), pl.value(pl.param_id(i)));
        }
        notes_in(start, [&](std::uint32_t at, int key, bool on) {
            in.note(at, on ? hc::NOTE_ON : hc::NOTE_OFF, 0, static_cast<std::int16_t>(key), on ? VELOCITY : 0.0);
        });
        const hc::transport_t transport = hc::playing_transport(TEMPO, start * BEATS_PER_SAMPLE);
        copy_input(p, start, audio.in);
        EXPECT_GE(hc::run(pl, BLOCK, audio, &in, nullptr, &transport), 0);
        out.left.insert(out.left.end(), audio.out[0].begin(), audio.out[0].end());
        out.right.insert(out.right.end(), audio.out[1].begin(), audio.out[1].end());
    }
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
    return out;
}

// ---------------------------------------------------------------- the check

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double{x[i]} * x[i];
    return sum;
}

// The fundamental over [from, to): the lag of the strongest normalised
// autocorrelation between 40 Hz and 2 kHz, refined by a parabola.
double fundamental(const std::vector<float>& x, std::size_t from, std::size_t to) {
    const std::size_t lo = RATE / 2000, hi = RATE / 40;
    std::vector<double> r(hi + 2, 0.0);
    for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = from; i + lag < to; ++i) sum += double{x[i]} * x[i + lag];
        r[lag] = sum / static_cast<double>(to - from - lag);
    }
    std::size_t best = lo;
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best]) best = lag;
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return RATE / (static_cast<double>(best) + shift);
}

void expect_same(const Stereo& host, const Project& p, const char* how) {
    SCOPED_TRACE(how);
    const Stereo& tool = p.tool;
    ASSERT_EQ(host.left.size(), tool.left.size());
    EXPECT_GT(energy(tool.left, 0, FRAMES) + energy(tool.right, 0, FRAMES), 1e-3) << "the demo is heard";
    if (!p.follows_beat) {
        for (std::size_t i = 0; i < tool.left.size(); ++i) {
            ASSERT_EQ(host.left[i], tool.left[i]) << "left, frame " << i;
            ASSERT_EQ(host.right[i], tool.right[i]) << "right, frame " << i;
        }
        return;
    }
    // Level within 10 % and the fundamental within 30 cents, in every tenth
    // of a second that sounds.
    constexpr std::size_t STRETCH = RATE / 10;
    for (std::size_t from = 0; from + STRETCH <= FRAMES; from += STRETCH) {
        const double want = energy(tool.left, from, from + STRETCH), got = energy(host.left, from, from + STRETCH);
        if (want < 1e-4) continue;
        EXPECT_NEAR(std::sqrt(got / want), 1.0, 0.1) << "level from frame " << from;
        const double cents = 1200.0 * std::log2(fundamental(host.left, from, from + STRETCH) /
                                                fundamental(tool.left, from, from + STRETCH));
        EXPECT_LT(std::fabs(cents), 30.0) << "pitch from frame " << from;
    }
}

class HostTruth : public ::testing::TestWithParam<const DemoRack*> {};

TEST_P(HostTruth, EveryHostOrderPlaysWhatTheToolRenders) {
    const Project p = project(*GetParam());
    if (HasFailure()) return;
    expect_same(vst3_ardour(p), p, "VST3, Ardour's order");
    expect_same(clap(p, ClapOrder::StateFirst), p, "CLAP, state before activation");
    expect_same(clap(p, ClapOrder::WhileProcessing), p, "CLAP, state while processing");
}

std::vector<const DemoRack*> demo_racks() {
    std::vector<const DemoRack*> all;
    for (const DemoRack& d : DEMO_RACKS) all.push_back(&d);
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryDemoRack, HostTruth, ::testing::ValuesIn(demo_racks()), [](const auto& info) {
    std::string name(info.param->id);
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

}  // namespace
}  // namespace vantorium::test
