// A VST3 host of our own loads the built test bundle and drives the plug-in
// through its vtables only.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <memory>
#include <set>
#include <thread>
#include <chrono>

#include "host/vst3_host.h"
#include "support/captured_stderr.h"
#include "support/thread_count.h"

namespace hv = host::vst3;
using hv::vt;

namespace {

// Class ids are 16 bytes without a terminator; the 17th byte only holds the literal's NUL, which
// is why the comparisons below stop at 16.
const unsigned char SYNTH_CID[17] = "VantoriumTestSyn";
const unsigned char FX_CID[17] = "VantoriumTestFx1";
// Two-channel arrangements that are not stereo: surround left/right, side left/right.
constexpr uint64_t MONO = 0x80000, STEREO = 0x3, SURROUND_51 = 0x3F, STEREO_SURROUND = 0x30, STEREO_SIDE = 0x600;
// Media types and directions share the values 0 and 1, so swapped arguments still compile. The bus
// calls take the media type first and the direction second.
constexpr int32_t AUDIO = 0, EVENT = 1, IN = 0, OUT = 1;

// Keeps the bundle loaded for the length of a scope. Objects made by create run code inside the
// module, so they must be released before this goes out of scope and closes it.
struct LoadedVst3 {
    hv::Module mod = hv::Module::open(TEST_PLUGIN_VST3);
    ~LoadedVst3() { mod.close(); }
    void* f() const { return mod.factory; }
    hv::Plugin create(const unsigned char* cid) const { return hv::Plugin::create(mod.factory, cid); }
};

std::u16string u16(const char16_t* s) { return std::u16string(s); }

// Asks an object for another interface and returns only the pointer. The out value starts as a
// non-null dummy, so a refusal that fails to write null shows up as 1 and not as nullptr. A
// successful query adds a reference, which the caller has to give back.
void* query(void* obj, const hv::Iid& id) {
    void* out = reinterpret_cast<void*>(1);
    vt<hv::unknown_vt>(obj).query(obj, id.b, &out);
    return out;
}

}  // namespace

// Reads the class list through each generation of the factory's info calls, then checks how
// creation fails. Class 0 is the synth and class 1 the effect, an order the indexes below rely on.
TEST(Vst3Host, FactoryDescribesTheClasses) {
    LoadedVst3 l;
    ASSERT_TRUE(l.f()) << dlerror();
    EXPECT_TRUE(dlsym(l.mod.handle, "InitDll") && dlsym(l.mod.handle, "ExitDll"));
    void* f3 = query(l.f(), hv::FACTORY3);
    // The third factory interface has the same address as the first, so l.f() can be used with the
    // larger vtable directly and the extra reference can go back at once.
    ASSERT_EQ(f3, l.f());
    vt<hv::unknown_vt>(f3).release(f3);
    const auto& f = vt<hv::factory3_vt>(l.f());

    hv::factory_info_t fi{};
    ASSERT_EQ(f.get_factory_info(l.f(), &fi), hv::OK);
    EXPECT_STREQ(fi.vendor, "Vantorium Test");
    EXPECT_STREQ(fi.url, "https://example.org/vantorium-test");
    EXPECT_STREQ(fi.email, "test@example.org");
    EXPECT_TRUE(fi.flags & (1 << 4));  // unicode
    ASSERT_EQ(f.count_classes(l.f()), 2);

    hv::class_info_t ci{};
    ASSERT_EQ(f.get_class_info(l.f(), 0, &ci), hv::OK);
    EXPECT_EQ(std::memcmp(ci.cid, SYNTH_CID, 16), 0);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "VT Synth");
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    hv::class_info2_t c2{};
    ASSERT_EQ(f.get_class_info2(l.f(), 1, &c2), hv::OK);
    EXPECT_EQ(std::memcmp(c2.cid, FX_CID, 16), 0);
    EXPECT_STREQ(c2.sub_categories, "Fx|Dynamics");
    EXPECT_STREQ(c2.version, "0.9.1");
    EXPECT_STREQ(c2.sdk_version, "VST 3.6.14");
    EXPECT_EQ(c2.class_flags, 0u);
    hv::class_info_w_t cw{};
    ASSERT_EQ(f.get_class_info_unicode(l.f(), 0, &cw), hv::OK);
    EXPECT_EQ(u16(cw.name), u"VT Synth");
    EXPECT_EQ(u16(cw.vendor), u"Vantorium Test");
    EXPECT_STREQ(cw.sub_categories, "Instrument|Synth");
    // With two classes the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(f.get_class_info2(l.f(), 2, &c2), hv::INVALID);
    EXPECT_EQ(f.set_host_context(l.f(), nullptr), hv::OK);

    // Preset to a non-null value so that the null check after the call proves the failed creation
    // cleared it. The same is done again before the second attempt.
    void* obj = reinterpret_cast<void*>(1);
    const unsigned char other[17] = "NotOurClassAtAll";
    EXPECT_NE(f.create_instance(l.f(), other, hv::COMPONENT.b, &obj), hv::OK);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    // Here the class exists but does not offer the interface asked for, which has its own result
    // code; for the unknown class above any failure will do.
    EXPECT_EQ(f.create_instance(l.f(), SYNTH_CID, hv::STREAM.b, &obj), hv::NO_INTERFACE);
    EXPECT_EQ(obj, nullptr);
}

