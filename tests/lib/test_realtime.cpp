// The audio path of both plug-ins through both bindings, in this program,
// with the counting hooks around every call the audio thread makes: the
// starting patches and demo racks playing notes on a running transport with
// macro automation, a restore in flight, and the resets hosts run there; the
// notes include a wildcard note off, a choke, a VST3 note off by its id alone,
// a key past MIDI's (refused) and a flood at one sample past both the
// framework's note buffer and the ring to the engine; and CLAP's reset and All
// Sound Off, served at once, or owed by the silent blocks of a restore.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "plugin_rig.h"
#include "support/alloc_counter.h"
#include "wait_counter.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace vantorium::test {
namespace {

Plugin& object_of(const hc::plugin_t* p) {
    return dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(p))->plugin());
}
Plugin& object_of(void* component) {
    return dynamic_cast<Plugin&>(fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(component))->plugin());
}

// Loads a demo rack, when one is named, and gives the first macro a target.
void prepare(Plugin& p, std::string_view demo) {
    const auto held = p.shared->lock_studio();
    if (!demo.empty()) {
        ASSERT_TRUE(load_demo(*held, *DemoRack::by_id(demo)).has_value());
    }
    const std::uint16_t last = held->module_ids().back();
    const ModuleInfo* info = held->module_info(last);
    ASSERT_FALSE(info->params.empty());
    held->assign_macro(last, info->params[0].id, KnobMacro{0, 0.0f, 1.0f});
    held.publish_macros();
}

// A state to restore while the audio runs: the same kind's studio, renamed.
std::string state_for(std::size_t type) {
    PluginRig source(type);
    source.shared().lock_studio()->name = "restored while counting";
    return source.inst.save_state();
}

struct Counts {
    std::size_t allocs = 0, frees = 0, waits = 0;
};

template <typename F>
Counts counted(F&& audio_work) {
    AllocScope heap;
    WaitScope blocking;
    audio_work();
    return {heap.counts().allocs, heap.counts().frees, blocking.waits()};
}

void expect_none(const Counts& c) {
    EXPECT_EQ(c.allocs, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.waits, 0u);
}

// The hook sees what the audio path must not do.
TEST(CountingHooks, SeeALockAndAnAllocation) {
    std::mutex m;
    const Counts c = counted([&] {
        const std::lock_guard<std::mutex> hold(m);
        auto p = std::make_unique<int>(1);
        EXPECT_EQ(*p, 1);
    });
    EXPECT_EQ(c.allocs, 1u);
    EXPECT_EQ(c.frees, 1u);
    EXPECT_EQ(c.waits, 1u);
}

class ClapAudioPath : public ::testing::TestWithParam<std::pair<std::size_t, std::string_view>> {};

TEST_P(ClapAudioPath, NeitherAllocatesNorWaits) {
    const auto [type, demo] = GetParam();
    const char* id = type == INSTRUMENT ? plugin_text::INSTRUMENT_CLAP_ID : plugin_text::EFFECT_CLAP_ID;
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, id);
    ASSERT_TRUE(pl.p);
    prepare(object_of(pl.p), demo);
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 256));
    ASSERT_TRUE(pl.p->start_processing(pl.p));
    const std::uint32_t macro1 = pl.param_id(0);

    hc::InEvents in;
    in.note(3, hc::NOTE_ON, 0, 48, 0.8);
    in.note(3, hc::NOTE_ON, 0, 55, 0.8);
    in.param(50, macro1, 0.2);
    in.param(180, macro1, 0.9);
    in.midi(60, 0xB0, 1, 100);
    in.midi(70, 0xE0, 0, 80);
    in.note(200, hc::NOTE_OFF, 0, 48, 0.0);
    in.note(210, hc::NOTE_OFF, -1, -1, 0.0, 7);
    in.note(220, hc::NOTE_CHOKE, -1, 55, 0.0);
    in.note(230, hc::NOTE_ON, 0, 200, 0.8);
    for (int i = 0; i < 5000; ++i) in.midi(240, 0xB0, 7, static_cast<std::uint8_t>(i % 128));
    hc::Audio audio(type == EFFECT ? 2 : 0, 2, 256);
    for (auto& channel : audio.in)
        for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = 0.25f * static_cast<float>((i % 32) < 16);
    hc::FixedOutEvents out;
    hc::transport_t tr = hc::playing_transport(120.0, 0.0);
    hc::run(pl, 256, audio, &in, nullptr, &tr);  // the engine takes in its modules

    ASSERT_TRUE(pl.load(state_for(type)));
    hc::process_t pr{};
    pr.frames_count = 256;
    pr.transport = &tr;
    pr.audio_inputs = audio.in.empty() ? nullptr : &audio.in_buf;
    pr.audio_inputs_count = audio.in.empty() ? 0 : 1;
    pr.audio_outputs = &audio.out_buf;
    pr.audio_outputs_count = 1;
    pr.in_events = &in.list;
    pr.out_events = &out.list;
    const Counts c = counted([&] {
        for (int i = 0; i < 40; ++i) {
            tr.song_pos_beats += static_cast<std::int64_t>(256.0 / 24000.0 * 2147483648.0);
            out.count = 0;
            pl.p->process(pl.p, &pr);
        }
        pl.p->stop_processing(pl.p);
        pl.p->start_processing(pl.p);
        pl.p->reset(pl.p);
        pl.params->flush(pl.p, &in.list, &out.list);
    });
    expect_none(c);
    EXPECT_GT(object_of(pl.p).shared->peak_left.load(), 0.0f);
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

