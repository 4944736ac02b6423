// The standalone program itself (vantorium_standalone) with the product it
// was built with: the process marked standalone before anything else, the
// plug-in chosen by VANTORIUM_FX, the exit codes of its back ends, and stop
// signals while it starts.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "child.h"
#include "framework/instance.h"
#include "framework/standalone/options.h"
#include "lib/plugin_object.h"
#include "standalone_main.h"

namespace st = standalone_test;
namespace fw_sa = vantorium::fw::standalone;
using namespace std::chrono_literals;

namespace {

constexpr auto RUN_LIMIT = 20s;

// The data folder of the plug-ins these runs create; never made by --help.
std::string data_dir() { return "/tmp/vt-entry-data-" + std::to_string(getpid()); }

// No JACK server under this name, no display, logging to standard error.
std::map<std::string, std::optional<std::string>> bare(std::optional<std::string> fx = std::nullopt) {
    return {{"JACK_DEFAULT_SERVER", "vt-none-" + std::to_string(getpid())},
            {"VANTORIUM_DATA_DIR", data_dir()},
            {"JACK_NO_AUDIO_RESERVATION", "1"},
            {"VANTORIUM_LOG", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"VANTORIUM_FX", std::move(fx)}};
}

std::string instrument() { return vantorium::fw::product_plugins()[0].info->name; }
std::string effect() { return vantorium::fw::product_plugins()[1].info->name; }

TEST(VantoriumStandalone, MarksTheProcessStandaloneBeforeItReadsTheCommandLine) {
    ASSERT_FALSE(vantorium::RUNNING_STANDALONE.load());
    // A rejected command line still finds the flag set.
    const char* const argv[] = {"vantorium_standalone", "--no-such-option", nullptr};
    const char* const envp[] = {nullptr};
    EXPECT_EQ(vantorium::standalone_main(2, argv, envp), 2);
    EXPECT_TRUE(vantorium::RUNNING_STANDALONE.load());
}

TEST(VantoriumStandalone, OnlyExactlyOneRunsTheEffect) {
    struct Case {
        std::optional<std::string> fx;
        bool effect;
    };
    const Case cases[] = {{std::nullopt, false}, {"1", true}, {"true", false}, {"01", false},
                          {" 1", false},         {"1 ", false}, {"", false},   {"\xff", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fx.value_or("(unset)"));
        st::Child p(VANTORIUM_STANDALONE, {"--help"}, bare(c.fx));
        EXPECT_EQ(p.exit_code(RUN_LIMIT), std::optional<int>(0)) << p.err();
        EXPECT_NE(p.out().find("Usage: " + (c.effect ? effect() : instrument()) + " [OPTIONS]"), std::string::npos)
            << p.out();
    }
}

// --sample-rate takes exactly the rates the plug-ins' activation takes, so
// that a run is never refused for its rate: "-r 999" is a rejected command
// line, not a run that ends at once.
TEST(VantoriumStandalone, TheSampleRatesAreThoseThePluginsTake) {
    setenv("VANTORIUM_DATA_DIR", data_dir().c_str(), 1);
    for (const vantorium::fw::PluginType& type : vantorium::fw::product_plugins()) {
        for (const std::uint32_t rate : {999u, 1000u, 48000u, 2'000'000u, 2'000'001u}) {
            SCOPED_TRACE(std::string(type.info->name) + " at " + std::to_string(rate));
            const std::vector<std::string> args{"-r", std::to_string(rate)};
            const bool parsed = std::holds_alternative<fw_sa::StandaloneOptions>(fw_sa::parse_command_line(args, *type.info));
            vantorium::fw::Instance instance(type);
            EXPECT_EQ(parsed, instance.activate(rate, 1, 512));
            EXPECT_EQ(parsed, rate >= 1000 && rate <= 2'000'000);
        }
    }
    unsetenv("VANTORIUM_DATA_DIR");

    st::Child p(VANTORIUM_STANDALONE, {"-b", "dummy", "-r", "999"}, bare());
    EXPECT_EQ(p.exit_code(RUN_LIMIT), std::optional<int>(2)) << p.err();
    EXPECT_EQ(p.err().rfind("error: invalid value '999' for '--sample-rate <SAMPLE_RATE>': expected a whole number from "
                            "1000 to 2000000\n",
                            0),
              0u)
        << p.err();
    std::filesystem::remove_all(data_dir());
}

TEST(VantoriumStandalone, BackEndsThatCannotStart) {
    // Chosen by name: the error line and exit code 1.
    for (const auto& [backend, line] :
         {std::pair<std::string, std::string>{"jack", "ERROR: Could not initialize the JACK backend: "},
          {"wasapi", "ERROR: Could not initialize the WASAPI backend: WASAPI is only available on Windows\n"}}) {
        st::Child p(VANTORIUM_STANDALONE, {"-b", backend}, bare());
        EXPECT_EQ(p.exit_code(RUN_LIMIT), std::optional<int>(1)) << p.err();
        EXPECT_NE(p.err().find(line), std::string::npos) << p.err();
    }
    // Automatic: both lines, then the dummy back end runs until stopped, and that ends with 0.
    st::Child p(VANTORIUM_STANDALONE, {}, bare("1"));
    ASSERT_TRUE(p.err_contains("Falling back to the dummy audio backend, audio and MIDI will not work", RUN_LIMIT))
        << p.err();
    EXPECT_NE(p.err().find("ERROR: Could not initialize either the JACK or the WASAPI backends, falling back to the "
                           "dummy audio backend: WASAPI is only available on Windows\n"),
              std::string::npos);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(p.running()) << p.err();
    p.signal(SIGINT);
    EXPECT_EQ(p.exit_code(RUN_LIMIT), std::optional<int>(0)) << p.err();
    std::filesystem::remove_all(data_dir());
}

// Each stop signal that comes while the program starts ends the run as
// documented, with exit code 0, never by the signal: sent while its libraries
// initialise (before its static constructors and main), and sent from outside
// as soon as it has blocked them and a little later (while the plug-in is
// created and the back end starts). The runs go side by side.
TEST(VantoriumStandalone, AStopSignalWhileTheProgramStartsEndsTheRunWithZero) {
    const std::initializer_list<int> stop_signals{SIGINT, SIGTERM, SIGHUP};
    struct Case {
        int sig;
        std::optional<std::chrono::milliseconds> after_blocked;  // none: from the libraries' initialisation
    };
    const Case cases[] = {{SIGINT, std::nullopt}, {SIGTERM, std::nullopt}, {SIGHUP, std::nullopt}, {SIGTERM, 0ms},
                          {SIGHUP, 0ms},          {SIGINT, 2ms},          {SIGTERM, 10ms},        {SIGHUP, 40ms}};
    const auto what = [](const Case& c) {
        return std::string(strsignal(c.sig)) +
               (c.after_blocked ? " " + std::to_string(c.after_blocked->count()) + " ms after the block"
                                : " while the libraries initialise");
    };
    std::vector<std::unique_ptr<st::Child>> runs;
    for (const Case& c : cases) {
        auto env = bare();
        if (!c.after_blocked) {
            env["LD_PRELOAD"] = EARLY_SIGNAL_LIBRARY;
            env["VT_EARLY_SIGNAL"] = std::to_string(c.sig);
            // The sanitizer's runtime would otherwise refuse to come second.
            const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            env["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        }
        runs.push_back(std::make_unique<st::Child>(VANTORIUM_STANDALONE, std::vector<std::string>{"-b", "dummy"}, env));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].after_blocked) continue;
        st::Child& run = *runs[i];
        const auto give_up = std::chrono::steady_clock::now() + RUN_LIMIT;
        while (!st::blocks_signals(run.pid(), stop_signals) && run.running() &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        std::this_thread::sleep_for(*cases[i].after_blocked);
        run.signal(cases[i].sig);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(what(cases[i]));
        EXPECT_EQ(runs[i]->exit_code(RUN_LIMIT), std::optional<int>(0)) << runs[i]->err();
    }
    runs.clear();
    std::filesystem::remove_all(data_dir());
}

}  // namespace