// Walks between interfaces with query and then checks the reference count, since a missed or
// surplus reference would free the object too early or keep it alive after release.
TEST(Vst3Host, OneObjectAnswersEveryInterface) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    ASSERT_TRUE(pl.component && pl.processor && pl.controller);
    void* unknown = query(pl.processor, hv::UNKNOWN);
    EXPECT_EQ(unknown, pl.component);  // every interface leads to the same object
    void* again = query(pl.controller, hv::PROCESSOR);
    EXPECT_EQ(again, pl.processor);
    void* mapping = query(pl.component, hv::MIDI_MAPPING);
    void* reqs = query(pl.component, hv::CONTEXT_REQUIREMENTS);
    ASSERT_TRUE(mapping && reqs);
    const uint32_t need = vt<hv::context_requirements_vt>(reqs).get_requirements(reqs);
    // The mask picks out three requirement bits, so a plug-in that asks the host for more than
    // these still passes.
    EXPECT_EQ(need & ((1u << 2) | (1u << 6) | (1u << 10)), (1u << 2) | (1u << 6) | (1u << 10));
    // A refused query takes no reference, so this result is left out of the releases below.
    EXPECT_EQ(query(pl.component, hv::STREAM), nullptr);
    // Each successful query took a reference; giving these back leaves the 3 of pl.
    for (void* o : {unknown, again, mapping, reqs}) vt<hv::unknown_vt>(o).release(o);
    // add_ref returns the count after adding, so 4 means that 3 were held before. The release that
    // follows undoes this probe, so pl.release() can drop the last ones.
    EXPECT_EQ(vt<hv::unknown_vt>(pl.component).add_ref(pl.component), 4u);
    vt<hv::unknown_vt>(pl.component).release(pl.component);
    pl.release();
}

