// The command line, the choices the program's entry makes before a back end
// runs, and the standalone transport.
#include <gtest/gtest.h>

#include "framework/plugin.h"
#include "framework/standalone/host.h"
#include "framework/standalone/options.h"
#include "framework/standalone/transport.h"

namespace fw = vantorium::fw;
namespace sa = vantorium::fw::standalone;

namespace {

// The tests count on the order of product_plugins(): index 0 is the plug-in whose usage line says
// "VT Synth", index 1 the one that says "VT Gain".
const fw::PluginInfo& synth() { return *fw::product_plugins()[0].info; }

// Parses against the synth's info, so the name in the usage line and the range of accepted sample
// rates come from that plug-in. The list holds the arguments alone, without a program name in
// front.
sa::ParseResult parse(std::vector<std::string> args) { return sa::parse_command_line(args, synth()); }

// Gives "" when the result holds options or a help request. A test that expects a message then
// fails on the comparison instead of throwing from std::get.
std::string error_of(const sa::ParseResult& r) {
    const auto* e = std::get_if<sa::ParseError>(&r);
    return e ? e->message : "";
}

TEST(StandaloneOptions, DefaultsAreTheDocumentedOnes) {
    const auto r = parse({});
    ASSERT_TRUE(std::holds_alternative<sa::StandaloneOptions>(r));
    const auto& o = std::get<sa::StandaloneOptions>(r);
    EXPECT_EQ(o.backend, sa::BackendChoice::Auto);
    // Unset is kept apart from "1" here, although resolve_layout later turns both into index 0.
    EXPECT_FALSE(o.audio_layout);
    EXPECT_EQ(o.sample_rate, 48000u);
    EXPECT_EQ(o.period_size, 512u);
    EXPECT_DOUBLE_EQ(o.input_latency, 0.15);
    EXPECT_DOUBLE_EQ(o.input_capacity, 0.4);
    EXPECT_EQ(o.midi_capacity, 2048u);
    // The test is whether a value is present, not what it holds: an option given with an empty
    // text would count as set and fail here.
    EXPECT_FALSE(o.input_device || o.output_device || o.midi_input || o.midi_output);
    EXPECT_TRUE(o.connect_jack_inputs.empty());
    EXPECT_FALSE(o.connect_jack_midi_input || o.connect_jack_midi_output);
    EXPECT_DOUBLE_EQ(o.dpi_scale, 1.0);
    EXPECT_DOUBLE_EQ(o.tempo, 120.0);
    EXPECT_EQ(o.timesig_num, 4u);
    EXPECT_EQ(o.timesig_denom, 4u);
}

TEST(StandaloneOptions, EveryOptionInEveryFormSetsItsValue) {
    // Long with a separate value, long with "=", short with a separate or an attached value.
    const std::vector<std::string> args{
        "--backend", "jack", "-l", "2", "--sample-rate=44100", "-p128", "--input-latency", "0.05",
        "--input-capacity=0.2", "--midi-capacity", "64", "--input-device=In", "--output-device", "Out",
        "--midi-input=-odd name", "--midi-output", "", "--connect-jack-inputs=a:x,b:y",
        "--connect-jack-midi-input", "k:out", "--connect-jack-midi-output=k:in", "--dpi-scale", "2",
        "--tempo=93.5", "--timesig-num", "7", "--timesig-denom=8"};
    const auto r = parse(args);
    ASSERT_TRUE(std::holds_alternative<sa::StandaloneOptions>(r)) << error_of(r);
    const auto& o = std::get<sa::StandaloneOptions>(r);
    EXPECT_EQ(o.backend, sa::BackendChoice::Jack);
    // The layout stays text at this stage. Whether it names a layout the plug-in has is settled
    // later by resolve_layout, so a bad number is no parse error.
    EXPECT_EQ(o.audio_layout, "2");
    EXPECT_EQ(o.sample_rate, 44100u);
    EXPECT_EQ(o.period_size, 128u);
    EXPECT_DOUBLE_EQ(o.input_latency, 0.05);
    EXPECT_DOUBLE_EQ(o.input_capacity, 0.2);
    EXPECT_EQ(o.midi_capacity, 64u);
    EXPECT_EQ(o.input_device, "In");
    EXPECT_EQ(o.output_device, "Out");
    EXPECT_EQ(o.midi_input, "-odd name");
    // An empty value given as its own argument is kept as a present, empty text. An unset option
    // would not compare equal to "".
    EXPECT_EQ(o.midi_output, "");
    EXPECT_EQ(o.connect_jack_inputs, (std::vector<std::string>{"a:x", "b:y"}));
    EXPECT_EQ(o.connect_jack_midi_input, "k:out");
    EXPECT_EQ(o.connect_jack_midi_output, "k:in");
    EXPECT_DOUBLE_EQ(o.dpi_scale, 2.0);
    EXPECT_DOUBLE_EQ(o.tempo, 93.5);
    EXPECT_EQ(o.timesig_num, 7u);
    EXPECT_EQ(o.timesig_denom, 8u);

    // Each name is checked in both directions, text to choice and choice back to text. Every value
    // needs a parse of its own, as a second --backend on one command line is an error.
    for (const auto& [value, choice] : std::vector<std::pair<std::string, sa::BackendChoice>>{
             {"auto", sa::BackendChoice::Auto}, {"wasapi", sa::BackendChoice::Wasapi}, {"dummy", sa::BackendChoice::Dummy}}) {
        const auto b = parse({"-b", value});
        ASSERT_TRUE(std::holds_alternative<sa::StandaloneOptions>(b)) << value;
        EXPECT_EQ(std::get<sa::StandaloneOptions>(b).backend, choice);
        EXPECT_EQ(sa::backend_name(choice), value);
    }
}

TEST(StandaloneOptions, RejectedCommandLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each entry holds the start of the expected message, so a case may stop before the reason
    // that follows the option's name. Note how "-5" after "-p" is taken for an option and leaves
    // the period without a value, while "--input-latency=-1" does deliver its value and fails on
    // the range.
    const Case cases[] = {
        {{"--bogus"}, "error: unexpected argument '--bogus' found"},
        {{"--bogus=1"}, "error: unexpected argument '--bogus' found"},
        {{"-x"}, "error: unexpected argument '-x' found"},
        {{"stray"}, "error: unexpected argument 'stray' found"},
        {{"--", "stray"}, "error: unexpected argument 'stray' found"},
        {{"--backend"}, "error: a value is required for '--backend <BACKEND>' but none was supplied"},
        // A value that looks like an option is the next option; "=" attaches it.
        {{"--midi-input", "-odd"}, "error: a value is required for '--midi-input <MIDI_INPUT>' but none was supplied"},
        {{"-b", "alsa"}, "error: invalid value 'alsa' for '--backend <BACKEND>': possible values: auto, jack, wasapi, dummy"},
        {{"-r", "0"}, "error: invalid value '0' for '--sample-rate <SAMPLE_RATE>'"},
        {{"-p", "12x"}, "error: invalid value '12x' for '--period-size <PERIOD_SIZE>'"},
        {{"-p", "-5"}, "error: a value is required for '--period-size <PERIOD_SIZE>'"},
        {{"--tempo=0"}, "error: invalid value '0' for '--tempo <TEMPO>'"},
        {{"--tempo=nan"}, "error: invalid value 'nan' for '--tempo <TEMPO>'"},
        {{"--dpi-scale=0.1"}, "error: invalid value '0.1' for '--dpi-scale <DPI_SCALE>'"},
        {{"--input-latency=-1"}, "error: invalid value '-1' for '--input-latency <INPUT_LATENCY>'"},
        {{"--timesig-denom=0"}, "error: invalid value '0' for '--timesig-denom <TIMESIG_DENOM>'"},
        {{"--connect-jack-inputs=a,,b"}, "error: invalid value 'a,,b' for '--connect-jack-inputs <CONNECT_JACK_INPUTS>'"},
        {{"-b", "jack", "--backend=dummy"}, "error: the argument '--backend <BACKEND>' cannot be used multiple times"},
        {{"--help=1"}, "error: unexpected value '1' for '--help' found"},
    };
    for (const auto& c : cases) {
        const std::string message = error_of(parse(c.args));
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a "begins with" test; any other message gives npos.
        EXPECT_EQ(message.rfind(c.says, 0), 0u) << "got: " << message;
        // The usage trailer is searched for rather than compared in place, because the length of
        // the reason before it differs from case to case.
        EXPECT_NE(message.find("\n\nUsage: VT Synth [OPTIONS]\n\nFor more information, try '--help'.\n"), std::string::npos);
    }
}

// --sample-rate takes the whole rates within the plug-in's own, its bounds
// included: a run at any other would only be refused.
TEST(StandaloneOptions, SampleRatesAreTheWholeRatesThePluginTakes) {
    // A copy, so that the bounds can be changed without touching the info the other tests read.
    fw::PluginInfo info = synth();
    // Fractional bounds show which way they are rounded: inwards. The lowest whole rate not below
    // 1234.5 is 1235, and the highest not above 96000.9 is 96000.
    info.min_sample_rate = 1234.5;
    info.max_sample_rate = 96000.9;
    const auto with_rate = [&](const std::string& value) {
        return sa::parse_command_line(std::vector<std::string>{"-r", value}, info);
    };
    for (const std::uint32_t good : {1235u, 48000u, 96000u}) {
        const auto r = with_rate(std::to_string(good));
        ASSERT_TRUE(std::holds_alternative<sa::StandaloneOptions>(r)) << good << error_of(r);
        EXPECT_EQ(std::get<sa::StandaloneOptions>(r).sample_rate, good);
    }
    // The first two lie one step outside the range: 1234 is below 1234.5 and 96001 is above
    // 96000.9. Rounding either bound to the wrong side would let one of them through. The message
    // must quote the rounded whole numbers, not the plug-in's fractions.
    for (const std::string bad : {"1234", "96001", "0"})
        EXPECT_EQ(error_of(with_rate(bad)).rfind("error: invalid value '" + bad + "' for '--sample-rate <SAMPLE_RATE>': " +
                                                     "expected a whole number from 1235 to 96000\n",
                                                 0),
                  0u)
            << error_of(with_rate(bad));
}

TEST(StandaloneOptions, HelpNamesTheProgramAndCarriesEveryText) {
    const fw::PluginInfo& gain = *fw::product_plugins()[1].info;
    // Help asked for after a valid option still yields a help request, not options. The name in
    // its usage line comes from the info passed in, here the effect's.
    const auto r = sa::parse_command_line(std::vector<std::string>{"-b", "dummy", "--help"}, gain);
    const auto* help = std::get_if<sa::HelpRequest>(&r);
    ASSERT_TRUE(help);
    EXPECT_EQ(std::get<sa::HelpRequest>(parse({"-h"})).text, sa::help_text("VT Synth"));
    const std::string& t = help->text;
    EXPECT_EQ(t.rfind("Configuration for a standalone plugin that would normally be provided by the DAW\n\n"
                      "Usage: VT Gain [OPTIONS]\n",
                      0),
              0u);
    // Each fragment is looked for on its own, so neither their order nor the text between them is
    // fixed. Where a default stands as a separate fragment, the description in front of it may
    // change freely.
    for (const char* text : {
             "  -b, --backend <BACKEND>\n          The audio and MIDI backend to use\n",
             "- auto:   Automatically pick the backend depending on what's available\n",
             "- jack:   Use JACK for audio and MIDI\n",
             "- wasapi: Use WASAPI for audio and MIDI\n",
             "- dummy:  Does not playback or receive any audio or MIDI\n",
             "[default: auto]",
             "  -l, --audio-layout <AUDIO_LAYOUT>\n          The audio layout to use. Defaults to the first layout\n",
             "  -r, --sample-rate <SAMPLE_RATE>\n          The audio backend's sample rate\n          [default: 48000]",
             "  -p, --period-size <PERIOD_SIZE>\n          The audio backend's period size\n          [default: 512]",
             "      --input-latency <INPUT_LATENCY>\n", "[default: 0.15]",
             "      --input-capacity <INPUT_CAPACITY>\n", "[default: 0.4]",
             "      --midi-capacity <MIDI_CAPACITY>\n", "[default: 2048]",
             "      --input-device <INPUT_DEVICE>\n", "      --output-device <OUTPUT_DEVICE>\n",
             "      --midi-input <MIDI_INPUT>\n", "      --midi-output <MIDI_OUTPUT>\n",
             "      --connect-jack-inputs <CONNECT_JACK_INPUTS>\n",
             "      --connect-jack-midi-input <CONNECT_JACK_MIDI_INPUT>\n",
             "      --connect-jack-midi-output <CONNECT_JACK_MIDI_OUTPUT>\n",
             "      --dpi-scale <DPI_SCALE>\n          The editor's DPI scaling factor\n          [default: 1.0]",
             "      --tempo <TEMPO>\n          The transport's tempo\n          [default: 120]",
             "      --timesig-num <TIMESIG_NUM>\n          The time signature's numerator\n          [default: 4]",
             "      --timesig-denom <TIMESIG_DENOM>\n          The time signature's denominator\n          [default: 4]",
             "  -h, --help\n          Print help\n"}) {
        EXPECT_NE(t.find(text), std::string::npos) << "missing: " << text;
    }
}

// ---------------------------------------------------------------- the entry's choices

TEST(StandaloneEntry, OnlyExactlyOneSelectsTheEffect) {
    // Kept in a local because the product below stores pointers to its elements; the list has to
    // outlive every use of them.
    const auto types = fw::product_plugins();
    const sa::StandaloneProduct product{&types[0], &types[1], "VT_FX"};
    // Addresses are compared, so choose_plugin must return the very entry the product points to,
    // not an equal copy.
    EXPECT_EQ(&sa::choose_plugin(product, "1"), &types[1]);
    // The null pointer stands for an unset variable; its cast gives the list one element type to
    // deduce. The other values check that the match is exact: no trimming of spaces, no reading as
    // a number ("01"), and no trouble with bytes that are not valid UTF-8.
    for (const char* v : {static_cast<const char*>(nullptr), "", "0", "true", "01", " 1", "1 ", "\xff", "\xc3\x28"})
        EXPECT_EQ(&sa::choose_plugin(product, v), &types[0]) << (v ? v : "(unset)");
}

TEST(StandaloneEntry, MidiInputIsFilledInAsOneArgumentOnlyWhenNoneIsGiven) {
    const std::vector<sa::MidiPort> ports{{"Gone:Port 20:0", 20, 0}, {"-Keys:In 24:0", 24, 0}, {"Pads:In 28:0", 28, 0}};
    // Client 20 counts as gone, so the first port in the list has to be passed over and the second
    // one, client 24, is picked.
    auto present = [](const sa::MidiPort& p) { return p.client != 20; };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The first port still present; a name beginning with "-" stays one argument.
        {{"-b", "dummy"}, {"-b", "dummy", "--midi-input=-Keys:In 24:0"}},
        {{"--midi-input", "Nope"}, {"--midi-input", "Nope"}},
        {{"--midi-input=Pads:In 28:0"}, {"--midi-input=Pads:In 28:0"}},
        {{"--midi-inputs"}, {"--midi-inputs"}},
    };
    for (const auto& c : cases) {
        // fill_midi_input changes the list in place, so it works on a copy and the table stays as
        // written.
        auto args = c.args;
        sa::fill_midi_input(args, ports, present);
        EXPECT_EQ(args, c.want);
    }
    // The filled-in argument reads back as the port's name.
    std::vector<std::string> args;
    sa::fill_midi_input(args, ports, present);
    // Parsing the result shows why the name is attached with "=": as a separate argument,
    // "-Keys:In 24:0" would be read as another option and --midi-input would lack its value.
    const auto r = sa::parse_command_line(args, synth());
    ASSERT_TRUE(std::holds_alternative<sa::StandaloneOptions>(r));
    EXPECT_EQ(std::get<sa::StandaloneOptions>(r).midi_input, "-Keys:In 24:0");

