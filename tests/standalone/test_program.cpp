// The stand-in program run as users run it, without a JACK server: help and
// rejected command lines, the choice of plug-in, the back ends that cannot
// start, the automatic fallback to the dummy back end, and the editor as the
// program's window.
#include <gtest/gtest.h>

#include "child.h"
#include "host/x11_display.h"

namespace st = standalone_test;
using namespace std::chrono_literals;

namespace {

constexpr auto RUN_LIMIT = 20s;

// No server under this name: JACK is there, its server is not.
std::map<std::string, std::optional<std::string>> no_server(std::map<std::string, std::optional<std::string>> env = {}) {
    env["JACK_DEFAULT_SERVER"] = "vt-none-" + std::to_string(getpid());
    env["JACK_NO_AUDIO_RESERVATION"] = "1";
    env["VANTORIUM_LOG"] = std::nullopt;
    if (!env.contains("DISPLAY")) env["DISPLAY"] = std::nullopt;
    return env;
}

struct Outcome {
    std::optional<int> code;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    st::Child c(STANDALONE_TEST_PROGRAM, args, no_server(std::move(env)));
    Outcome o;
    o.code = c.exit_code(RUN_LIMIT);
    o.out = c.out();
    o.err = c.err();
    return o;
}

TEST(StandaloneProgram, HelpExitsZeroAndNamesTheChosenPlugin) {
    struct Case {
        std::optional<std::string> fx;
        const char* name;
    };
    const Case cases[] = {{std::nullopt, "VT Synth"}, {"1", "VT Gain"}, {"true", "VT Synth"}, {"01", "VT Synth"},
                          {" 1", "VT Synth"}, {"\xff", "VT Synth"}};
    for (const auto& c : cases) {
        // The product's own variable picks the effect, not the real program's.
        const Outcome o = run({"--help"}, {{"VT_FX", c.fx}, {"VANTORIUM_FX", "1"}});
        SCOPED_TRACE(c.fx.value_or("(unset)"));
        EXPECT_EQ(o.code, std::optional<int>(0));
        EXPECT_NE(o.out.find(std::string("Usage: ") + c.name + " [OPTIONS]"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("Configuration for a standalone plugin that would normally be provided by the DAW"),
                  std::string::npos);
    }
}

TEST(StandaloneProgram, RejectedCommandLinesExitTwoWithTheirMessage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 std::vector<std::string>{"-b", "alsa"},
                                                 std::vector<std::string>{"--period-size"}}) {
        const Outcome o = run(args);
        EXPECT_EQ(o.code, std::optional<int>(2)) << args[0];
        EXPECT_EQ(o.err.rfind("error: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("Usage: VT Synth [OPTIONS]"), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
}

TEST(StandaloneProgram, AnEmptyOrInvalidLayoutOrMidiPortListsThem) {
    for (const char* value : {"", "3"}) {
        const Outcome o = run({"-b", "dummy", std::string("--audio-layout=") + value}, {{"VT_FX", "1"}});
        EXPECT_EQ(o.code, std::optional<int>(0));
        EXPECT_EQ(o.out, "The audio layouts of VT Gain:\n  1: Stereo In, Stereo Out\n  2: Mono In, Stereo Out\n");
    }
    // Without a sequencer (containers) the lists are empty.
    const bool sequencer = access("/dev/snd/seq", F_OK) == 0;
    for (const auto& [option, list] : {std::pair<std::string, std::string>{"--midi-input", "The MIDI inputs:\n"},
                                       {"--midi-output", "The MIDI outputs:\n"}}) {
        for (const char* value : {"", "No Such Port 99:0"}) {
            const Outcome o = run({"-b", "dummy", option + "=" + value});
            // Ends after the list: the dummy back end would run until stopped.
            EXPECT_EQ(o.code, std::optional<int>(0)) << o.err;
            EXPECT_EQ(o.out.rfind(list, 0), 0u) << o.out;
            if (!sequencer) {
                EXPECT_EQ(o.out, list + "  (none)\n");
            }
        }
    }
}

TEST(StandaloneProgram, ABackendChosenByNameThatCannotStartExitsOne) {
    struct Case {
        const char* backend;
        const char* says;
    };
    for (const Case& c : {Case{"jack", "[vantorium] ERROR: Could not initialize the JACK backend: no JACK server is running"},
                          Case{"wasapi", "[vantorium] ERROR: Could not initialize the WASAPI backend: WASAPI is only "
                                         "available on Windows\n"}}) {
        const Outcome o = run({"--backend", c.backend});
        EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("dummy"), std::string::npos) << "no fallback for a back end chosen by name";
    }
}

TEST(StandaloneProgram, AutoWithoutJackLogsBothLinesAndRunsTheDummyBackendUntilStopped) {
    st::Child c(STANDALONE_TEST_PROGRAM, {"-b", "auto", "-p", "256"}, no_server());
    ASSERT_TRUE(c.err_contains("running without the editor window", RUN_LIMIT)) << c.err();
    EXPECT_NE(c.err().find("[vantorium] ERROR: Could not initialize either the JACK or the WASAPI backends, falling "
                           "back to the dummy audio backend: WASAPI is only available on Windows\n"
                           "[vantorium] ERROR: Falling back to the dummy audio backend, audio and MIDI will not work\n"),
              std::string::npos)
        << c.err();
    EXPECT_EQ(c.err().find("Using the JACK backend"), std::string::npos);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(c.running());
    c.signal(SIGTERM);
    EXPECT_EQ(c.exit_code(RUN_LIMIT), std::optional<int>(0)) << c.err();
}

// Each stop signal ends the run cleanly, SIGHUP (a terminal that closes)
// included: exit code 0, not the signal's death.
TEST(StandaloneProgram, EveryStopSignalEndsTheRunWithZero) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        st::Child c(STANDALONE_TEST_PROGRAM, {"-b", "dummy"}, no_server());
        ASSERT_TRUE(c.err_contains("running without the editor window", RUN_LIMIT)) << c.err();
        c.signal(sig);
        EXPECT_EQ(c.exit_code(RUN_LIMIT), std::optional<int>(0)) << c.err();
    }
}