// Checks the bus lists, then sends a series of arrangement requests to two living plug-ins, and
// ends by processing audio in the mono to stereo layout to show that an accepted arrangement
// really takes effect.
TEST(Vst3Host, BusArrangementsFollowTheLayouts) {
    LoadedVst3 l;
    auto synth = l.create(SYNTH_CID);
    auto fx = l.create(FX_CID);
    const auto& sc = synth.comp();
    EXPECT_EQ(sc.get_bus_count(synth.component, AUDIO, IN), 0);
    EXPECT_EQ(sc.get_bus_count(synth.component, AUDIO, OUT), 1);
    EXPECT_EQ(sc.get_bus_count(synth.component, EVENT, IN), 1);
    EXPECT_EQ(sc.get_bus_count(synth.component, EVENT, OUT), 1);
    hv::bus_info_t bus{};
    ASSERT_EQ(sc.get_bus_info(synth.component, AUDIO, OUT, 0, &bus), hv::OK);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(u16(bus.name), u"Output");
    EXPECT_EQ(bus.flags, 1u);
    ASSERT_EQ(sc.get_bus_info(synth.component, EVENT, IN, 0, &bus), hv::OK);
    EXPECT_EQ(u16(bus.name), u"Note Input");
    // The synth has no audio input, so even index 0 is out of range in that direction; activating
    // it fails the same way below.
    EXPECT_EQ(sc.get_bus_info(synth.component, AUDIO, IN, 0, &bus), hv::INVALID);
    EXPECT_EQ(sc.activate_bus(synth.component, AUDIO, OUT, 0, 0), hv::OK);
    EXPECT_EQ(sc.activate_bus(synth.component, AUDIO, OUT, 0, 1), hv::OK);
    EXPECT_EQ(sc.activate_bus(synth.component, AUDIO, IN, 0, 1), hv::INVALID);

    // One arrangement request and what must hold after it. The counts are kept apart from the
    // lists so that a row can pass a count that does not match its list, such as -1, or 1 with no
    // list.
    struct Case {
        hv::Plugin* p;
        std::vector<uint64_t> ins, outs;
        int32_t nin, nout;
        hv::res_t want;
        uint64_t out_arr_after;  // 0: not checked
        uint64_t in_arr_after;
    };
    // The rows run in order on the same two instances, so each expected arrangement depends on the
    // rows before it. Once the effect accepts mono in, the five refusals that follow must leave
    // MONO in place; the accepted stereo row then changes it, and the last refusal must leave
    // STEREO. Moving a row can change what later rows should expect.
    std::vector<Case> cases = {
        {&synth, {}, {STEREO}, 0, 1, hv::OK, STEREO, 0},
        {&synth, {STEREO}, {STEREO}, 1, 1, hv::FALSE_, STEREO, 0},
        {&synth, {}, {SURROUND_51}, 0, 1, hv::FALSE_, STEREO, 0},
        {&synth, {}, {STEREO_SURROUND}, 0, 1, hv::FALSE_, STEREO, 0},
        {&synth, {}, {STEREO_SIDE}, 0, 1, hv::FALSE_, STEREO, 0},
        {&synth, {}, {MONO}, 0, 1, hv::FALSE_, STEREO, 0},
        {&synth, {}, {STEREO}, 0, -1, hv::INVALID, 0, 0},
        {&synth, {}, {}, 0, 1, hv::INVALID, 0, 0},  // a count with no list
        {&fx, {MONO}, {STEREO}, 1, 1, hv::OK, STEREO, MONO},
        {&fx, {STEREO}, {MONO}, 1, 1, hv::FALSE_, STEREO, MONO},  // refused: the mono layout stays
        {&fx, {}, {STEREO}, 0, 1, hv::FALSE_, STEREO, MONO},
        {&fx, {STEREO, STEREO}, {STEREO}, 2, 1, hv::FALSE_, STEREO, MONO},
        {&fx, {STEREO_SIDE}, {STEREO}, 1, 1, hv::FALSE_, STEREO, MONO},
        {&fx, {MONO}, {STEREO_SURROUND}, 1, 1, hv::FALSE_, STEREO, MONO},
        {&fx, {STEREO}, {STEREO}, 1, 1, hv::OK, STEREO, STEREO},
        {&fx, {STEREO_SURROUND}, {STEREO}, 1, 1, hv::FALSE_, STEREO, STEREO},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        // An empty list is passed as a null pointer, so the row with a count of 1 and no list
        // tests that the count alone is not enough to read from.
        EXPECT_EQ(c.p->proc().set_bus_arrangements(c.p->processor, c.ins.empty() ? nullptr : c.ins.data(), c.nin,
                                                   c.outs.empty() ? nullptr : c.outs.data(), c.nout),
                  c.want)
            << "case " << i;
        uint64_t arr = 0;
        if (c.out_arr_after) {
            EXPECT_EQ(c.p->proc().get_bus_arrangement(c.p->processor, OUT, 0, &arr), hv::OK);
            EXPECT_EQ(arr, c.out_arr_after) << "case " << i;
        }
        if (c.in_arr_after) {
            EXPECT_EQ(c.p->proc().get_bus_arrangement(c.p->processor, IN, 0, &arr), hv::OK);
            EXPECT_EQ(arr, c.in_arr_after) << "case " << i;
        }
    }
    std::vector<uint64_t> mono{MONO}, stereo{STEREO};
    // The table ended with a stereo input, so mono is set again, and this has to happen before
    // start.
    ASSERT_EQ(fx.proc().set_bus_arrangements(fx.processor, mono.data(), 1, stereo.data(), 1), hv::OK);
    ASSERT_EQ(fx.comp().get_bus_info(fx.component, AUDIO, IN, 0, &bus), hv::OK);
    EXPECT_EQ(bus.channel_count, 1);  // the bus reports what the arrangement says

    // The accepted mono layout carries the input to both outputs.
    ASSERT_TRUE(fx.start(48000.0, 64));
    // The same stereo pair was accepted in the table while the effect was stopped. Once started it
    // is refused, and the block below still runs as mono to stereo.
    EXPECT_EQ(fx.proc().set_bus_arrangements(fx.processor, stereo.data(), 1, stereo.data(), 1), hv::FALSE_);
    hv::Block block(1, 2, 64);
    // A ramp makes each sample tell its position. The output is half the input, so frame 10 gives
    // 5.0 and frame 63 gives 31.5; reading one from each output channel shows that both were fed.
    for (int i = 0; i < 64; ++i) block.in[0][static_cast<size_t>(i)] = static_cast<float>(i);
    ASSERT_EQ(block.run(fx), hv::OK);
    EXPECT_EQ(block.out[1][10], 5.0f);
    EXPECT_EQ(block.out[0][63], 31.5f);
    // The first sample of the ramp is zero, but a silence bit speaks for a whole channel over the
    // block, so none may be set.
    EXPECT_EQ(block.out_bus.silence, 0u);
    // A silent input gives silent outputs, and the host is told so.
    block.in[0].assign(64, 0.0f);
    ASSERT_EQ(block.run(fx), hv::OK);
    // One bit per channel: 0b11 marks both outputs as silent.
    EXPECT_EQ(block.out_bus.silence, 0b11u);
    fx.stop();
    synth.release();
    fx.release();
}