    // No port present: nothing added.
    std::vector<std::string> none{"-b", "dummy"};
    sa::fill_midi_input(none, ports, [](const sa::MidiPort&) { return false; });
    EXPECT_EQ(none, (std::vector<std::string>{"-b", "dummy"}));
}

TEST(StandaloneEntry, AudioLayoutIsCountedFromOneAndAnythingElseLists) {
    const fw::PluginInfo& effect = *fw::product_plugins()[1].info;
    // The user counts layouts from 1 and the code from 0, so "2" becomes index 1. With no choice
    // made, the first layout is used.
    EXPECT_EQ(sa::resolve_layout(effect, std::nullopt), std::optional<std::size_t>(0));
    EXPECT_EQ(sa::resolve_layout(effect, "1"), std::optional<std::size_t>(0));
    EXPECT_EQ(sa::resolve_layout(effect, "2"), std::optional<std::size_t>(1));
    // The effect has two layouts, so "3" is just past the end and "0" just before the start. The
    // whole text must be a plain number: a sign, a fraction or a leading space is refused, not
    // partly read.
    for (const char* bad : {"", "0", "3", "x", "1.0", "-1", " 1"}) EXPECT_FALSE(sa::resolve_layout(effect, bad)) << bad;
    EXPECT_EQ(sa::layout_list(effect), "The audio layouts of VT Gain:\n  1: Stereo In, Stereo Out\n  2: Mono In, Stereo Out\n");
}

