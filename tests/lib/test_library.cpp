// The built plug-in library loaded the way hosts load it: what the CLAP and
// VST3 factories list, the parameters as hosts see them, playing and
// processing through each binding, bus arrangements, state, and loading and
// unloading many times in one process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "support/hostile_documents.h"

namespace hc = host::clap;
namespace hv = host::vst3;

namespace {

// Every test works on the shipped binaries alone, reaching them through their CLAP entry or VST3
// factory. The two fixtures open a binary before each test and close it afterwards, so a test gets
// its plug-in from the fixture's factory and gives it back before it ends. The remaining tests
// open the binaries themselves, either to repeat the whole load and unload cycle or because the
// log path and a module file must be in place before loading. A plug-in that plays goes through
// create, activate or start, blocks, stop and destroy or release, in that order.
constexpr const char* INSTRUMENT_ID = "com.telmora.vantorium";
constexpr const char* EFFECT_ID = "com.telmora.vantorium-fx";
// A VST3 class id is 16 raw bytes. Each literal has exactly 16 characters, and C++ needs a 17th
// element for its closing zero, which the comparisons leave out.
const unsigned char INSTRUMENT_CID[17] = "TelmoraVantorium";
const unsigned char EFFECT_CID[17] = "TelmoraVantorFX1";
// A VST3 arrangement has one bit for each speaker: bit 19 for mono, bits 0 and 1 for left and
// right, bits 4 and 5 for the surround pair, bits 9 and 10 for the side pair. The last three all
// have two channels, so refusing a surround or side pair shows that the speakers are compared and
// not just the channel count.
constexpr uint64_t MONO = 0x80000, STEREO = 0x3, STEREO_SURROUND = 0x30, STEREO_SIDE = 0x600;

// Reads up to the first zero unit, so the text must be terminated.
std::string utf8(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);  // the texts checked here are ASCII
    return out;
}

// The list ends with a null pointer and carries no count. Copying it into strings lets the tests
// compare contents and order with one ==.
std::vector<std::string> features(const hc::descriptor_t* d) {
    std::vector<std::string> out;
    for (auto f = d->features; *f; ++f) out.emplace_back(*f);
    return out;
}

// Linux keeps one directory per live thread of the process under this path. Entries starting with
// a dot are the directory itself and its parent, not threads.
std::size_t threads_here() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Root mean square of the samples from `from` to the end, summed in double. `from` must be below
// the size, or the mean divides by zero. A sine of amplitude 0.3 gives about 0.3 / 1.414 = 0.212,
// which helps in reading the thresholds below.
double rms(const std::vector<float>& x, std::size_t from = 0) {
    double s = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) s += double{x[i]} * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

// Opens the CLAP binary and calls init before asking for the factory, the order CLAP requires. A
// failed assertion in SetUp skips the test body.
class ClapLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        lib = hc::Library::open(VANTORIUM_CLAP);
        ASSERT_TRUE(lib.entry) << dlerror();
        ASSERT_TRUE(lib.entry->init(VANTORIUM_CLAP));
        factory = lib.factory();
        ASSERT_TRUE(factory);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, so the entry may be null here. deinit has to
        // come before close, which takes the library's code away.
        if (lib.entry) lib.entry->deinit();
        lib.close();
    }
    hc::Library lib;
    const hc::factory_t* factory = nullptr;
    // Plug-ins are created with a pointer into this object. As a fixture member it outlives each
    // plug-in a test creates.
    hc::Host host;
};

class Vst3Library : public ::testing::Test {
protected:
    void SetUp() override {
        mod = hv::Module::open(VANTORIUM_VST3);
        ASSERT_TRUE(mod.factory) << dlerror();
    }
    void TearDown() override { mod.close(); }
    // The table holds plain functions, so each call passes the factory again as its first
    // argument.
    const hv::factory3_vt& f() const { return hv::vt<hv::factory3_vt>(mod.factory); }
    hv::Module mod;
};