// What a host reads of a parameter is what the plug-in declared or what the
// host last gave it, so a host that reads every parameter after a restore and
// sends the values back in the next block (as Ardour does) changes nothing:
// pitch bend reads 0.5 (centred), not 0 (full down), until a value arrives.
TEST(Vst3Host, EveryParameterReadsItsDefaultUntilAValueArrivesThenThatValue) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    const auto& c = pl.ctrl();
    const int32_t count = c.get_parameter_count(pl.controller);
    for (int32_t i = 0; i < count; ++i) {
        hv::param_info_t info{};
        ASSERT_EQ(c.get_parameter_info(pl.controller, i, &info), hv::OK);
        // Compared exactly and before any value is sent, so the current value of a fresh instance
        // must be the declared default itself, not a rounded copy.
        ASSERT_EQ(c.get_param_normalized(pl.controller, info.id), info.default_normalized) << i;
    }
    void* mapping = query(pl.component, hv::MIDI_MAPPING);
    uint32_t cc7 = 0, bend = 0, pressure = 0, bend0 = 0;
    const auto& m = vt<hv::midi_mapping_vt>(mapping);
    // The arguments are bus, channel and controller number. Numbers 0 to 127 are ordinary MIDI
    // controllers; 128 and 129 stand for channel pressure and pitch bend in the same numbering.
    m.get_midi_controller_assignment(mapping, 0, 2, 7, &cc7);
    m.get_midi_controller_assignment(mapping, 0, 2, 129, &bend);
    m.get_midi_controller_assignment(mapping, 0, 2, 128, &pressure);
    // Pitch bend on channel 0 serves as the control: it gets no value in this test and must still
    // read 0.5 after channel 2 has moved.
    m.get_midi_controller_assignment(mapping, 0, 0, 129, &bend0);
    vt<hv::unknown_vt>(mapping).release(mapping);
    EXPECT_EQ(c.get_param_normalized(pl.controller, bend), 0.5);
    EXPECT_EQ(c.get_param_normalized(pl.controller, cc7), 0.0);
    EXPECT_EQ(c.get_param_normalized(pl.controller, pressure), 0.0);

    // A block's last point of each queue is what reads back; other channels keep theirs.
    ASSERT_TRUE(pl.start(48000.0, 256));
    hv::Block block(0, 2, 256);
    hv::ValueQueue qc(cc7), qb(bend);
    // Two points in one queue: the later one at offset 40 has to win, so 3/127 reads back and not
    // 100/127.
    qc.points = {{20, 100.0 / 127.0}, {40, 3.0 / 127.0}};
    qb.points = {{30, 0.8}};
    hv::ParamChanges changes;
    changes.queues = {&qc, &qb};
    block.data.in_changes = &changes;
    ASSERT_EQ(block.run(pl), hv::OK);
    EXPECT_EQ(c.get_param_normalized(pl.controller, cc7), 3.0 / 127.0);
    EXPECT_EQ(c.get_param_normalized(pl.controller, bend), 0.8);
    EXPECT_EQ(c.get_param_normalized(pl.controller, bend0), 0.5);
    // And what the host sets on the controller side, within the range.
    ASSERT_EQ(c.set_param_normalized(pl.controller, pressure, 0.25), hv::OK);
    EXPECT_EQ(c.get_param_normalized(pl.controller, pressure), 0.25);
    // A value out of range is not an error: 7.0 is accepted with OK and stored as 1.0.
    ASSERT_EQ(c.set_param_normalized(pl.controller, pressure, 7.0), hv::OK);
    EXPECT_EQ(c.get_param_normalized(pl.controller, pressure), 1.0);
    pl.stop();
    pl.release();
}

// Covers the controller side without processing any audio: the parameter list, conversion to and
// from text and plain values, and the ids handed out by the MIDI mapping, which must all be found
// in the list.
TEST(Vst3Host, ParametersTextsAndMidiMapping) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    const auto& c = pl.ctrl();
    const int32_t count = c.get_parameter_count(pl.controller);
    // Gain and tune, plus 130 controller parameters for each of 16 channels: 2 + 2080 = 2082.
    ASSERT_EQ(count, 2 + 16 * 130);
    std::set<uint32_t> ids;
    for (int32_t i = 0; i < count; ++i) {
        hv::param_info_t info{};
        ASSERT_EQ(c.get_parameter_info(pl.controller, i, &info), hv::OK);
        ids.insert(info.id);
        // Ids must leave the top bit clear, since VST3 keeps the upper half of the range for the
        // host.
        ASSERT_LE(info.id, 0x7FFFFFFFu);
        ASSERT_GE(info.default_normalized, 0.0);
        ASSERT_LE(info.default_normalized, 1.0);
        ASSERT_FALSE((info.flags & 1) && (info.flags & 2)) << "automatable and read-only";
    }
    // The set drops duplicates, so its size matches the count only if no id is used twice.
    EXPECT_EQ(ids.size(), static_cast<size_t>(count));
    hv::param_info_t gain{}, tune{}, midi{};
    c.get_parameter_info(pl.controller, 0, &gain);
    c.get_parameter_info(pl.controller, 1, &tune);
    // Index 2 is the first controller parameter, right after the two the plug-in declares itself.
    c.get_parameter_info(pl.controller, 2, &midi);
    EXPECT_EQ(u16(gain.title), u"Gain");
    EXPECT_EQ(u16(gain.units), u" %");
    EXPECT_EQ(gain.flags, 1);
    EXPECT_EQ(gain.default_normalized, 0.5);
    EXPECT_EQ(tune.default_normalized, 0.5);
    EXPECT_EQ(midi.flags, (1 << 1) | (1 << 4));  // hidden, read-only
    EXPECT_EQ(c.get_parameter_info(pl.controller, count, &midi), hv::INVALID);

    char16_t text[128] = {};
    ASSERT_EQ(c.get_param_string_by_value(pl.controller, gain.id, 0.5, text), hv::OK);
    EXPECT_EQ(u16(text), u"50 %");
    double v = -1;
    // Parsing is looser than printing: the text above has a space before the percent sign, and
    // here it is accepted without one.
    ASSERT_EQ(c.get_param_value_by_string(pl.controller, gain.id, u"25%", &v), hv::OK);
    EXPECT_NEAR(v, 0.25, 1e-7);
    EXPECT_NE(c.get_param_value_by_string(pl.controller, gain.id, u"loud", &v), hv::OK);
    EXPECT_EQ(c.get_param_string_by_value(pl.controller, 12345, 0.5, text), hv::INVALID);
    // Both conversions fit a linear range from -12 to 12: -12 + 0.75 * 24 = 6, and (-6 + 12) / 24
    // = 0.25.
    EXPECT_DOUBLE_EQ(c.normalized_param_to_plain(pl.controller, tune.id, 0.75), 6.0);
    EXPECT_DOUBLE_EQ(c.plain_param_to_normalized(pl.controller, tune.id, -6.0), 0.25);
    ASSERT_EQ(c.set_param_normalized(pl.controller, tune.id, 0.25), hv::OK);
    EXPECT_DOUBLE_EQ(c.get_param_normalized(pl.controller, tune.id), 0.25);
    EXPECT_EQ(c.set_param_normalized(pl.controller, 12345, 0.25), hv::INVALID);
    // Every listed id is known to every call that takes one, the hidden
    // controller parameters' too; ids just past them are not.
    for (uint32_t id : ids) {
        // Writes back the value just read, so the loop tries each id without changing any
        // parameter.
        ASSERT_EQ(c.set_param_normalized(pl.controller, id, c.get_param_normalized(pl.controller, id)), hv::OK) << id;
        ASSERT_EQ(c.get_param_string_by_value(pl.controller, id, 0.5, text), hv::OK) << id;
    }
    // The set is sorted, so its last element is the highest id in use and one more is sure to be
    // unlisted.
    EXPECT_EQ(c.set_param_normalized(pl.controller, *ids.rbegin() + 1, 0.5), hv::INVALID);

    void* mapping = query(pl.component, hv::MIDI_MAPPING);
    const auto& m = vt<hv::midi_mapping_vt>(mapping);
    uint32_t id = 0;
    // Takes the highest channel with numbers from both ends of the controller range and the two
    // special ones, where a slip in the id arithmetic would leave the list.
    for (int16_t cc : {0, 7, 127, 128, 129}) {
        ASSERT_EQ(m.get_midi_controller_assignment(mapping, 0, 15, cc, &id), hv::OK);
        EXPECT_TRUE(ids.count(id)) << "mapped id not listed: " << cc;
    }
    // Each of these four calls breaks one limit by one step: controller 130, bus 1, channel 16 and
    // channel -1.
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 0, 0, 130, &id), hv::OK);
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 1, 0, 7, &id), hv::OK);
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 0, 16, 7, &id), hv::OK);
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 0, -1, 7, &id), hv::OK);
    vt<hv::unknown_vt>(mapping).release(mapping);
    pl.release();
}

