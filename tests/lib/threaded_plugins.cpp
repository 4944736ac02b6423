// Every thread a host gives one instance, at once, through both bindings:
// host threads save and restore state while the audio thread processes, and
// a third thread deactivates and activates between blocks, as hosts do when
// the sample rate or block size changes; and restores applied by the
// background task while the audio thread moves a macro; and resets against
// restores and the editor; and Ardour's order of calls on Ardour's threads.
// Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "abi_plugins.h"
#include "framework/clap/binding.h"
#include "host/ardour_order.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/products.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "plugin_rig.h"
#include "saved_states.h"
#include "support/hostile_documents.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace {

constexpr int BLOCKS = 1500;

// The host's own rule: activation and processing never overlap. The audio
// thread holds this around each block; the activating thread around its calls.
struct HostRound {
    std::mutex processing;
    std::atomic<bool> done{false};
};

// Runs the host threads until the audio thread has processed its blocks.
template <typename Block, typename Reactivate, typename SaveLoad>
void race(Block&& block, Reactivate&& reactivate, SaveLoad&& save_load) {
    HostRound round;
    std::thread audio([&] {
        for (int i = 0; i < BLOCKS; ++i) {
            const std::lock_guard<std::mutex> hold(round.processing);
            block(i);
        }
        round.done = true;
    });
    std::thread activator([&] {
        for (int k = 0; k < 5 || !round.done; ++k) {
            {
                const std::lock_guard<std::mutex> hold(round.processing);
                reactivate(k);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread state([&] {
        for (int k = 0; k < 10 || !round.done; ++k) save_load(k);
    });
    audio.join();
    activator.join();
    state.join();
}

}  // namespace

TEST(ThreadedPlugins, ClapStateAndActivationWhileProcessing) {
    const auto* entry = reinterpret_cast<const hc::entry_t*>(&vantorium::fw::clap::entry());
    ASSERT_TRUE(entry->init("here"));
    const auto* factory = vantorium::test::clap_factory();
    for (const char* id : {vantorium::plugin_text::INSTRUMENT_CLAP_ID, vantorium::plugin_text::EFFECT_CLAP_ID}) {
        SCOPED_TRACE(id);
        hc::Host host;
        auto pl = hc::Plugin::create(factory, &host.host, id);
        ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 128) && pl.p->start_processing(pl.p));
        const std::uint32_t macro = pl.param_id(0);
        const std::string first = pl.save();
        hc::Audio audio(2, 2, 128);
        hc::InEvents in;
        hc::OutEvents out;
        const hc::transport_t tr = hc::playing_transport(120.0, 0.0);
        race(
            [&](int i) {
                in.clear();
                out.items.clear();
                in.note(static_cast<uint32_t>(i % 128), (i & 1) ? hc::NOTE_OFF : hc::NOTE_ON, 0, 60, 0.7);
                in.param(static_cast<uint32_t>((i * 7) % 128), macro, (i % 10) / 10.0);
                hc::run(pl, 128, audio, &in, &out, &tr);
            },
            [&](int k) {
                pl.p->stop_processing(pl.p);
                pl.p->deactivate(pl.p);
                EXPECT_TRUE(pl.p->activate(pl.p, k % 2 ? 44100.0 : 48000.0, 1, 128));
                EXPECT_TRUE(pl.p->start_processing(pl.p));
            },
            [&](int k) {
                const std::string s = pl.save();
                EXPECT_TRUE(pl.load(k % 2 ? s : first));
                EXPECT_FALSE(pl.load("{\"params\":"));
            });
        pl.p->stop_processing(pl.p);
        pl.p->deactivate(pl.p);
        pl.destroy();
    }
    entry->deinit();
}

TEST(ThreadedPlugins, Vst3StateAndActivationWhileProcessing) {
    void* factory = GetPluginFactory();
    for (const auto* info : {&vantorium::instrument_info(), &vantorium::effect_info()}) {
        SCOPED_TRACE(info->name);
        const auto cid = vantorium::test::vst3_class(*info);
        auto pl = hv::Plugin::create(factory, cid.data());
        ASSERT_TRUE(pl.start(48000.0, 128));
        const std::uint32_t macro = pl.param_id(0);
        const std::string first = pl.save();
        hv::Block block(2, 2, 128);
        hv::EventList in, out;
        hv::ValueQueue q(macro);
        hv::ParamChanges changes;
        changes.queues = {&q};
        block.data.in_events = &in;
        block.data.out_events = &out;
        block.data.in_changes = &changes;
        block.context.state = 2 | (1u << 9) | (1u << 10);
        block.context.tempo = 120.0;
        block.data.context = &block.context;
        race(
            [&](int i) {
                in.events.clear();
                out.events.clear();
                in.note_on(i % 128, 0, 60, 0.7f);
                q.points = {{(i * 7) % 128, (i % 10) / 10.0}};
                block.context.project_time_music = i * 128.0 / 24000.0;
                block.run(pl);
            },
            [&](int k) {
                pl.proc().set_processing(pl.processor, 0);
                pl.comp().set_active(pl.component, 0);
                hv::setup_t setup{0, 0, 128, k % 2 ? 44100.0 : 48000.0};
                EXPECT_EQ(pl.proc().setup_processing(pl.processor, &setup), hv::OK);
                EXPECT_EQ(pl.comp().set_active(pl.component, 1), hv::OK);
                EXPECT_EQ(pl.proc().set_processing(pl.processor, 1), hv::OK);
            },
            [&](int k) {
                const std::string s = pl.save();
                EXPECT_EQ(pl.load(k % 2 ? s : first), hv::OK);
                EXPECT_NE(pl.load("[[["), hv::OK);
            });
        pl.stop();
        pl.release();
    }
    hv::vt<hv::unknown_vt>(factory).release(factory);
}

// A restore replaces the module in slot 0, whose knob Macro 1 drives, by one
// whose knob it does not drive (heard on the left at 0.9), and back, while the
// audio thread moves Macro 1 between 0.1 and 0.3 in every block. Whatever part
// of a restore's commands a block has applied when the macro moves, the table
// of the studio before never reaches the new module: the left channel holds
// 0.9 or a value the macro gave, never one gliding between them.
TEST(ThreadedPlugins, RestoresWhileAMacroMovesNeverWriteTheOldTargets) {
    using namespace vantorium::test;
    constexpr int RESTORES = 200;
    constexpr std::uint32_t N = 64;
    const std::string driven = probes_state({{0.2f, true}}, 0.2f);
    const std::string undriven = probes_state({{0.9f, false}, {0.2f, true}}, 0.2f);
    PluginRig rig(INSTRUMENT, N);
    ASSERT_TRUE(rig.inst.load_state(driven));
    ASSERT_TRUE(rig.activate(48000.0, N));
    std::atomic<bool> done{false};
    std::atomic<int> strays{0};
    std::thread audio([&] {
        for (int i = 0; !done; ++i) {
            rig.run(N, {}, {}, {{0, 0, i % 2 ? 0.1f : 0.3f}});
            for (std::uint32_t s = 0; s < N; ++s)
                if (rig.out[0][s] > 0.3f && rig.out[0][s] != 0.9f) strays.fetch_add(1);
        }
    });
    vantorium::StudioShared& shared = rig.shared();
    for (int k = 1; k <= RESTORES && strays.load() == 0; ++k) {
        ASSERT_TRUE(rig.inst.load_state(k % 2 ? undriven : driven));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shared.has_pending_state() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        (void)shared.lock_studio();  // the application holds it to its end
    }
    done = true;
    audio.join();
    EXPECT_EQ(strays.load(), 0);
}

// A host restores a studio of 32 probes (each 1/32 on the left, 1.0 in all)
// and one of a single probe (0.3) in turn while the audio thread plays: every
// sample is silence, the one studio or the other, never a part of one or a
// mix of both; and once load_state returns, the next block plays the
// restored studio (after its first sample, which the cable delays).
TEST(ThreadedPlugins, ARestoreWhilePlayingIsHeardWholeFromTheNextBlock) {
    using namespace vantorium::test;
    constexpr int RESTORES = 100;
    constexpr std::uint32_t N = 64;
    constexpr int PARTS = 32;
    const auto studio_of = [](int probes, float knob) {
        const std::string probe = probe_type("lib_knob_probe", "audio");
        const auto shared = vantorium::StudioShared::create(vantorium::StudioKind::Instrument);
        const auto held = shared->lock_studio();
        held->clear();
        for (int i = 0; i < probes; ++i) {
            const std::uint16_t id = held->add_module(probe, std::nullopt).value();
            (void)held->connect(id, 1, id, 0);
            held->set_param(id, 0, knob);
        }
        return container_of(held->plugin_document(nullptr), 0.5f);
    };
    const std::string whole = studio_of(PARTS, 1.0f / PARTS), single = studio_of(1, 0.3f);
    PluginRig rig(INSTRUMENT, N);
    ASSERT_TRUE(rig.activate(48000.0, N));
    // The restores load_state was called for, and those it has returned from.
    std::atomic<int> started{0}, restored{0};
    std::atomic<bool> done{false};
    std::atomic<int> strays{0}, late{0}, whole_blocks{0};
    std::thread audio([&] {
        int heard = 0;  // the restore the last block played
        while (!done) {
            const int before = restored.load();
            rig.run(N);
            // No restore began before the block ended: it must play restore `before` whole.
            const bool settled = before > 0 && started.load() == before;
            const float want = before % 2 ? 1.0f : 0.3f;
            for (std::uint32_t s = 0; s < N; ++s) {
                const float x = rig.out[0][s];
                if (x != 0.0f && x != 1.0f && x != 0.3f) strays.fetch_add(1);
                // The first sample of a studio's first block is the cable's delay.
                if (settled && x != want && !(s == 0 && heard != before)) late.fetch_add(1);
            }
            if (settled) {
                heard = before;
                whole_blocks.fetch_add(1);
            }
        }
    });
    for (int k = 1; k <= RESTORES && strays.load() == 0; ++k) {
        started.store(k);
        ASSERT_TRUE(rig.inst.load_state(k % 2 ? whole : single));
        restored.store(k);
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (k % 7)));
    }
    done = true;
    audio.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(whole_blocks.load(), RESTORES);  // the check saw the studios play
}

