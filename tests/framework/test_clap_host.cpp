// A CLAP host of our own loads the built test library and drives it through
// the C ABI only.
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <thread>

#include "host/clap_host.h"
#include "support/thread_count.h"

namespace hc = host::clap;

namespace {

// The second id begins with the whole of the first, so a lookup that compared a prefix would
// confuse the two products. The tests below depend on exact matching.
constexpr const char* SYNTH = "org.vantorium.test-synth";
constexpr const char* GAIN = "org.vantorium.test-synth-fx";

// Keeps a library loaded for one test. Members are built in the order they stand, so the library
// is open before the constructor body calls its entry. A plug-in made by create must be destroyed
// before this object goes, because its code lives in the library that the destructor closes.
struct LoadedClap {
    hc::Library lib = hc::Library::open(TEST_PLUGIN_CLAP);
    const hc::factory_t* factory = nullptr;
    hc::Host host;
    LoadedClap() {
        // The factory stays null when the library did not open or init failed, which is why tests
        // assert on it before using it.
        if (lib.entry && lib.entry->init(TEST_PLUGIN_CLAP)) factory = lib.factory();
    }
    ~LoadedClap() {
        // Balances the init of the constructor and has to come before close, while the entry's
        // code is still mapped.
        if (lib.entry) lib.entry->deinit();
        lib.close();
    }
    // The plug-in gets a pointer to the host member, so this object must stay alive and in place
    // for as long as the plug-in does.
    hc::Plugin create(const char* id) { return hc::Plugin::create(factory, &host.host, id); }
};

}  // namespace

