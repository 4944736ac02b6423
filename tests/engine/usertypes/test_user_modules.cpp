/*
 * Checks user-defined module types from definition to running sound: validation messages, the
 * description built from a definition, assemblies of inner modules, and formulas. Most tests start
 * from a small valid definition, change a few fields, and then either compare the validation
 * verdict or build an instance and step it sample by sample against known probe outputs. Inner
 * types are looked up by id in one registry shared by the whole process, so an inner type must be
 * registered before an assembly that uses it is validated or built, and the registered ids stay
 * distinct between tests unless replacement is the point. Tests that need cables between modules,
 * or removal of running ones, go through the engine instead of the bench.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/probe_types.h"
#include "usertypes/user_types.h"

using namespace vantorium;

namespace {

// Inner probe: 4 params p0..p3 (p3 a Step), inputs in0..in3, outputs out0..out7;
// out0 = in0, out2 = samples so far, out3 = connected mask.
const std::string PROBE = test::probe_type("um.probe");
// Same probe with MIDI added: in the MIDI test below it sends back the messages it receives.
const std::string ECHO = test::probe_type("um.echo", "midi");

PortDef jack(const std::string& id, const std::string& name, const std::string& kind = "cv") {
    return PortDef{id, name, kind, {}, {}};
}

// The curve and unit are left at the defaults of ParamDef. Without a target the control suits a
// formula, whose code reads it by id; an assembly is refused until each knob has one.
ParamDef control(const std::string& id, const std::string& name, float min, float max, float def,
                 std::optional<ParamRef> target = std::nullopt) {
    ParamDef c;
    c.id = id;
    c.name = name;
    c.min = min;
    c.max = max;
    c.default_value = def;
    c.target = std::move(target);
    return c;
}

// A valid assembly: one probe "a"; control k -> a.p0, input x -> a.in0, output y <- a.out0.
ModuleDef assembly(const std::string& id = "um.asm") {
    ModuleDef d;
    d.id = id;
    d.name = "Asm";
    d.hp = 8;
    d.kind = std::string(KIND_ASSEMBLY);
    // The ids here have to match the node "a" added below and the probe's own ports. A test that
    // replaces the nodes or their type must therefore also redirect the control, the input and the
    // output.
    d.params.push_back(control("k", "K", 0, 1, 0.5f, ParamRef{"a", "p0"}));
    PortDef x = jack("x", "X");
    x.targets.push_back(PortRef{"a", "in0"});
    d.inputs.push_back(x);
    PortDef y = jack("y", "Y");
    y.source = PortRef{"a", "out0"};
    d.outputs.push_back(y);
    d.nodes.push_back(NodeDef{"a", PROBE, {}, {}});
    return d;
}

// Turns "no error" into "ok", so that accepted and refused definitions can be compared with one
// string check.
std::string verdict(const ModuleDef& d) { return validate_module_def(d, modules::registry()).value_or("ok"); }

}  // namespace

TEST(UserModuleValidation, EachRuleInOrder) {
    test::install_probe_services();
    struct Case {
        const char* what;
        void (*edit)(ModuleDef&);
        const char* message;
    };
    // Where a definition breaks several rules, the expected message shows which is checked first.
    // A blank name is refused although it has three characters, yet the padded one is measured
    // with its spaces: 2 + 22 + 2 = 26, over the limit of 24. The name with an accent is 25 bytes
    // but 24 characters, and passes.
    const Case cases[] = {
        {"valid", [](ModuleDef&) {}, "ok"},
        {"upper-case id", [](ModuleDef& d) { d.id = "Um.asm"; }, "invalid module id: lowercase letters, digits, dot, dash and _ only"},
        {"49-byte id", [](ModuleDef& d) { d.id = std::string(49, 'a'); }, "invalid module id: lowercase letters, digits, dot, dash and _ only"},
        {"empty id", [](ModuleDef& d) { d.id = ""; }, "invalid module id: lowercase letters, digits, dot, dash and _ only"},
        {"mixed id", [](ModuleDef& d) { d.id = "a-b_c.9"; }, "ok"},
        {"blank name", [](ModuleDef& d) { d.name = "   "; }, "the name must be 1 to 24 characters long"},
        {"padded name", [](ModuleDef& d) { d.name = "  " + std::string(22, 'n') + "  "; }, "the name must be 1 to 24 characters long"},
        {"24 scalars", [](ModuleDef& d) { d.name = "\xC3\xA9" + std::string(23, 'e'); }, "ok"},
        {"hp 1", [](ModuleDef& d) { d.hp = 1; }, "the width must be between 2 and 64 HP"},
        {"hp 65", [](ModuleDef& d) { d.hp = 65; }, "the width must be between 2 and 64 HP"},
        {"hp 64", [](ModuleDef& d) { d.hp = 64; }, "ok"},
        {"33 controls and later faults",
         [](ModuleDef& d) {
             // Makes three faults at once: too many controls, 33 controls with the same id, and an
             // unknown kind. The count must be reported first.
             d.params.resize(33, d.params[0]);
             d.kind = "nope";
         },
         "at most 32 controls, 16 inputs and 16 outputs"},
        {"digit-led id repeated",
         [](ModuleDef& d) {
             // The id is both malformed and repeated; the spelling rule is expected to speak
             // before the duplicate rule.
             d.params[0].id = "1k";
             d.params.push_back(d.params[0]);
         },
         "control \"1k\": invalid identifier (plain letters, digits and _; must not start with a digit)"},
        {"input twice", [](ModuleDef& d) { d.inputs.push_back(d.inputs[0]); }, "input \"x\" is declared twice"},
        {"same id across lists", [](ModuleDef& d) { d.outputs[0].id = "x"; }, "ok"},
        {"no display name", [](ModuleDef& d) { d.params[0].name = " "; }, "control \"k\" has no display name"},
        {"min equals max", [](ModuleDef& d) { d.params[0].max = 0; d.params[0].default_value = 0; },
         "control \"K\": min must be below max and the default in between"},
        {"NaN default", [](ModuleDef& d) { d.params[0].default_value = NAN; },
         "control \"K\": min must be below max and the default in between"},
        {"default at max", [](ModuleDef& d) { d.params[0].default_value = 1; }, "ok"},
        {"infinite min", [](ModuleDef& d) { d.params[0].min = -INFINITY; },
         "control \"K\": min must be below max and the default in between"},
        {"infinite max", [](ModuleDef& d) { d.params[0].max = INFINITY; },
         "control \"K\": min must be below max and the default in between"},
        {"exp from 0", [](ModuleDef& d) { d.params[0].curve = "exp"; },
         "control \"K\": an exponential curve needs a positive minimum"},
        {"capital curve", [](ModuleDef& d) { d.params[0].curve = "Lin"; }, "control \"K\": unknown curve \"Lin\""},
        {"capital jack kind", [](ModuleDef& d) { d.outputs[0].kind = "CV"; }, "jack \"Y\": unknown type \"CV\""},
        {"empty jack name", [](ModuleDef& d) { d.inputs[0].name = ""; }, "ok"},
        {"unknown kind", [](ModuleDef& d) { d.kind = "sampler"; }, "unknown module kind \"sampler\""},
        {"no nodes", [](ModuleDef& d) { d.nodes.clear(); }, "an assembly contains 1 to 64 modules"},
        {"65 nodes", [](ModuleDef& d) {
             // Adds 64 nodes to the one already there, giving 65, one over the limit.
             for (int i = 0; i < 64; ++i) d.nodes.push_back(NodeDef{"n" + std::to_string(i), PROBE, {}, {}});
         }, "an assembly contains 1 to 64 modules"},
        {"contains itself", [](ModuleDef& d) { d.nodes.push_back(NodeDef{"b", d.id, {}, {}}); },
         "\"Asm\" cannot contain itself"},
        {"unknown inner type", [](ModuleDef& d) { d.nodes.push_back(NodeDef{"b", "um.none", {}, {}}); },
         "unknown inner module: um.none"},
        {"shared inner id", [](ModuleDef& d) { d.nodes.push_back(NodeDef{"a", PROBE, {}, {}}); },
         "two inner modules share the id \"a\""},
        {"inner param key", [](ModuleDef& d) { d.nodes[0].params = {{"p0", 1.0f}, {"zz", 1.0f}}; },
         "um.probe has no control \"zz\""},
        {"cable to nobody", [](ModuleDef& d) { d.cables.push_back({{"a", "out0"}, {"q", "in0"}}); },
         "inner module \"q\" not found"},
        {"cable from no output", [](ModuleDef& d) { d.cables.push_back({{"a", "in0"}, {"a", "in1"}}); },
         "um.probe has no output \"in0\""},
        {"cable to no input", [](ModuleDef& d) { d.cables.push_back({{"a", "out1"}, {"a", "out0"}}); },
         "um.probe has no input \"out0\""},
        {"knob without target", [](ModuleDef& d) { d.params[0].target.reset(); },
         "knob \"K\" is not linked to any inner control"},
        {"knob to no control", [](ModuleDef& d) { d.params[0].target->param = "gain"; },
         "um.probe has no control \"gain\""},
        {"input to no input", [](ModuleDef& d) { d.inputs[0].targets.push_back({"a", "out0"}); },
         "um.probe has no input \"out0\""},
        {"input without targets", [](ModuleDef& d) { d.inputs[0].targets.clear(); }, "ok"},
        {"output without source", [](ModuleDef& d) { d.outputs[0].source.reset(); },
         "output \"Y\" is not connected to anything inside"},
        {"output from nobody", [](ModuleDef& d) { d.outputs[0].source->node = "z"; }, "inner module \"z\" not found"},
    };
    // Each case edits a fresh assembly, so no fault carries over into the next one.
    for (const Case& c : cases) {
        ModuleDef d = assembly();
        c.edit(d);
        EXPECT_EQ(verdict(d), c.message) << c.what;
    }
}

TEST(UserModuleValidation, ContainmentThroughRegisteredTypes) {
    test::install_probe_services();
    ModuleDef a = assembly("um.cyc.a");
    ASSERT_TRUE(modules::register_user_type(a));
    ModuleDef b = assembly("um.cyc.b");
    b.name = "Bee";
    // B can name A as an inner type because A was registered just above; otherwise the verdict
    // would be an unknown inner module.
    b.nodes.push_back(NodeDef{"inner", "um.cyc.a", {}, {}});
    ASSERT_TRUE(modules::register_user_type(b));
    // A may not now take B in: B already holds A.
    a.nodes.push_back(NodeDef{"bee", "um.cyc.b", {}, {}});
    EXPECT_EQ(verdict(a), "\"Asm\" cannot contain itself");
    // Seven assemblies stacked over a probe (itself a user type): eight levels of
    // user types below the next one count as containing anything.
    std::string below = PROBE;
    // The last definition accepted in this loop, level 6, has seven levels below it: six
    // assemblies and the probe. The one built after the loop has eight and is refused, with the
    // same message as a real cycle.
    for (int level = 0; level < 7; ++level) {
        ModuleDef d = assembly("um.chain" + std::to_string(level));
        d.nodes.push_back(NodeDef{"deep", below, {}, {}});
        ASSERT_EQ(verdict(d), "ok") << level;
        ASSERT_TRUE(modules::register_user_type(d));
        below = d.id;
    }
    ModuleDef top = assembly("um.chaintop");
    top.nodes.push_back(NodeDef{"deep", below, {}, {}});
    EXPECT_EQ(verdict(top), "\"Asm\" cannot contain itself");
}

TEST(UserModuleValidation, CompleteExpansionIsBounded) {
    test::install_probe_services();
    // wide: 64 probes.
    ModuleDef wide = assembly("um.wide");
    // Starts at 1 because the assembly already holds node "a": 1 + 63 = 64, the most nodes one
    // assembly may have.
    for (int i = 1; i < 64; ++i) wide.nodes.push_back(NodeDef{"p" + std::to_string(i), PROBE, {}, {}});
    ASSERT_EQ(verdict(wide), "ok");
    ASSERT_TRUE(modules::register_user_type(wide));
    // The count covers what is inside the assembly, not the assembly itself.
    EXPECT_EQ(assembly_expansion(modules::registry(), wide), 64u);

    // n copies of wide: each copy is itself one module plus its 64.
    auto copies = [](const std::string& id, int n) {
        ModuleDef d = assembly(id);
        // Clearing the nodes removes "a", so the control, the input and the output are pointed at
        // the first copy, w0, through the ids that wide shows on its own panel.
        d.nodes.clear();
        for (int i = 0; i < n; ++i) d.nodes.push_back(NodeDef{"w" + std::to_string(i), "um.wide", {}, {}});
        d.params[0].target = ParamRef{"w0", "k"};
        d.inputs[0].targets = {PortRef{"w0", "x"}};
        d.outputs[0].source = PortRef{"w0", "y"};
        return d;
    };
    ModuleDef fits = copies("um.fits", 63);
    // The 63 copies come to 63 * 65 = 4095; this single probe fills the bound exactly, which is
    // still accepted.
    fits.nodes.push_back(NodeDef{"a", PROBE, {}, {}});
    EXPECT_EQ(assembly_expansion(modules::registry(), fits), 63u * 65u + 1u);  // 4096
    EXPECT_EQ(verdict(fits), "ok");
    ASSERT_TRUE(modules::register_user_type(fits));
    auto built = modules::create("um.fits", 48000.0f);
    EXPECT_TRUE(built);

    // 64 copies make 64 * 65 = 4160 modules, although 64 direct nodes are allowed.
    EXPECT_EQ(verdict(copies("um.big", 64)), "the assembly expands to more than 4096 modules");
    // Replacing an inner type later can push a registered tree past the bound:
    // building it then stops instead of allocating on.
    ModuleDef wider = wide;
    wider.id = "um.wider";
    ASSERT_TRUE(modules::register_user_type(wider));
    wide.nodes.resize(2);
    // wide now holds one probe and one um.wider with its 64 probes: 1 + 65 = 66 modules, fine when
    // judged alone. Inside um.fits each copy now counts 67, so the tree grows to 63 * 67 + 1 =
    // 4222. Registering wide does not check the types that contain it, so the build has to count
    // for itself.
    wide.nodes[1] = NodeDef{"more", "um.wider", {}, {}};
    ASSERT_EQ(verdict(wide), "ok");
    ASSERT_TRUE(modules::register_user_type(wide));
    EXPECT_FALSE(modules::create("um.fits", 48000.0f));

    // One level up, the bound holds for the whole tree, not per level.
    ModuleDef over = assembly("um.over");
    // um.fits adds itself and its whole content to the probe already here. Even with its earlier
    // 4096 modules the sum would be 4098, so the limit cannot be avoided by nesting.
    over.nodes.push_back(NodeDef{"f", "um.fits", {}, {}});
    EXPECT_EQ(verdict(over), "the assembly expands to more than 4096 modules");
}

TEST(UserModuleInfo, BuiltFromTheDefinition) {
    ModuleDef d = assembly("um.info");
    d.name = " Spaced ";
    d.category = " \t Drums \n";
    d.description = "text";
    // The control's minimum is 0, which validation would refuse for an exponential curve.
    // build_module_info translates the definition without validating it.
    d.params[0].curve = "exp";
    d.params[0].unit = "Hz";
    d.inputs[0].kind = "audio";
    d.outputs[0].kind = "gate";
    // The reference below points into the object that ip owns, so ip has to outlive it.
    const auto ip = build_module_info(d);
    const ModuleInfo& i = *ip;
    EXPECT_EQ(i.type_id, "um.info");
    EXPECT_EQ(i.name, " Spaced ");
    // Spaces, tabs and line ends around the category are trimmed, while the name above keeps its
    // spaces.
    EXPECT_EQ(i.category, "Drums");
    EXPECT_EQ(i.description, "text");
    EXPECT_EQ(i.hp, 8);
    EXPECT_EQ(i.lights, 0);
    ASSERT_EQ(i.params.size(), 1u);
    EXPECT_EQ(i.params[0].curve, Curve::Exp);
    EXPECT_EQ(i.params[0].unit, "Hz");
    EXPECT_EQ(i.inputs[0].kind, PortKind::Audio);
    EXPECT_EQ(i.outputs[0].kind, PortKind::Gate);
    d.category = "  ";
    // Text that matches no known curve or jack kind falls back to Lin and Cv, and a blank category
    // to "My modules", instead of failing.
    d.params[0].curve = "whatever";
    d.inputs[0].kind = "odd";
    const auto jp = build_module_info(d);
    const ModuleInfo& j = *jp;
    EXPECT_EQ(j.category, "My modules");
    EXPECT_EQ(j.params[0].curve, Curve::Lin);
    EXPECT_EQ(j.inputs[0].kind, PortKind::Cv);
    EXPECT_EQ(i.category, "Drums");  // the first description is untouched
}

namespace {

// Runs one module without an engine, one sample per step. Parameters, inputs and the connection
// mask keep their values between steps until a test changes them, and all start at zero, not at
// the module's own defaults.
struct Bench {
    explicit Bench(std::unique_ptr<Module> module) : m(std::move(module)) {}
    std::unique_ptr<Module> m;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> in{}, out{};
    std::uint32_t connected = 0;
    Ctx ctx;
    void step() {
        // Bit i of connected stands for a cable into input i. It is separate from the input's
        // value, so a test can feed a signal while the module is told that no cable is there.
        Io io{params.data(), in.data(), out.data(), connected};
        m->process(ctx, io);
    }
};

// Builds from the definition without validating or registering it, so its id may repeat one used
// elsewhere. The inner types still come from the registry. Callers check the result for null
// before stepping it.
std::unique_ptr<Module> make(const ModuleDef& d) {
    return instantiate_user_module(d, build_module_info(d), 48000.0f, modules::registry());
}

}  // namespace

TEST(AssemblyModule, SingleInnerModuleBehavesLikeTheBareModule) {
    Bench bare{modules::create(PROBE, 48000.0f)};
    // The assembly routes k to p0, x to in0 and out0 to y, so index 0 means the same thing on both
    // benches. The comparison is exact, with no tolerance: the wrapper may not alter or delay the
    // signal.
    Bench wrapped{make(assembly("um.wrap1"))};
    ASSERT_TRUE(wrapped.m);
    for (int n = 0; n < 50; ++n) {
        const float x = std::sin(0.3f * static_cast<float>(n));
        bare.in[0] = wrapped.in[0] = x;
        bare.params[0] = wrapped.params[0] = 0.25f;
        bare.step();
        wrapped.step();
        EXPECT_EQ(wrapped.out[0], bare.out[0]) << n;  // in0 passes through in the same sample
    }
}

TEST(AssemblyModule, InnerCablesDelayOneSampleEachWay) {
    ModuleDef d = assembly("um.pair");
    d.nodes.push_back(NodeDef{"b", PROBE, {}, {}});
    // The two cables form a loop, so one of them must run against the order of the nodes. If a
    // cable took its value within the same sample, the module processed later would see a count
    // one step ahead, and the two outputs would differ.
    d.cables = {{{"a", "out2"}, {"b", "in0"}}, {{"b", "out2"}, {"a", "in1"}}};
    PortDef ya = jack("ya", "YA");
    ya.source = PortRef{"a", "out6"};  // in1 + in2 + in3 of a: b's count, one sample late
    PortDef yb = jack("yb", "YB");
    yb.source = PortRef{"b", "out0"};  // in0 of b: a's count, one sample late
    d.outputs = {ya, yb};
    Bench b{make(d)};
    ASSERT_TRUE(b.m);
    // The probe's count is 0 in its first sample. The first step reads a cable that has carried
    // nothing yet, the second reads that 0, and from then on each step reads the count of the step
    // before.
    const float want[] = {0, 0, 1, 2, 3};
    for (float w : want) {
        b.step();
        EXPECT_EQ(b.out[0], w);
        EXPECT_EQ(b.out[1], w);
    }
}

TEST(AssemblyModule, InputsFeedSumAndCountAsConnectedOnlyWithACable) {
    ModuleDef d = assembly("um.feeds");
    d.nodes.push_back(NodeDef{"b", PROBE, {}, {}});
    // Input x goes to both modules, and b's in1 collects three sources: x, x2 and the inner cable.
    d.inputs[0].targets = {PortRef{"a", "in0"}, PortRef{"b", "in1"}};
    PortDef x2 = jack("x2", "X2");
    x2.targets = {PortRef{"b", "in1"}};
    d.inputs.push_back(x2);
    d.cables = {{{"a", "out2"}, {"b", "in1"}}};
    PortDef y1 = jack("y1", "Y1"), y2 = jack("y2", "Y2"), y3 = jack("y3", "Y3");
    y1.source = PortRef{"a", "out3"};  // a's connected mask
    y2.source = PortRef{"b", "out6"};  // b's in1 + in2 + in3
    y3.source = PortRef{"b", "out3"};  // b's connected mask
    // The list copies the original output y before the assignment replaces the vector, so y stays
    // at index 0 and the three new outputs follow.
    d.outputs = {d.outputs[0], y1, y2, y3};
    Bench b{make(d)};
    ASSERT_TRUE(b.m);
    b.in[0] = 2.0f;
    b.in[1] = 0.5f;
    b.step();
    EXPECT_EQ(b.out[0], 2.0f);  // same sample, no delay of its own
    EXPECT_EQ(b.out[1], 0.0f);  // x has no cable in the rack
    EXPECT_EQ(b.out[2], 2.5f);  // cable (still 0) + x + x2
    EXPECT_EQ(b.out[3], 2.0f);  // bit 1 from the inner cable
    // Marks x alone as cabled from outside. That must reach each target of x, which shows in bit 0
    // of a's mask.
    b.connected = 0b01;
    b.step();
    EXPECT_EQ(b.out[1], 1.0f);  // a.in0 now connected through x
    EXPECT_EQ(b.out[2], 2.5f);  // a's count was 0 in the previous sample
    b.step();
    // a's count from the previous sample is 1 by now: 1 + 2 + 0.5 = 3.5.
    EXPECT_EQ(b.out[2], 3.5f);
}

TEST(AssemblyModule, ControlsAndStartingValues) {
    ModuleDef d = assembly("um.ctl");
    // Starting values of inner parameters that no control drives. They are set when the instance
    // is built, unlike p0, which follows control k.
    d.nodes[0].params = {{"p1", 50.0f}, {"p2", NAN}};
    PortDef y1 = jack("y1", "Y1");
    y1.source = PortRef{"a", "out1"};  // param p0
    PortDef y7 = jack("y7", "Y7");
    y7.source = PortRef{"a", "out7"};  // param p1
    d.outputs = {y1, y7};
    Bench b{make(d)};
    ASSERT_TRUE(b.m);
    b.params[0] = 0.75f;
    b.step();
    EXPECT_EQ(b.out[0], 0.75f);
    EXPECT_EQ(b.out[1], 1.0f);  // 50 clamped to 0..1 at build time
    // A NaN starting value takes the default instead of staying NaN.
    ModuleDef n = assembly("um.ctlnan");
    // A plain clamp built on comparisons can let NaN through, so this value needs a case of its
    // own; p1 falls back to its default, 0.
    n.nodes[0].params = {{"p1", NAN}};
    n.outputs[0].source = PortRef{"a", "out7"};
    Bench c{make(n)};
    ASSERT_TRUE(c.m);
    c.step();
    EXPECT_EQ(c.out[0], 0.0f);
}

// A control's range may be far wider than its target's: the inner module gets
// the value clamped to its own parameter's range, and the inner default for a
// value that is not finite, as the engine would give it.
TEST(AssemblyModule, ControlsAreKeptInTheInnerParametersRange) {
    ModuleDef d = assembly("um.wide");
    d.params[0] = control("k", "K", -3.4e38f, 3.4e38f, 0.0f, ParamRef{"a", "p0"});  // p0: 0..1, default 0
    d.outputs[0].source = PortRef{"a", "out1"};
    Bench b{make(d)};
    ASSERT_TRUE(b.m);
    struct Case { float control; float inner; };
    // 3.4e38 is huge but finite and clamps to 1, while infinity counts as no value and gives the
    // default 0, not the upper end. One bench serves all cases, so the control is read again at
    // each sample.
    for (const Case c : {Case{1e38f, 1.0f}, Case{-1e38f, 0.0f}, Case{0.25f, 0.25f}, Case{3.4e38f, 1.0f},
                         Case{NAN, 0.0f}, Case{INFINITY, 0.0f}}) {
        b.params[0] = c.control;
        b.step();
        EXPECT_EQ(b.out[0], c.inner) << c.control;
    }
}

TEST(AssemblyModule, MidiRoundRobin) {
    ModuleDef d = assembly("um.midi");
    // Both echoes have the probe's parameter and port ids, so the links from the assembly to "a"
    // still hold.
    d.nodes = {NodeDef{"a", ECHO, {}, {}}, NodeDef{"b", ECHO, {}, {}}};
    ModuleDef quiet = assembly("um.quiet");
    auto m = make(d);
    auto q = make(quiet);
    ASSERT_TRUE(m && q);
    // An assembly reports that it sends MIDI when a module inside it does.
    EXPECT_TRUE(m->sends_midi());
    EXPECT_FALSE(q->sends_midi());
    const std::array<float, MAX_PARAMS> params{};
    for (int k = 1; k <= 3; ++k) m->midi_in(MidiMsg::three(0x90, static_cast<std::uint8_t>(k), 1), params);
    std::vector<int> got;
    while (auto msg = m->midi_out()) got.push_back(msg->data[1]);
    // Six replies to three messages: both inner modules received each one. Each run of 1, 2, 3
    // stays together, not interleaved as 1, 1, 2, 2, 3, 3.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_FALSE(m->midi_out());
}

// An inner MIDI module filters by the assembly's controls and its node's
// values from the first message on, as a module in a slot of its own does.
TEST(AssemblyModule, InnerMidiModulesFilterByTheControlsFromTheFirstMessage) {
    ModuleDef d = assembly("um.pads");
    d.params = {control("ch", "Ch", 0, 16, 10, ParamRef{"t", "channel"})};
    // The input of the base assembly targets node "a", which is replaced below by "t", and would
    // fail validation.
    d.inputs.clear();
    d.outputs[0].source = PortRef{"t", "g1"};
    d.nodes = {NodeDef{"t", "miditrig", {{"base", 60.0f}}, {}}};
    ASSERT_EQ(verdict(d), "ok");
    // The low four bits of a MIDI status byte hold the channel counted from 0, so 0x92 is channel
    // 3 and 0x99 is channel 10. The control is set to 3 while its default is 10: a module still
    // working with the default would answer the wrong one of the two.
    for (const auto& [status, heard] : {std::pair{0x92, true}, std::pair{0x99, false}}) {
        // A new instance per case, and the message arrives before the first step. The control
        // values therefore have to come from the array given to midi_in, as no sample has been
        // processed that could have passed them on.
        Bench b{make(d)};
        ASSERT_TRUE(b.m);
        b.params[0] = 3.0f;
        b.m->midi_in(MidiMsg::three(static_cast<std::uint8_t>(status), 60, 100), b.params);
        b.step();
        EXPECT_EQ(b.out[0], heard ? 10.0f : 0.0f) << status;
    }
}

TEST(AssemblyModule, InstancesFailWhenAnInnerTypeLosesAPort) {
    test::install_probe_services();
    ModuleDef inner = assembly("um.inner");
    ASSERT_TRUE(modules::register_user_type(inner));
    ModuleDef outer = assembly("um.outer");
    outer.nodes = {NodeDef{"a", "um.inner", {}, {}}};
    outer.params[0].target = ParamRef{"a", "k"};
    outer.inputs[0].targets = {PortRef{"a", "x"}};
    outer.outputs[0].source = PortRef{"a", "y"};
    ASSERT_EQ(verdict(outer), "ok");
    ASSERT_TRUE(modules::register_user_type(outer));
    EXPECT_TRUE(modules::create("um.outer", 48000.0f));
    // The outer type stays registered with its output still reading port "y", which the inner type
    // no longer has. The link is resolved again at each build, so creation now fails instead of
    // leaving a dead output.
    inner.outputs[0].id = "renamed";
    ASSERT_TRUE(modules::register_user_type(inner));
    EXPECT_FALSE(modules::create("um.outer", 48000.0f));
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    // The engine reports a type that cannot be built in the same words as one that is not
    // registered.
    EXPECT_EQ(h.add_module("um.outer").error().message(), "unknown module type: um.outer");
}

namespace {
// A formula with one control, one input and one output, whose ids "gain", "in" and "out" are the
// names its code can use.
ModuleDef formula_def(const std::string& id, const std::string& code) {
    ModuleDef d;
    d.id = id;
    d.name = "Formula";
    d.hp = 6;
    d.kind = std::string(KIND_FORMULA);
    d.code = code;
    d.params.push_back(control("gain", "Gain", 0, 2, 1));
    d.inputs.push_back(jack("in", "In"));
    d.outputs.push_back(jack("out", "Out"));
    return d;
}
}  // namespace

TEST(FormulaTypes, ValidationLightsAndInstances) {
    EXPECT_EQ(verdict(formula_def("um.f.ok", "out = in * gain")), "ok");
    const std::string bad = verdict(formula_def("um.f.bad", "out = in\nlet a = 1\nout = )"));
    // rfind with position 0 matches at the start alone, making this a prefix test. The line number
    // is pinned, while the column and the wording after it are left open.
    EXPECT_EQ(bad.rfind("code, line 3, column ", 0), 0u) << bad;
    // A control and an input sharing an id: validation passes it to the compiler, which refuses it.
    ModuleDef clash = formula_def("um.f.clash", "out = in");
    clash.params[0].id = "in";
    EXPECT_EQ(verdict(clash).rfind("code, ", 0), 0u);

    EXPECT_EQ(build_module_info(formula_def("um.f.l0", "out = in"))->lights, 0);
    // The lights are all or none: assigning led3 alone gives the module all four.
    EXPECT_EQ(build_module_info(formula_def("um.f.l3", "led3 = 1\nout = in"))->lights, 4);

    auto info = modules::register_user_type(formula_def("um.f.gain", "out = in * gain"));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)->category, "My modules");
    auto [h, e] = Engine::create(44100.0f, modules::registry());
    const auto a = h.add_module("um.f.gain").value();
    const auto b = h.add_module("um.f.gain").value();
    const auto src = h.add_module(PROBE).value();
    ASSERT_TRUE(h.connect(src, 2, a, 0, 0));  // the sample count into the formula
    // Sets the gain of the second instance; a must keep its default of 1, as the instances share
    // the type's description but not their values.
    ASSERT_TRUE(h.set_param(b, 0, 0.0f));
    const auto sink = h.add_module(test::probe_type("um.sink", "audio")).value();
    ASSERT_TRUE(h.connect(a, 0, sink, 0, 0));
    ASSERT_TRUE(h.connect(b, 0, sink, 1, 0));
    std::vector<float> l(6), r(6);
    e.process_no_input(l, r);
    // Two cable delays between the counter and the mix; the gain stays 1 on a.
    EXPECT_EQ(l[5], 3.0f);
    EXPECT_EQ(r[5], 0.0f);
}

TEST(UserTypes, AReplacedDescriptionIsFreedOnceNoModuleUsesIt) {
    ASSERT_TRUE(modules::register_user_type(formula_def("um.f.again", "out = in * gain")));
    // A weak pointer watches the description without keeping it alive, so it can tell when the
    // last owner lets go.
    const std::weak_ptr<const ModuleInfo> first = modules::shared_info("um.f.again");
    ModuleDef holder = assembly("um.f.holder");
    holder.params[0].target = ParamRef{"a", "gain"};
    holder.inputs[0].targets[0] = PortRef{"a", "in"};
    holder.outputs[0].source = PortRef{"a", "out"};
    // With the node's type changed from the probe to the formula, the three links above need the
    // formula's own ids.
    holder.nodes[0].type = "um.f.again";
    ASSERT_TRUE(modules::register_user_type(holder));
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    const auto bare = h.add_module("um.f.again").value();
    const auto wrapped = h.add_module("um.f.holder").value();

    ModuleDef renamed = formula_def("um.f.again", "out = in");
    renamed.params[0].name = "Level";
    // Registering the same id again replaces the registry's description. The first one now lives
    // on through the two modules in the engine alone.
    ASSERT_TRUE(modules::register_user_type(renamed));
    EXPECT_EQ(modules::find_info("um.f.again")->params[0].name, "Level");
    // Running modules keep reading the description they were built with.
    EXPECT_EQ(h.slot(bare)->info->params[0].name, "Gain");
    std::vector<float> l(4), r(4);
    // Removing a module is a request; a block has to be processed and the handle polled before the
    // module's share of the description is gone. Without these steps the checks on expiry would
    // come too early. A failed ASSERT leaves the lambda, not the test.
    auto drop = [&](std::uint16_t slot) {
        ASSERT_TRUE(h.remove_module(slot));
        e.process_no_input(l, r);
        h.poll();
    };
    drop(bare);
    EXPECT_FALSE(first.expired());  // the assembly's inner module still uses it
    drop(wrapped);
    EXPECT_TRUE(first.expired());

    // No module was created after the replacement, so the registry is the one owner and
    // unregistering frees the description at once. The holder type is still registered and names
    // this type by id, which keeps nothing alive.
    const std::weak_ptr<const ModuleInfo> second = modules::shared_info("um.f.again");
    ASSERT_FALSE(second.expired());
    modules::unregister_user_type("um.f.again");
    EXPECT_TRUE(second.expired());
}

TEST(FormulaTypes, AnAssemblyOfOneFormulaMatchesTheBareFormula) {
    test::install_probe_services();
    ASSERT_TRUE(modules::register_user_type(formula_def("um.f.inner", "out = sin(in) * gain")));
    ModuleDef d;
    d.id = "um.f.wrap";
    d.name = "Wrap";
    d.hp = 6;
    d.kind = std::string(KIND_ASSEMBLY);
    // The control has the same range as the formula's gain, 0 to 2, so keeping it within the inner
    // range changes nothing.
    d.params.push_back(control("g", "G", 0, 2, 1, ParamRef{"f", "gain"}));
    PortDef in = jack("i", "I");
    in.targets = {PortRef{"f", "in"}};
    d.inputs.push_back(in);
    PortDef out = jack("o", "O");
    out.source = PortRef{"f", "out"};
    d.outputs.push_back(out);
    d.nodes.push_back(NodeDef{"f", "um.f.inner", {}, {}});
    ASSERT_EQ(verdict(d), "ok");
    Bench bare{modules::create("um.f.inner", 48000.0f)};
    Bench wrapped{make(d)};
    ASSERT_TRUE(bare.m && wrapped.m);
    for (int n = 0; n < 100; ++n) {
        bare.in[0] = wrapped.in[0] = 0.01f * static_cast<float>(n);
        // The gain cycles through seven values from 0.5 to 0.56, so a control that reached the
        // inner module one sample late would show as a difference.
        bare.params[0] = wrapped.params[0] = 0.5f + 0.01f * static_cast<float>(n % 7);
        bare.connected = wrapped.connected = 1;
        bare.step();
        wrapped.step();
        ASSERT_EQ(wrapped.out[0], bare.out[0]) << n;
    }
}

TEST(UserModuleValidation, RulesAboutBuiltInTypes) {
    ModuleDef d = assembly("vca");
    EXPECT_EQ(verdict(d), "\"vca\" is the name of a built-in module");
    d = assembly("um.outmod");
    d.nodes.push_back(NodeDef{"o", "sortie", {}, {}});
    EXPECT_EQ(verdict(d), "an assembly cannot contain an OUTPUT module: use the module's own outputs");
    // Placed at index 1, between the probe and the output module. Nodes are checked in order, so
    // the unknown type is reported before the fault behind it.
    d.nodes.insert(d.nodes.begin() + 1, NodeDef{"u", "um.unknown", {}, {}});
    EXPECT_EQ(verdict(d), "unknown inner module: um.unknown");
    d = assembly("um.ladder");
    d.nodes.push_back(NodeDef{"l", "echelle", {{"bogus", 1.0f}}, {}});
    // Messages about a type use its display name, LADDER, not the id "echelle" under which the
    // node refers to it.
    EXPECT_EQ(verdict(d), "LADDER has no control \"bogus\"");
}

TEST(AssemblyModule, WrappingOneBuiltInIsSampleIdentical) {
    ModuleDef d;
    d.id = "um.osc";
    d.name = "Osc";
    d.hp = 8;
    d.kind = std::string(KIND_ASSEMBLY);
    d.params.push_back(control("fine", "Fine", -1, 1, 0, ParamRef{"o", "fine"}));
    PortDef v = jack("v", "V");
    v.targets = {PortRef{"o", "voct"}};
    d.inputs.push_back(v);
    // The outputs are added in the order in which the comparison at the end expects them at index
    // 0 to 3 of the bare oscillator.
    for (const char* w : {"sin", "tri", "saw", "sqr"}) {
        PortDef out = jack(w, w, "audio");
        out.source = PortRef{"o", w};
        d.outputs.push_back(out);
    }
    d.nodes.push_back(NodeDef{"o", "osc110", {{"pw", 0.3f}}, {}});
    ASSERT_EQ(verdict(d), "ok");
    Bench bare{modules::create("osc110", 48000.0f)};
    Bench wrapped{make(d)};
    ASSERT_TRUE(bare.m && wrapped.m);
    const ModuleInfo& oi = bare.m->info();
    // The bench starts its parameters at 0, whereas inner modules start from their defaults. The
    // bare module needs those defaults filled in, and then the node's pw of 0.3, before the two
    // can match.
    for (std::size_t k = 0; k < oi.params.size(); ++k) bare.params[k] = oi.params[k].default_value;
    bare.params[oi.param_index("pw").value()] = 0.3f;
    const std::size_t fine_index = oi.param_index("fine").value();
    for (int n = 0; n < 2000; ++n) {
        const float pitch = 0.5f * std::sin(0.001f * static_cast<float>(n));
        bare.in[0] = wrapped.in[0] = pitch;
        bare.connected = wrapped.connected = 1;
        // The same value goes to different places: the assembly's single control is at index 0,
        // while the bare oscillator has it at the index of "fine".
        wrapped.params[0] = bare.params[fine_index] = 0.25f;
        bare.step();
        wrapped.step();
        // Stops at the first difference, since an oscillator that has drifted once would fail in
        // nearly each sample after it.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(wrapped.out[k], bare.out[k]) << n << " " << k;
    }
}
