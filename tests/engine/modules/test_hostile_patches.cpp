// Patches and definitions made to bring the engine down, each small: every
// one gives its clear message or a sane result, in bounded time and memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "formula/module.h"
#include "modules/patch_io.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"
#include "support/hostile_patches.h"

using namespace vantorium;

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
// Small enough for a sanitizer build, large enough for every ordinary patch.
constexpr std::size_t TEST_BUDGET = 64 * MIB;

struct BudgetRig {
    explicit BudgetRig(std::size_t budget = TEST_BUDGET) : pair(Engine::create(48000.0f, modules::registry(), budget)) {}
    std::pair<EngineHandle, Engine> pair;
    EngineHandle& h() { return pair.first; }
    // Runs n samples; the count of samples that were not finite on either side.
    std::size_t run(std::size_t n) {
        std::vector<float> l(n), r(n);
        pair.second.process_no_input(l, r);
        pair.first.poll();
        std::size_t bad = 0;
        for (std::size_t i = 0; i < n; ++i) bad += !std::isfinite(l[i]) || !std::isfinite(r[i]);
        return bad;
    }
    std::size_t modules() const {
        std::size_t n = 0;
        for (std::uint16_t s = 0; s < MAX_MODULES; ++s) n += pair.first.slot(s) != nullptr;
        return n;
    }
};

}  // namespace