TEST(ClapHost, EntryAndFactoryListTheProduct) {
    LoadedClap l;
    ASSERT_TRUE(l.lib.handle) << dlerror();
    ASSERT_TRUE(l.factory);
    EXPECT_GE(l.lib.entry->clap_version.major, 1u);
    EXPECT_TRUE(l.lib.entry->init(TEST_PLUGIN_CLAP));  // repeated init is counted, not refused
    // Takes back the extra init just made. The factory fetched by the constructor must still work
    // afterwards, because one init is still outstanding.
    l.lib.entry->deinit();
    EXPECT_EQ(l.lib.entry->get_factory("clap.plugin-factory.nope"), nullptr);

    ASSERT_EQ(l.factory->get_plugin_count(l.factory), 2u);
    const hc::descriptor_t* d0 = l.factory->get_plugin_descriptor(l.factory, 0);
    const hc::descriptor_t* d1 = l.factory->get_plugin_descriptor(l.factory, 1);
    EXPECT_EQ(l.factory->get_plugin_descriptor(l.factory, 2), nullptr);
    // Both descriptors are dereferenced from here on, so a null one has to end the test at this
    // point.
    ASSERT_TRUE(d0 && d1);
    EXPECT_STREQ(d0->id, SYNTH);
    EXPECT_STREQ(d0->name, "VT Synth");
    EXPECT_STREQ(d0->vendor, "Vantorium Test");
    EXPECT_STREQ(d0->version, "0.9.1");
    EXPECT_STREQ(d0->manual_url, d0->url);
    EXPECT_STREQ(d0->support_url, d0->url);
    std::vector<std::string> features;
    // The feature list has no length: it is an array of C strings closed by a null pointer, and
    // the loop stops there.
    for (auto f = d0->features; *f; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
    EXPECT_STREQ(d1->id, GAIN);

    // An id that merely starts with a known one must be refused. The cases after it cover an
    // unknown id, a null host and a host whose CLAP version, 0.9.0, is older than 1.0.
    const std::string suffixed = std::string(SYNTH) + "-other";
    EXPECT_EQ(l.factory->create_plugin(l.factory, &l.host.host, suffixed.c_str()), nullptr);
    EXPECT_EQ(l.factory->create_plugin(l.factory, &l.host.host, "unknown"), nullptr);
    EXPECT_EQ(l.factory->create_plugin(l.factory, nullptr, SYNTH), nullptr);
    hc::Host old;
    old.host.clap_version = {0, 9, 0};
    EXPECT_EQ(l.factory->create_plugin(l.factory, &old.host, SYNTH), nullptr);

    auto fx = l.create(GAIN);
    ASSERT_TRUE(fx.p);
    EXPECT_STREQ(fx.p->desc->name, "VT Gain");
    EXPECT_EQ(fx.p->get_extension(fx.p, "clap.unknown"), nullptr);
    fx.destroy();
}

TEST(ClapHost, ParametersDescribeThemselvesAndConvertText) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    ASSERT_TRUE(pl.p && pl.params);
    ASSERT_EQ(pl.params->count(pl.p), 2u);
    hc::param_info_t gain{}, tune{};
    ASSERT_TRUE(pl.params->get_info(pl.p, 0, &gain));
    ASSERT_TRUE(pl.params->get_info(pl.p, 1, &tune));
    // Index 2 is one past the end. The refused call is given the filled tune struct, and the
    // checks below still read its name space, range and id, so it must not wipe them.
    EXPECT_FALSE(pl.params->get_info(pl.p, 2, &tune));
    EXPECT_STREQ(gain.name, "Gain");
    EXPECT_STREQ(gain.module, "");
    EXPECT_STREQ(tune.module, "Pitch");
    EXPECT_TRUE(gain.flags & hc::PARAM_AUTOMATABLE);
    EXPECT_EQ(gain.min_value, 0.0);
    EXPECT_EQ(gain.max_value, 1.0);
    EXPECT_EQ(gain.default_value, 0.5);
    EXPECT_EQ(tune.min_value, -12.0);
    EXPECT_NE(gain.id, tune.id);
    EXPECT_EQ(pl.value(gain.id), 0.5);

    char text[64];
    ASSERT_TRUE(pl.params->value_to_text(pl.p, gain.id, 0.5, text, sizeof text));
    EXPECT_STREQ(text, "50 %");
    // A capacity of 3 holds two characters and the terminator, so "50 %" becomes "50" and the call
    // still counts as a success.
    ASSERT_TRUE(pl.params->value_to_text(pl.p, gain.id, 0.5, text, 3));
    EXPECT_STREQ(text, "50");  // cut to the host's buffer
    // With no room even for the terminator there is nothing valid to write, so the call has to
    // fail.
    EXPECT_FALSE(pl.params->value_to_text(pl.p, gain.id, 0.5, text, 0));
    ASSERT_TRUE(pl.params->value_to_text(pl.p, tune.id, -3.5, text, sizeof text));
    EXPECT_STREQ(text, "-3.50 st");
    // A value that is not a number must still give some text. Its wording is left open here; the
    // buffer size and the success are what count.
    ASSERT_TRUE(pl.params->value_to_text(pl.p, gain.id, NAN, text, sizeof text));

    struct Case {
        std::uint32_t id;
        const char* text;
        bool ok;
        double value;
    };
    // The unit is optional, so "25%" and "25" both give 0.25. A number outside the range is
    // clamped: "250 %" would be 2.5 and becomes the maximum, 1.0. Text without a number and an
    // unknown parameter id are refused.
    for (const Case& c : {Case{gain.id, "25%", true, 0.25}, Case{gain.id, "25", true, 0.25},
                          Case{gain.id, "250 %", true, 1.0}, Case{gain.id, "abc", false, 0},
                          Case{tune.id, "7 st", true, 7.0}, Case{tune.id, "", false, 0}, Case{12345, "1", false, 0}}) {
        // A start value far from the expected results exposes a call that reports success without
        // writing its output.
        double v = -99.0;
        EXPECT_EQ(pl.params->text_to_value(pl.p, c.id, c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-6) << c.text;
        }
    }
    EXPECT_FALSE(pl.params->text_to_value(pl.p, gain.id, nullptr, nullptr));
    double v = 0;
    EXPECT_FALSE(pl.params->get_value(pl.p, 12345, &v));
    pl.destroy();
}

