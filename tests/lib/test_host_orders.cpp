// A saved studio comes back at the macro values saved beside it, whatever
// order the host restores and starts the instance in, through both bindings'
// C ABIs. The studio is one probe whose knob follows Macro 1 and whose audio
// output is that knob (a cable from its knob output back into its audio
// input), so the host's output shows the knob sample by sample. The saved
// document holds the knob where an older macro value put it: the restored
// modules must be built with it at the macro value, and a macro that moves
// after that must reach it through the first block's writes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "abi_plugins.h"
#include "formats/json_text.h"
#include "framework/clap/binding.h"
#include "framework/vst3/binding.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "plugin_rig.h"
#include "saved_states.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace vantorium::test {
namespace {

constexpr std::uint32_t SETTLING_BLOCK = 2048;  // ten smoothing time constants at 48 kHz
constexpr float SAVED_KNOB = 0.9f;     // where the saved studio holds the knob
constexpr float SAVED_MACRO = 0.25f;   // the value of Macro 1 saved beside it
constexpr float HOST_MACRO = 0.75f;    // a value the host sets after restoring
constexpr const char* KNOB = PROBE_KNOB;

// Holds a lock on a thread of its own until it goes: the thread that tries
// the lock must not be its owner.
class LockHolder {
public:
    explicit LockHolder(std::mutex& lock)
        : thread_([this, &lock] {
              const std::lock_guard<std::mutex> hold(lock);
              held_.release();
              done_.acquire();
          }) {
        held_.acquire();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        done_.release();
        thread_.join();
    }

private:
    std::binary_semaphore held_{0}, done_{0};
    std::thread thread_;
};

// The container a host saved: the probe studio with its knob at SAVED_KNOB
// and Macro 1 at SAVED_MACRO.
std::string saved_state() { return probes_state({{SAVED_KNOB, true}}, SAVED_MACRO); }

// The knob in a saved container's studio, and its Macro 1.
std::pair<float, float> saved_knob_and_macro(const std::string& container) {
    const nlohmann::json outer = json_io::parse(container).value();
    const auto literal = outer["fields"][std::string(plugin_text::STUDIO_FIELD)].get<std::string>();
    const nlohmann::json document = json_io::parse(json_io::parse(literal).value().get<std::string>()).value();
    return {document["patch"]["modules"][0]["params"][KNOB].get<float>(), outer["params"]["macro1"]["f32"].get<float>()};
}

// What a host does to the instance, through one binding.
class OrderHost {
public:
    virtual ~OrderHost() = default;
    virtual bool load(const std::string& state) = 0;
    virtual bool activate() = 0;
    virtual bool start() = 0;
    // One block of SETTLING_BLOCK samples, with Macro 1 changed at its sample 0 when asked.
    virtual void block(std::optional<float> macro1) = 0;
    // Macro 1 set outside the audio thread, with no block processed.
    virtual void set_macro1(float value) = 0;
    virtual std::string save() = 0;
    virtual Plugin& plugin() = 0;
    virtual const std::vector<float>& left() const = 0;
};

class ClapOrderHost final : public OrderHost {
public:
    ClapOrderHost() {
        const auto* factory = clap_factory();
        pl_ = hc::Plugin::create(factory, &host_.host, plugin_text::INSTRUMENT_CLAP_ID);
    }
    ~ClapOrderHost() override {
        if (processing_) pl_.p->stop_processing(pl_.p);
        if (active_) pl_.p->deactivate(pl_.p);
        pl_.destroy();
    }
    bool load(const std::string& state) override { return pl_.load(state); }
    bool activate() override { return active_ = pl_.p->activate(pl_.p, 48000.0, 1, SETTLING_BLOCK); }
    bool start() override { return processing_ = pl_.p->start_processing(pl_.p); }
    void block(std::optional<float> macro1) override {
        hc::InEvents in;
        if (macro1) in.param(0, pl_.param_id(0), *macro1);
        hc::run(pl_, SETTLING_BLOCK, audio_, &in, nullptr);
    }
    void set_macro1(float value) override {
        hc::InEvents in;
        hc::OutEvents out;
        in.param(0, pl_.param_id(0), value);
        pl_.params->flush(pl_.p, &in.list, &out.list);
    }
    std::string save() override { return pl_.save(); }
    Plugin& plugin() override {
        return dynamic_cast<Plugin&>(fw::clap::instance_of(reinterpret_cast<const fw::clap::Plugin*>(pl_.p))->plugin());
    }
    const std::vector<float>& left() const override { return audio_.out[0]; }

private:
    hc::Host host_;
    hc::Plugin pl_;
    hc::Audio audio_{0, 2, SETTLING_BLOCK};
    bool active_ = false, processing_ = false;
};

class Vst3OrderHost final : public OrderHost {
public:
    Vst3OrderHost() : factory_(GetPluginFactory()) {
        const auto cid = vst3_class(instrument_info());
        pl_ = hv::Plugin::create(factory_, cid.data());
        hv::setup_t setup{0, 0, static_cast<int32_t>(SETTLING_BLOCK), 48000.0};
        ready_ = pl_.comp().initialize(pl_.component, nullptr) == hv::OK &&
                 pl_.proc().setup_processing(pl_.processor, &setup) == hv::OK;
    }
    ~Vst3OrderHost() override {
        pl_.stop();
        pl_.release();
        hv::vt<hv::unknown_vt>(factory_).release(factory_);
    }
    bool load(const std::string& state) override { return pl_.load(state) == hv::OK; }
    bool activate() override { return ready_ && pl_.comp().set_active(pl_.component, 1) == hv::OK; }
    bool start() override { return pl_.proc().set_processing(pl_.processor, 1) == hv::OK; }
    void block(std::optional<float> macro1) override {
        hv::ValueQueue queue(pl_.param_id(0));
        hv::ParamChanges changes;
        if (macro1) {
            queue.points = {{0, *macro1}};
            changes.queues = {&queue};
        }
        block_.data.in_changes = &changes;
        EXPECT_EQ(block_.run(pl_), hv::OK);
        block_.data.in_changes = nullptr;
    }
    void set_macro1(float value) override { pl_.ctrl().set_param_normalized(pl_.controller, pl_.param_id(0), value); }
    std::string save() override { return pl_.save(); }
    Plugin& plugin() override {
        return dynamic_cast<Plugin&>(
            fw::vst3::instance_of(static_cast<fw::vst3::IComponent*>(pl_.component))->plugin());
    }
    const std::vector<float>& left() const override { return block_.out[0]; }

private:
    void* factory_;
    hv::Plugin pl_;
    hv::Block block_{0, 2, static_cast<int32_t>(SETTLING_BLOCK)};
    bool ready_ = false;
};

// ---------------------------------------------------------------- the orders

enum class Step {
    Load,           // the host restores the saved state
    Activate,
    Start,          // processing starts
    Block,          // a block with no change
    AwaitRestore,   // until the background task has applied the restore
    EditorApplies,  // the editor's frame applies the restore, on this thread
    SetMacro1,      // HOST_MACRO outside the audio thread: VST3 setParamNormalized, CLAP params.flush
    HoldStudio,     // another thread holds the studio lock ...
    ReleaseStudio,
    HoldSnapshot,   // ... or the macro snapshot's lock
    ReleaseSnapshot,
};

struct Order {
    const char* name;
    std::vector<Step> steps;
    // Macro 1 changed in the checked block, the first after the restore.
    std::optional<float> change = std::nullopt;
    float expected = SAVED_MACRO;
    // The macro moved after the restored modules were built: the knob glides
    // to it within the checked block. Otherwise the modules were built with
    // the knob there, and the block holds it from its first sample.
    bool glides = false;
};

using enum Step;
const Order ORDERS[] = {
    {"restored before activation", {Load, Activate, Start}},
    {"restored between activation and processing", {Activate, Load, Start, Block, AwaitRestore}},
    {"restored while processing", {Activate, Start, Block, Load, Block, AwaitRestore}},
    {"restored before activation, the macro again in the first block", {Load, Activate, Start}, HOST_MACRO,
     HOST_MACRO, true},
    {"restored before activation, the macro set with no audio", {Load, SetMacro1, Activate, Start}, std::nullopt,
     HOST_MACRO},
    {"restored while processing, the macro again in the first block after it",
     {Activate, Start, Block, Load, Block, AwaitRestore}, HOST_MACRO, HOST_MACRO, true},
    {"the macro set with no audio after an activation that applied the restore", {Load, Activate, SetMacro1, Start},
     std::nullopt, HOST_MACRO, true},
    {"applied by the editor's frame while processing", {Activate, Start, Block, Load, EditorApplies}},
    // The host's restore waits for the studio and leaves the document to the
    // background task, which waits too: the blocks meanwhile are silent.
    {"the studio busy when the host restores",
     {Activate, Start, Block, HoldStudio, Load, Block, Block, ReleaseStudio, AwaitRestore}},
    {"the snapshot busy in the first block after the restore",
     {Activate, Start, Block, Load, Block, AwaitRestore, HoldSnapshot, Block, ReleaseSnapshot}},
};

enum class Binding { Clap, Vst3 };

std::unique_ptr<OrderHost> host_of(Binding binding) {
    if (binding == Binding::Clap) return std::make_unique<ClapOrderHost>();
    return std::make_unique<Vst3OrderHost>();
}

void PrintTo(const Order& order, std::ostream* os) { *os << order.name; }
void PrintTo(Binding binding, std::ostream* os) { *os << (binding == Binding::Clap ? "CLAP" : "VST3"); }

class HostOrder : public ::testing::TestWithParam<std::tuple<Binding, Order>> {};

// Until the background task has applied the restore. The text leaves the
// pending slot once the studio is held: the application is over when the
// studio is free again.
void await_restore(StudioShared& shared) {
    ASSERT_TRUE(eventually([&] { return !shared.has_pending_state(); }));
    (void)shared.lock_studio();
}

// What the steps hold between them.
struct Held {
    std::optional<StudioShared::Locked> studio;
    std::optional<LockHolder> snapshot;
};

void run_step(Step step, OrderHost& host, Held& held) {
    StudioShared& shared = *host.plugin().shared;
    switch (step) {
        case Load: ASSERT_TRUE(host.load(saved_state())); break;
        case Activate: ASSERT_TRUE(host.activate()); break;
        case Start: ASSERT_TRUE(host.start()); break;
        case Block: host.block(std::nullopt); break;
        case AwaitRestore: await_restore(shared); break;
        case EditorApplies: shared.apply_pending_state(host.plugin().macro_params->macro_values()); break;
        case SetMacro1: host.set_macro1(HOST_MACRO); break;
        case HoldStudio: held.studio.emplace(shared.lock_studio()); break;
        case ReleaseStudio: held.studio.reset(); break;
        case HoldSnapshot: held.snapshot.emplace(shared.snapshot.lock); break;
        case ReleaseSnapshot: held.snapshot.reset(); break;
    }
}

TEST_P(HostOrder, TheFirstBlockAfterTheRestorePlaysTheMacroAndTheNextSaveAgrees) {
    const auto& [binding, order] = GetParam();
    const std::unique_ptr<OrderHost> host = host_of(binding);
    Held held;
    for (const Step step : order.steps) {
        run_step(step, *host, held);
        if (HasFatalFailure()) return;
    }
    host->block(order.change);

    const std::vector<float>& knob = host->left();  // the knob one sample late
    EXPECT_NEAR(knob[SETTLING_BLOCK - 1], order.expected, 1e-4f);
    if (!order.glides) {
        for (std::uint32_t i = 1; i < SETTLING_BLOCK; ++i) ASSERT_EQ(knob[i], order.expected) << i;
    }
    const auto [saved_knob, saved_macro] = saved_knob_and_macro(host->save());
    EXPECT_EQ(saved_macro, order.expected);
    EXPECT_EQ(saved_knob, order.expected);  // full range, linear: the knob is the macro value
}

// A host that sets the macro with no audio running (a stopped transport, a
// CLAP flush) and saves: the knobs it saves go where the macro it saves
// beside them puts them, with the restore applied by activation or before it.
class SaveWithNoAudio : public ::testing::TestWithParam<Binding> {};

TEST_P(SaveWithNoAudio, HoldsTheKnobsWhereTheMacroParametersPutThem) {
    for (const std::vector<Step>& steps : {std::vector<Step>{Load, Activate, SetMacro1},
                                           std::vector<Step>{Load, EditorApplies, SetMacro1}}) {
        const std::unique_ptr<OrderHost> host = host_of(GetParam());
        Held held;
        for (const Step step : steps) {
            run_step(step, *host, held);
            if (HasFatalFailure()) return;
        }
        const auto [saved_knob, saved_macro] = saved_knob_and_macro(host->save());
        EXPECT_EQ(saved_macro, HOST_MACRO);
        EXPECT_EQ(saved_knob, HOST_MACRO);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBindings, SaveWithNoAudio, ::testing::Values(Binding::Clap, Binding::Vst3),
                         [](const auto& info) { return std::string(info.param == Binding::Clap ? "Clap" : "Vst3"); });

// ---------------------------------------------------------------- in the plug-in object

// A restore replaces the probe in slot 0 by one whose knob no macro drives,
// while Macro 1 moves and the snapshot's lock is busy: the old table names
// slot 0, and must not reach the new module there.
TEST(MacroTargets, AnOldTableNeverWritesIntoTheModulesOfARestore) {
    PluginRig rig(INSTRUMENT, SETTLING_BLOCK);
    ASSERT_TRUE(rig.inst.load_state(probes_state({{0.5f, true}}, SAVED_MACRO)));
    ASSERT_TRUE(rig.activate(48000.0, SETTLING_BLOCK));
    rig.run(SETTLING_BLOCK);
    EXPECT_EQ(rig.out[0][SETTLING_BLOCK - 1], SAVED_MACRO);

    // Slot 0: a knob of its own at SAVED_KNOB, heard on the left; slot 1 on Macro 1, on the right.
    ASSERT_TRUE(rig.inst.load_state(probes_state({{SAVED_KNOB, false}, {0.5f, true}}, SAVED_MACRO)));
    rig.run(SETTLING_BLOCK);
    await_restore(rig.shared());
    {
        const LockHolder busy(rig.shared().snapshot.lock);
        rig.run(SETTLING_BLOCK, {}, {}, {{0, 0, HOST_MACRO}});
    }
    rig.run(SETTLING_BLOCK);
    for (std::uint32_t i = 1; i < SETTLING_BLOCK; ++i) ASSERT_EQ(rig.out[0][i], SAVED_KNOB) << i;
    EXPECT_NEAR(rig.out[1][SETTLING_BLOCK - 1], HOST_MACRO, 1e-4f);
}

// A knob assigned while the plug-in plays, to a macro that already drives
// another knob, moves to the macro's value in the next block: the new table
// is copied fresh, and a fresh table writes every target.
TEST(MacroTargets, AnAssignmentWhilePlayingTakesEffectInTheNextBlock) {
    PluginRig rig(INSTRUMENT, SETTLING_BLOCK);
    ASSERT_TRUE(rig.inst.load_state(probes_state({{0.5f, true}, {SAVED_KNOB, false}}, SAVED_MACRO)));
    ASSERT_TRUE(rig.activate(48000.0, SETTLING_BLOCK));
    rig.run(SETTLING_BLOCK);
    EXPECT_EQ(rig.out[0][SETTLING_BLOCK - 1], SAVED_MACRO);
    EXPECT_EQ(rig.out[1][SETTLING_BLOCK - 1], SAVED_KNOB);
    {
        // As the knob's macro menu assigns it.
        const auto held = rig.shared().lock_studio();
        held->assign_macro(held->module_ids().back(), KNOB, KnobMacro{0, 0.0f, 1.0f});
        held.publish_macros();
    }
    rig.run(SETTLING_BLOCK);
    EXPECT_NEAR(rig.out[1][SETTLING_BLOCK - 1], SAVED_MACRO, 1e-4f);
    EXPECT_EQ(rig.out[0][SETTLING_BLOCK - 1], SAVED_MACRO);
}

// ---------------------------------------------------------------- one project, one sound

// The property: a saved project played with the same transport and the same
// notes gives the same samples, however and whenever the host restored it and
// however often it was activated. The project is the "Acid Bass" demo with
// Macro 1 ("Cutoff") at 0 beside knobs the demo left elsewhere.
constexpr std::uint32_t PIECE = 1024;

std::string acid_state(float macro1) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    std::string document;
    {
        const auto held = shared->lock_studio();
        EXPECT_TRUE(load_demo(*held, *DemoRack::by_id("acid")).has_value());
        document = held->plugin_document(nullptr);
    }
    return container_of(document, macro1);
}

// Half a second from beat 0 at 120 BPM: a note from 0.1 s to 0.3 s (another
// one when `other`, as a different performance before the project's render).
std::vector<float> render(PluginRig& rig, bool other = false) {
    std::vector<float> out;
    const int key = other ? 36 : 45;
    for (std::uint32_t b = 0; b < 24; ++b) {
        std::vector<fw::NoteEvent> notes;
        if (b == 4) notes.push_back(note(fw::NoteKind::NoteOn, 700, key, 0.8));
        if (b == 14) notes.push_back(note(fw::NoteKind::NoteOff, 60, key, 0.0));
        rig.run(PIECE, playing_at(b * PIECE / 24000.0), notes);
        out.insert(out.end(), rig.out[0].begin(), rig.out[0].begin() + PIECE);
    }
    return out;
}

TEST(OneProject, RendersTheSameSamplesWhateverTheRestoreAndActivations) {
    const std::string state = acid_state(0.0f);
    std::vector<float> first;
    {
        PluginRig rig(INSTRUMENT, PIECE);
        ASSERT_TRUE(rig.inst.load_state(state));
        ASSERT_TRUE(rig.activate(48000.0, PIECE));
        first = render(rig);
    }
    double sum = 0.0;
    for (const float x : first) sum += double{x} * x;
    ASSERT_GT(sum, 1e-3) << "the note is heard";

    const std::vector<std::pair<const char*, std::function<void(PluginRig&)>>> paths = {
        {"restored before activation, again", [&](PluginRig& r) {
             ASSERT_TRUE(r.inst.load_state(state));
             ASSERT_TRUE(r.activate(48000.0, PIECE));
         }},
        {"restored while processing, in place", [&](PluginRig& r) {
             ASSERT_TRUE(r.activate(48000.0, PIECE));
             r.run(PIECE);
             ASSERT_TRUE(r.inst.load_state(state));
         }},
        // The host's restore finds the studio busy and leaves the document to
        // the background task; the block meanwhile is silent, and the studio
        // starts whole with the next block once the task has applied it.
        {"restored while processing by the background task", [&](PluginRig& r) {
             ASSERT_TRUE(r.activate(48000.0, PIECE));
             r.run(PIECE);
             {
                 const auto busy = r.shared().lock_studio();
                 ASSERT_TRUE(r.inst.load_state(state));
                 r.run(PIECE);
                 for (std::uint32_t i = 0; i < PIECE; ++i) ASSERT_EQ(r.out[0][i], 0.0f) << i;
             }
             await_restore(r.shared());
         }},
        {"applied by the editor's frame", [&](PluginRig& r) {
             ASSERT_TRUE(r.activate(48000.0, PIECE));
             ASSERT_TRUE(r.inst.load_state(state));
             r.shared().apply_pending_state(r.plugin().macro_params->macro_values());
         }},
        // As a host that flushes its plug-ins before a render: played with
        // Macro 1 automated to 0.5 and saved there, set back to 0 with no
        // audio, then activated again.
        {"played, automated, saved and activated again", [&](PluginRig& r) {
             ASSERT_TRUE(r.inst.load_state(state));
             ASSERT_TRUE(r.activate(48000.0, PIECE));
             r.run(PIECE, {}, {}, {{0, 0, 0.5f}});
             (void)render(r, true);
             (void)r.inst.save_state();
             r.inst.params()[0].param->set_value(0.0f);
             r.inst.deactivate();
             ASSERT_TRUE(r.activate(48000.0, PIECE));
         }},
    };
    for (const auto& [name, prepare] : paths) {
        SCOPED_TRACE(name);
        PluginRig rig(INSTRUMENT, PIECE);
        prepare(rig);
        if (HasFatalFailure()) return;
        const std::vector<float> again = render(rig);
        for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(again[i], first[i]) << "sample " << i;
    }

    // The macro is part of the project: at 0.5 the same notes sound otherwise.
    PluginRig half(INSTRUMENT, PIECE);
    ASSERT_TRUE(half.inst.load_state(acid_state(0.5f)));
    ASSERT_TRUE(half.activate(48000.0, PIECE));
    EXPECT_NE(render(half), first);
}

std::string order_name(const ::testing::TestParamInfo<HostOrder::ParamType>& info) {
    std::string name = std::get<0>(info.param) == Binding::Clap ? "Clap_" : "Vst3_";
    for (const char* c = std::get<1>(info.param).name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(BothBindings, HostOrder,
                         ::testing::Combine(::testing::Values(Binding::Clap, Binding::Vst3),
                                            ::testing::ValuesIn(ORDERS)),
                         order_name);

}  // namespace
}  // namespace vantorium::test
