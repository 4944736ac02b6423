// Whole documents through every door of the studio (a document read, the Rack
// Library by its listing and by name, a host's restore, demo racks and engine
// demo patches): each is taken whole or refused with its message, and a
// refusal leaves the studio as it was, down to the bytes of its next save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_folder_rig.h"
#include "formats/json_text.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"
#include "studio/data_folder.h"
#include "studio/shared.h"
#include "studio_log_capture.h"
#include "studio_rig.h"
#include "support/hostile_documents.h"

using namespace vantorium;
using vantorium::test::DataFolderRig;
using vantorium::test::HostileDocument;
using vantorium::test::StudioLogCapture;
using vantorium::test::StudioRig;

namespace {

// A studio with something of everything a save holds: racks, a name, the
// game's keys, a macro and a moved knob.
void fill(Studio& s) {
    ASSERT_TRUE(s.add_rack("pod60"));
    s.name = "Mine";
    s.game["theirs"] = 7;
    s.assign_macro(2, "cutoff", KnobMacro{1, 0.25f, 0.5f});
    s.set_param(2, 0, 900.0f);
}

std::string saved(const Studio& s) { return s.plugin_document(nlohmann::json{{"zoom", 2}}); }

}  // namespace

TEST(HostileLoads, AStudioRefusesWhatItCannotHoldWholeAndStaysAsItWas) {
    const DataFolderRig data;
    for (const HostileDocument& doc : test::hostile_documents()) {
        SCOPED_TRACE(doc.name);
        DataFolderRig::write(data.racks() / "hostile.json", doc.text);
        const std::vector<RackLibraryEntry> listed = list_racks();
        ASSERT_EQ(listed.size(), 1u);

        StudioRig rig;
        fill(rig.studio);
        const std::string before = saved(rig.studio);
        const std::uint64_t revision = rig.studio.revision();
        const auto expect_refused = [&](const StudioResult<std::vector<std::string>>& r, const char* door) {
            ASSERT_FALSE(r) << door;
            EXPECT_EQ(r.error(), doc.message) << door;
            EXPECT_EQ(saved(rig.studio), before) << door;
            EXPECT_EQ(rig.studio.revision(), revision) << door;
        };
        expect_refused(rig.studio.load_rack_file(doc.text), "a document read");
        expect_refused(load_rack(rig.studio, listed[0]), "the Rack Library's listing");
        expect_refused(load_rack(rig.studio, "hostile"), "the Rack Library by name");
        // The engine got nothing of it: its next command still fits.
        rig.drain();
        EXPECT_TRUE(rig.studio.add_module("vca", std::nullopt));
    }
}

// A host's restore is applied later, by another thread, with no one to tell:
// it goes to the log, and the save after it is the one before it.
TEST(HostileLoads, ARefusedRestoreIsLoggedAndTheNextSaveIsTheLastOne) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    {
        const auto held = shared->lock_studio();
        fill(*held);
        held.set_view(nlohmann::json{{"zoom", 3}});
    }
    const std::string before = shared->save_document(shared->macro_values());
    StudioLogCapture log;
    for (const HostileDocument& doc : test::hostile_documents()) {
        SCOPED_TRACE(doc.name);
        shared->set_pending_state(doc.text);
        shared->apply_pending_state(shared->macro_values());
        EXPECT_EQ(log.take(), std::vector<std::string>{doc.restore_line});
        EXPECT_EQ(shared->save_document(shared->macro_values()), before);
    }
    // A restore that loads with warnings names each of them.
    shared->set_pending_state(
        R"({"format":"cordalith-patch","version":1,"modules":[{"id":0,"type":"nope","params":{}}],"cables":[]})");
    shared->apply_pending_state(shared->macro_values());
    EXPECT_EQ(log.take(), std::vector<std::string>{"restored state: module skipped: nope"});
}

// Demo racks and engine demo patches are built by code, not read: each is
// tried on a studio of its own first, so one that fails part way, or would
// not fit the command ring now, leaves the studio as it was.
TEST(HostileLoads, DemosThatCannotBeBuiltWholeLeaveTheStudioAsItWas) {
    StudioRig rig;
    fill(rig.studio);
    rig.drain();
    // An engine that does not drain its ring (a host that stopped processing)
    // leaves no room.
    ASSERT_NE(rig.studio.module_info(2), nullptr);
    const std::string_view knob = rig.studio.module_info(2)->params[0].id;
    while (rig.studio.set_param_named(2, knob, 900.0f)) {}
    const std::string before = saved(rig.studio);
    const std::string queue_full = "command queue full";
    EXPECT_EQ(load_demo(rig.studio, *DemoRack::by_id("acid")), StudioResult<void>(std::unexpected(queue_full)));
    EXPECT_EQ(saved(rig.studio), before);
    EXPECT_EQ(rig.studio.load_engine_preset("berlin"), StudioResult<void>(std::unexpected(queue_full)));
    EXPECT_EQ(saved(rig.studio), before);
    EXPECT_EQ(rig.studio.load_engine_preset("nope"), StudioResult<void>(std::unexpected(std::string("unknown demo"))));
    EXPECT_EQ(saved(rig.studio), before);
    // Drained, both load.
    rig.drain();
    EXPECT_TRUE(load_demo(rig.studio, *DemoRack::by_id("acid")));
    EXPECT_EQ(rig.studio.name, "Acid Bass");
    EXPECT_TRUE(rig.studio.load_engine_preset("berlin"));
}

// A module the engine cannot build (here an assembly whose inner type was
// replaced by one without the jack its output reads) is kept as a silent
// stand-in through every rebuild and in every save: it leaves the studio only
// when the user removes it.
TEST(HostileLoads, AModuleTheEngineCannotBuildStaysThroughRebuildsAndSaves) {
    const auto formula = [](const std::string& output) {
        return ModuleDef::from_json(R"({"format":"cordalith-module","version":1,"id":"hl.f","name":"F","hp":4,)"
                                    R"("kind":"formule","code":")" + output + R"( = 1","outputs":[{"id":")" + output +
                                    R"(","name":"Out"}]})")
            .value();
    };
    ASSERT_TRUE(modules::register_user_type(formula("out")));
    ASSERT_TRUE(modules::register_user_type(
        ModuleDef::from_json(
            R"({"format":"cordalith-module","version":1,"id":"hl.a","name":"A","hp":6,"kind":"assemblage",)"
            R"("nodes":[{"id":"n","type":"hl.f"}],"outputs":[{"id":"out","name":"Out","source":{"node":"n","port":"out"}}]})")
            .value()));
    ASSERT_TRUE(modules::register_user_type(formula("o")));

    StudioRig rig;
    const auto read = rig.studio.load_rack_file(
        R"({"format":"cordalith-patch","version":1,"modules":[{"id":0,"type":"hl.a","params":{},"meta":{"row":1,"hp":9}},)"
        R"({"id":1,"type":"vca","params":{"level":0.25}}],"cables":[{"from":[0,"out"],"to":[1,"in"],"color":255}],)"
        R"("game":{"name":"Stale"}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, std::vector<std::string>{"module hl.a could not be built; kept silent"});
    const std::string before = saved(rig.studio);
    for (const float rate : {96000.0f, 8000.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        const Engine engine = rig.studio.rebuild_engine(rate);
        EXPECT_EQ(saved(rig.studio), before);
        ASSERT_EQ(rig.studio.module_ids().size(), 2u);
        EXPECT_TRUE(rig.studio.handle().slot(0)->silent);
        EXPECT_EQ(rig.studio.handle().cables().size(), 1u);
    }
}