TEST(ClapHost, PlaysNotesWithSampleAccurateAutomation) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    // The block size may lie between 32 and 256 frames, which covers the full block of 256 and the
    // later ones of 64.
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 32, 256));
    ASSERT_TRUE(pl.p->start_processing(pl.p));
    const std::uint32_t gain = pl.param_id(0);

    hc::InEvents in;
    // The events are added in rising time order, 10, 20, 30 and 100, and each should take effect
    // at its own sample within the one block.
    in.note(10, hc::NOTE_ON, 0, 69, 0.8);
    in.midi(20, 0xB1, 7, 100);
    hc::note_expression_t pressure{};
    // The header carries the event's size, its time, its event space, its type and its flags.
    // Space 0 is the core CLAP space; the size lets a reader check that the whole struct is there.
    pressure.header = {sizeof pressure, 30, 0, hc::NOTE_EXPRESSION, 0};
    pressure.expression_id = 6;
    pressure.channel = 0;
    pressure.key = 69;
    pressure.value = 0.5;
    in.add(pressure);
    in.param(100, gain, 0.25);
    hc::OutEvents out;
    hc::Audio audio(0, 2, 256);
    const hc::transport_t tr = hc::playing_transport(120.0, 0.0);
    EXPECT_EQ(hc::run(pl, 256, audio, &in, &out, &tr), hc::ST_CONTINUE);

    // The phase step per sample for key 69, which is 440 Hz in equal temperament: about 0.0576
    // radians at 48000 Hz.
    const double w = 2.0 * std::numbers::pi * 440.0 / 48000.0;
    for (int i = 0; i < 256; ++i) {
        // The gain holds its default of 0.5 up to sample 99 and is 0.25 from sample 100 on, with
        // no ramp between them. A product that smoothed its gain would fail here.
        const double g = i < 100 ? 0.5 : 0.25;
        // The sine starts at phase zero on the note's own sample, so sample 10 is still 0. Sample
        // 11 is 0.8 * sin(0.0576) * 0.5, about 0.023.
        const double want = i < 10 ? 0.0 : 0.8 * std::sin((i - 10) * w) * g;
        ASSERT_NEAR(audio.out[0][static_cast<size_t>(i)], want, 1e-5) << i;
        ASSERT_EQ(audio.out[1][static_cast<size_t>(i)], audio.out[0][static_cast<size_t>(i)]);
    }
    // After the block the host reads the last automated value, not the one the block began with.
    EXPECT_EQ(pl.value(gain), 0.25);

    // The plug-in echoes what it gets; the framework turns it back into CLAP events.
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.header(0).type, hc::NOTE_ON);
    EXPECT_EQ(out.header(0).time, 10u);
    EXPECT_EQ(out.as<hc::note_t>(0).key, 69);
    EXPECT_NEAR(out.as<hc::note_t>(0).velocity, 0.8, 1e-9);
    EXPECT_EQ(out.header(1).type, hc::MIDI);
    EXPECT_EQ(out.header(1).time, 20u);
    const auto& cc = out.as<hc::midi_t>(1);
    EXPECT_EQ((std::vector<int>{cc.data[0], cc.data[1], cc.data[2]}), (std::vector<int>{0xB1, 7, 100}));
    // The pressure expression comes back as MIDI polyphonic key pressure: status 0xA0 for channel
    // 0, key 69, and 0.5 scaled to seven bits, 63.5 rounded to 64.
    const auto& pp = out.as<hc::midi_t>(2);
    EXPECT_EQ(out.header(2).time, 30u);
    EXPECT_EQ((std::vector<int>{pp.data[0], pp.data[1], pp.data[2]}), (std::vector<int>{0xA0, 69, 64}));

    // A MIDI note off ends the note from its sample on.
    in.clear();
    in.midi(5, 0x80, 69, 0);
    // Emptied so that the count below covers this block alone.
    out.items.clear();
    hc::run(pl, 64, audio, &in, &out, &tr);
    // The note off at sample 5 acts on that very sample: sample 4 still sounds and sample 5 is
    // exactly zero, so there is no release tail.
    EXPECT_NE(audio.out[0][4], 0.0f);
    EXPECT_EQ(audio.out[0][5], 0.0f);
    ASSERT_EQ(out.items.size(), 1u);
    // The note off went in as raw MIDI but returns as a CLAP note event, while the controller in
    // the first block kept its MIDI form.
    EXPECT_EQ(out.header(0).type, hc::NOTE_OFF);

    // With no output list the plug-in still plays; its events are dropped.
    in.clear();
    in.note(0, hc::NOTE_ON, 0, 69, 1.0);
    EXPECT_EQ(hc::run(pl, 64, audio, &in, nullptr, nullptr), hc::ST_CONTINUE);
    // Sample 10 is checked because a new note starts at phase zero, which makes its first sample 0
    // even when the note plays.
    EXPECT_NE(audio.out[0][10], 0.0f);
    // CLAP wants this order: processing stops first, then the plug-in is deactivated, then it is
    // destroyed.
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