// The file VANTORIUM_LOG names while this lives: a library loaded meanwhile
// writes its log lines there.
class LogFile {
public:
    // Test name and process id together keep tests running in parallel from sharing a log.
    // Construct this before opening the library.
    LogFile()
        : path_(std::filesystem::path(testing::TempDir()) /
                ("vantorium_log_" + test_name() + "_" + std::to_string(getpid()))) {
        // A file left by an earlier process with the same id could otherwise satisfy the searches
        // in expect_lines.
        std::filesystem::remove(path_);
        setenv("VANTORIUM_LOG", path_.c_str(), 1);
    }
    ~LogFile() {
        unsetenv("VANTORIUM_LOG");
        std::filesystem::remove(path_);
    }
    // Reads the whole file anew on each call. A file that was never created gives an empty string.
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // Works only while a test is running, since GoogleTest has no current test info outside one.
    static std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }
    std::filesystem::path path_;
};

// A custom-module file that is no definition, in the process's data folder
// while this lives.
class BrokenModuleFile {
public:
    // VANTORIUM_DATA_DIR must be set in the environment, because a path cannot be built from the
    // null that getenv returns otherwise.
    BrokenModuleFile() : path_(std::filesystem::path(std::getenv("VANTORIUM_DATA_DIR")) / "modules" / "broken.json") {
        std::filesystem::create_directories(path_.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a library is opened. The JSON breaks off right after the colon, which is why the
        // expected log line speaks of an end of file while parsing a value.
        std::ofstream(path_) << "{\"id\":";
    }
    ~BrokenModuleFile() { std::filesystem::remove(path_); }
    std::string line() const {
        return "WARN: custom module " + path_.string() + " not loaded: unreadable definition: EOF while parsing a value";
    }

private:
    std::filesystem::path path_;
};

// A saved state with its studio field holding `document` instead.
std::string with_studio(const std::string& container, const std::string& document) {
    nlohmann::json c = nlohmann::json::parse(container);
    // The document is encoded twice: the field is a string whose text is itself a JSON string. For
    // the document {} the field's text is "{}" with its quotes, and the final dump escapes those
    // quotes once more.
    c["fields"]["vantorium"] = nlohmann::json(document).dump();
    return c.dump();
}

// Same order as REFUSED_RATES. The message writes 1e8 out in full but 1e12 with an exponent, so
// the two rates above the range cover both spellings.
const char* const RATE_LINES[] = {
    "ERROR: activation refused: a sample rate of 999 Hz is outside 1000 to 2000000 Hz",
    "ERROR: activation refused: a sample rate of 100000000 Hz is outside 1000 to 2000000 Hz",
    "ERROR: activation refused: a sample rate of 1e+12 Hz is outside 1000 to 2000000 Hz",
};
// 999 lies just under the lower limit of 1000; the other two lie far above the upper limit of
// 2000000.
constexpr double REFUSED_RATES[] = {999.0, 1e8, 1e12};

// Searches for substrings, so the order of the lines and anything logged between them do not
// matter. The checks do not stop at the first miss, so one run names every missing line along with
// the full log.
void expect_lines(const std::string& log, const BrokenModuleFile& broken) {
    for (const auto& doc : vantorium::test::hostile_documents())
        EXPECT_NE(log.find("WARN: " + doc.restore_line), std::string::npos) << doc.name << "\n" << log;
    for (const char* line : RATE_LINES) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(broken.line()), std::string::npos) << log;
}

// ---------------------------------------------------------------- metadata

TEST_F(ClapLibrary, DescriptorsListTheInstrumentThenTheEffect) {
    ASSERT_EQ(factory->get_plugin_count(factory), 2u);
    // With two plug-ins the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 2), nullptr);
    struct Expected {
        const char* id;
        const char* name;
        const char* description;
        std::vector<std::string> features;
    };
    const Expected expected[] = {
        {INSTRUMENT_ID, "Vantorium",
         "The Vantorium modular studio: racks of modules you patch with cables, played from your DAW.",
         {"instrument", "synthesizer", "stereo"}},
        {EFFECT_ID, "Vantorium FX",
         "The Vantorium modular studio as an effect: your track's audio comes into the rack through DAW IN.",
         {"audio-effect", "stereo", "reverb", "delay"}},
    };
    for (std::uint32_t i = 0; i < 2; ++i) {
        const hc::descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        ASSERT_TRUE(d);
        EXPECT_STREQ(d->id, expected[i].id);
        EXPECT_STREQ(d->name, expected[i].name);
        EXPECT_STREQ(d->vendor, "Telmora");
        EXPECT_STREQ(d->version, "1.0.2");
        EXPECT_STREQ(d->description, expected[i].description);
        // Compares the order of the features as well as their text.
        EXPECT_EQ(features(d), expected[i].features);
        // The three links are compared only with each other, so the address can change without
        // touching this test as long as they stay equal.
        EXPECT_STREQ(d->url, d->manual_url);
        EXPECT_STREQ(d->url, d->support_url);
        EXPECT_EQ(d->clap_version.major, 1u);
        EXPECT_EQ(d->clap_version.minor, 2u);
        EXPECT_EQ(d->clap_version.revision, 2u);
    }
    EXPECT_EQ(std::string(EFFECT_ID), std::string(INSTRUMENT_ID) + "-fx");
    // This id and the factory id below start like valid ones, so a lookup that compared only the
    // beginning would wrongly find something.
    EXPECT_EQ(factory->create_plugin(factory, &host.host, "com.telmora.vantorium-other"), nullptr);
    EXPECT_EQ(lib.entry->get_factory("clap.plugin-factory.other"), nullptr);
}

