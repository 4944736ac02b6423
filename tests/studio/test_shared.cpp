// The shared studio state: a new instance's values, the save and restore
// contract (pending text saved back as it came, only the last restore
// applied, the 400 ms wait and its fallback, the view slot), and the mends:
// a restore waiting for the studio, or taken and being put in, is still what
// a save returns, and a save that times out never returns an empty or older
// document.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>

#include "data_folder_rig.h"
#include "modules/registry.h"
#include "studio/shared.h"
#include "studio_rig.h"
#include "support/probe_types.h"

using namespace vantorium;
using vantorium::test::DataFolderRig;
using vantorium::test::StudioRig;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A bare studio document: no modules, the given patch name.
std::string studio_text(const std::string& name) {
    return R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[],"game":{"name":")" + name + R"("}})";
}

// A plug-in document around it, laid out as a host would never write it.
std::string plugin_text(const std::string& name, const std::string& view) {
    return "{ \"format\": \"vantorium-plugin\",\n  \"patch\": " + studio_text(name) + ",\n  \"view\": " + view + " }";
}

std::string studio_name(StudioShared& shared) { return shared.lock_studio()->name; }

// Holds the studio lock on a thread of its own for a while, as a long editor
// frame would; the constructor returns once the lock is held.
class StudioHolder {
public:
    StudioHolder(StudioShared& shared, milliseconds hold) {
        std::promise<void> held;
        auto is_held = held.get_future();
        thread_ = std::thread([&shared, hold, held = std::move(held)]() mutable {
            const auto lock = shared.lock_studio();
            held.set_value();
            std::this_thread::sleep_for(hold);
        });
        is_held.wait();
    }
    StudioHolder(const StudioHolder&) = delete;
    StudioHolder& operator=(const StudioHolder&) = delete;
    ~StudioHolder() { thread_.join(); }

private:
    std::thread thread_;
};

// A save, and how long it took.
std::pair<std::string, milliseconds> timed_save(StudioShared& shared) {
    const auto start = Clock::now();
    std::string text = shared.save_document(shared.macro_values());
    return {std::move(text), std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

}  // namespace

// ---- a new instance ----------------------------------------------------------

TEST(StudioSharedNew, StartsFromTheStartingPatchWithTheCustomModulesCounted) {
    const DataFolderRig data;
    DataFolderRig::write(data.modules() / "f.json",
                         R"({"format":"cordalith-module","version":1,"id":"t.new","name":"N","hp":4,)"
                         R"("kind":"formule","code":"out = 1","outputs":[{"id":"out","name":"Out"}]})");
    for (const StudioKind kind : {StudioKind::Instrument, StudioKind::Effect}) {
        const auto shared = StudioShared::create(kind);
        EXPECT_EQ(shared->kind, kind);
        EXPECT_EQ(shared->custom_module_count.load(), 1u);
        EXPECT_EQ(shared->snapshot.revision.load(), 1u);
        EXPECT_EQ(shared->restore_count(), 0u);
        EXPECT_EQ(shared->macro_values(), (std::array<float, MACRO_COUNT>{}));
        EXPECT_EQ(shared->peak_left.load(), 0.0f);
        EXPECT_EQ(shared->peak_right.load(), 0.0f);
        EXPECT_EQ(shared->host_tempo.load(), 0.0f);
        EXPECT_EQ(shared->host_playing.load(), 0u);
        EXPECT_FALSE(shared->active.load());
        EXPECT_FALSE(shared->has_pending_state());
        EXPECT_TRUE(shared->lock_studio().view().is_null());
        // The starting patch, as a studio of the kind writes it.
        const StudioRig rig(kind);
        EXPECT_EQ(shared->save_document(shared->macro_values()), rig.studio.plugin_document(nullptr));
    }
    modules::unregister_user_type("t.new");
}

// Until an activation takes the idle engine, each release of the studio
// applies the queued commands, and the modules they retire are destroyed
// then, with no editor polling.
TEST(StudioSharedNew, EditsBeforeActivationNeverFillTheCommandRing) {
    const DataFolderRig data;
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const std::string probe = vantorium::test::probe_type("shared_idle_probe");
    const int before = vantorium::test::live_probes.load();
    for (int round = 0; round < 3 * static_cast<int>(COMMAND_QUEUE_LEN) / 1000; ++round) {
        std::uint16_t id = 0;
        {
            const auto held = shared->lock_studio();
            const auto added = held->add_module(probe, std::nullopt);
            ASSERT_TRUE(added.has_value()) << round;
            id = *added;
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(held->set_param_named(id, "p0", 0.001f * i).has_value());
        }
        shared->lock_studio()->remove_module(id);
        EXPECT_EQ(vantorium::test::live_probes.load(), before) << round;
    }
    EXPECT_TRUE(shared->lock_studio().take_idle_engine().has_value());
    EXPECT_FALSE(shared->lock_studio().take_idle_engine().has_value());
}

TEST(StudioSharedNew, MacroValuesAreStoredOneByOne) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    shared->store_macro_value(3, 0.25f);
    shared->store_macro_value(7, 1.0f);
    shared->store_macro_value(8, 0.5f);  // no ninth macro
    EXPECT_EQ(shared->macro_values(), (std::array<float, MACRO_COUNT>{0, 0, 0, 0.25f, 0, 0, 0, 1.0f}));
}