// 10^5 events in one block of 8192 frames, in time order: note ons and
// offs, MIDI controllers and automation of "gain". The product echoes every
// event it hears: each comes back once, in order, at the time it was sent,
// and gain ends at the last value sent.
TEST(ClapHost, EveryEventOfADenseBlockReachesThePlugin) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    // This gives about 12 events per frame, so many of them share a time and their order within
    // one frame matters too.
    constexpr std::uint32_t FRAMES = 8192, COUNT = 100000;
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, FRAMES));
    ASSERT_TRUE(pl.p->start_processing(pl.p));
    const std::uint32_t gain = pl.param_id(0);

    struct Sent {
        std::uint32_t time;
        std::uint16_t type;
        int key;  // the note, or the controller's value
    };
    std::vector<Sent> echoed;  // what must come back, in order
    hc::InEvents in;
    double last_gain = 0.0;
    for (std::uint32_t i = 0; i < COUNT; ++i) {
        // Spreads the events evenly over the block. The times never fall and stay below FRAMES:
        // event 12 lands on frame 0, event 13 on frame 1 and event 99999 on frame 8191.
        const auto t = static_cast<std::uint32_t>(std::uint64_t{i} * FRAMES / COUNT);
        // Four events in a row share a key, so the note off of a group ends the note on that
        // opened it. Keys run from 40 to 47: events 36 to 39 use 41.
        const int key = 40 + static_cast<int>(i / 4 % 8);
        switch (i % 4) {
            case 0:
                in.note(t, hc::NOTE_ON, 0, static_cast<std::int16_t>(key), 0.5);
                echoed.push_back({t, hc::NOTE_ON, key});
                break;
            case 1:
                in.midi(t, 0xB0, 1, static_cast<std::uint8_t>(i % 128));
                echoed.push_back({t, hc::MIDI, static_cast<int>(i % 128)});
                break;
            case 2:
                // Automation is not echoed, so nothing is recorded for it and 75000 of the 100000
                // events are expected back. The last one is event 99998, which leaves the gain at
                // 0.99998.
                last_gain = static_cast<double>(i) / COUNT;
                in.param(t, gain, last_gain);
                break;
            default:
                in.note(t, hc::NOTE_OFF, 0, static_cast<std::int16_t>(key), 0.0);
                echoed.push_back({t, hc::NOTE_OFF, key});
        }
    }
    hc::OutEvents out;
    hc::Audio audio(0, 2, FRAMES);
    EXPECT_EQ(hc::run(pl, FRAMES, audio, &in, &out), hc::ST_CONTINUE);

    // The sizes must agree before the loop indexes both lists with the same k.
    ASSERT_EQ(out.items.size(), echoed.size());
    for (std::size_t k = 0; k < echoed.size(); ++k) {
        ASSERT_EQ(out.header(k).type, echoed[k].type) << k;
        ASSERT_EQ(out.header(k).time, echoed[k].time) << k;
        if (echoed[k].type == hc::MIDI) {
            ASSERT_EQ(out.as<hc::midi_t>(k).data[2], echoed[k].key) << k;
        } else {
            ASSERT_EQ(out.as<hc::note_t>(k).key, echoed[k].key) << k;
        }
    }
    // Compared in single precision because the parameter is held as a float and the double sent
    // would not match it exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(pl.value(gain)), static_cast<float>(last_gain));
    // Every note ended: the next block is silent.
    in.clear();
    hc::run(pl, FRAMES, audio, &in, nullptr);
    EXPECT_EQ(audio.out[0], std::vector<float>(FRAMES, 0.0f));
    pl.p->stop_processing(pl.p);
    pl.p->deactivate(pl.p);
    pl.destroy();
}