// Sends a note, an automation point and two controllers at different offsets through one block and
// checks audio and echoed events against them. The same running instance then gets unusual and
// invalid blocks, so the order of the steps matters for the gain values expected.
TEST(Vst3Host, ProcessesNotesAutomationAndControllers) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    ASSERT_TRUE(pl.start(48000.0, 256));
    void* mapping = query(pl.component, hv::MIDI_MAPPING);
    uint32_t cc7 = 0, bend = 0;
    vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 2, 7, &cc7);
    vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 2, 129, &bend);
    vt<hv::unknown_vt>(mapping).release(mapping);
    const uint32_t gain = pl.param_id(0);

    hv::Block block(0, 2, 256);
    hv::EventList in, out;
    in.note_on(10, 0, 69, 0.8f);
    hv::ValueQueue qg(gain), qc(cc7), qb(bend);
    // The block starts with gain at its default of 0.5, and this point lowers it from frame 100
    // on.
    qg.points = {{100, 0.25}};
    qc.points = {{20, 100.0 / 127.0}};
    qb.points = {{30, 0.5}};
    hv::ParamChanges changes;
    changes.queues = {&qg, &qc, &qb};
    block.data.in_events = &in;
    block.data.out_events = &out;
    block.data.in_changes = &changes;
    ASSERT_EQ(block.run(pl), hv::OK);

    const double w = 2.0 * std::numbers::pi * 440.0 / 48000.0;
    for (int i = 0; i < 256; ++i) {
        // Silence up to the note at frame 10, then a 440 Hz sine (pitch 69) that starts at phase
        // zero there, scaled by velocity 0.8 and by the gain in force. The step from 0.5 to 0.25
        // must fall exactly on frame 100, not on a block edge.
        const double want = i < 10 ? 0.0 : 0.8 * std::sin((i - 10) * w) * (i < 100 ? 0.5 : 0.25);
        ASSERT_NEAR(block.out[1][static_cast<size_t>(i)], want, 1e-5) << i;
    }
    EXPECT_EQ(block.out_bus.silence, 0u);
    EXPECT_EQ(pl.proc().get_tail_samples(pl.processor), 0xFFFFFFFFu);  // it keeps sounding

    // The note, the controller and the pitch bend come back in order of offset. The gain change is
    // automation and is not echoed as an event.
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[0].type, 0);
    EXPECT_EQ(out.events[0].offset, 10);
    EXPECT_EQ(out.events[0].note_on.pitch, 69);
    EXPECT_FLOAT_EQ(out.events[0].note_on.velocity, 0.8f);
    // Events of type 65535 carry a MIDI controller in cc_out. The normalized 100/127 has to come
    // back as the whole number 100.
    EXPECT_EQ(out.events[1].type, 65535);
    EXPECT_EQ(out.events[1].offset, 20);
    EXPECT_EQ(out.events[1].cc_out.control, 7);
    EXPECT_EQ(out.events[1].cc_out.channel, 2);
    EXPECT_EQ(out.events[1].cc_out.value, 100);
    EXPECT_EQ(out.events[2].offset, 30);
    EXPECT_EQ(out.events[2].cc_out.control, 129);
    // The centred bend of 0.5 comes out as 64 * 128 + 0 = 8192.
    EXPECT_EQ(out.events[2].cc_out.value, 0);  // 8192: low 7 bits, then high 7 bits
    EXPECT_EQ(out.events[2].cc_out.value2, 64);

    // Calls that only carry parameter changes.
    qg.points = {{0, 0.75}};
    in.events.clear();
    // A block of zero frames must still apply its parameter changes. The controller queues are
    // still attached too, with points at 20 and 30 that lie past the end of this block, and the
    // call has to return OK all the same.
    hv::Block flush(0, 2, 0);
    flush.data.in_changes = &changes;
    EXPECT_EQ(flush.run(pl), hv::OK);
    EXPECT_DOUBLE_EQ(pl.ctrl().get_param_normalized(pl.controller, gain), 0.75);
    qg.points = {{0, 0.5}};
    hv::Block no_bus(0, 2, 64);
    // Here there are frames to process but no output bus and a null bus list; the gain must change
    // anyway.
    no_bus.data.num_outputs = 0;
    no_bus.data.outputs = nullptr;
    no_bus.data.in_changes = &changes;
    EXPECT_EQ(no_bus.run(pl), hv::OK);
    EXPECT_DOUBLE_EQ(pl.ctrl().get_param_normalized(pl.controller, gain), 0.5);
    hv::Block no_channels(0, 2, 64);
    // The bus is present this time but has no channels, a different path from having no bus.
    no_channels.out_bus.channels = 0;
    EXPECT_EQ(no_channels.run(pl), hv::OK);
    hv::Block bare(0, 2, 64);  // no events, changes or context at all
    EXPECT_EQ(bare.run(pl), hv::OK);

    hv::Block wide(0, 2, 64);
    // Asks for 64-bit samples. A block in that format is INVALID, while merely asking whether it
    // is supported gets the milder FALSE_ below.
    wide.data.sample_size = 1;
    EXPECT_EQ(wide.run(pl), hv::INVALID);
    hv::Block negative(0, 2, 64);
    negative.data.samples = -5;
    EXPECT_EQ(negative.run(pl), hv::INVALID);
    EXPECT_EQ(pl.proc().can_process_sample_size(pl.processor, 1), hv::FALSE_);
    // The second field requests 64-bit samples again and is turned down with FALSE_. The setup
    // after it has a maximum block of 0 frames, which is INVALID.
    hv::setup_t s64{0, 1, 512, 48000.0};
    EXPECT_EQ(pl.proc().setup_processing(pl.processor, &s64), hv::FALSE_);
    hv::setup_t bad{0, 0, 0, 48000.0};
    EXPECT_EQ(pl.proc().setup_processing(pl.processor, &bad), hv::INVALID);
    pl.stop();
    pl.release();
}