INSTANTIATE_TEST_SUITE_P(Plugins, ClapAudioPath,
                         ::testing::Values(std::pair<std::size_t, std::string_view>{INSTRUMENT, ""},
                                           std::pair<std::size_t, std::string_view>{INSTRUMENT, "acid"},
                                           std::pair<std::size_t, std::string_view>{EFFECT, ""},
                                           std::pair<std::size_t, std::string_view>{EFFECT, "fx-shimmer"}));

class Vst3AudioPath : public ::testing::TestWithParam<std::pair<std::size_t, std::string_view>> {};

TEST_P(Vst3AudioPath, NeitherAllocatesNorWaits) {
    const auto [type, demo] = GetParam();
    const auto& info = type == INSTRUMENT ? instrument_info() : effect_info();
    const auto cid = vst3_class(info);
    void* factory = GetPluginFactory();
    auto pl = hv::Plugin::create(factory, cid.data());
    ASSERT_TRUE(pl.component);
    prepare(object_of(pl.component), demo);
    ASSERT_TRUE(pl.start(48000.0, 256));
    const std::uint32_t macro1 = pl.param_id(0);

    hv::Block block(type == EFFECT ? 2 : 0, 2, 256);
    for (auto& channel : block.in)
        for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = 0.25f * static_cast<float>((i % 32) < 16);
    hv::EventList in, out;
    in.note_on(3, 0, 48, 0.8f, 7);
    in.note_off(200, 0, 52, 0.0f, 7);  // by its id: ends 48
    in.note_off(210, -1, -1, 0.0f);
    in.note_on(230, 0, 200, 0.8f);
    for (int i = 0; i < 5000; ++i) in.poly_pressure(240, 0, static_cast<std::int16_t>(i % 128), 0.5f);
    hv::ValueQueue q(macro1);
    q.points = {{50, 0.2}, {180, 0.9}};
    hv::ParamChanges changes;
    changes.queues = {&q};
    block.context.state = 2 | (1u << 9) | (1u << 10);  // playing, musical time and tempo valid
    block.context.sample_rate = 48000.0;
    block.context.tempo = 120.0;
    block.data.in_changes = &changes;
    block.data.in_events = &in;
    block.data.out_events = &out;
    block.data.context = &block.context;
    block.run(pl);
    out.events.reserve(4096);

    ASSERT_EQ(pl.load(state_for(type)), hv::OK);
    const Counts c = counted([&] {
        for (int i = 0; i < 40; ++i) {
            block.context.project_time_music += 256.0 / 24000.0;
            block.context.project_time_samples += 256;
            out.events.clear();
            EXPECT_EQ(block.run(pl), hv::OK);
        }
        pl.proc().set_processing(pl.processor, 0);
        pl.proc().set_processing(pl.processor, 1);
    });
    expect_none(c);
    EXPECT_GT(object_of(pl.component).shared->peak_left.load(), 0.0f);
    pl.stop();
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Vst3AudioPath,
                         ::testing::Values(std::pair<std::size_t, std::string_view>{INSTRUMENT, ""},
                                           std::pair<std::size_t, std::string_view>{INSTRUMENT, "arp"},
                                           std::pair<std::size_t, std::string_view>{EFFECT, ""},
                                           std::pair<std::size_t, std::string_view>{EFFECT, "fx-dub"}));