TEST(ClapHost, StateRoundTripsAndBadStreamsChangeNothing) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    const std::uint32_t gain = pl.param_id(0), tune = pl.param_id(1);
    hc::InEvents in;
    in.param(0, gain, 0.2);
    in.param(0, tune, 5.0);
    // A flush hands over parameter changes without any audio. The plug-in has not been activated
    // here, and the missing output list must be accepted.
    pl.params->flush(pl.p, &in.list, nullptr);
    ASSERT_EQ(pl.value(gain), 0.2f);

    const std::string saved = pl.save();
    const auto doc = nlohmann::json::parse(saved);
    EXPECT_EQ(doc.at("version"), "0.9.1");
    // A parameter's value sits under a key that names its type. Reading the gain back as a float
    // must give exactly 0.2f, so the text keeps enough digits for a round trip.
    EXPECT_EQ(doc.at("params").at("gain").at("f32").get<float>(), 0.2f);
    EXPECT_EQ(doc.at("params").at("tune").at("f32").get<double>(), 5.0);
    EXPECT_EQ(doc.at("fields").at("label"), "");

    hc::OStream slow;
    slow.chunk = 3;  // a stream that takes a few bytes per call
    ASSERT_TRUE(pl.state->save(pl.p, &slow.stream));
    // A short write has to be continued from where it stopped. A skipped or repeated piece would
    // make the two texts differ.
    EXPECT_EQ(slow.data, saved);
    hc::OStream broken;
    broken.fail = true;
    EXPECT_FALSE(pl.state->save(pl.p, &broken.stream));

    in.clear();
    in.param(0, gain, 0.9);
    pl.params->flush(pl.p, &in.list, nullptr);
    // Taken after the flush, so that the difference below counts the load alone.
    const int rescans = l.host.rescans.load();
    hc::IStream trickle(saved);
    // One byte per read: the loader has to keep reading until the stream ends and must not take a
    // short read for the end.
    trickle.chunk = 1;
    ASSERT_TRUE(pl.state->load(pl.p, &trickle.stream));
    EXPECT_EQ(pl.value(gain), 0.2f);
    EXPECT_EQ(l.host.rescans.load(), rescans + 1);  // the host is told to read the values again

    in.clear();
    in.param(0, gain, 0.9);
    pl.params->flush(pl.p, &in.list, nullptr);
    const std::string deep = std::string(200000, '{');
    // The bad inputs are a state cut in half, plain text, a long run of braces, parameters given
    // as an array instead of an object, and an empty stream. The gain was just set to 0.9 and must
    // still be 0.9 after each, so a failed load may not apply part of what it read.
    for (const std::string& bad : {saved.substr(0, saved.size() / 2), std::string("not json at all"), deep,
                                   std::string("{\"params\":[1,2]}"), std::string()}) {
        EXPECT_FALSE(pl.load(bad)) << bad.substr(0, 40);
        EXPECT_EQ(pl.value(gain), 0.9f);
    }
    // The same text loaded well above, so the refusal here can come only from the read error in
    // the middle of the stream.
    hc::IStream failing(saved);
    failing.chunk = 10;
    failing.fail_at = 20;
    EXPECT_FALSE(pl.state->load(pl.p, &failing.stream));
    EXPECT_FALSE(pl.state->load(pl.p, nullptr));
    EXPECT_EQ(pl.value(gain), 0.9f);
    pl.destroy();
}

TEST(ClapHost, RestoredStateReachesThePlugInThroughItsBackgroundTask) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 64));
    ASSERT_TRUE(pl.load("{\"fields\":{\"label\":\"restored\"},\"params\":{}}"));
    EXPECT_NE(pl.save().find("restored"), std::string::npos);  // pending text saves as it came

    hc::Audio audio(0, 2, 64);
    hc::OutEvents out;
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The restored text travels through a task in the background, so the block that shows its
    // effect is not known. The test keeps running blocks for at most five seconds. It sends no
    // events, so a MIDI event with 119 in its second byte cannot be an echo.
    while (!seen && std::chrono::steady_clock::now() < until) {
        hc::run(pl, 64, audio, nullptr, &out, nullptr);
        for (std::size_t i = 0; i < out.items.size(); ++i)
            if (out.header(i).type == hc::MIDI && out.as<hc::midi_t>(i).data[1] == 119) seen = true;
        // Gives the background task time to run between blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    pl.destroy();
}

