// Hosts save and restore state, and read parameters, on their own threads
// while the audio thread processes. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/clap_host.h"
#include "host/vst3_host.h"

namespace hc = host::clap;
namespace hv = host::vst3;

TEST(ThreadedState, ClapSaveAndLoadWhileProcessing) {
    auto lib = hc::Library::open(TEST_PLUGIN_CLAP);
    ASSERT_TRUE(lib.entry) << dlerror();
    ASSERT_TRUE(lib.entry->init(TEST_PLUGIN_CLAP));
    hc::Host host;
    auto pl = hc::Plugin::create(lib.factory(), &host.host, "org.vantorium.test-synth");
    ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 128));
    ASSERT_TRUE(pl.p->start_processing(pl.p));
    // The audio thread automates this parameter while the reader thread asks for its value and
    // text.
    const std::uint32_t gain = pl.param_id(0);
    std::atomic<bool> done{false};

    std::thread audio([&] {
        hc::Audio buf(0, 2, 128);
        hc::InEvents in;
        hc::OutEvents out;
        for (int i = 0; i < 3000; ++i) {
            in.clear();
            out.items.clear();
            // Even blocks start the note and odd ones end it, so a note sounds across a block
            // boundary while states are loaded. The event's time moves one frame on with each
            // block.
            in.note(static_cast<uint32_t>(i % 128), (i & 1) ? hc::NOTE_OFF : hc::NOTE_ON, 0, 60, 0.7);
            in.param(static_cast<uint32_t>((i * 7) % 128), gain, (i % 10) / 10.0);
            hc::run(pl, 128, buf, &in, &out);
        }
        done = true;
    });
    std::thread state([&] {
        int n = 0;
        for (int k = 0; k < 20 || !done; ++k) {  // some rounds even if the audio thread finishes first
            const std::string s = pl.save();
            EXPECT_TRUE(pl.load(s));
            // A state with nothing but a label, numbered so that each round changes it. The next
            // round's save may then carry this label, and loading that save puts the same one
            // back.
            EXPECT_TRUE(pl.load("{\"fields\":{\"label\":\"take " + std::to_string(++n) + "\"}}"));
            // Cut off in the middle, so it must be refused. As the last load of each round it also
            // has to leave the label from the line above in place, which the check after the joins
            // relies on.
            EXPECT_FALSE(pl.load("{\"params\":"));
        }
    });
    std::thread reader([&] {
        char text[64];
        for (int k = 0; k < 20 || !done; ++k) {  // some rounds even if the audio thread finishes first
            // Starts at 0 so that the text conversion below has a defined value even if the call
            // gives none.
            double v = 0;
            pl.params->get_value(pl.p, gain, &v);
            pl.params->value_to_text(pl.p, gain, v, text, sizeof text);
        }
    });
    // This thread sets `done` at its end, and the other two stop only after that.
    audio.join();
    state.join();
    reader.join();
    EXPECT_NE(pl.save().find("\"label\":\"take "), std::string::npos);
    // The order matters: processing stops before deactivation, the plug-in is destroyed before its
    // entry is shut down, and the library is closed last because all of that code lives in it.
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
    lib.entry->deinit();
    lib.close();
}

TEST(ThreadedState, Vst3SaveAndLoadWhileProcessing) {
    auto mod = hv::Module::open(TEST_PLUGIN_VST3);
    ASSERT_TRUE(mod.factory) << dlerror();
    // Sixteen characters of class id and the closing zero, which C++ requires the array to have
    // room for.
    const unsigned char cid[17] = "VantoriumTestSyn";
    auto pl = hv::Plugin::create(mod.factory, cid);
    ASSERT_TRUE(pl.start(48000.0, 128));
    const std::uint32_t gain = pl.param_id(0);
    std::atomic<bool> done{false};

    std::thread audio([&] {
        hv::Block block(0, 2, 128);
        hv::EventList in, out;
        hv::ValueQueue q(gain);
        hv::ParamChanges changes;
        // The changes hold a pointer to `q`, not a copy. The loop can therefore refill `q.points`
        // in place, and `q` has to live as long as the blocks run.
        changes.queues = {&q};
        block.data.in_events = &in;
        block.data.out_events = &out;
        block.data.in_changes = &changes;
        for (int i = 0; i < 3000; ++i) {
            in.events.clear();
            out.events.clear();
            // Notes are only ever started here, on the same key in every block, with no note-off
            // between them.
            in.note_on(i % 128, 0, 60, 0.7f);
            // Replaces the last block's point with a single new one. Block 19, for instance, sets
            // 0.9 at frame 133 % 128 = 5.
            q.points = {{(i * 7) % 128, (i % 10) / 10.0}};
            block.run(pl);
        }
        done = true;
    });
    std::thread state([&] {
        for (int k = 0; k < 20 || !done; ++k) {  // some rounds even if the audio thread finishes first
            const std::string s = pl.save();
            EXPECT_EQ(pl.load(s), hv::OK);
            // Malformed text must give some error while blocks run; which code it is does not
            // matter here.
            EXPECT_NE(pl.load("[[["), hv::OK);
        }
    });
    std::thread reader([&] {
        // VST3 writes parameter texts into a buffer of 128 UTF-16 units and is not told its size,
        // so this array must not be smaller.
        char16_t text[128];
        for (int k = 0; k < 20 || !done; ++k) {  // some rounds even if the audio thread finishes first
            const double v = pl.ctrl().get_param_normalized(pl.controller, gain);
            pl.ctrl().get_param_string_by_value(pl.controller, gain, v, text);
        }
    });
    audio.join();
    state.join();
    reader.join();
    // The plug-in is stopped and released before the module closes, since its code is unloaded
    // with the module.
    pl.stop();
    pl.release();
    mod.close();
}
