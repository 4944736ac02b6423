// The editor's gestures from its own thread while the audio thread processes
// (CLAP: the gesture queue drained by process) and while the host swaps its
// component handler (VST3). Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/clap/binding.h"
#include "framework/instance.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "product/test_product.h"

namespace fw = vantorium::fw;
namespace hc = host::clap;
namespace hv = host::vst3;

namespace {
// Both the number of gestures the editor makes and the fewest blocks the CLAP audio thread runs
// before it may stop.
constexpr int ROUNDS = 2000;
}

TEST(ThreadedGestures, ClapEditorGesturesWhileProcessing) {
    // The binding and the test host each declare the CLAP structs for themselves. The cast relies
    // on both having the layout of the CLAP C interface.
    const auto* entry = reinterpret_cast<const hc::entry_t*>(&fw::clap::entry());
    ASSERT_TRUE(entry->init("here"));
    const auto* factory = static_cast<const hc::factory_t*>(entry->get_factory("clap.plugin-factory"));
    hc::Host host;
    auto pl = hc::Plugin::create(factory, &host.host, vantorium::test_product::SYNTH_CLAP_ID);
    ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 64));
    // Takes the GUI context straight from the instance, so gestures can be made without opening an
    // editor window.
    auto gui = fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl.p))->gui_context();
    std::atomic<bool> done{false};
    std::atomic<int> values_seen{0};

    std::thread audio([&] {
        hc::Audio buf(0, 2, 64);
        hc::OutEvents out;
        // One more block once the editor is done: a busy machine may run every
        // gesture between two of this thread's blocks.
        for (int i = 0, last = 0; !last; ++i) {
            // `done` is read before the block runs, so the block that sees it set still drains
            // what the editor queued last. With `done` set at i = 2500, that block runs in full
            // and then the loop ends.
            last = i >= ROUNDS && done;
            // Blocks 0 to 9 come before `start_processing`, while the editor may already be making
            // gestures. CLAP wants this call and `stop_processing` on the audio thread, hence both
            // are made here.
            if (i == 10) pl.p->start_processing(pl.p);
            // Emptied for each block, or the loop below would count earlier values again.
            out.items.clear();
            hc::run(pl, 64, buf, nullptr, &out);
            for (std::size_t k = 0; k < out.items.size(); ++k)
                if (out.header(k).type == hc::PARAM_VALUE) values_seen.fetch_add(1);
        }
        pl.p->stop_processing(pl.p);
    });
    std::thread editor([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            gui->begin_set_parameter("gain");
            gui->set_parameter_normalized("gain", static_cast<float>(i % 100) / 100.0f);
            gui->end_set_parameter("gain");
        }
        // Set only after the last gesture has ended, which is what lets the audio thread's final
        // block cover them all.
        done = true;
    });
    editor.join();
    audio.join();
    // No exact number is asked for, only that the editor's values reach the host through the
    // output events.
    EXPECT_GT(values_seen.load(), 0);
    pl.p->deactivate(pl.p);
    pl.destroy();
    entry->deinit();
}

// The VST3 entry point is linked into the test itself, so this test opens no module and has none
// to close.
extern "C" void* GetPluginFactory();

TEST(ThreadedGestures, Vst3EditorGesturesWhileTheHostSwapsItsHandler) {
    void* factory = GetPluginFactory();
    // The class id is the 16 characters; the string's closing zero is a seventeenth byte that is
    // not part of it.
    const unsigned char cid[] = "VantoriumTestSyn";
    auto pl = hv::Plugin::create(factory, cid);
    ASSERT_TRUE(pl.controller);
    auto gui = fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(pl.component))->gui_context();
    // The handlers only count: their call lists are not thread-safe.
    struct Counting {
        // Must stay the first member: the plug-in gets the address of this struct as a COM-style
        // object and reads the function table's pointer from its start.
        const hv::handler_vt* vtbl;
        std::atomic<int> calls{0};
        std::atomic<std::uint32_t> refs{1};
    };
    // The entries follow the interface's order: the three reference functions, then begin, perform
    // and end edit, then restart. The comma expressions count the call and return OK; restart is
    // not counted.
    static const hv::handler_vt table{
        {&hv::no_query, [](void* h) { return ++static_cast<Counting*>(h)->refs; },
         [](void* h) { return --static_cast<Counting*>(h)->refs; }},
        [](void* h, uint32_t) -> hv::res_t { return static_cast<Counting*>(h)->calls.fetch_add(1), hv::OK; },
        [](void* h, uint32_t, double) -> hv::res_t { return static_cast<Counting*>(h)->calls.fetch_add(1), hv::OK; },
        [](void* h, uint32_t) -> hv::res_t { return static_cast<Counting*>(h)->calls.fetch_add(1), hv::OK; },
        [](void*, int32_t) -> hv::res_t { return hv::OK; }};
    Counting a{&table}, b{&table};
    // Set before the editor thread starts, so that the first gestures already have a handler to go
    // to.
    pl.ctrl().set_component_handler(pl.controller, &a);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            gui->begin_set_parameter("tune");
            gui->set_parameter_normalized("tune", 0.5f);
            gui->end_set_parameter("tune");
        }
        done = true;
    });
    std::thread host([&] {
        // Even rounds set `b` and odd ones `a`, so round 0 already replaces the `a` set above and
        // each later round is a real swap. It goes on for at least 200 rounds and until the editor
        // is done.
        for (int i = 0; i < 200 || !done; ++i) pl.ctrl().set_component_handler(pl.controller, (i & 1) ? &a : &b);
        // Clearing the handler makes the plug-in give up its last reference, so both counts can be
        // checked at 1 while the plug-in still exists.
        pl.ctrl().set_component_handler(pl.controller, nullptr);
    });
    editor.join();
    host.join();
    // The sum is checked because timing decides which of the two handlers gets a given gesture.
    EXPECT_GT(a.calls.load() + b.calls.load(), 0);
    EXPECT_EQ(a.refs.load(), 1u);  // every reference the plug-in took is given back
    EXPECT_EQ(b.refs.load(), 1u);
    pl.release();
    hv::vt<hv::unknown_vt>(factory).release(factory);
}