TEST_F(ClapLibrary, PortsAndParametersAsHostsSeeThem) {
    for (const char* id : {INSTRUMENT_ID, EFFECT_ID}) {
        SCOPED_TRACE(id);
        auto pl = hc::Plugin::create(factory, &host.host, id);
        ASSERT_TRUE(pl.p);
        // Compares pointers, not text. That works because the loop takes its values from these
        // same constants.
        const bool effect = id == EFFECT_ID;
        EXPECT_EQ(pl.audio_ports->count(pl.p, true), effect ? 1u : 0u);
        EXPECT_EQ(pl.audio_ports->count(pl.p, false), 1u);
        // One configuration per accepted layout: the effect takes a stereo or a mono input, the
        // instrument has a single layout.
        ASSERT_EQ(pl.configs->count(pl.p), effect ? 2u : 1u);
        for (bool input : {true, false}) {
            hc::note_port_info_t port{};
            ASSERT_EQ(pl.note_ports->count(pl.p, input), 1u);
            ASSERT_TRUE(pl.note_ports->get(pl.p, 0, input, &port));
            EXPECT_STREQ(port.name, input ? "Note Input" : "Note Output");
        }
        // CLAP shows the macros alone, while the VST3 side adds further parameters after them.
        ASSERT_EQ(pl.params->count(pl.p), 8u);
        for (std::uint32_t i = 0; i < 8; ++i) {
            hc::param_info_t info{};
            ASSERT_TRUE(pl.params->get_info(pl.p, i, &info));
            EXPECT_EQ(std::string(info.name), "Macro " + std::to_string(i + 1));
            EXPECT_STREQ(info.module, "");
            EXPECT_EQ(info.default_value, 0.5);
            EXPECT_EQ(pl.value(info.id), 0.5);
            char text[64];
            ASSERT_TRUE(pl.params->value_to_text(pl.p, info.id, 0.5, text, sizeof text));
            EXPECT_STREQ(text, "50 %");
            // The percent sign and the space before it are optional. 25 / 100 is exact in binary,
            // so the result can be compared without a tolerance.
            for (const char* typed : {"25%", "25", "25 %"}) {
                // -1 lies outside the range of a macro, so a call that reports success without
                // writing a value is caught.
                double v = -1.0;
                ASSERT_TRUE(pl.params->text_to_value(pl.p, info.id, typed, &v)) << typed;
                EXPECT_EQ(v, 0.25);
            }
            double v = -1.0;
            // Common number parsers accept "nan", so it has to be refused explicitly.
            EXPECT_FALSE(pl.params->text_to_value(pl.p, info.id, "nan", &v));
            // A number beyond the range is accepted and clamped: 250 % would be 2.5 and becomes
            // 1.0.
            ASSERT_TRUE(pl.params->text_to_value(pl.p, info.id, "250", &v));
            EXPECT_EQ(v, 1.0);
        }
        pl.destroy();
    }
}