// ---- restore and save --------------------------------------------------------

TEST(StudioSharedState, APendingRestoreIsSavedBackByteForByte) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const std::string texts[] = {plugin_text("restored", "{\"zoom\": 3}"), "not JSON at all", "{}"};
    std::uint64_t count = 0;
    for (const std::string& text : texts) {
        shared->set_pending_state(text);
        EXPECT_EQ(shared->restore_count(), ++count);
        EXPECT_TRUE(shared->has_pending_state());
        EXPECT_EQ(shared->save_document(shared->macro_values()), text);
    }
    // Nothing reached the studio.
    EXPECT_EQ(studio_name(*shared), "First voice");
}

TEST(StudioSharedState, OnlyTheLastOfTwoRestoresIsApplied) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    shared->set_pending_state(studio_text("first"));
    shared->set_pending_state(studio_text("second"));
    EXPECT_EQ(shared->restore_count(), 2u);
    shared->apply_pending_state(shared->macro_values());
    EXPECT_FALSE(shared->has_pending_state());
    EXPECT_EQ(studio_name(*shared), "second");
    // Applying again finds nothing.
    const std::uint64_t revision = shared->snapshot.revision.load();
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(shared->snapshot.revision.load(), revision);
    const std::string expected = shared->lock_studio()->plugin_document(nullptr);
    EXPECT_EQ(shared->save_document(shared->macro_values()), expected);
}

TEST(StudioSharedState, ASaveWaitsFourHundredMillisecondsThenWritesTheLastSavedCopy) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    shared->set_pending_state(studio_text("saved once"));
    shared->apply_pending_state(shared->macro_values());
    const std::string saved = shared->save_document(shared->macro_values());
    shared->lock_studio()->name = "changed since";

    const StudioHolder editor(*shared, milliseconds(1000));
    const auto [text, waited] = timed_save(*shared);
    EXPECT_EQ(text, saved);
    EXPECT_GE(waited.count(), 350);
    EXPECT_LE(waited.count(), 1000);
}

TEST(StudioSharedState, ATextThatIsNotJsonLeavesTheStudioAndRepublishesTheMacros) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const std::string before = shared->save_document(shared->macro_values());
    const std::uint64_t revision = shared->snapshot.revision.load();
    shared->set_pending_state("{\"format\": ");
    shared->apply_pending_state(shared->macro_values());
    EXPECT_FALSE(shared->has_pending_state());
    EXPECT_EQ(shared->snapshot.revision.load(), revision + 1);
    EXPECT_EQ(shared->save_document(shared->macro_values()), before);
}

TEST(StudioSharedState, OnlyAPluginDocumentReplacesTheView) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const auto view = [&] { return json_io::compact(shared->lock_studio().view()); };
    shared->lock_studio().set_view(nlohmann::json{{"zoom", 10}});

    shared->set_pending_state(studio_text("bare"));
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(studio_name(*shared), "bare");
    EXPECT_EQ(view(), R"({"zoom":10})");

    shared->set_pending_state(plugin_text("wrapped", R"({"pan":[1,2],"zoom":3})"));
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(studio_name(*shared), "wrapped");
    EXPECT_EQ(view(), R"({"pan":[1,2],"zoom":3})");

    // A document the studio refuses keeps its view too, so the next save is
    // what it was.
    const std::string saved = shared->save_document(shared->macro_values());
    shared->set_pending_state(R"({"view":{"zoom":5},"modules":"none"})");
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(studio_name(*shared), "wrapped");
    EXPECT_EQ(view(), R"({"pan":[1,2],"zoom":3})");
    EXPECT_EQ(shared->save_document(shared->macro_values()), saved);
}