// 10^5 events in one block of 8192 frames: note ons and offs in the event
// list, and in queues the automation of "gain", a MIDI controller and the
// pitch bend (controller parameters, which come before every note). The
// product echoes what it hears: every note once, in order, at its time;
// the controllers thinned but ending at their last values; gain at its last.
TEST(Vst3Host, EveryNoteOfADenseBlockArrivesAndEveryValueEndsAtItsLast) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    constexpr std::int32_t FRAMES = 8192;
    // These add up to the 100000 events; the controller queue gets one more point at the end.
    constexpr std::uint32_t NOTES = 50000, CCS = 30000, BENDS = 10000, GAINS = 10000;
    ASSERT_TRUE(pl.start(48000.0, FRAMES));
    void* mapping = query(pl.component, hv::MIDI_MAPPING);
    uint32_t cc1 = 0, bend = 0;
    vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 3, 1, &cc1);
    vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, 3, 129, &bend);
    vt<hv::unknown_vt>(mapping).release(mapping);
    const uint32_t gain = pl.param_id(0);

    // Spreads n events evenly over the block in non-decreasing order. The last one stays inside:
    // 49999 * 8192 / 50000 rounds down to 8191. About six notes share a frame, so their order
    // within one offset is tested too.
    auto at = [](std::uint32_t i, std::uint32_t n) { return static_cast<std::int32_t>(std::uint64_t{i} * FRAMES / n); };
    hv::EventList in, out;
    for (std::uint32_t i = 0; i < NOTES; ++i) {
        // Each note on and the note off after it share a key: i = 0 and 1 give 40, i = 2 and 3
        // give 41, and i = 16 starts again at 40.
        const auto key = static_cast<std::int16_t>(40 + i / 2 % 8);
        if (i % 2 == 0) in.note_on(at(i, NOTES), 0, key, 0.5f);
        else in.note_off(at(i, NOTES), 0, key, 0.0f);
    }
    hv::ValueQueue qg(gain), qc(cc1), qb(bend);
    for (std::uint32_t i = 0; i < GAINS; ++i) qg.points.emplace_back(at(i, GAINS), (i + 1.0) / GAINS);
    for (std::uint32_t i = 0; i < CCS; ++i) qc.points.emplace_back(at(i, CCS), (i % 128) / 127.0);
    for (std::uint32_t i = 0; i < BENDS; ++i) qb.points.emplace_back(at(i, BENDS), (i + 1.0) / BENDS);
    // The loop already put points on the last frame, the final one with value 29999 % 128 = 47.
    // This one comes later at the same offset, so 77 must win.
    qc.points.emplace_back(FRAMES - 1, 77.0 / 127.0);
    hv::ParamChanges changes;
    changes.queues = {&qg, &qc, &qb};
    hv::Block block(0, 2, FRAMES);
    block.data.in_events = &in;
    block.data.out_events = &out;
    block.data.in_changes = &changes;
    ASSERT_EQ(block.run(pl), hv::OK);

    // These point into out.events, so that list must not grow while they are in use.
    std::vector<const hv::event_t*> notes, ccs, bends;
    for (const auto& e : out.events) {
        if (e.type == 0 || e.type == 1) notes.push_back(&e);
        else if (e.type == 65535 && e.cc_out.control == 1) ccs.push_back(&e);
        else if (e.type == 65535 && e.cc_out.control == 129) bends.push_back(&e);
    }
    // Runs over the full output before it is judged by kind, so notes and controllers must be
    // merged by time and not just be in order among themselves.
    for (std::size_t k = 1; k < out.events.size(); ++k) ASSERT_GE(out.events[k].offset, out.events[k - 1].offset) << k;
    ASSERT_EQ(notes.size(), NOTES);
    for (std::uint32_t i = 0; i < NOTES; ++i) {
        ASSERT_EQ(notes[i]->type, i % 2) << i;
        ASSERT_EQ(notes[i]->offset, at(i, NOTES)) << i;
        // The pitch is read through note_on for note offs as well, which relies on both event
        // layouts keeping it in the same place.
        ASSERT_EQ(notes[i]->note_on.pitch, 40 + static_cast<int>(i / 2 % 8)) << i;
    }
    ASSERT_FALSE(ccs.empty());
    ASSERT_FALSE(bends.empty());
    // Fewer than were sent shows that thinning took place; which ones are dropped is left open,
    // except that the last must survive.
    EXPECT_LT(ccs.size(), CCS);
    EXPECT_EQ(ccs.back()->offset, FRAMES - 1);
    EXPECT_EQ(ccs.back()->cc_out.channel, 3);
    EXPECT_EQ(ccs.back()->cc_out.value, 77);
    EXPECT_EQ(bends.back()->cc_out.value, 0x7F);  // 16383: low 7 bits, then high 7 bits
    EXPECT_EQ(bends.back()->cc_out.value2, 0x7F);
    EXPECT_DOUBLE_EQ(pl.ctrl().get_param_normalized(pl.controller, gain), 1.0);
    pl.stop();
    pl.release();
}