TEST(ClapHost, EffectOffersItsLayoutsAndTakesMonoInput) {
    LoadedClap l;
    auto fx = l.create(GAIN);
    ASSERT_TRUE(fx.configs && fx.audio_ports && fx.note_ports);
    ASSERT_EQ(fx.configs->count(fx.p), 2u);
    hc::audio_ports_config_t c{};
    ASSERT_TRUE(fx.configs->get(fx.p, 1, &c));
    EXPECT_EQ(c.id, 1u);
    EXPECT_TRUE(c.has_main_input);
    EXPECT_EQ(c.main_input_channel_count, 1u);
    EXPECT_STREQ(c.main_input_port_type, "mono");
    EXPECT_STREQ(c.main_output_port_type, "stereo");
    EXPECT_FALSE(fx.configs->get(fx.p, 2, &c));

    hc::audio_port_info_t port{};
    // Before a choice is made the effect reports stereo input. Selecting the second layout must
    // change what the audio ports extension reports, and a refused index must not be accepted as a
    // layout.
    ASSERT_TRUE(fx.audio_ports->get(fx.p, 0, true, &port));
    EXPECT_EQ(port.channel_count, 2u);
    ASSERT_TRUE(fx.configs->select(fx.p, 1));
    ASSERT_TRUE(fx.audio_ports->get(fx.p, 0, true, &port));
    EXPECT_EQ(port.channel_count, 1u);
    EXPECT_STREQ(port.port_type, "mono");
    EXPECT_FALSE(fx.configs->select(fx.p, 5));

    hc::note_port_info_t np{};
    ASSERT_EQ(fx.note_ports->count(fx.p, true), 1u);
    ASSERT_TRUE(fx.note_ports->get(fx.p, 0, false, &np));
    EXPECT_STREQ(np.name, "Note Output");

    ASSERT_TRUE(fx.p->activate(fx.p, 48000.0, 1, 128));
    EXPECT_FALSE(fx.configs->select(fx.p, 0));  // not while active
    hc::Audio audio(1, 2, 128);
    // A ramp gives each frame its own value, so a shifted or repeated sample would show. Steps of
    // 1/128 and their halves are exact in a float, which allows exact comparison: frame 64 goes in
    // as 0.5 and comes out as 0.25.
    for (int i = 0; i < 128; ++i) audio.in[0][static_cast<size_t>(i)] = static_cast<float>(i) / 128.0f;
    // Old content in the second output shows whether the mono input really is written to both
    // channels.
    audio.out[1].assign(128, 5.0f);
    EXPECT_EQ(hc::run(fx, 128, audio, nullptr, nullptr), hc::ST_CONTINUE_IF_NOT_QUIET);
    for (int i = 0; i < 128; ++i) {
        const float want = static_cast<float>(i) / 128.0f * 0.5f;
        ASSERT_EQ(audio.out[0][static_cast<size_t>(i)], want);
        ASSERT_EQ(audio.out[1][static_cast<size_t>(i)], want);
    }
    // The mask has one bit per channel, set when that channel holds one value for the whole block.
    // A ramp may set none.
    EXPECT_EQ(audio.out_buf.constant_mask, 0u);
    // A silent input: both outputs constant, and the host is told so.
    audio.in[0].assign(128, 0.0f);
    hc::run(fx, 128, audio, nullptr, nullptr);
    EXPECT_EQ(audio.out_buf.constant_mask, 0b11u);
    fx.destroy();
}

TEST(ClapHost, HostMistakesAreRefusedWithoutHarm) {
    LoadedClap l;
    auto pl = l.create(SYNTH);
    hc::Audio audio(0, 2, 64);
    // Filled with a non-zero value so that silence has to be written; leaving the buffer alone
    // would fail.
    audio.out[0].assign(64, 3.0f);
    hc::run(pl, 64, audio, nullptr, nullptr);  // before activation: silence
    EXPECT_EQ(audio.out[0][0], 0.0f);

    // A sample rate of zero and a maximum block of zero frames are refused, and the valid
    // activation after them must still succeed.
    EXPECT_FALSE(pl.p->activate(pl.p, 0.0, 1, 64));
    EXPECT_FALSE(pl.p->activate(pl.p, 48000.0, 1, 0));
    ASSERT_TRUE(pl.p->activate(pl.p, 48000.0, 1, 64));
    EXPECT_EQ(pl.p->process(pl.p, nullptr), hc::ST_ERROR);

    hc::process_t pr{};  // frames but nowhere to write them
    pr.frames_count = 64;
    EXPECT_EQ(pl.p->process(pl.p, &pr), hc::ST_ERROR);
    hc::audio_buffer_t no_channels{};
    pr.audio_outputs = &no_channels;
    pr.audio_outputs_count = 1;
    EXPECT_EQ(pl.p->process(pl.p, &pr), hc::ST_ERROR);
    // One good channel and one null one: the whole block has to be refused, as writing the second
    // channel would go through a null pointer.
    float* holes[2] = {audio.out[0].data(), nullptr};
    hc::audio_buffer_t holey{holes, nullptr, 2, 0, 0};
    pr.audio_outputs = &holey;
    EXPECT_EQ(pl.p->process(pl.p, &pr), hc::ST_ERROR);

    // Zero frames, events past the end, a header that lies about its size,
    // an unknown parameter, another event space, a list that hands out null.
    hc::InEvents in;
    in.note(1000, hc::NOTE_ON, 0, 69, 1.0);
    // The type says note on, but a size of 8 is smaller than the header itself. The event must be
    // skipped, since reading its key or velocity would run past its end.
    hc::header_t shorty{8, 0, 0, hc::NOTE_ON, 0};
    in.add(shorty);
    in.param(0, 987654, 0.5);
    hc::note_t foreign{};
    // The number of an event type has its meaning only within its event space, so a note on in
    // space 77 is not a CLAP note.
    foreign.header = {sizeof foreign, 0, 77, hc::NOTE_ON, 0};
    in.add(foreign);
    in.note(0, hc::NOTE_ON, 99, 300, 1.0);  // channel and key out of range: refused, never folded into range
    EXPECT_NE(hc::run(pl, 0, audio, &in, nullptr), hc::ST_ERROR);
    hc::OutEvents out;
    EXPECT_EQ(hc::run(pl, 64, audio, &in, &out), hc::ST_CONTINUE);
    // Of the five events in the list just the late, well-formed note gets through.
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.header(0).time, 63u);  // the late note lands on the last sample
    EXPECT_EQ(out.as<hc::note_t>(0).key, 69);
    // This list claims five events and returns null for each index, so the result has to be
    // checked before it is read.
    hc::input_events_t nulls{nullptr, [](const hc::input_events_t*) { return 5u; },
                             [](const hc::input_events_t*, uint32_t) -> const hc::header_t* { return nullptr; }};
    pr = {};
    pr.frames_count = 64;
    pr.audio_outputs = &audio.out_buf;
    pr.audio_outputs_count = 1;
    pr.in_events = &nulls;
    EXPECT_EQ(pl.p->process(pl.p, &pr), hc::ST_CONTINUE);
    pl.destroy();
}