TEST(StudioSharedState, SavesMoveMacroDrivenKnobsToTheMacroValues) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    std::uint16_t vca = 0;
    {
        const auto studio = shared->lock_studio();
        studio->clear();
        vca = studio->add_module("vca", std::nullopt).value();
        studio->assign_macro(vca, "level", KnobMacro{.macro = 2, .from = 0.0f, .to = 0.5f});
        studio.publish_macros();
    }
    EXPECT_EQ(shared->snapshot.revision.load(), 2u);
    // The values the save is given, not those the audio thread last used.
    shared->store_macro_value(2, 0.9f);
    const auto document = json_io::parse(shared->save_document({0.0f, 0.0f, 0.5f})).value();
    const auto studio = shared->lock_studio();
    const MacroTarget target = studio->macro_assignments().at(0).target;
    const float expected = macro_knob_value(target, 0.5f);
    EXPECT_EQ(studio->param_value(vca, 0), expected);
    EXPECT_EQ(document["patch"]["modules"][0]["params"]["level"].get<double>(), static_cast<double>(expected));
}

// ---- the mends ---------------------------------------------------------------

TEST(StudioSharedState, ARestoreWaitingForTheStudioIsStillWhatASaveReturns) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const std::string restored = plugin_text("restored", "null");
    shared->set_pending_state(restored);
    {
        const StudioHolder editor(*shared, milliseconds(600));
        // The background task wants the studio too, and waits for it.
        std::thread task([&] { shared->apply_pending_state(shared->macro_values()); });
        std::this_thread::sleep_for(milliseconds(50));
        const auto [text, waited] = timed_save(*shared);
        EXPECT_EQ(text, restored);
        EXPECT_LT(waited.count(), 350);
        task.join();
    }
    EXPECT_FALSE(shared->has_pending_state());
    EXPECT_EQ(studio_name(*shared), "restored");
}

// Applying a restore takes the text out of pending, then waits at the engine
// gate for the block in progress: a save that times out meanwhile (a block
// that stalls, or a stalled applying thread) writes the restored text, not
// the studio as it was before the restore.
TEST(StudioSharedState, ASaveThatTimesOutWhileARestoreIsPutInWritesTheRestoredText) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const std::string restored = plugin_text("restored", "null");
    std::string saved;
    std::thread task;
    {
        const EngineGate::Pass block = shared->engine_pass();
        ASSERT_TRUE(block);
        shared->set_pending_state(restored);
        task = std::thread([&] { shared->apply_pending_state(shared->macro_values()); });
        // Taken: the task holds the studio and waits for the block to end.
        while (shared->has_pending_state()) std::this_thread::yield();
        saved = shared->save_document(shared->macro_values());
    }
    task.join();
    EXPECT_EQ(saved, restored);
    EXPECT_EQ(studio_name(*shared), "restored");
}

TEST(StudioSharedState, ATimedOutSaveNeverReturnsAnEmptyOrOlderDocument) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const auto held_save = [&] {
        const StudioHolder editor(*shared, milliseconds(500));
        return shared->save_document(shared->macro_values());
    };
    // Before any save: the new studio's document.
    const std::string fresh = shared->lock_studio()->plugin_document(nullptr);
    EXPECT_EQ(held_save(), fresh);

    // After a restore is applied: the restored text itself.
    const std::string restored = plugin_text("restored", "{\"zoom\": 4}");
    shared->set_pending_state(restored);
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(held_save(), restored);

    // A restore of an empty text or of no JSON changes nothing.
    for (const std::string text : {"", "]["}) {
        shared->set_pending_state(text);
        shared->apply_pending_state(shared->macro_values());
        EXPECT_EQ(held_save(), restored) << text;
    }
    // Pending, an empty text is no document: the studio's own is saved.
    shared->set_pending_state("");
    const std::string own = shared->save_document(shared->macro_values());
    EXPECT_EQ(json_io::parse(own).value()["patch"]["game"]["name"], "restored");

    // A refused document: the studio's own again, not the refused text.
    shared->apply_pending_state(shared->macro_values());
    shared->set_pending_state(R"({"modules": 3})");
    shared->apply_pending_state(shared->macro_values());
    const std::string after_refusal = held_save();
    EXPECT_EQ(json_io::parse(after_refusal).value()["patch"]["game"]["name"], "restored");
}