// A host that reports more parameter queues than any plug-in has: the
// binding reads a bounded number, and the rest is logged off the audio
// thread, with the list's name.
TEST(Vst3Host, AListLongerThanTheBindingReadsIsLogged) {
    // Set up before the module is loaded and destroyed after it is closed, so output during the
    // plug-in's whole life is captured.
    vantorium::test::CapturedStderr err;
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    ASSERT_TRUE(pl.start(48000.0, 64));
    // The id belongs to no parameter and the queue has no points, so the block has nothing to
    // apply and only the length of the list counts.
    hv::ValueQueue unknown(12345);
    hv::ParamChanges changes;
    // 9000 entries share one queue. The binding reads 8192 of them, which leaves the 808 named in
    // the message.
    changes.queues.assign(8192 + 808, &unknown);
    hv::Block block(0, 2, 64);
    block.data.in_changes = &changes;
    ASSERT_EQ(block.run(pl), hv::OK);
    (void)pl.save();
    const std::string line = "a host's list (IParameterChanges) was longer than the bindings read: 808 entries left unread";
    // The message comes from another thread, so the test polls for up to 1000 * 10 ms = 10 seconds
    // and stops as soon as it appears.
    for (int i = 0; i < 1000 && err.count(line) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exactly one line is expected: the message sums up the surplus and does not repeat for each
    // entry.
    EXPECT_EQ(err.count(line), 1u) << err.text();
    pl.stop();
    pl.release();
}

// Switches the event input and output off in turn while the same note is offered in each block, to
// show that each bus gates its own direction.
TEST(Vst3Host, InactiveEventBusesCarryNothing) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    ASSERT_TRUE(pl.start(48000.0, 64));
    hv::EventList in, out;
    in.note_on(0, 0, 69, 1.0f);
    // Runs a fresh block with the shared event lists attached. The note at frame 0 stays in the
    // input list, so whether it is heard depends only on which buses are active.
    auto block = [&] {
        auto b = std::make_unique<hv::Block>(0, 2, 64);
        b->data.in_events = &in;
        b->data.out_events = &out;
        EXPECT_EQ(b->run(pl), hv::OK);
        return b;
    };
    ASSERT_EQ(pl.comp().activate_bus(pl.component, EVENT, IN, 0, 0), hv::OK);
    const auto quiet = block();
    // Frame 20 is looked at because the sine is zero at its first frame even when the note sounds;
    // 20 frames in, it is well away from zero.
    EXPECT_EQ(quiet->out[0][20], 0.0f);
    EXPECT_EQ(quiet->out_bus.silence, 0b11u);
    EXPECT_TRUE(out.events.empty());
    ASSERT_EQ(pl.comp().activate_bus(pl.component, EVENT, IN, 0, 1), hv::OK);
    ASSERT_EQ(pl.comp().activate_bus(pl.component, EVENT, OUT, 0, 0), hv::OK);
    // With the input back on and only the output off, the note is heard but its echo is held back.
    EXPECT_NE(block()->out[0][20], 0.0f);
    EXPECT_TRUE(out.events.empty());
    pl.stop();
    pl.release();
}

