/*
 * Drives EngineHandle, the controller's half of the engine, and checks the mirror it keeps of
 * modules, parameters and cables. An edit pushes a command onto a bounded ring and changes the
 * mirror at once, so many of these tests never process audio. The engine takes commands off the
 * ring when it processes, and a module it drops comes back through a retired ring that poll()
 * empties. Refused edits matter as much as accepted ones: the mirror must keep to what was really
 * sent. The later tests cover who destroys a module and how much memory a rack may take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "base/module_memory.h"
#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/probe_types.h"

using namespace vantorium;

namespace {
// The strings are type ids for add_module. Both types have four inputs and four parameters, which
// the tests below rely on when they use index 4 as the first bad one; they differ in their number
// of outputs.
const std::string EIGHT_OUT = test::probe_type("h.plain", "", 4, 4, 8);
const std::string TWO_OUT = test::probe_type("h.twoout", "", 4, 4, 2);

// Turns a result into text, so that one comparison checks both that a call failed and why. A call
// that wrongly succeeds shows up as "ok" against the expected message.
template <typename T>
std::string err(const EngineResult<T>& r) {
    return r ? std::string("ok") : r.error().message();
}
}  // namespace

TEST(EngineError, DisplayAndDebugTexts) {
    struct Case { EngineError e; const char* text; const char* debug; };
    // The budget is printed in MiB when it comes to a round number of them (1 << 30 bytes is 1024
    // MiB) and in bytes for a small one such as 1000.
    const Case cases[] = {
        {EngineError::unknown_type("nope"), "unknown module type: nope", "UnknownType(\"nope\")"},
        {EngineError::unknown_module(7), "module not found: 7", "UnknownModule(7)"},
        {EngineError::unknown_port("9->0"), "unknown jack: 9->0", "UnknownPort(\"9->0\")"},
        {EngineError::unknown_param("4"), "unknown parameter: 4", "UnknownParam(\"4\")"},
        {EngineError::no_free_slot(), "the rack is full (256 modules)", "NoFreeSlot"},
        {EngineError::queue_full(), "command queue full", "QueueFull"},
        {EngineError::out_of_memory("looper", std::size_t{1} << 30),
         "not enough memory for module looper: a patch's modules may use at most 1024 MiB", "OutOfMemory(\"looper\")"},
        {EngineError::out_of_memory("echo", 1000),
         "not enough memory for module echo: a patch's modules may use at most 1000 bytes", "OutOfMemory(\"echo\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.message(), c.text);
        EXPECT_EQ(c.e.debug(), c.debug);
    }
}

// A removed slot is free for the next add at once, without the engine having run: slot 0 is given
// out again while 1 is still taken.
TEST(EngineHandle, SlotsAreTheLowestFreeOnesUpTo256) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    EXPECT_EQ(h.add_module(EIGHT_OUT).value(), 0);
    EXPECT_EQ(h.add_module(EIGHT_OUT).value(), 1);
    ASSERT_TRUE(h.remove_module(0));
    EXPECT_EQ(h.add_module(EIGHT_OUT).value(), 0);
    // Slots 0 and 1 are in use, so these 254 adds fill the rack to exactly 256.
    for (int i = 2; i < 256; ++i) ASSERT_TRUE(h.add_module(EIGHT_OUT));
    EXPECT_EQ(err(h.add_module(EIGHT_OUT)), "the rack is full (256 modules)");
    // The rack is still full here, yet the unknown type is what gets reported: the type is looked
    // up before a slot is sought.
    EXPECT_EQ(err(h.add_module("nope")), "unknown module type: nope");
    EXPECT_EQ(err(h.remove_module(300)), "module not found: 300");
}

TEST(EngineHandle, InitialValuesAndParameterClamping) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    // One value above the range, one inside it and one for a parameter the type lacks. The first
    // is clamped to 1, the last is ignored without failing the add, and parameters not named keep
    // their default of 0.
    const std::map<std::string, float> values = {{"p0", 5.0f}, {"p1", 0.25f}, {"bogus", 3.0f}};
    const auto s = h.add_module_with_params(EIGHT_OUT, &values).value();
    EXPECT_EQ(h.param_named(s, "p0"), 1.0f);
    EXPECT_EQ(h.param_named(s, "p1"), 0.25f);
    EXPECT_EQ(h.param_named(s, "p2"), 0.0f);
    EXPECT_FALSE(h.param_named(s, "bogus"));
    EXPECT_FALSE(h.param_named(9, "p0"));
    EXPECT_TRUE(h.slot(s)->meta.is_null());

    EXPECT_EQ(err(h.set_param(s, 4, 0.5f)), "unknown parameter: 4");
    // The value returned is the one stored after clamping, so a caller can show it without reading
    // it back.
    EXPECT_EQ(h.set_param(s, 0, 5.0f).value(), 1.0f);
    EXPECT_EQ(h.set_param(s, 0, -1.0f).value(), 0.0f);
    EXPECT_EQ(err(h.set_param_named(s, "P0", 0.5f)), "unknown parameter: P0");
    EXPECT_EQ(h.set_param_named(s, "p1", 0.5f).value(), 0.5f);
    // Non-finite values store and send the default, never NaN.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // Storing 0.75 first in each round makes sure the 0 seen afterwards comes from the bad
        // value and was not left by the round before.
        ASSERT_TRUE(h.set_param(s, 1, 0.75f));
        EXPECT_EQ(h.set_param(s, 1, bad).value(), 0.0f);
        EXPECT_EQ(h.slot(s)->params[1], 0.0f);
    }
    EXPECT_EQ(err(h.set_meta(44, nullptr)), "module not found: 44");
    ASSERT_TRUE(h.set_meta(s, {{"rack", 1}}));
    EXPECT_EQ(h.slot(s)->meta["rack"], 1);
}

TEST(EngineHandle, CablesCheckedReplacedAndColoured) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    const auto a = h.add_module(TWO_OUT).value();
    const auto b = h.add_module(EIGHT_OUT).value();
    // The error names both jacks as output->input, whichever of the two is out of range.
    EXPECT_EQ(err(h.connect(a, 9, b, 0, 1)), "unknown jack: 9->0");
    EXPECT_EQ(err(h.connect(a, 0, b, 4, 1)), "unknown jack: 0->4");
    EXPECT_EQ(err(h.connect(5, 0, b, 0, 1)), "module not found: 5");
    EXPECT_EQ(err(h.connect(a, 0, 5, 0, 1)), "module not found: 5");
    ASSERT_TRUE(h.connect(a, 0, b, 0, 1));
    // An input holds one cable, so this second connection to input 0 replaces the first instead of
    // joining it.
    ASSERT_TRUE(h.connect(a, 1, b, 0, 2));
    ASSERT_EQ(h.cables().size(), 1u);
    // The fields are colour, source slot, destination slot, output and input, an order that
    // differs from the arguments of connect.
    EXPECT_EQ(h.cables()[0], (HandleCable{2, a, b, 1, 0}));

    // Named connections take the eight colours in turn; a missing jack doesn't advance.
    EXPECT_EQ(err(h.connect_named(a, "outx", b, "in0")), "unknown jack: outx");
    EXPECT_EQ(err(h.connect_named(a, "out0", b, "In0")), "unknown jack: In0");
    std::vector<std::uint32_t> colours;
    // Nine connections over four inputs: the ninth wraps round to the first colour, and from the
    // fifth on each replaces an earlier cable. A replacing cable goes to the end of the list, so
    // back() is the new one.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(h.connect_named(a, "out0", b, "in" + std::to_string(i % 4)));
        colours.push_back(h.cables().back().color);
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(colours[i], CABLE_COLORS[i % 8]) << i;
    EXPECT_EQ(h.cables().size(), 4u);

    ASSERT_TRUE(h.disconnect_named(b, "in0"));
    EXPECT_EQ(h.cables().size(), 3u);
    EXPECT_EQ(err(h.disconnect_named(b, "in9")), "unknown jack: in9");
    // Out-of-range slots and inputs are refused instead of indexing past the engine's tables.
    EXPECT_EQ(err(h.disconnect(256, 0)), "module not found: 256");
    EXPECT_EQ(err(h.disconnect(b, 16)), "unknown jack: 16");
    EXPECT_EQ(h.lights(400), (std::array<float, MAX_LIGHTS>{}));
}

// Slot b is the source of one cable and the destination of two. Removing it must drop those three
// and leave only a to c, which touches b on neither side.
TEST(EngineHandle, RemovingAModuleDropsCablesOnBothSides) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    const auto a = h.add_module(EIGHT_OUT).value();
    const auto b = h.add_module(EIGHT_OUT).value();
    const auto c = h.add_module(EIGHT_OUT).value();
    ASSERT_TRUE(h.connect(a, 0, b, 0, 0));
    ASSERT_TRUE(h.connect(b, 0, c, 0, 0));
    ASSERT_TRUE(h.connect(c, 0, b, 1, 0));
    ASSERT_TRUE(h.connect(a, 0, c, 1, 0));
    ASSERT_TRUE(h.remove_module(b));
    ASSERT_EQ(h.cables().size(), 1u);
    EXPECT_EQ(h.cables()[0].to_slot, c);
    EXPECT_EQ(h.cables()[0].to_input, 1);
    EXPECT_FALSE(h.slot(b));
    ASSERT_TRUE(h.clear());
    EXPECT_FALSE(h.slot(a));
    EXPECT_FALSE(h.slot(c));
    EXPECT_TRUE(h.cables().empty());
}

TEST(EngineHandle, QueueFullWithoutAnEngineAndTheMirrorStays) {
    auto pair = Engine::create(48000.0f, modules::registry());
    // The handle outlives its engine here. Nothing takes commands off the ring any more, so it
    // fills up and stays full.
    EngineHandle h = std::move(pair.first);
    { Engine dropped = std::move(pair.second); }
    const auto a = h.add_module(EIGHT_OUT).value();  // 1 command
    // The ring holds 16384 commands: the add above is the first, and these 16383 writes take the
    // rest.
    for (int i = 1; i < 16384; ++i) ASSERT_TRUE(h.set_param(a, 0, 0.5f)) << i;
    ASSERT_TRUE(h.set_param(a, 0, 0.25f).error() == EngineError::queue_full());
    // The refused write of 0.25 must not reach the mirror, or it would show a value the engine
    // never gets.
    EXPECT_EQ(h.slot(a)->params[0], 0.5f);
    EXPECT_EQ(err(h.add_module(EIGHT_OUT)), "command queue full");
    EXPECT_FALSE(h.slot(1));
    // A refused named connection still advances the colour counter.
    auto pair2 = Engine::create(48000.0f, modules::registry());
    auto& h2 = pair2.first;
    const auto x = h2.add_module(EIGHT_OUT).value();
    for (int i = 1; i < 16384; ++i) ASSERT_TRUE(h2.set_param(x, 0, 0.5f));
    EXPECT_EQ(err(h2.connect_named(x, "out0", x, "in0")), "command queue full");
    pair2.second.process_no_input({}, {});  // drains the ring
    ASSERT_TRUE(h2.connect_named(x, "out0", x, "in0"));
    // The refused connection used up the first colour, so the first one to succeed has the second.
    EXPECT_EQ(h2.cables().back().color, CABLE_COLORS[1]);
}

// Removing a module sends a disconnect for each of its cables before the removal itself, so it can
// stop halfway. The two adds and two cables make 4 commands and the loop adds 16379, which leaves
// one free place of 16384.
TEST(EngineHandle, PartialRemoveWhenTheQueueFills) {
    auto pair = Engine::create(48000.0f, modules::registry());
    auto& h = pair.first;
    const auto a = h.add_module(EIGHT_OUT).value();
    const auto b = h.add_module(EIGHT_OUT).value();
    ASSERT_TRUE(h.connect(a, 0, b, 0, 0));
    ASSERT_TRUE(h.connect(a, 0, b, 1, 0));
    // Leave room for exactly one more command: the first disconnect.
    for (int i = 4; i < 16383; ++i) ASSERT_TRUE(h.set_param(a, 0, 0.5f));
    EXPECT_EQ(err(h.remove_module(a)), "command queue full");
    EXPECT_TRUE(h.slot(a));
    // The one disconnect that fitted is kept in the mirror: the cable to input 0 is gone, while
    // the module and its cable to input 1 stay.
    ASSERT_EQ(h.cables().size(), 1u);
    EXPECT_EQ(h.cables()[0].to_input, 1);
}

TEST(EngineHandle, PollDestroysRetiredModulesAndKeepsLights) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    // The counter is shared by the whole test program, so the checks compare with its value at the
    // start and not with 0.
    const int before = test::live_probes.load();
    const auto a = h.add_module(EIGHT_OUT).value();
    e.process_no_input({}, {});
    EXPECT_EQ(test::live_probes.load(), before + 1);
    h.poll();  // nothing queued: nothing changes
    EXPECT_EQ(test::live_probes.load(), before + 1);
    ASSERT_TRUE(h.remove_module(a));
    // The engine takes the module out of the rack in this call but doesn't destroy it, as freeing
    // memory has no place on the audio thread. That is left to poll() on the controller's side.
    e.process_no_input({}, {});
    EXPECT_EQ(test::live_probes.load(), before + 1);  // waits in the retired ring
    h.poll();
    EXPECT_EQ(test::live_probes.load(), before);
}

TEST(EngineHandle, ModulesStillQueuedAreDestroyedWithTheRings) {
    const int before = test::live_probes.load();
    {
        auto [h, e] = Engine::create(48000.0f, modules::registry());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.add_module(EIGHT_OUT));
        // The modules are built inside add_module, so they count as live although no engine call
        // has taken them off the ring. Whatever still waits there must be destroyed along with the
        // pair.
        EXPECT_EQ(test::live_probes.load(), before + 3);
    }
    EXPECT_EQ(test::live_probes.load(), before);
}

namespace {

// Types whose construction asks for the memory given by their id: "bytes:N"
// charges N bytes, "throw" fails as an exhausted system would.
class HungryTypes final : public ModuleTypes {
public:
    // Any id is answered with the VCA's description, so add_module accepts ids such as "bytes:600"
    // and the id matters only in create.
    const ModuleInfo* find_info(std::string_view) const override { return modules::find_info("vca"); }
    std::shared_ptr<const ModuleInfo> shared_info(std::string_view) const override { return modules::shared_info("vca"); }
    std::unique_ptr<Module> create(std::string_view id, float sr) const override {
        if (id == "throw") throw std::bad_alloc();
        // The prefix "bytes:" is six characters long, so the rest is the number: "bytes:600"
        // charges 600 on top of what the VCA built below takes.
        if (id.starts_with("bytes:")) charge_module_memory(std::stoull(std::string(id.substr(6))));
        return modules::create("vca", sr);
    }
    std::vector<const ModuleInfo*> all_infos() const override { return {}; }
};

}  // namespace

// The handle counts what each module took when it was built, refuses one that
// would pass the budget (and one whose allocation fails) with the budget's
// message, and gives the memory back when a module is removed.
TEST(EngineHandle, ModuleMemoryBudget) {
    const HungryTypes types;
    auto [h, e] = Engine::create(48000.0f, types, 1000);
    EXPECT_EQ(h.module_memory_budget(), 1000u);
    // A module that charges nothing extra gives the cost of a bare VCA, the unit for the sums that
    // follow.
    const std::size_t vca = h.slot(h.add_module("bytes:0").value())->memory;
    EXPECT_GT(vca, 0u);  // the module object itself
    const std::string full = "not enough memory for module bytes:900: a patch's modules may use at most 1000 bytes";
    ASSERT_TRUE(h.add_module("bytes:600"));
    EXPECT_EQ(h.module_memory(), 2 * vca + 600);
    EXPECT_EQ(err(h.add_module("bytes:900")), full);
    EXPECT_EQ(h.module_memory(), 2 * vca + 600);  // a refusal takes nothing
    EXPECT_EQ(err(h.add_module("throw")), "not enough memory for module throw: a patch's modules may use at most 1000 bytes");
    // Slot 1 is the 600-byte module. Its memory is given back at once, before the engine has run
    // or poll() has been called.
    ASSERT_TRUE(h.remove_module(1));
    EXPECT_EQ(h.module_memory(), vca);
    // The total becomes 2 * vca + 900, which fits in 1000 only while a bare VCA takes at most 50
    // bytes.
    EXPECT_TRUE(h.add_module("bytes:900"));
    // A lower budget refuses new modules only.
    h.set_module_memory_budget(10);
    EXPECT_EQ(h.module_memory(), 2 * vca + 900);
    EXPECT_FALSE(h.add_module("bytes:0"));
    // Without a third argument the budget is 1 GiB.
    EXPECT_EQ(Engine::create(48000.0f, types).first.module_memory_budget(), std::size_t{1} << 30);
}

// Built-in types charge their buffers: a LOOPER's 16 seconds, an ECHO's line.
TEST(EngineHandle, ModuleMemoryOfBuiltInTypes) {
    auto [h, e] = Engine::create(48000.0f, modules::registry());
    const auto looper = h.add_module("looper").value();
    // At 48 kHz, 16 seconds of one float per sample come to 3,072,000 bytes, a lower bound since
    // the object itself is counted too.
    EXPECT_GE(h.slot(looper)->memory, 16u * 48000u * sizeof(float));
    const auto vca = h.add_module("vca").value();
    EXPECT_LT(h.slot(vca)->memory, 1024u);
    EXPECT_EQ(h.module_memory(), h.slot(looper)->memory + h.slot(vca)->memory);
}