// Blocks denser than the framework's buffers (10^5 events: notes, MIDI
// controllers and Macro 1, in time order and backwards) are played in part
// while they are read, and thinned, with neither heap nor lock.
TEST(DenseBlocksOnTheAudioPath, NeitherAllocateNorWait) {
    constexpr std::uint32_t FRAMES = 8192, COUNT = 100000;
    auto at = [](std::uint32_t i, bool backwards) {
        const std::uint32_t k = backwards ? COUNT - 1 - i : i;
        return static_cast<std::uint32_t>(std::uint64_t{k} * FRAMES / COUNT);
    };
    hc::Host host;
    auto clap = hc::Plugin::create(clap_factory(), &host.host, plugin_text::INSTRUMENT_CLAP_ID);
    ASSERT_TRUE(clap.p && clap.p->activate(clap.p, 48000.0, 1, FRAMES) && clap.p->start_processing(clap.p));
    hc::InEvents sorted, backwards;
    for (const bool back : {false, true}) {
        hc::InEvents& in = back ? backwards : sorted;
        for (std::uint32_t i = 0; i < COUNT; ++i) {
            const std::uint32_t t = at(i, back);
            switch (i % 4) {
                case 0: in.note(t, hc::NOTE_ON, 0, static_cast<std::int16_t>(40 + i % 24), 0.8); break;
                case 1: in.midi(t, 0xB0, 1, static_cast<std::uint8_t>(i % 128)); break;
                case 2: in.param(t, clap.param_id(0), (i % 100) / 100.0); break;
                default: in.note(t, hc::NOTE_OFF, 0, static_cast<std::int16_t>(40 + i % 24), 0.0);
            }
        }
    }
    hc::Audio clap_audio(0, 2, FRAMES);

    const auto& info = instrument_info();
    const auto cid = vst3_class(info);
    void* factory = GetPluginFactory();
    auto vst3 = hv::Plugin::create(factory, cid.data());
    ASSERT_TRUE(vst3.start(48000.0, FRAMES));
    hv::EventList notes;
    hv::ValueQueue macro(vst3.param_id(0)), wheel(fw::RESERVED_PARAM_IDS + 1);  // CC 1 on the first channel
    for (std::uint32_t i = 0; i < COUNT / 2; ++i) {
        const auto t = static_cast<std::int32_t>(at(i * 2, false));
        if (i % 2 == 0) notes.note_on(t, 0, static_cast<std::int16_t>(40 + i % 24), 0.8f);
        else notes.note_off(t, 0, static_cast<std::int16_t>(40 + (i - 1) % 24), 0.0f);
    }
    for (std::uint32_t i = 0; i < COUNT / 4; ++i) {
        macro.points.emplace_back(static_cast<std::int32_t>(at(i * 4, true)), (i % 100) / 100.0);
        wheel.points.emplace_back(static_cast<std::int32_t>(at(i * 4, false)), (i % 128) / 127.0);
    }
    hv::ParamChanges changes;
    changes.queues = {&macro, &wheel};
    hv::Block block(0, 2, static_cast<std::int32_t>(FRAMES));
    block.data.in_events = &notes;
    block.data.in_changes = &changes;
    block.run(vst3);  // the first block after activation may settle things

    const Counts c = counted([&] {
        for (int i = 0; i < 3; ++i) {
            hc::run(clap, FRAMES, clap_audio, i % 2 ? &backwards : &sorted, nullptr);
            EXPECT_EQ(block.run(vst3), hv::OK);
        }
    });
    expect_none(c);
    clap.p->stop_processing(clap.p);
    clap.p->deactivate(clap.p);
    clap.destroy();
    vst3.stop();
    vst3.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}