TEST(ClapHost, LoadsAndUnloadsCleanlyManyTimes) {
    // Counted after the first round: a sanitizer runtime starts a thread of its own then.
    int threads_before = -1;
    for (int round = 0; round < 25; ++round) {
        {
            // The inner block ends the library's life before the checks below, which need it to be
            // unloaded.
            LoadedClap l;
            ASSERT_TRUE(l.factory);
            auto a = l.create(SYNTH);
            auto b = l.create(GAIN);
            ASSERT_TRUE(a.p && b.p);
            ASSERT_TRUE(a.p->activate(a.p, 44100.0, 1, 64));
            hc::Audio audio(0, 2, 64);
            hc::InEvents in;
            in.note(0, hc::NOTE_ON, 0, 60, 1.0);
            hc::run(a, 64, audio, &in, nullptr);
            // The synth's state is loaded into the effect while both instances are alive; the
            // effect must accept it.
            ASSERT_TRUE(b.load(a.save()));
            a.destroy();
            b.destroy();
        }
        // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still in the
        // process, so null proves that it was unmapped.
        ASSERT_EQ(dlopen(TEST_PLUGIN_CLAP, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped after round " << round;
        if (threads_before < 0) threads_before = vantorium::test::base_thread_count();
        ASSERT_EQ(vantorium::test::thread_count_back_to(threads_before), threads_before) << "a thread outlived its instance";
    }
}

TEST(ClapHost, LogLinesGoToTheFileVantoriumLogNames) {
    // The process id keeps test runs that share a temp folder from writing to the same file.
    const std::string path = testing::TempDir() + "vantorium_clap_log_" + std::to_string(getpid()) + ".txt";
    // Lines left from an earlier run could otherwise satisfy the searches below.
    std::remove(path.c_str());
    // Set before the library is loaded, so the name is in place whenever the library reads it.
    setenv("VANTORIUM_LOG", path.c_str(), 1);
    {
        LoadedClap l;
        auto pl = l.create(SYNTH);
        // An unknown field is logged and passed over, and the load still succeeds. Broken JSON, on
        // the next line, makes it fail and logs an error.
        ASSERT_TRUE(pl.load("{\"fields\":{\"zzz\":\"x\"}}"));
        EXPECT_FALSE(pl.load("{"));
        pl.destroy();
    }
    // The environment belongs to the whole process, so later tests would otherwise log to this
    // file too.
    unsetenv("VANTORIUM_LOG");
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("unknown persisted field name: zzz"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("ERROR: state not loaded"), std::string::npos) << text.str();
}