// A period the plug-in refuses ends the run at once with its message and
// exit code 1, on a back end chosen by name or picked by "auto" alike.
TEST(StandaloneProgram, APeriodThePluginRefusesExitsOne) {
    for (const char* backend : {"dummy", "auto"}) {
        SCOPED_TRACE(backend);
        const Outcome o = run({"-b", backend, "-p", "300"}, {{"VT_REFUSE_PERIOD", "300"}});
        EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
        EXPECT_NE(o.err.find("[vantorium] ERROR: the plug-in could not be activated at 48000 Hz with periods of 300 "
                             "samples\n"),
                  std::string::npos)
            << o.err;
    }
}

// ---------------------------------------------------------------- with a window

TEST(StandaloneProgram, TheEditorIsTheWindowAtItsScaleAndClosingItEndsTheProgram) {
    ASSERT_EQ(host::x11::shared_xvfb_error(), "") << "no X display";
    const std::string display = getenv("DISPLAY");
    host::x11::HostWindow probe(16, 16);
    ASSERT_TRUE(probe.ok());
    struct Case {
        std::vector<std::string> args;
        int width, height;  // the test product's editor opens at 480 x 300
    };
    for (const Case& c : {Case{{"-b", "dummy"}, 480, 300}, Case{{"-b", "dummy", "--dpi-scale", "1.5"}, 720, 450}}) {
        st::Child program(STANDALONE_TEST_PROGRAM, c.args, no_server({{"DISPLAY", display}}));
        const Window w = probe.wait_for_top_level("VT Synth");
        ASSERT_NE(w, 0u) << program.err();
        EXPECT_EQ(probe.size_of(w), std::make_pair(c.width, c.height));
        EXPECT_TRUE(program.running());

        probe.request_close(w);
        EXPECT_EQ(program.exit_code(RUN_LIMIT), std::optional<int>(0)) << program.err();
        for (int i = 0; i < 100 && probe.find_top_level("VT Synth"); ++i) std::this_thread::sleep_for(10ms);
    }
}

}  // namespace