// What the audio thread does for a reset: CLAP's reset (before the engine
// has run, and after), the blocks it keeps silent taking the note offs, the
// pedal's release and an all-notes-off to owe them, the first block that
// plays again sending them, and All Sound Off inside a block (CLAP's MIDI,
// VST3's mapped controller). The studio is held meanwhile, so that the
// blocks are silent for certain; the reset is served off the audio thread
// between the counted stretches.
TEST(ResetsOnTheAudioPath, NeitherAllocateNorWait) {
    hc::Host host;
    auto clap = hc::Plugin::create(clap_factory(), &host.host, plugin_text::INSTRUMENT_CLAP_ID);
    ASSERT_TRUE(clap.p);
    prepare(object_of(clap.p), "keys");
    ASSERT_TRUE(clap.p->activate(clap.p, 48000.0, 1, 256) && clap.p->start_processing(clap.p));
    StudioShared& clap_shared = *object_of(clap.p).shared;
    hc::Audio audio(0, 2, 256);
    hc::InEvents held, endings, sound_off, none;
    held.midi(0, 0xB0, 64, 127);
    held.note(0, hc::NOTE_ON, 0, 60, 0.8);
    held.note(1, hc::NOTE_ON, 1, 64, 0.8);
    endings.note(10, hc::NOTE_OFF, 0, 60, 0.0);
    endings.note(10, hc::NOTE_OFF, -1, -1, 0.0);
    endings.midi(20, 0xB0, 64, 0);
    endings.midi(30, 0xB1, 123, 0);
    endings.note(40, hc::NOTE_ON, 0, 62, 0.8);
    sound_off.note(50, hc::NOTE_ON, 0, 67, 0.8);
    sound_off.midi(100, 0xB0, 120, 0);
    expect_none(counted([&] { clap.p->reset(clap.p); }));
    hc::run(clap, 256, audio, &held, nullptr);
    // Served at once, with the studio busy or not.
    {
        const auto busy = clap_shared.lock_studio();
        expect_none(counted([&] {
            clap.p->reset(clap.p);
            hc::run(clap, 256, audio, &held, nullptr);
            hc::run(clap, 256, audio, &sound_off, nullptr);
            hc::run(clap, 256, audio, &endings, nullptr);
        }));
    }
    // Owed while a restore waits, and served by the first block that plays.
    const std::string document = clap_shared.save_document(object_of(clap.p).macro_params->macro_values());
    hc::run(clap, 256, audio, &held, nullptr);
    {
        const auto busy = clap_shared.lock_studio();
        clap_shared.set_pending_state(document);
        expect_none(counted([&] {
            hc::run(clap, 256, audio, &sound_off, nullptr);
            clap.p->reset(clap.p);
            hc::run(clap, 256, audio, &endings, nullptr);
        }));
        EXPECT_TRUE(object_of(clap.p).owed_ends.owed());
        EXPECT_TRUE(object_of(clap.p).reset_owed);
    }
    ASSERT_TRUE(eventually([&] { return !clap_shared.restore_waiting(); }));
    expect_none(counted([&] { hc::run(clap, 256, audio, &none, nullptr); }));
    EXPECT_FALSE(object_of(clap.p).owed_ends.owed());
    EXPECT_FALSE(object_of(clap.p).reset_owed);
    clap.p->stop_processing(clap.p);
    clap.p->deactivate(clap.p);
    clap.destroy();

    void* factory = GetPluginFactory();
    const auto cid = vst3_class(instrument_info());
    auto vst3 = hv::Plugin::create(factory, cid.data());
    ASSERT_TRUE(vst3.component);
    prepare(object_of(vst3.component), "keys");
    ASSERT_TRUE(vst3.start(48000.0, 256));
    StudioShared& vst3_shared = *object_of(vst3.component).shared;
    void* mapping = nullptr;
    hv::vt<hv::unknown_vt>(vst3.component).query(vst3.component, hv::MIDI_MAPPING.b, &mapping);
    std::uint32_t pedal_id = 0, sound_off_id = 0;
    hv::vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 0, 64, &pedal_id);
    hv::vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 0, 120, &sound_off_id);
    hv::vt<hv::unknown_vt>(mapping).release(mapping);
    hv::Block block(0, 2, 256);
    hv::EventList notes;
    hv::ValueQueue pedal(pedal_id), all_sound_off(sound_off_id);
    hv::ParamChanges changes;
    block.data.in_events = &notes;
    block.data.in_changes = &changes;
    notes.note_on(0, 0, 60, 0.8f);
    pedal.points = {{0, 1.0}};
    changes.queues = {&pedal};
    block.run(vst3);
    const std::string vst3_document = vst3_shared.save_document(object_of(vst3.component).macro_params->macro_values());
    {
        const auto busy = vst3_shared.lock_studio();
        vst3_shared.set_pending_state(vst3_document);
        notes.events.clear();
        notes.note_off(10, 0, 60, 0.0f);
        pedal.points = {{20, 0.0}};
        all_sound_off.points = {{100, 0.0}};
        expect_none(counted([&] {
            changes.queues = {&all_sound_off};
            EXPECT_EQ(block.run(vst3), hv::OK);
            changes.queues = {&pedal};
            EXPECT_EQ(block.run(vst3), hv::OK);
        }));
        EXPECT_TRUE(object_of(vst3.component).owed_ends.owed());
        EXPECT_TRUE(object_of(vst3.component).reset_owed);
    }
    ASSERT_TRUE(eventually([&] { return !vst3_shared.restore_waiting(); }));
    changes.queues.clear();
    notes.events.clear();
    expect_none(counted([&] { EXPECT_EQ(block.run(vst3), hv::OK); }));
    EXPECT_FALSE(object_of(vst3.component).owed_ends.owed());
    EXPECT_FALSE(object_of(vst3.component).reset_owed);
    // And at once while nothing waits: All Sound Off amid a held note.
    notes.note_on(0, 0, 64, 0.8f);
    all_sound_off.points = {{100, 0.0}};
    changes.queues = {&all_sound_off};
    expect_none(counted([&] { EXPECT_EQ(block.run(vst3), hv::OK); }));
    vst3.stop();
    vst3.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

}  // namespace
}  // namespace vantorium::test
