// The standalone program itself (vantorium_standalone) with the product it
// was built with: the process marked standalone before anything else, the
// plug-in chosen by VANTORIUM_FX, and the exit codes of its back ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "child.h"
#include "lib/plugin_object.h"
#include "standalone_main.h"

namespace st = standalone_test;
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

}  // namespace