TEST_F(Vst3Library, FactoryAndClassInfos) {
    hv::factory_info_t fi{};
    ASSERT_EQ(f().get_factory_info(mod.factory, &fi), hv::OK);
    EXPECT_STREQ(fi.vendor, "Telmora");
    EXPECT_NE(fi.url[0], '\0');
    EXPECT_NE(fi.email[0], '\0');
    ASSERT_EQ(f().count_classes(mod.factory), 2);
    struct Expected {
        const unsigned char* cid;
        const char* name;
        const char* subcategories;
    };
    const Expected expected[] = {{INSTRUMENT_CID, "Vantorium", "Instrument|Synth"},
                                 {EFFECT_CID, "Vantorium FX", "Fx|Delay|Reverb"}};
    for (std::int32_t i = 0; i < 2; ++i) {
        hv::class_info2_t info{};
        ASSERT_EQ(f().get_class_info2(mod.factory, i, &info), hv::OK);
        // Compares exactly 16 bytes, since the id in the class info has no closing zero.
        EXPECT_EQ(std::memcmp(info.cid, expected[i].cid, 16), 0);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_STREQ(info.category, "Audio Module Class");
        EXPECT_STREQ(info.sub_categories, expected[i].subcategories);
        EXPECT_STREQ(info.vendor, "Telmora");
        EXPECT_STREQ(info.version, "1.0.2");
        EXPECT_STREQ(info.sdk_version, "VST 3.6.14");
        hv::class_info_w_t wide{};
        // The factory also describes each class with UTF-16 texts, and both descriptions must give
        // the same name.
        ASSERT_EQ(f().get_class_info_unicode(mod.factory, i, &wide), hv::OK);
        EXPECT_EQ(utf8(wide.name), expected[i].name);
    }
}

TEST_F(Vst3Library, TheMacrosComeFirstWithTheirTexts) {
    auto pl = hv::Plugin::create(mod.factory, EFFECT_CID);
    ASSERT_TRUE(pl.controller);
    // The framework's hidden MIDI controller parameters follow the eight macros.
    ASSERT_GT(pl.ctrl().get_parameter_count(pl.controller), 8);
    for (std::int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        hv::param_info_t info{};
        ASSERT_EQ(pl.ctrl().get_parameter_info(pl.controller, i, &info), hv::OK);
        EXPECT_EQ(utf8(info.title), "Macro " + std::to_string(i + 1));
        EXPECT_EQ(info.default_normalized, 0.5);
        EXPECT_EQ(pl.ctrl().get_param_normalized(pl.controller, info.id), 0.5);
        // VST3 writes parameter texts into a buffer of 128 UTF-16 units, so a smaller array would
        // be overrun.
        char16_t text[128];
        ASSERT_EQ(pl.ctrl().get_param_string_by_value(pl.controller, info.id, 0.5, text), hv::OK);
        EXPECT_EQ(utf8(text), "50 %");
        for (const char16_t* typed : {u"25%", u"25", u"25 %"}) {
            double v = -1.0;
            ASSERT_EQ(pl.ctrl().get_param_value_by_string(pl.controller, info.id, typed, &v), hv::OK);
            EXPECT_EQ(v, 0.25);
        }
        double v = -1.0;
        // Like "nan" in the CLAP test, "inf" reads as a number to many parsers but is no usable
        // value.
        EXPECT_EQ(pl.ctrl().get_param_value_by_string(pl.controller, info.id, u"inf", &v), hv::FALSE_);
    }
    pl.release();
}

TEST_F(Vst3Library, BusArrangementsAcceptExactlyTheLayouts) {
    struct Case {
        const unsigned char* cid;
        std::vector<uint64_t> ins, outs;
        hv::res_t result;
    };
    const Case cases[] = {
        {INSTRUMENT_CID, {}, {STEREO}, hv::OK},
        {INSTRUMENT_CID, {STEREO}, {STEREO}, hv::FALSE_},
        {INSTRUMENT_CID, {}, {MONO}, hv::FALSE_},
        {INSTRUMENT_CID, {}, {STEREO_SURROUND}, hv::FALSE_},
        {EFFECT_CID, {STEREO}, {STEREO}, hv::OK},
        {EFFECT_CID, {MONO}, {STEREO}, hv::OK},
        {EFFECT_CID, {STEREO_SIDE}, {STEREO}, hv::FALSE_},
        {EFFECT_CID, {STEREO}, {MONO}, hv::FALSE_},
        {EFFECT_CID, {}, {STEREO}, hv::FALSE_},
        {EFFECT_CID, {STEREO, STEREO}, {STEREO}, hv::FALSE_},
    };
    for (const Case& c : cases) {
        // A new plug-in for each case, so that an arrangement accepted earlier cannot decide what
        // a later case reads back.
        auto pl = hv::Plugin::create(mod.factory, c.cid);
        ASSERT_TRUE(pl.processor);
        // The call takes pointers to mutable arrays, while the cases are const.
        std::vector<uint64_t> ins = c.ins, outs = c.outs;
        EXPECT_EQ(pl.proc().set_bus_arrangements(pl.processor, ins.data(), static_cast<int32_t>(ins.size()), outs.data(),
                                                 static_cast<int32_t>(outs.size())),
                  c.result);
        uint64_t arrangement = 0;
        // Direction 1 is output and 0 is input. The output is stereo after every case: an accepted
        // proposal had a stereo output, and a refused one changes nothing.
        ASSERT_EQ(pl.proc().get_bus_arrangement(pl.processor, 1, 0, &arrangement), hv::OK);
        EXPECT_EQ(arrangement, STEREO);
        // The instrument has no input bus to ask about, so only the effect is queried.
        if (c.cid == EFFECT_CID) {
            ASSERT_EQ(pl.proc().get_bus_arrangement(pl.processor, 0, 0, &arrangement), hv::OK);
            // Accepted: the proposal's input; refused: the current (first) layout stays.
            EXPECT_EQ(arrangement, c.result == hv::OK ? ins[0] : STEREO);
        }
        // A count of one input bus with no array behind it is a malformed call. It must give the
        // invalid-argument result, not the FALSE_ that a well-formed but unsupported layout gets.
        EXPECT_EQ(pl.proc().set_bus_arrangements(pl.processor, nullptr, 1, outs.data(), 1), hv::INVALID);
        pl.release();
    }
}