// 63 assemblies of 64 formula modules with 16 delays each (about 25 GB), and
// 63 x 64 loopers (about 12 GB), each in a patch of a few KB: the module is
// refused with the budget's message and kept as a silent stand-in, nothing
// stays allocated, and what comes after it still loads. The refusal comes as
// soon as the modules still to build are known not to fit: after the first
// inner formula (6 MB) or looper (3 MB), not once the 64 MiB are filled.
TEST(HostilePatches, MemoryBombsAreRefusedWithinTheBudget) {
    struct Case {
        std::string prefix;
        Patch patch;
    };
    const Case cases[] = {{"hb.mem", test::memory_bomb_patch("hb.mem")}, {"hb.loop", test::looper_bomb_patch("hb.loop")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Patch patch = c.patch;
        patch.modules.push_back(PatchModule{1, "vca", {}, {}});
        BudgetRig rig;
        test::AllocScope scope;
        auto warnings = load_patch(rig.h(), patch);
        const std::size_t peak = scope.counts().peak_bytes;
        ASSERT_TRUE(warnings) << warnings.error().message();
        ASSERT_EQ(warnings->size(), 1u);
        EXPECT_EQ((*warnings)[0], "not enough memory for module " + c.prefix +
                                      ".b: a patch's modules may use at most 64 MiB; kept silent");
        EXPECT_LT(peak, 16 * MIB);
        ASSERT_EQ(rig.modules(), 2u);  // the bomb's stand-in, then the VCA after it
        EXPECT_TRUE(rig.h().slot(0)->silent);
        EXPECT_EQ(rig.h().slot(0)->info->type_id, c.prefix + ".b");
        EXPECT_EQ(rig.h().slot(1)->info->type_id, "vca");
        EXPECT_FALSE(rig.h().slot(1)->silent);
        EXPECT_LT(rig.h().module_memory(), MIB);
        EXPECT_EQ(rig.run(256), 0u);
        // One inner assembly alone does not fit either; the refusal is the same.
        auto inner = rig.h().add_module(c.prefix + ".a");
        ASSERT_FALSE(inner);
        EXPECT_EQ(inner.error().kind(), EngineError::Kind::OutOfMemory);
    }
}

// A module of a known type that cannot be built here keeps its slot as a
// silent stand-in: its parameters, meta and cables stay and are saved, its
// jacks give 0 V, and an engine that can build it builds it from the save.
// Two ways to be unbuildable: a looper (16 s of samples) in a budget of 1 MiB,
// and an assembly whose inner type was replaced by one without the jack that
// the assembly's output reads.
TEST(HostilePatches, AModuleThatCannotBeBuiltStaysSilentInItsSlot) {
    const auto formula = [](const std::string& id, const std::string& out) {
        ModuleDef d;
        d.id = id;
        d.name = id;
        d.hp = 4;
        d.kind = std::string(KIND_FORMULA);
        d.code = out + " = 1";
        d.outputs.push_back(PortDef{out, out, "cv", {}, {}});
        return d;
    };
    ModuleDef wrapper;
    wrapper.id = "hb.stale.a";
    wrapper.name = "stale";
    wrapper.hp = 4;
    wrapper.kind = std::string(KIND_ASSEMBLY);
    wrapper.nodes.push_back(NodeDef{"n", "hb.stale.f", {}, {}});
    wrapper.outputs.push_back(PortDef{"out", "Out", "cv", {}, PortRef{"n", "out"}});
    ASSERT_TRUE(modules::register_user_type(formula("hb.stale.f", "out")));
    ASSERT_TRUE(modules::register_user_type(wrapper));
    ASSERT_TRUE(modules::register_user_type(formula("hb.stale.f", "o")));

    struct Case {
        std::string type, param, warning;
        std::size_t budget;
        bool builds_in_full_budget;
    };
    const Case cases[] = {
        {"looper", "speed", "not enough memory for module looper: a patch's modules may use at most 1 MiB; kept silent",
         MIB, true},
        {"hb.stale.a", "", "module hb.stale.a could not be built; kept silent", TEST_BUDGET, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::map<std::string, float> params;
        if (!c.param.empty()) params[c.param] = -1.5f;
        const Patch patch = Patch::create(
            {PatchModule{4, c.type, params, nlohmann::json{{"row", 1}, {"hp", 20}}}, PatchModule{9, "sortie", {}, {}}},
            {PatchCable{{4, "out"}, {9, "l"}, 0x123456}});
        BudgetRig rig(c.budget);
        const auto warnings = load_patch(rig.h(), patch);
        ASSERT_TRUE(warnings) << warnings.error().message();
        EXPECT_EQ(*warnings, std::vector<std::string>{c.warning});
        ASSERT_EQ(rig.modules(), 2u);
        EXPECT_TRUE(rig.h().slot(0)->silent);
        EXPECT_EQ(rig.h().slot(0)->memory, 0u);

        // Silent: nothing reaches the mix, where the formula's 1 V would.
        std::vector<float> l(256), r(256);
        rig.pair.second.process_no_input(l, r);
        for (float x : l) ASSERT_EQ(x, 0.0f);

        // Saved as it came, renumbered from slot 0.
        const Patch saved = to_patch(rig.h());
        ASSERT_EQ(saved.modules.size(), 2u);
        EXPECT_EQ(saved.modules[0].type, c.type);
        if (!c.param.empty()) {
            EXPECT_EQ(saved.modules[0].params.at(c.param), -1.5f);
        }
        EXPECT_EQ(saved.modules[0].meta, (nlohmann::json{{"row", 1}, {"hp", 20}}));
        ASSERT_EQ(saved.cables.size(), 1u);
        EXPECT_EQ(saved.cables[0].color, 0x123456u);

        BudgetRig full;
        const auto again = load_patch(full.h(), saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(full.h().slot(0)->silent, !c.builds_in_full_budget);
        EXPECT_EQ(again->empty(), c.builds_in_full_budget);
    }
}

// Refusing early never refuses what fits: a nest of 2 x 3 loopers loads in a
// budget of exactly its own size, and is refused one byte below it.
TEST(HostilePatches, ANestLoadsInABudgetOfItsOwnSize) {
    const auto assembly_of = [](const std::string& id, const std::string& type, int count) {
        ModuleDef d;
        d.id = id;
        d.name = id;
        d.hp = 8;
        d.kind = std::string(KIND_ASSEMBLY);
        for (int i = 0; i < count; ++i) d.nodes.push_back(NodeDef{"n" + std::to_string(i), type, {}, {}});
        return d;
    };
    ASSERT_TRUE(modules::register_user_type(assembly_of("hb.fit.a", "looper", 3)));
    ASSERT_TRUE(modules::register_user_type(assembly_of("hb.fit.b", "hb.fit.a", 2)));
    std::size_t size = 0;
    {
        BudgetRig rig;
        ASSERT_TRUE(rig.h().add_module("hb.fit.b"));
        size = rig.h().module_memory();
    }
    EXPECT_GT(size, 6u * 16u * 48000u * sizeof(float));
    BudgetRig exact(size);
    EXPECT_TRUE(exact.h().add_module("hb.fit.b"));
    BudgetRig short_by_one(size - 1);
    const auto refused = short_by_one.h().add_module("hb.fit.b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), EngineError::Kind::OutOfMemory);
}

// A formula of 2,000,000 line ends and "out = 1" registers and runs; its
// validation holds about as much memory as the text, not 56 bytes a token.
TEST(HostilePatches, SemicolonFloodCompilesInLittleMemory) {
    ModuleDef def = test::semicolon_flood_def("hb.semi", 2'000'000);
    test::AllocScope scope;
    EXPECT_EQ(user_type_services().validate(def), std::nullopt);
    EXPECT_LT(scope.counts().peak_bytes, MIB);
    ASSERT_TRUE(modules::register_user_type(std::move(def)));
    BudgetRig rig;
    EXPECT_TRUE(rig.h().add_module("hb.semi"));
    EXPECT_EQ(rig.run(64), 0u);
}

// 40 tables of 4,096 numbers in 255 instances: compiled once and shared, so
// the patch loads in the memory of one program (each instance compiling its
// own took 255 times that, and 255 compilations).
TEST(HostilePatches, TableFloodIsCompiledOncePerRate) {
    const Patch patch = test::table_flood_patch("hb.tables", 40, 255);
    BudgetRig rig;
    test::AllocScope scope;
    auto warnings = load_patch(rig.h(), patch);
    const std::size_t peak = scope.counts().peak_bytes;
    ASSERT_TRUE(warnings);
    EXPECT_TRUE(warnings->empty());
    EXPECT_EQ(rig.modules(), 255u);
    const std::size_t program = 40 * 4096 * sizeof(float);
    EXPECT_LT(peak, 4 * program + 8 * MIB);
    EXPECT_EQ(rig.run(64), 0u);

    // Instances at one rate run one program; another rate has its own.
    auto a = modules::create("hb.tables.t", 48000.0f);
    auto b = modules::create("hb.tables.t", 48000.0f);
    auto c = modules::create("hb.tables.t", 44100.0f);
    const auto program_of = [](const std::unique_ptr<Module>& m) {
        return &dynamic_cast<const formula::FormulaModule&>(*m).program();
    };
    EXPECT_EQ(program_of(a), program_of(b));
    EXPECT_NE(program_of(a), program_of(c));
}

// Every type but OUTPUT wrapped in an assembly whose controls span the whole
// float range: at +1e38, -1e38, NaN, and jumping between the ends of the
// range, no sample that reaches the mix is non-finite, then or afterwards.
class WideControls : public testing::TestWithParam<const ModuleInfo*> {};

TEST_P(WideControls, GiveFiniteSamples) {
    const ModuleInfo& type = *GetParam();
    const ModuleInfo* one[] = {&type};
    BudgetRig rig;
    auto warnings = load_patch(rig.h(), test::wide_controls_patch("hb.wide", one, 1e38f));
    ASSERT_TRUE(warnings);
    ASSERT_TRUE(warnings->empty()) << (*warnings)[0];
    std::size_t bad = rig.run(4800);
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    for (float v : {-1e38f, NaN, 3.4e38f, -3.4e38f, 3.4e38f, 0.0f}) {
        for (std::size_t i = 0; i < type.params.size(); ++i) ASSERT_TRUE(rig.h().set_param(0, i, v));
        bad += rig.run(4800);
    }
    EXPECT_EQ(bad, 0u);
}

INSTANTIATE_TEST_SUITE_P(Builtin, WideControls, testing::ValuesIn(test::wrappable_types()),
                         [](const testing::TestParamInfo<const ModuleInfo*>& p) {
                             return std::string(p.param->type_id);
                         });
