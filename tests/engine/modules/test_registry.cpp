/*
 * Exercises the registry of module types from outside: lookup, registration, replacement, refusal,
 * removal and the callbacks behind user types, then the index lookups of ModuleInfo and the
 * defaults of the Module interface. The registry outlives a single test, so the tests register ids
 * of their own and compare sizes with a count taken at their start. Tests that call
 * register_user_type install the probe services first; find_info, create and an Engine built on
 * modules::registry() then show the effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/probe_types.h"

using namespace vantorium;

namespace {
// Index of the type in the listing, found by a linear scan, or SIZE_MAX when it is not listed.
std::size_t position_of(std::string_view id) {
    const auto all = modules::all_infos();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->type_id == id) return i;
    return SIZE_MAX;
}
}  // namespace

TEST(Registry, LookupsAreExact) {
    const std::string id = test::probe_type("r.exact");
    EXPECT_TRUE(modules::find_info(id));
    EXPECT_FALSE(modules::find_info("R.EXACT"));
    EXPECT_FALSE(modules::find_info("r.exact "));
    EXPECT_FALSE(modules::create("r.nothing", 48000.0f));
    EXPECT_FALSE(modules::find_info("r.nothing"));
    EXPECT_TRUE(modules::is_user_type(id));
    EXPECT_FALSE(modules::is_builtin(id));
    ASSERT_TRUE(modules::user_type(id));
    EXPECT_EQ(modules::user_type(id)->id, id);
}

TEST(Registry, ReRegisteringReplacesInPlace) {
    test::install_probe_services();
    const std::size_t count = modules::all_infos().size();
    ASSERT_TRUE(modules::register_user_type(test::probe_def("r.twice", "", 1)));
    const std::size_t pos = position_of("r.twice");
    // Registered between the two versions of r.twice: a replacement that erased the old entry and
    // appended the new one would land behind r.after and change the position.
    ASSERT_TRUE(modules::register_user_type(test::probe_def("r.after")));
    auto second = modules::register_user_type(test::probe_def("r.twice", "", 3));
    ASSERT_TRUE(second);
    // Three registrations, two new entries: the second r.twice takes the place of the first.
    EXPECT_EQ(modules::all_infos().size(), count + 2);
    EXPECT_EQ(position_of("r.twice"), pos);
    EXPECT_EQ(modules::find_info("r.twice"), *second);
    EXPECT_EQ(modules::find_info("r.twice")->params.size(), 3u);
}

TEST(Registry, RefusedDefinitionLeavesTheListAlone) {
    test::install_probe_services();
    const std::size_t count = modules::all_infos().size();
    ModuleDef def = test::probe_def("r.refused");
    def.kind = "sampler";  // not a probe, and no kind the registry knows
    auto r = modules::register_user_type(def);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(modules::all_infos().size(), count);
}

TEST(Registry, UnregisteredTypeStopsCreatingWhileRunningModulesGoOn) {
    const std::string id = test::probe_type("r.gone");
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    const auto running = h.add_module(id).value();
    const auto sink = h.add_module(test::probe_type("r.sink", "audio")).value();
    ASSERT_TRUE(h.connect(running, 2, sink, 0, 0));
    // From here the registry no longer knows the id, while the engine still holds a module made
    // from it.
    modules::unregister_user_type(id);
    EXPECT_FALSE(modules::create(id, 48000.0f));
    EXPECT_FALSE(modules::find_info(id));
    EXPECT_EQ(h.add_module(id).error().message(), "unknown module type: r.gone");
    std::vector<float> l(4), r(4);
    e.process_no_input(l, r);
    EXPECT_EQ(l[3], 2.0f);  // still counting
    // The slot still reads the type's info after the removal, so that info has to live as long as
    // the modules using it, not just as long as the registry entry.
    EXPECT_EQ(h.slot(running)->info->type_id, "r.gone");
}

namespace {
// Services that call back into the registry would deadlock if the registry
// held its lock around them.
const UserTypeServices* g_before = nullptr;
std::optional<std::string> reentrant_validate(const ModuleDef& d) {
    (void)modules::all_infos();
    (void)modules::is_user_type(d.id);
    // g_before must be set before these wrappers are installed; it is null until the test saves
    // the services in it.
    return g_before->validate(d);
}
std::shared_ptr<const ModuleInfo> reentrant_build(const ModuleDef& d) {
    (void)modules::find_info(d.id);
    return g_before->build_info(d);
}
// The nested create asks for an id nobody registers, so it ends at the lookup. Creating d.id here
// would come back into this function without end.
std::unique_ptr<Module> reentrant_make(const ModuleDef& d, std::shared_ptr<const ModuleInfo> i, float sr) {
    (void)modules::user_type(d.id);
    (void)modules::create("r.nothing", sr);
    return g_before->instantiate(d, std::move(i), sr);
}
const UserTypeServices REENTRANT{reentrant_validate, reentrant_build, reentrant_make};
}  // namespace

// If the lock were held around a service, this test would hang in one of the calls below, not fail
// an expectation.
TEST(Registry, ServicesRunWithoutTheLockHeld) {
    test::install_probe_services();
    g_before = &user_type_services();
    set_user_type_services(&REENTRANT);
    auto info = modules::register_user_type(test::probe_def("r.reentrant"));
    auto module = modules::create("r.reentrant", 48000.0f);
    // Restored before the assertions, since a failed ASSERT leaves the test at once and later
    // tests would run with the wrappers still installed.
    set_user_type_services(g_before);
    ASSERT_TRUE(info);
    EXPECT_TRUE(module);
}

TEST(Registry, UserTypesUsedByListsRegisteredInnerTypesInOrder) {
    const std::string b = test::probe_type("r.inner");
    ModuleDef def;
    def.nodes = {{"n1", b, {}, {}}, {"n2", "r.unknown", {}, {}}, {"n3", b, {}, {}}};
    // One entry per node, in node order: n1 and n3 both give r.inner, which is not merged, and n2
    // is skipped because its type is not registered.
    EXPECT_EQ(modules::user_types_used_by(def), (std::vector<std::string>{b, b}));
}

TEST(ModuleInfo, IndexLookupsTakeTheFirstExactMatch) {
    static const ParamInfo params[] = {p("freq", "A", 0, 1, 0, "", Curve::Lin), p("freq", "B", 0, 1, 0, "", Curve::Lin),
                                       p("fine", "C", 0, 1, 0, "", Curve::Lin)};
    static const PortInfo ports[] = {port("in", "IN", PortKind::Audio), port("in", "IN2", PortKind::Cv)};
    // The same array serves as inputs and as outputs, so both lookups of "in" must give 0, the
    // first of the two ports with that id, whatever their kinds.
    const ModuleInfo info{"x", "X", "Sources", "", params, ports, ports, 4, 0};
    EXPECT_EQ(info.param_index("freq"), 0u);
    EXPECT_EQ(info.param_index("fine"), 2u);
    EXPECT_FALSE(info.param_index("Freq"));
    EXPECT_FALSE(info.param_index("freq "));
    EXPECT_EQ(info.input_index("in"), 0u);
    EXPECT_EQ(info.output_index("in"), 0u);
    EXPECT_FALSE(info.output_index("out"));
    EXPECT_EQ(curve_text(Curve::Exp), "exp");
    EXPECT_EQ(port_kind_text(PortKind::Gate), "gate");
}

namespace {
// A module that implements only info and process.
class Bare : public Module {
public:
    const ModuleInfo& info() const override {
        static const ModuleInfo i{"bare", "BARE", "Sources", "", {}, {}, {}, 2, 0};
        return i;
    }
    // Reads all MAX_PORTS inputs although the module declares none, so the caller has to supply
    // the full array, zeroed. The flag starts again at true on each call and so tells of the last
    // sample only.
    void process(const Ctx&, Io& io) override {
        saw_inputs_zero = true;
        for (std::size_t k = 0; k < MAX_PORTS; ++k) saw_inputs_zero = saw_inputs_zero && io.inputs[k] == 0.0f;
        saw_connected = io.connected;
    }
    void reset(float) noexcept override {}
    // Both fields start at the opposite of what the test expects, so a process that never ran
    // cannot pass.
    bool saw_inputs_zero = false;
    std::uint32_t saw_connected = 1;
};
}  // namespace

TEST(ModuleInterface, DefaultsProduceNothing) {
    Bare b;
    std::array<float, MAX_LIGHTS> lights{};
    b.lights(lights);
    EXPECT_EQ(lights, (std::array<float, MAX_LIGHTS>{}));
    EXPECT_FALSE(b.audio_out());
    EXPECT_FALSE(b.sends_midi());
    EXPECT_FALSE(b.midi_out());
    EXPECT_FALSE(b.wants_audio_in());
    b.midi_in(MidiMsg::three(0x90, 60, 100), std::array<float, MAX_PARAMS>{});
    b.audio_in(1.0f, 1.0f);

    auto [h, e] = Engine::create(48000.0f, modules::registry());
    auto bare = std::make_unique<Bare>();
    // Kept because ownership moves into the command; it stays usable while the engine holds the
    // module.
    Bare* raw = bare.get();
    ASSERT_TRUE(h.send(Command::insert(0, {}, std::move(bare))));
    // Filled with 1 so that silence has to be written, not just left in place.
    std::vector<float> l(8, 1.0f), r(8, 1.0f);
    e.process_no_input(l, r);
    EXPECT_TRUE(raw->saw_inputs_zero);
    EXPECT_EQ(raw->saw_connected, 0u);
    EXPECT_EQ(l, std::vector<float>(8, 0.0f));

    // The pointers can be null because is_connected needs only the mask: 0b101 has bits 0 and 2
    // set.
    Io io{nullptr, nullptr, nullptr, 0b101u};
    EXPECT_TRUE(io.is_connected(0));
    EXPECT_FALSE(io.is_connected(1));
    EXPECT_TRUE(io.is_connected(2));
    // Port 40 lies beyond a 32-bit mask, and shifting a 32-bit value by 40 is undefined in C++, so
    // the index has to be bounded before the bit is tested.
    EXPECT_FALSE(io.is_connected(40));
}