// CLAP's reset and All Sound Off, from the audio thread, race a host that
// restores (the "keys" demo, which the studio takes, and 257 modules, which
// it refuses) and an editor that applies what waits and edits a knob in its
// frames, while the machine's other cores are kept busy. Afterwards the studio plays a note,
// and a last All Sound Off silences it for good.
TEST(ThreadedPlugins, ResetsAndAllSoundOffRaceRestoresAndTheEditor) {
    using namespace vantorium::test;
    constexpr int RESET_BLOCKS = 200;
    constexpr int RESTORES = 6;
    constexpr std::uint32_t N = 128;
    hc::Host host;
    auto pl = hc::Plugin::create(clap_factory(), &host.host, vantorium::plugin_text::INSTRUMENT_CLAP_ID);
    ASSERT_TRUE(pl.p);
    auto& object = dynamic_cast<vantorium::Plugin&>(
        vantorium::fw::clap::instance_of(reinterpret_cast<const vantorium::fw::clap::Plugin*>(pl.p))->plugin());
    vantorium::StudioShared& shared = *object.shared;
    {
        const auto held = shared.lock_studio();
        ASSERT_TRUE(vantorium::load_demo(*held, *vantorium::DemoRack::by_id("keys")).has_value());
        held.publish_macros();
    }
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, N) && pl.p->start_processing(pl.p));
    const std::string keys = pl.save();
    const std::string too_big = container_of(vca_document(257, 0, "too big"), 0.5f);

    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    // The cores the race's four threads leave, and one more.
    for (unsigned i = 0; i < std::max(4u, std::thread::hardware_concurrency()) - 3; ++i)
        busy.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    hc::Audio audio(0, 2, N);
    hc::InEvents in;
    const auto block = [&](int i) {
        in.clear();
        in.note(static_cast<std::uint32_t>(i % N), (i & 1) ? hc::NOTE_OFF : hc::NOTE_ON, 0, 60, 0.7);
        if (i % 7 == 3) in.midi(static_cast<std::uint32_t>(i * 5 % N), 0xB0, 120, 0);
        hc::run(pl, N, audio, &in, nullptr);
    };
    // The race lasts until each side has had its turns.
    std::atomic<int> restores{0}, frames{0};
    std::thread audio_thread([&] {
        for (int i = 0; i < RESET_BLOCKS || restores < RESTORES || frames < RESTORES; ++i) {
            if (i % 11 == 5) pl.p->reset(pl.p);
            block(i);
        }
        done = true;
    });
    std::thread restorer([&] {
        for (int k = 0; !done; ++k) {
            EXPECT_TRUE(pl.load(k % 2 ? too_big : keys));
            restores.fetch_add(1);
        }
    });
    std::thread editor([&] {
        for (; !done; frames.fetch_add(1)) {
            shared.apply_pending_state(object.macro_params->macro_values());
            {
                const auto held = shared.lock_studio();
                const std::uint16_t id = held->module_ids().front();
                held->set_param(id, 0, held->param_value(id, 0));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    audio_thread.join();
    restorer.join();
    editor.join();
    for (std::thread& t : busy) t.join();

    const auto level = [&] {
        double s = 0.0;
        for (const float x : audio.out[0]) s += double{x} * x;
        return std::sqrt(s / N);
    };
    const auto settle = [&] {
        return eventually([&] {
            hc::run(pl, N, audio, nullptr, nullptr);
            return !shared.restore_waiting();
        });
    };
    ASSERT_TRUE(settle());
    in.clear();
    in.note(0, hc::NOTE_ON, 0, 64, 0.8);
    hc::run(pl, N, audio, &in, nullptr);
    for (int i = 0; i < 40; ++i) hc::run(pl, N, audio, nullptr, nullptr);
    EXPECT_GT(level(), 1e-3) << "a note after the race sounds";
    in.clear();
    in.midi(0, 0xB0, 120, 0);
    hc::run(pl, N, audio, &in, nullptr);
    ASSERT_TRUE(settle());
    for (int i = 0; i < 40; ++i) {
        hc::run(pl, N, audio, nullptr, nullptr);
        ASSERT_LT(level(), 1e-6) << "block " << i << " after the last All Sound Off";
    }
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

// Both products as Ardour 7 drives a VST3 plug-in through a session's load,
// an export and the session's end, on Ardour's threads (the restore while the
// audio thread idles, the save while it renders, the re-activation on the
// audio thread), round after round: each round keeps the restored rack and
// plays the same from the re-activation on, a fresh engine of it.
TEST(ThreadedPlugins, Vst3InArdoursOrderPlaysAlikeFromTheExportsReactivationOn) {
    using namespace vantorium::test;
    constexpr int ROUNDS = 4;
    void* factory = GetPluginFactory();
    const struct {
        const vantorium::fw::PluginInfo* info;
        const char* demo;
        const char* name;
        std::uint32_t inputs;
    } products[] = {{&vantorium::instrument_info(), "pad", "Ambient Pad", 0},
                    {&vantorium::effect_info(), "fx-dub", "Dub Echo", 2}};
    for (const auto& p : products) {
        SCOPED_TRACE(p.demo);
        const auto cid = vst3_class(*p.info);
        hv::expect_rounds_alike(factory, cid.data(), demo_state(p.demo), p.inputs, ROUNDS, p.name);
    }
    hv::vt<hv::unknown_vt>(factory).release(factory);
}
