// Checks that hold for every built-in type, whoever wrote it: sound
// descriptions, robustness against hostile values, and no allocation on the
// audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/ring.h"
#include "core/engine.h"
#include "core/handle.h"
#include "module_rig.h"
#include "modules/builtin.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"
#include "support/numbers.h"

using namespace vantorium;
using vantorium::test::builtin_type_name;
using vantorium::test::INF;
using vantorium::test::NaN;

namespace {

class EveryType : public testing::TestWithParam<const ModuleInfo*> {};

// ---------------------------------------------------------------- descriptions

TEST_P(EveryType, DescriptionIsWithinTheEngineLimits) {
    const ModuleInfo& info = *GetParam();
    static const std::set<std::string_view> categories = {modules::CAT_SOURCES, modules::CAT_FILTERS,
                                                          modules::CAT_MODULATION, modules::CAT_SEQUENCING,
                                                          modules::CAT_EFFECTS, modules::CAT_MIDI, modules::CAT_OUTPUT};
    EXPECT_TRUE(categories.contains(info.category)) << info.category;
    EXPECT_FALSE(info.name.empty());
    EXPECT_FALSE(info.description.empty());
    EXPECT_GT(info.hp, 0);
    EXPECT_LE(info.lights, MAX_LIGHTS);
    EXPECT_LE(info.params.size(), MAX_PARAMS);
    EXPECT_LE(info.inputs.size(), MAX_PORTS);
    EXPECT_LE(info.outputs.size(), MAX_PORTS);
    for (const ParamInfo& p : info.params) {
        EXPECT_TRUE(std::isfinite(p.min) && std::isfinite(p.max) && std::isfinite(p.default_value)) << p.id;
        EXPECT_LE(p.min, p.default_value) << p.id;
        EXPECT_LE(p.default_value, p.max) << p.id;
        EXPECT_FALSE(p.name.empty()) << p.id;
    }
    auto unique_ids = [](auto list) {
        std::set<std::string_view> seen;
        for (const auto& e : list)
            if (!seen.insert(e.id).second) return false;
        return true;
    };
    EXPECT_TRUE(unique_ids(info.params));
    EXPECT_TRUE(unique_ids(info.inputs));
    EXPECT_TRUE(unique_ids(info.outputs));
    const auto m = modules::create(info.type_id, 48000.0f);
    ASSERT_TRUE(m);
    EXPECT_EQ(&m->info(), &info);
}

TEST(Catalogue, CategoriesAreContiguousInCatalogueOrder) {
    const auto infos = modules::builtin_infos();
    std::vector<std::string_view> runs;
    for (const ModuleInfo* i : infos)
        if (runs.empty() || runs.back() != i->category) runs.push_back(i->category);
    std::set<std::string_view> distinct(runs.begin(), runs.end());
    EXPECT_EQ(runs.size(), distinct.size());
    std::size_t pos = 0;
    for (const ModuleInfo* i : infos) {
        while (pos < modules::catalogue().size() && modules::catalogue()[pos] != i->type_id) ++pos;
        ASSERT_LT(pos, modules::catalogue().size()) << i->type_id << " out of catalogue order";
    }
}

// ---------------------------------------------------------------- robustness

constexpr float HOSTILE_AND_ORDINARY[] = {NaN, INF, -INF, 1e30f, -1e30f, 0.0f, 10.0f, -10.0f, 1.0f, 0.5f};
constexpr float UNWRITTEN = -7777.125f;

// Real MIDI and bytes a host may pass unmasked through MidiMsg::from_bytes.
std::vector<MidiMsg> midi_traffic() {
    const std::vector<std::vector<std::uint8_t>> raw = {
        {0x90, 60, 100}, {0x99, 36, 127}, {0x90, 200, 255}, {0x80, 255, 0},  {0x9F, 0x80, 0x80},
        {0xA0, 128, 200}, {0xB0, 200, 255}, {0xB0, 64, 127}, {0xB0, 64, 0},  {0xB0, 123, 0},
        {0xB0, 1, 0xFF},  {0xE0, 255, 255}, {0xE0, 0, 0},    {0xC0, 200},    {0xD0, 255},
        {0xF8},           {0xFA},           {0xFB},          {0xFC},         {0xF7},
        {0xFF},           {0x90, 0x3C},     {0x89, 36, 0},   {0x80, 60, 64}, {0xF2, 0xFF, 0xFF},
    };
    std::vector<MidiMsg> out;
    for (const auto& r : raw)
        if (auto m = MidiMsg::from_bytes(r)) out.push_back(*m);
    for (int i = 0; i < 30; ++i) out.push_back(MidiMsg::one(midi::CLOCK));
    return out;
}

// One second (or `samples`) of hostile inputs, parameters, host audio and MIDI.
// Passing means: no crash and no undefined behaviour (the sanitizer build
// catches those), every declared output written on every call, no light
// beyond the declared count, and, from a type that sends MIDI, messages
// whose queue empties each sample.
void abuse(const ModuleInfo& info, float sr, std::size_t samples) {
    test::ModuleRig rig(info.type_id, sr);
    Module& m = rig.module();
    const bool host = m.wants_audio_in();
    const bool sends = m.sends_midi();
    const std::vector<MidiMsg> traffic = midi_traffic();
    std::size_t sent = 0;
    for (std::size_t j = 0; j < samples; ++j) {
        const std::size_t phase = j / 997;
        const float v = HOSTILE_AND_ORDINARY[phase % std::size(HOSTILE_AND_ORDINARY)];
        const float in = (j / 7) % 2 == 0 ? v : 10.0f;  // edges for gate inputs
        for (std::size_t i = 0; i < info.params.size(); ++i) {
            const ParamInfo& p = info.params[i];
            switch (phase % 4) {
                case 0: rig.params[i] = v; break;
                case 1: rig.params[i] = p.min; break;
                case 2: rig.params[i] = p.max; break;
                default: rig.params[i] = (j % 2) ? p.max : v; break;
            }
        }
        for (std::size_t k = 0; k < info.inputs.size(); ++k) rig.inputs[k] = in;
        rig.connected = (phase % 3 == 0) ? 0u : 0xFFFFu;
        if (j % 50 == 0)
            for (const MidiMsg& msg : traffic) m.midi_in(msg, rig.params);
        if (host) m.audio_in(in, -v);
        rig.outputs.fill(UNWRITTEN);
        Io io{rig.params.data(), rig.inputs.data(), rig.outputs.data(), rig.connected};
        m.process(rig.ctx, io);
        for (std::size_t k = 0; k < info.outputs.size(); ++k)
            ASSERT_NE(rig.outputs[k], UNWRITTEN) << "output " << info.outputs[k].id << " unwritten, sample " << j;
        if (sends) {
            std::size_t n = 0;
            while (m.midi_out()) ASSERT_LT(++n, 1024u) << "midi_out never runs dry";
            sent += n;
        }
        (void)m.audio_out();
        if (j % 800 == 0) {
            std::array<float, MAX_LIGHTS> l{};
            m.lights(l);
            for (std::size_t k = info.lights; k < MAX_LIGHTS; ++k) ASSERT_EQ(l[k], 0.0f) << "light " << k;
        }
    }
    // Gates and notes come and go all the time: a type that sends MIDI has
    // sent some, so the drain above ran on real traffic.
    if (sends) {
        EXPECT_GT(sent, 0u) << "sends_midi, but nothing came out";
    }
}

TEST_P(EveryType, SurvivesHostileValuesForASecond) { abuse(*GetParam(), 48000.0f, 48000); }

TEST_P(EveryType, SurvivesHostileValuesAtOtherRates) {
    for (float sr : {8000.0f, 22050.0f, 192000.0f}) abuse(*GetParam(), sr, 4000);
}

INSTANTIATE_TEST_SUITE_P(Builtin, EveryType, testing::ValuesIn(modules::builtin_infos().begin(),
                                                               modules::builtin_infos().end()),
                         builtin_type_name);

// A non-finite value on any input would otherwise stay in a delay line, a
// filter or a phase for good: these types are clean again from the next
// finite sample on.
TEST(NonFiniteInputs, StatefulTypesRecoverOnceInputsAreFinite) {
    const char* types[] = {"osc110", "prisme", "echelle", "trimode", "adsr", "vca", "mix4", "echo", "brume",
                           "sortie", "hostin", "midiout"};
    for (const char* type : types) {
        const ModuleInfo& info = *modules::find_info(type);
        for (std::size_t bad = 0; bad < std::max<std::size_t>(info.inputs.size(), 1); ++bad) {
            test::ModuleRig rig(type);
            rig.set(info.params[0].id, info.params[0].default_value);
            if (std::string_view(type) == "prisme") rig.set("model", 3.0f);  // the string loop
            auto normal = [&](std::size_t j) {
                const float s = 2.0f * std::sin(0.01f * static_cast<float>(j));
                for (std::size_t k = 0; k < info.inputs.size(); ++k) rig.plug(info.inputs[k].id, s);
                if (rig.module().wants_audio_in()) rig.module().audio_in(0.2f * s, -0.2f * s);
            };
            std::size_t j = 0;
            for (; j < 2000; ++j) {
                normal(j);
                rig.step();
            }
            for (float v : {NaN, INF, -INF, 1e30f, -1e30f, NaN}) {
                for (int n = 0; n < 16; ++n, ++j) {
                    normal(j);
                    if (!info.inputs.empty()) rig.plug(info.inputs[bad].id, v);
                    if (rig.module().wants_audio_in()) rig.module().audio_in(v, v);
                    rig.step();
                }
            }
            for (std::size_t n = 0; n < 24000; ++n, ++j) {
                normal(j);
                rig.step();
                if (n == 0) continue;  // the first finite sample may still carry the last one's state
                for (std::size_t k = 0; k < info.outputs.size(); ++k)
                    ASSERT_TRUE(std::isfinite(rig.outputs[k]))
                        << type << " input " << bad << " output " << info.outputs[k].id << " sample " << n;
                if (auto a = rig.module().audio_out()) {
                    ASSERT_TRUE(std::isfinite(a->first) && std::isfinite(a->second)) << type << " sample " << n;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- allocation

// Every built-in type in one patch, chained output to input, with MIDI in and
// out and host audio: the audio thread's calls never touch the heap.
TEST(EveryTypeInOneEngine, ProcessingNeverAllocates) {
    auto [handle, engine] = Engine::create(48000.0f, modules::registry());
    auto [midi_tx, midi_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    auto [out_tx, out_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    engine.set_midi_in(std::move(midi_rx));
    engine.set_midi_out(std::move(out_tx));

    std::vector<std::uint16_t> slots;
    for (const ModuleInfo* info : modules::builtin_infos()) {
        auto s = handle.add_module(info->type_id);
        ASSERT_TRUE(s) << info->type_id;
        slots.push_back(*s);
    }
    const auto infos = modules::builtin_infos();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Each input takes an output of one of the modules before it, so
        // oscillators, clocks and sequencers drive everything downstream.
        for (std::size_t k = 0; k < infos[i]->inputs.size(); ++k) {
            for (std::size_t back = 1; back <= i; ++back) {
                const std::size_t from = i - back;
                const std::size_t outs = infos[from]->outputs.size();
                if (outs == 0) continue;
                ASSERT_TRUE(handle.connect(slots[from], static_cast<std::uint8_t>((k + back) % outs), slots[i],
                                           static_cast<std::uint8_t>(k), 0));
                break;
            }
        }
    }
    const std::vector<MidiMsg> traffic = midi_traffic();
    std::vector<float> l(64), r(64), host_l(64), host_r(64);
    for (std::size_t i = 0; i < 64; ++i) {
        host_l[i] = std::sin(0.1f * static_cast<float>(i));
        host_r[i] = -host_l[i];
    }
    engine.process_no_input(l, r);  // the inserts and cables land outside the measured calls

    std::size_t allocs = 0, frees = 0, midi_sent = 0;
    for (int block = 0; block < 400; ++block) {
        for (std::size_t i = block % 5; i < traffic.size(); i += 5) (void)midi_tx.try_push(traffic[i]);
        for (std::uint8_t n = 0; n < 4; ++n)
            (void)midi_tx.try_push(MidiMsg::three(static_cast<std::uint8_t>(block % 2 ? 0x90 : 0x80 | (n & 1)),
                                                  static_cast<std::uint8_t>(48 + n * 5), 100));
        {
            test::AllocScope scope;
            engine.set_param(slots[static_cast<std::size_t>(block) % slots.size()], 0, static_cast<float>(block % 7));
            if (block % 2)
                engine.process(l, r, Engine::HostInput{host_l, host_r});
            else
                engine.process_no_input(l, r);
            allocs += scope.counts().allocs;
            frees += scope.counts().frees;
        }
        while (out_rx.pop()) ++midi_sent;
        handle.poll();
    }
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_GT(midi_sent, 0u);  // MIDI-OUT was driven, so midi_out ran with work to do
}

}  // namespace