// Saves and restores through streams that deliver little at a time, then feeds in damaged state.
// The gain is moved away before each part, so both a restore and an unwanted change would be seen.
TEST(Vst3Host, StateRoundTripsAndBadStreamsChangeNothing) {
    LoadedVst3 l;
    auto pl = l.create(SYNTH_CID);
    hv::Handler handler;
    pl.ctrl().set_component_handler(pl.controller, &handler);
    const uint32_t gain = pl.param_id(0);
    pl.ctrl().set_param_normalized(pl.controller, gain, 0.2);
    const std::string saved = pl.save();
    const auto doc = nlohmann::json::parse(saved);
    // The state holds 32-bit floats, so the comparison is with 0.2f and not with the double that
    // was set.
    EXPECT_EQ(doc.at("params").at("gain").at("f32").get<float>(), 0.2f);

    hv::Stream slow;
    // The stream takes only a few bytes per call, so saving has to go on until the whole text is
    // written; one that stopped after the first call would give a shorter text.
    slow.chunk = 5;
    ASSERT_EQ(pl.comp().get_state(pl.component, &slow), hv::OK);
    EXPECT_EQ(slow.data, saved);

    pl.ctrl().set_param_normalized(pl.controller, gain, 0.9);
    hv::Stream trickle(saved);
    // Reading one byte at a time shows that a short read is not mistaken for the end of the state.
    trickle.chunk = 1;
    ASSERT_EQ(pl.comp().set_state(pl.component, &trickle), hv::OK);
    EXPECT_FLOAT_EQ(static_cast<float>(pl.ctrl().get_param_normalized(pl.controller, gain)), 0.2f);
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls.back(), "restart 4");  // values changed: the host reads them again

    pl.ctrl().set_param_normalized(pl.controller, gain, 0.9);
    // In turn: a document cut off after 30 characters, nesting far too deep, a second document
    // after the first, and nothing at all. Each must be refused before any value is applied, so
    // gain stays at 0.9.
    for (const std::string& bad : {saved.substr(0, 30), std::string(50000, '['), std::string("{} {}"), std::string()}) {
        EXPECT_EQ(pl.load(bad), hv::FALSE_) << bad.substr(0, 30);
        EXPECT_FLOAT_EQ(static_cast<float>(pl.ctrl().get_param_normalized(pl.controller, gain)), 0.9f);
    }
    hv::Stream failing(saved);
    failing.chunk = 10;
    // The stream fails partway, after some chunks have been delivered. What was read up to then
    // must be thrown away and not applied.
    failing.fail_at = 40;
    EXPECT_EQ(pl.comp().set_state(pl.component, &failing), hv::FALSE_);
    EXPECT_EQ(pl.comp().set_state(pl.component, nullptr), hv::INVALID);
    EXPECT_FLOAT_EQ(static_cast<float>(pl.ctrl().get_param_normalized(pl.controller, gain)), 0.9f);

    // The controller half has no state of its own.
    hv::Stream empty;
    EXPECT_EQ(pl.ctrl().get_state(pl.controller, &empty), hv::OK);
    EXPECT_TRUE(empty.data.empty());
    hv::Stream other(saved);
    // The controller is offered the component's state, as VST3 hosts do after loading, and has to
    // accept it.
    EXPECT_EQ(pl.ctrl().set_component_state(pl.controller, &other), hv::OK);
    pl.release();
}

// Repeats the full life of a module with both classes and compares the process afterwards, so that
// a leaked reference, mapping or thread shows up.
TEST(Vst3Host, LoadsAndUnloadsCleanlyManyTimes) {
    // Counted after the first round: a sanitizer runtime starts a thread of its own then.
    int before = -1;
    for (int round = 0; round < 25; ++round) {
        {
            // The inner scope makes the module close before the checks below; the instances are
            // released by hand before that point.
            LoadedVst3 l;
            ASSERT_TRUE(l.f());
            auto a = l.create(SYNTH_CID);
            auto b = l.create(FX_CID);
            ASSERT_TRUE(a.start(44100.0, 64));
            hv::Block block(0, 2, 64);
            hv::EventList in;
            in.note_on(0, 0, 60, 1.0f);
            block.data.in_events = &in;
            block.run(a);
            // State saved by the synth goes into the effect, so loading must cope with a container
            // written by the other class.
            ASSERT_EQ(b.load(a.save()), hv::OK);
            a.stop();
            a.release();
            b.release();
        }
        // With RTLD_NOLOAD, dlopen gives a handle only for a library that is already mapped, so
        // null proves that closing really unloaded the bundle.
        ASSERT_EQ(dlopen(TEST_PLUGIN_VST3, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped after round " << round;
        if (before < 0) before = vantorium::test::base_thread_count();
        ASSERT_EQ(vantorium::test::thread_count_back_to(before), before) << "a thread outlived its instance";
    }
}