// ---------------------------------------------------------------- playing

TEST_F(ClapLibrary, TheInstrumentPlaysANoteThatDecaysAfterItsNoteOff) {
    auto pl = hc::Plugin::create(factory, &host.host, INSTRUMENT_ID);
    // The arguments are the sample rate and the smallest and largest block size. The && chain
    // stops at the first failure, so processing never starts on a plug-in that did not activate.
    ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 512) && pl.p->start_processing(pl.p));
    hc::Audio audio(0, 2, 512);
    hc::InEvents in;
    in.note(0, hc::NOTE_ON, 0, 57, 0.9);
    hc::run(pl, 512, audio, &in, nullptr);
    // Without this the next blocks would send the same note-on again.
    in.clear();
    double held = 0.0;
    // 40 blocks of 512 frames at 48 kHz are about 0.43 s. Keeping the loudest block means a slow
    // attack or an early decay does not matter.
    for (int i = 0; i < 40; ++i) {
        hc::run(pl, 512, audio, &in, nullptr);
        held = std::max(held, rms(audio.out[0]));
    }
    EXPECT_GT(held, 1e-3);
    in.note(0, hc::NOTE_OFF, 0, 57, 0.0);
    hc::run(pl, 512, audio, &in, nullptr);
    in.clear();
    // 500 blocks are about 5.3 s of release. Only the last one is measured, and it must be at
    // least 40 dB below the loudest held block.
    for (int i = 0; i < 500; ++i) hc::run(pl, 512, audio, &in, nullptr);
    EXPECT_LT(rms(audio.out[0]), held / 100.0);
    // CLAP requires this order: processing ends before deactivation, and deactivation comes before
    // destroy.
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

TEST_F(Vst3Library, TheEffectPassesAToneThroughItsReverbWithATail) {
    auto pl = hv::Plugin::create(mod.factory, EFFECT_CID);
    ASSERT_TRUE(pl.start(48000.0, 512));
    hv::Block block(2, 2, 512);
    double tone = 0.0;
    // Counts frames across blocks to keep the sine continuous. 440 Hz makes about 4.69 periods in
    // 512 frames, so restarting at zero would put a click at every block boundary.
    std::size_t t = 0;
    for (int b = 0; b < 40; ++b) {
        for (auto& channel : block.in)
            for (std::size_t i = 0; i < 512; ++i) channel[i] = 0.3f * std::sin(2.0 * M_PI * 440.0 * (t + i) / 48000.0);
        t += 512;
        ASSERT_EQ(block.run(pl), hv::OK);
        // Overwritten each round, so the check sees only the last block, after the reverb has had
        // about 0.43 s to build up.
        tone = rms(block.out[0]);
    }
    EXPECT_GT(tone, 0.02);
    for (auto& channel : block.in) std::fill(channel.begin(), channel.end(), 0.0f);
    // This first silent block goes unmeasured, so what is measured next starts 512 frames after
    // the tone ended.
    block.run(pl);
    // The reverb rings on after the input stops.
    ASSERT_EQ(block.run(pl), hv::OK);
    EXPECT_GT(rms(block.out[0]), 1e-4);
    // The flags have one bit per channel. A set bit would tell the host that the channel is silent
    // and let it drop the tail.
    EXPECT_EQ(block.out_bus.silence, 0u);
    pl.stop();
    pl.release();
}