// ---------------------------------------------------------------- transport

TEST(StandaloneTransport, PlaysFromTheStartAndRunsOnAcrossPeriodsAndRates) {
    sa::StandaloneTransport t(90.0, 7, 8);
    // Reading the position does not move it; advance() does that. Before the first period
    // everything therefore stands at zero, while the transport already reports that it is playing.
    const fw::Transport first = t.at(48000.0);
    EXPECT_TRUE(first.playing);
    EXPECT_EQ(first.tempo, 90.0);
    EXPECT_EQ(first.pos_samples, 0);
    EXPECT_EQ(first.pos_beats, 0.0);
    EXPECT_EQ(first.pos_seconds, 0.0);
    EXPECT_EQ(first.timesig_num, 7u);
    EXPECT_EQ(first.timesig_denom, 8u);
    EXPECT_EQ(first.sample_rate, 48000.0);

    // 200 periods of 480 samples at 48 kHz: 2 s, 3 beats at 90 BPM.
    for (int i = 0; i < 200; ++i) t.advance(480, 48000.0);
    // 200 x 480 = 96000 samples, and 96000 / 48000 = 2 s. At 90 BPM a beat lasts 2/3 s, which
    // makes 3 beats; the 7/8 signature does not enter into the count.
    fw::Transport now = t.at(48000.0);
    EXPECT_EQ(now.pos_samples, 96000);
    EXPECT_DOUBLE_EQ(*now.pos_seconds, 2.0);
    EXPECT_DOUBLE_EQ(*now.pos_beats, 3.0);
    // Another second at 44.1 kHz: the song position does not jump with the rate.
    for (int i = 0; i < 100; ++i) t.advance(441, 44100.0);
    // The total is now 140100 samples. Dividing that by the new rate would give about 3.18 s and
    // 4.77 beats, so time must be added up period by period, each at its own rate: 2 s + 1 s = 3
    // s, or 4.5 beats.
    now = t.at(44100.0);
    EXPECT_EQ(now.pos_samples, 96000 + 44100);
    // A small tolerance, since a sum of many periods at two rates may carry rounding errors. The
    // sample count is a whole number and is compared exactly.
    EXPECT_NEAR(*now.pos_seconds, 3.0, 1e-9);
    EXPECT_NEAR(*now.pos_beats, 4.5, 1e-9);
}

}  // namespace
