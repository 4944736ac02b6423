// Saving a running patch through the handle and loading it back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/patch_io.h"
#include "modules/registry.h"
#include "support/probe_types.h"

using namespace vantorium;
using vantorium::test::probe_def;

namespace {

struct QueueRig {
    QueueRig() : QueueRig(Engine::create(48000.0f, modules::registry())) {}
    EngineHandle handle;
    Engine engine;

    // The engine takes the queued commands; the handle destroys what it retired.
    void drain() {
        engine.process_no_input({}, {});
        handle.poll();
    }

private:
    explicit QueueRig(std::pair<EngineHandle, Engine> halves)
        : handle(std::move(halves.first)), engine(std::move(halves.second)) {}
};

void register_probe(const std::string& id, const std::vector<std::string>& inner = {}, int params = 4) {
    ModuleDef d = probe_def(id, "", params);
    for (const std::string& type : inner) d.nodes.push_back(NodeDef{"n" + std::to_string(d.nodes.size()), type, {}, {}});
    auto r = modules::register_user_type(std::move(d));
    ASSERT_TRUE(r) << r.error();
}

std::vector<std::string> definition_ids(const Patch& p) {
    std::vector<std::string> ids;
    for (const auto& d : p.definitions) ids.push_back(d.at("id").get<std::string>());
    return ids;
}

class PatchIo : public ::testing::Test {
protected:
    void SetUp() override { test::install_probe_services(); }
};

TEST_F(PatchIo, SaveAndLoadGivesTheSamePatchRenumbered) {
    register_probe("pio_rt");
    QueueRig a;
    ASSERT_TRUE(a.handle.add_module("pio_rt"));  // slot 0, removed below to leave a gap
    const std::map<std::string, float> values{{"p0", 0.25f}, {"p3", 20.0f}, {"nope", 1.0f}};
    const auto s1 = a.handle.add_module_with_params("pio_rt", &values);
    const auto s2 = a.handle.add_module("pio_rt");
    const auto s3 = a.handle.add_module("pio_rt");
    ASSERT_TRUE(s1 && s2 && s3);
    ASSERT_TRUE(a.handle.set_meta(*s2, nlohmann::json{{"rack", 1}, {"row", 2}}));
    ASSERT_TRUE(a.handle.connect_named(*s1, "out1", *s2, "in0"));
    ASSERT_TRUE(a.handle.connect(*s3, 2, *s1, 3, 0x123456));
    ASSERT_TRUE(a.handle.remove_module(0));

    const Patch saved = to_patch(a.handle);
    ASSERT_EQ(saved.modules.size(), 3u);
    EXPECT_EQ(saved.modules[0].id, 1);
    EXPECT_EQ(saved.modules[0].params, (std::map<std::string, float>{{"p0", 0.25f}, {"p1", 0}, {"p2", 0}, {"p3", 8}}));
    EXPECT_EQ(saved.cables[0], (PatchCable{{1, "out1"}, {2, "in0"}, CABLE_COLORS[0]}));
    EXPECT_EQ(saved.cables[1], (PatchCable{{3, "out2"}, {1, "in3"}, 0x123456}));
    EXPECT_EQ(definition_ids(saved), (std::vector<std::string>{"pio_rt"}));

    auto text = Patch::from_json(saved.to_json());
    ASSERT_TRUE(text) << text.error();
    QueueRig b;
    auto warnings = load_patch(b.handle, *text);
    ASSERT_TRUE(warnings) << warnings.error().message();
    EXPECT_TRUE(warnings->empty());

    // Same modules in the same order from slot 0, the same values, metas and cables.
    Patch expected = saved;
    for (auto& m : expected.modules) --m.id;
    for (auto& c : expected.cables) --c.from.first, --c.to.first;
    EXPECT_EQ(to_patch(b.handle), expected);
}

TEST_F(PatchIo, DefinitionsComeAfterTheTypesTheyUse) {
    // The chain: a uses b, which uses c.
    register_probe("pio_c");
    register_probe("pio_b", {"pio_c"});
    register_probe("pio_a", {"pio_b"});
    // A shared use: x uses y and z, and y uses z too, so z must come before y.
    register_probe("pio_z");
    register_probe("pio_y", {"pio_z"});
    register_probe("pio_x", {"pio_y", "pio_z"});
    QueueRig chain;
    ASSERT_TRUE(chain.handle.add_module("pio_a"));
    EXPECT_EQ(definition_ids(to_patch(chain.handle)), (std::vector<std::string>{"pio_c", "pio_b", "pio_a"}));

    QueueRig rig;
    for (const char* type : {"pio_a", "pio_a", "pio_x", "pio_c"}) ASSERT_TRUE(rig.handle.add_module(type));
    const Patch saved = to_patch(rig.handle);
    EXPECT_EQ(definition_ids(saved), (std::vector<std::string>{"pio_c", "pio_b", "pio_a", "pio_z", "pio_y", "pio_x"}));

    // On a machine that has none of them, every one registers in list order.
    for (const char* type : {"pio_a", "pio_b", "pio_c", "pio_x", "pio_y", "pio_z"}) modules::unregister_user_type(type);
    QueueRig other;
    auto warnings = load_patch(other.handle, saved);
    ASSERT_TRUE(warnings);
    EXPECT_TRUE(warnings->empty()) << warnings->front();
    for (const char* type : {"pio_a", "pio_b", "pio_c", "pio_x", "pio_y", "pio_z"})
        EXPECT_TRUE(modules::is_user_type(type)) << type;
    EXPECT_EQ(to_patch(other.handle).modules.size(), 4u);
}

TEST_F(PatchIo, DefinitionWarningsAndKnownTypes) {
    register_probe("pio_known", {}, 2);
    ModuleDef copy = probe_def("pio_known", "", 5);  // the patch's copy differs
    ModuleDef needs_later = probe_def("pio_needs");
    needs_later.nodes.push_back(NodeDef{"n", "pio_later", {}, {}});
    ModuleDef formula = probe_def("pio_formula");
    formula.kind = "sampler";  // a kind no validator accepts
    // The validator's own message is passed through unchanged.
    const std::string refusal = user_type_services().validate(formula).value();

    Patch p = Patch::create({PatchModule{0, "pio_known", {}, {}}}, {});
    p.definitions = {copy.to_value(), 5, nlohmann::json{{"id", "x"}}, formula.to_value(), needs_later.to_value(),
                     probe_def("pio_later").to_value()};
    QueueRig rig;
    auto warnings = load_patch(rig.handle, p);
    ASSERT_TRUE(warnings);
    EXPECT_EQ(*warnings, (std::vector<std::string>{
                             "unreadable definition in the patch: invalid type: integer `5`, expected struct ModuleDef",
                             "unreadable definition in the patch: missing field `name`",
                             "custom module from the patch rejected: " + refusal,
                             "custom module from the patch rejected: unknown inner type: pio_later",
                         }));
    EXPECT_EQ(modules::find_info("pio_known")->params.size(), 2u);
    EXPECT_TRUE(modules::is_user_type("pio_later"));
    EXPECT_FALSE(modules::is_user_type("pio_needs"));
}

TEST_F(PatchIo, ModuleAndCableWarnings) {
    register_probe("pio_mc");
    Patch p = Patch::create(
        {PatchModule{7, "pio_mc", {{"p0", 5.0f}, {"zz", 1.0f}}, {}}, PatchModule{8, "nope", {}, {}},
         PatchModule{9, "pio_mc", {}, "first"}, PatchModule{9, "pio_mc", {}, "second"}},
        {PatchCable{{7, "out0"}, {8, "in0"}, 1}, PatchCable{{7, "outx"}, {9, "in"}, 2},
         PatchCable{{7, "out0"}, {9, "in1"}, 3}, PatchCable{{40, "out0"}, {7, "in0"}, 4}});
    QueueRig rig;
    auto warnings = load_patch(rig.handle, p);
    ASSERT_TRUE(warnings) << warnings.error().message();
    EXPECT_EQ(*warnings, (std::vector<std::string>{"module skipped: nope", "cable skipped: outx\u2192in"}));
    EXPECT_EQ(rig.handle.param_named(0, "p0"), 1.0f);  // clamped to the range
    // The later module with id 9 takes the cable.
    ASSERT_EQ(rig.handle.cables().size(), 1u);
    EXPECT_EQ(rig.handle.cables()[0], (HandleCable{3, 0, 2, 0, 1}));
    EXPECT_EQ(rig.handle.slot(2)->meta, "second");
}

// A patch the handle cannot take whole is refused before the rack is touched:
// more modules of known types than slots, or more inserts and connects (with
// the commands that empty the rack first) than the command ring takes now.
TEST_F(PatchIo, APatchThatDoesNotFitIsRefusedUntouched) {
    register_probe("pio_full");
    const auto modules_of = [](std::size_t n) {
        std::vector<PatchModule> mods;
        for (std::uint16_t i = 0; i < n; ++i) mods.push_back(PatchModule{i, "pio_full", {}, {}});
        return mods;
    };
    // Every cable replaces the one before it at the same input: one connect each.
    const auto cables_of = [](std::size_t n) {
        return std::vector<PatchCable>(n, PatchCable{{0, "out0"}, {1, "in0"}, 0});
    };
    // Two modules and one cable in the rack: three commands to empty it.
    const std::size_t clearing = 3;
    struct Case {
        std::string name;
        Patch patch;
        std::optional<EngineError> error;
    };
    std::vector<PatchModule> with_unknown = modules_of(256);
    with_unknown.push_back(PatchModule{999, "nope", {}, {}});
    const Case cases[] = {
        {"257 modules", Patch::create(modules_of(257), {}), EngineError::no_free_slot()},
        {"256 modules and one of an unknown type", Patch::create(with_unknown, {}), std::nullopt},
        {"a ring's worth of commands", Patch::create(modules_of(2), cables_of(COMMAND_QUEUE_LEN - clearing - 2)),
         std::nullopt},
        {"one command more", Patch::create(modules_of(2), cables_of(COMMAND_QUEUE_LEN - clearing - 1)),
         EngineError::queue_full()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig;
        const auto a = rig.handle.add_module("pio_full").value();
        const auto b = rig.handle.add_module("pio_full").value();
        ASSERT_TRUE(rig.handle.connect(a, 0, b, 0, 7));
        rig.drain();
        const Patch before = to_patch(rig.handle);
        auto r = load_patch(rig.handle, c.patch);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error().message();
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), *c.error);
        EXPECT_EQ(to_patch(rig.handle).to_json(), before.to_json());
        // Nothing was sent: the engine keeps the rack it had.
        EXPECT_EQ(rig.handle.command_room(), COMMAND_QUEUE_LEN);
    }
}

// A NaN handed in from code would pass the clamp, be saved as null and make the
// whole patch unreadable; it takes the default instead, as set_param does.
TEST_F(PatchIo, NanStartingValueTakesTheDefault) {
    register_probe("pio_nan");
    QueueRig rig;
    const std::map<std::string, float> values{{"p0", std::nanf("")}, {"p1", 0.5f}};
    ASSERT_TRUE(rig.handle.add_module_with_params("pio_nan", &values));
    EXPECT_EQ(rig.handle.param_named(0, "p0"), 0.0f);
    auto back = Patch::from_json(to_patch(rig.handle).to_json());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->modules.at(0).params.at("p1"), 0.5f);
}

}  // namespace