TEST_F(Vst3Library, AMonoTrackReachesBothSidesOfTheEffect) {
    auto pl = hv::Plugin::create(mod.factory, EFFECT_CID);
    uint64_t in = MONO, out = STEREO;
    // Has to come before start, because VST3 negotiates buses only while the component is
    // inactive.
    ASSERT_EQ(pl.proc().set_bus_arrangements(pl.processor, &in, 1, &out, 1), hv::OK);
    ASSERT_TRUE(pl.start(48000.0, 512));
    hv::Block block(1, 2, 512);
    // The input is filled once and every block repeats it. The jump in phase at each boundary does
    // no harm, since only the level is checked.
    for (std::size_t i = 0; i < 512; ++i) block.in[0][i] = 0.3f * std::sin(2.0 * M_PI * 440.0 * i / 48000.0);
    for (int b = 0; b < 20; ++b) ASSERT_EQ(block.run(pl), hv::OK);
    EXPECT_GT(rms(block.out[0]), 0.02);
    // The right side is measured on its own: a mono input routed only to the left would pass the
    // check above.
    EXPECT_GT(rms(block.out[1]), 0.02);
    pl.stop();
    pl.release();
}

TEST_F(ClapLibrary, AStateRestoredIntoAFreshInstanceSavesTheSame) {
    auto a = hc::Plugin::create(factory, &host.host, EFFECT_ID);
    ASSERT_TRUE(a.p);
    double v = 0.0;
    ASSERT_TRUE(a.params->text_to_value(a.p, a.param_id(2), "30", &v));
    const std::string saved = a.save();
    auto b = hc::Plugin::create(factory, &host.host, EFFECT_ID);
    ASSERT_TRUE(b.load(saved));
    EXPECT_EQ(b.save(), saved);  // right after the restore: the restored text
    // Activation is the point where a restored state reaches the studio, so the save after it
    // tests the applied document and not just the stored text.
    ASSERT_TRUE(b.p->activate(b.p, 44100.0, 1, 256));
    EXPECT_EQ(b.save(), saved);  // applied by the activation, the same studio
    // Text that is not JSON is refused by the load call itself, unlike the well-formed containers
    // in the HostDoors tests, whose content is refused only on activation.
    EXPECT_FALSE(b.load("not json"));
    b.p->deactivate(b.p);
    a.destroy();
    b.destroy();
}

// ---------------------------------------------------------------- loading

TEST(LibraryLoading, FiftyRoundsLeaveNoThreadBehind) {
    // Taken before the first load, so that threads the test process already had are not blamed on
    // the library.
    const std::size_t threads = threads_here();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto lib = hc::Library::open(VANTORIUM_CLAP);
        ASSERT_TRUE(lib.entry) << dlerror();
        ASSERT_TRUE(lib.entry->init(VANTORIUM_CLAP));
        // Declared outside the inner loop so that it outlives both plug-ins created with a pointer
        // to it.
        hc::Host host;
        for (const char* id : {INSTRUMENT_ID, EFFECT_ID}) {
            auto pl = hc::Plugin::create(lib.factory(), &host.host, id);
            ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 256) && pl.p->start_processing(pl.p));
            // The effect gets two input channels and the instrument none, matching their audio
            // ports.
            hc::Audio audio(id == EFFECT_ID ? 2 : 0, 2, 256);
            hc::InEvents in;
            in.note(0, hc::NOTE_ON, 0, 60, 0.8);
            for (int i = 0; i < 4; ++i) hc::run(pl, 256, audio, &in, nullptr);
            pl.p->stop_processing(pl.p);
            pl.p->deactivate(pl.p);
            pl.destroy();
        }
        lib.entry->deinit();
        lib.close();

        auto mod = hv::Module::open(VANTORIUM_VST3);
        ASSERT_TRUE(mod.factory) << dlerror();
        auto pl = hv::Plugin::create(mod.factory, INSTRUMENT_CID);
        ASSERT_TRUE(pl.start(48000.0, 256));
        hv::Block block(0, 2, 256);
        block.run(pl);
        pl.stop();
        pl.release();
        mod.close();
        // Counted once both binaries are closed. Being an assertion, it stops at the first round
        // that leaves a thread, and the trace gives its number.
        ASSERT_EQ(threads_here(), threads);
    }
}

// ---------------------------------------------------------------- hostile doors

// What a host hands in that the studio cannot take: each state is accepted
// (it is applied later, off the host's call), refused when activation applies
// it, logged, and the next save is the one before it; rates no host runs are
// refused with a log line and leave the studio as it was too; and a custom
// module file that is no definition is named in the log.
TEST(HostDoors, ClapStatesAndRatesTheStudioCannotTakeAreLoggedAndChangeNothing) {
    // The log path and the broken module file must both exist before the library is opened, so
    // these two come first.
    const LogFile log;
    const BrokenModuleFile broken;
    auto lib = hc::Library::open(VANTORIUM_CLAP);
    ASSERT_TRUE(lib.entry && lib.entry->init(VANTORIUM_CLAP));
    hc::Host host;
    auto pl = hc::Plugin::create(lib.factory(), &host.host, INSTRUMENT_ID);
    ASSERT_TRUE(pl.p && pl.p->activate(pl.p, 48000.0, 1, 512));
    // The reference for the whole test: every refused document and rate must leave a save equal to
    // this text.
    const std::string saved = pl.save();
    for (const auto& doc : vantorium::test::hostile_documents()) {
        SCOPED_TRACE(doc.name);
        EXPECT_TRUE(pl.load(with_studio(saved, doc.text)));
        // Deactivating and activating again makes the plug-in apply the pending document, which is
        // where it is refused. Activation itself still succeeds, with the previous studio.
        pl.p->deactivate(pl.p);
        ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 512));
        EXPECT_EQ(pl.save(), saved);
    }
    pl.p->deactivate(pl.p);
    // A refused activation leaves the plug-in inactive, so the next rate can be tried with no
    // deactivate in between.
    for (const double rate : REFUSED_RATES) EXPECT_FALSE(pl.p->activate(pl.p, rate, 1, 512)) << rate;
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 512));
    EXPECT_EQ(pl.save(), saved);
    pl.p->deactivate(pl.p);
    pl.destroy();
    lib.entry->deinit();
    lib.close();
    // Read only after the plug-in and library are gone, so lines written during shutdown are
    // included.
    expect_lines(log.text(), broken);
}

TEST(HostDoors, Vst3StatesAndRatesTheStudioCannotTakeAreLoggedAndChangeNothing) {
    const LogFile log;
    const BrokenModuleFile broken;
    auto mod = hv::Module::open(VANTORIUM_VST3);
    ASSERT_TRUE(mod.factory) << dlerror();
    auto pl = hv::Plugin::create(mod.factory, INSTRUMENT_CID);
    ASSERT_TRUE(pl.start(48000.0, 512));
    // Brings the plug-in to a new rate in the order VST3 demands: processing off, component
    // inactive, setup, active again. The setup's two zeros mean realtime mode and 32-bit samples.
    // A refusal by either of the last two calls counts, and a refused setup skips the activation.
    // Starting by switching off also lets it be called again after a refusal.
    const auto activate_at = [&](double rate) {
        pl.proc().set_processing(pl.processor, 0);
        pl.comp().set_active(pl.component, 0);
        hv::setup_t setup{0, 0, 512, rate};
        return pl.proc().setup_processing(pl.processor, &setup) == hv::OK &&
               pl.comp().set_active(pl.component, 1) == hv::OK;
    };
    const std::string saved = pl.save();
    for (const auto& doc : vantorium::test::hostile_documents()) {
        SCOPED_TRACE(doc.name);
        // The host is told OK although the document is unusable; the refusal shows only in the log
        // and in the unchanged save.
        EXPECT_EQ(pl.load(with_studio(saved, doc.text)), hv::OK);
        ASSERT_TRUE(activate_at(48000.0));
        EXPECT_EQ(pl.save(), saved);
    }
    for (const double rate : REFUSED_RATES) EXPECT_FALSE(activate_at(rate)) << rate;
    // A valid rate must still work after the three refusals, and the save then shows that the
    // studio survived them.
    ASSERT_TRUE(activate_at(48000.0));
    EXPECT_EQ(pl.save(), saved);
    pl.stop();
    pl.release();
    mod.close();
    expect_lines(log.text(), broken);
}

}  // namespace
