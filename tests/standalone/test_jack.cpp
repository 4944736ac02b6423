// The stand-in program, and the program itself, on a real JACK server (jackd
// with its dummy driver, started here under a private name and stopped by
// its pid), with the editor window on a virtual X server, checked by the
// tests' own JACK clients.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "host/x11_display.h"
#include "jack_rig.h"

namespace st = standalone_test;
using namespace std::chrono_literals;

namespace {

// Sanitizer builds start and draw slowly.
constexpr auto START_LIMIT = 20s;

class JackProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host::x11::shared_xvfb_error(), "") << "no X display";
        server_ = std::make_unique<st::JackServer>();
        ASSERT_TRUE(server_->ok()) << "the JACK server did not start:\n" << server_->log();
        sender_ = std::make_unique<st::Sender>();
        receiver_ = std::make_unique<st::Receiver>();
        ASSERT_TRUE(sender_->ok() && receiver_->ok());
    }
    void TearDown() override {
        end_program();
        receiver_.reset();
        sender_.reset();
    }
    // Stopped as a user stops it: SIGTERM, and it must end with 0.
    void end_program() {
        if (!program_) return;
        program_->signal(SIGTERM);
        EXPECT_EQ(program_->exit_code(20s), std::optional<int>(0)) << program_->err();
        program_.reset();
    }
    // The next case of a table starts with a new program and new clients.
    void next_case() {
        end_program();
        // The old clients go first: JACK would give the new ones other names.
        sender_.reset();
        receiver_.reset();
        sender_ = std::make_unique<st::Sender>();
        receiver_ = std::make_unique<st::Receiver>();
    }

    // Starts the program and waits for its port `ready` ("CLIENT:PORT").
    st::Child& start(const std::vector<std::string>& args, const std::string& ready, bool effect = false,
                     std::map<std::string, std::optional<std::string>> env = {}) {
        // The stand-in's variable and the real program's.
        for (const char* fx : {"VT_FX", "VANTORIUM_FX"}) env.emplace(fx, effect ? "1" : "0");
        env.emplace("VANTORIUM_LOG", std::nullopt);
        program_ = std::make_unique<st::Child>(program_path_, args, env);
        EXPECT_TRUE(st::wait_for_port(receiver_->client(), ready, START_LIMIT))
            << "no port " << ready << "; the program said:\n" << program_->err();
        return *program_;
    }

    // Freezes the server under the running program once it has started (its
    // outputs connected), then asks it to stop: it must end within the bound,
    // with its message and exit code 1.
    // `ask` sends the stop request (by default SIGTERM to the program).
    void expect_it_ends_with_the_server_frozen(const std::string& client, const std::function<void()>& ask = {}) {
        ASSERT_TRUE(wait_connected(client + ":output_1", "system:playback_1"));
        const std::string line = "The JACK backend did not stop within 2 s: ending without it";
        const auto took = stop_with_the_server_frozen(ask);
        EXPECT_GE(took, 2s);
        EXPECT_LT(took, 8s) << "the 2 s, and the program's own ending (slower in sanitizer builds)";
        EXPECT_NE(program_->err().find(line), std::string::npos) << program_->err();
        EXPECT_EQ(program_->err().find("backend stopped:"), std::string::npos) << program_->err();
        program_.reset();
    }
    // How long the program took to end after the stop request with the
    // server frozen: with exit code 1, within 20 s.
    std::chrono::steady_clock::duration stop_with_the_server_frozen(const std::function<void()>& ask = {}) {
        // The tests' own clients go first: their calls would wait for it too.
        receiver_.reset();
        sender_.reset();
        server_->freeze();
        const auto asked = std::chrono::steady_clock::now();
        if (ask) ask();
        else program_->signal(SIGTERM);
        const auto code = program_->exit_code(20s);
        const auto took = std::chrono::steady_clock::now() - asked;
        server_->thaw();
        EXPECT_TRUE(code) << "still running 20 s after SIGTERM with the server frozen";
        EXPECT_EQ(code, std::optional<int>(1)) << program_->err();
        return took;
    }

    bool connected(const std::string& a, const std::string& b) {
        jack_port_t* p = jack_port_by_name(receiver_->client(), a.c_str());
        return p && jack_port_connected_to(p, b.c_str());
    }
    // Waits for the program to make a connection of its own.
    bool wait_connected(const std::string& a, const std::string& b) {
        for (int i = 0; i < 500; ++i) {
            if (connected(a, b)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void listen(const std::string& client) {
        ASSERT_TRUE(receiver_->listen_to(client + ":output_1", 1));
        ASSERT_TRUE(receiver_->listen_to(client + ":output_2", 2));
    }

    std::string program_path_ = STANDALONE_TEST_PROGRAM;
    std::unique_ptr<st::JackServer> server_;
    std::unique_ptr<st::Sender> sender_;
    std::unique_ptr<st::Receiver> receiver_;
    std::unique_ptr<st::Child> program_;
};

constexpr double SOUND_FLOOR = 0.05;   // the test synth at velocity 100 and gain 0.5: about 0.28
constexpr double SILENCE_CEILING = 1e-4;

struct PortCase {
    const char* what;
    bool effect;
    std::vector<std::string> args;
    const char* client;
    std::vector<std::string> present;  // "name:flags" with flags i (input) or o (output), a (audio) or m (MIDI)
    std::vector<std::string> absent;
};

TEST_F(JackProgram, PortsHaveTheirNamesKindsAndDirectionsPerLayout) {
    const PortCase cases[] = {
        {"instrument, auto", false, {"-b", "auto"}, "VT Synth",
         {"output_1:oa", "output_2:oa", "midi_input:im", "midi_output:om"}, {"input_1", "input_2"}},
        {"effect, stereo", true, {"-b", "jack"}, "VT Gain",
         {"input_1:ia", "input_2:ia", "output_1:oa", "output_2:oa", "midi_input:im", "midi_output:om"}, {}},
        {"effect, mono", true, {"-b", "jack", "-l", "2"}, "VT Gain", {"input_1:ia", "output_1:oa", "output_2:oa"},
         {"input_2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string client = c.client;
        auto& p = start(c.args, client + ":midi_output", c.effect);
        for (const auto& entry : c.present) {
            const std::string name = client + ":" + entry.substr(0, entry.find(':'));
            const std::string flags = entry.substr(entry.find(':') + 1);
            jack_port_t* port = jack_port_by_name(receiver_->client(), name.c_str());
            ASSERT_NE(port, nullptr) << name;
            EXPECT_EQ((jack_port_flags(port) & JackPortIsInput) != 0, flags[0] == 'i') << name;
            EXPECT_STREQ(jack_port_type(port), flags[1] == 'a' ? JACK_DEFAULT_AUDIO_TYPE : JACK_DEFAULT_MIDI_TYPE) << name;
        }
        for (const auto& name : c.absent)
            EXPECT_EQ(jack_port_by_name(receiver_->client(), (client + ":" + name).c_str()), nullptr) << name;
        // The outputs go to the system's playback ports by themselves.
        EXPECT_TRUE(wait_connected(client + ":output_1", "system:playback_1"));
        EXPECT_TRUE(wait_connected(client + ":output_2", "system:playback_2"));
        EXPECT_EQ(p.err().find("Using the JACK backend") != std::string::npos, c.args[1] == "auto") << p.err();
        next_case();
    }
}

TEST_F(JackProgram, NotePlaysOnTheOutputsAndStopsOnNoteOffWithLatencyWithinAPeriod) {
    start({"-b", "jack", "--connect-jack-midi-input=vt-send:midi_out", "--connect-jack-midi-output",
           "vt-recv:midi_in"},
          "VT Synth:midi_output");
    ASSERT_TRUE(wait_connected("VT Synth:midi_input", "vt-send:midi_out"));
    ASSERT_TRUE(wait_connected("VT Synth:midi_output", "vt-recv:midi_in"));
    listen("VT Synth");
    std::this_thread::sleep_for(100ms);
    const auto quiet = receiver_->rms_over(100ms);
    EXPECT_LT(quiet[0], SILENCE_CEILING);

    receiver_->arm();
    const auto sent = sender_->send(0x90, 69, 100);
    ASSERT_TRUE(sent);
    const auto heard = receiver_->first_sound(5s);
    ASSERT_TRUE(heard) << "no sound after the note on";
    const std::int64_t latency = static_cast<std::int64_t>(*heard) - static_cast<std::int64_t>(*sent);
    std::cout << "MIDI note to first sound: " << latency << " samples (period " << st::SERVER_PERIOD << ")\n";
    RecordProperty("latency_samples", std::to_string(latency));
    EXPECT_GE(latency, 0);
    // At most one period plus one sub-block of the plug-in's processing.
    EXPECT_LE(latency, std::int64_t{st::SERVER_PERIOD} + 64);

    const auto playing = receiver_->rms_over(200ms);
    EXPECT_GT(playing[0], SOUND_FLOOR);
    EXPECT_GT(playing[1], SOUND_FLOOR);
    EXPECT_GE(receiver_->note_ons(), 1u) << "the note did not come back on the MIDI output";

    ASSERT_TRUE(sender_->send(0x80, 69, 0));
    std::this_thread::sleep_for(50ms);
    const auto after = receiver_->rms_over(200ms);
    EXPECT_LT(after[0], SILENCE_CEILING);
    EXPECT_LT(after[1], SILENCE_CEILING);
}

TEST_F(JackProgram, EffectInputsConnectedByOptionPassTheTone) {
    struct Case {
        std::string ports;
        std::string second_source;
    };
    // One port feeds both inputs; a list feeds them in order.
    for (const Case& c : {Case{"vt-send:tone", "vt-send:tone"}, Case{"vt-send:tone,system:capture_1", "system:capture_1"}}) {
        SCOPED_TRACE(c.ports);
        start({"-b", "jack", "--connect-jack-inputs", c.ports}, "VT Gain:input_2", true);
        ASSERT_TRUE(wait_connected("VT Gain:input_1", "vt-send:tone"));
        ASSERT_TRUE(wait_connected("VT Gain:input_2", c.second_source));
        listen("VT Gain");
        sender_->tone(true);
        std::this_thread::sleep_for(100ms);
        const auto rms = receiver_->rms_over(300ms);
        // A sine of level 0.5 at the effect's default gain of 0.5; the dummy capture port is silent.
        const double want = st::Sender::TONE_LEVEL / std::numbers::sqrt2 * 0.5;
        EXPECT_NEAR(rms[0], want, want * 0.05);
        EXPECT_NEAR(rms[1], c.second_source == "vt-send:tone" ? want : 0.0, want * 0.05);
        sender_->tone(false);
        next_case();
    }
}

TEST_F(JackProgram, BufferSizeChangesReactivateAndTheProgramKeepsSounding) {
    start({"-b", "jack", "--connect-jack-midi-input=vt-send:midi_out"}, "VT Synth:midi_output");
    ASSERT_TRUE(wait_connected("VT Synth:midi_input", "vt-send:midi_out"));
    listen("VT Synth");
    // Longer than the first activation's maximum, then shorter again.
    for (const jack_nframes_t size : {jack_nframes_t{1024}, jack_nframes_t{128}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(jack_set_buffer_size(receiver_->client(), size), 0);
        for (int i = 0; i < 200 && jack_get_buffer_size(receiver_->client()) != size; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(jack_get_buffer_size(receiver_->client()), size);
        // Re-activation starts the plug-in afresh: a new note must sound. The
        // server tells each client of the new size in its own time, and a
        // period that comes while the program is being re-activated plays
        // nothing, its MIDI included; so the note goes again until it sounds.
        bool sounded = false;
        for (int attempt = 0; attempt < 50 && !sounded; ++attempt) {
            ASSERT_TRUE(sender_->send(0x90, 60, 100));
            std::this_thread::sleep_for(50ms);
            sounded = receiver_->rms_over(100ms)[0] > SOUND_FLOOR;
            ASSERT_TRUE(sender_->send(0x80, 60, 0));
        }
        EXPECT_TRUE(sounded) << "no note sounded within 7.5 s of the new period size";
        EXPECT_TRUE(program_->running());
    }
}

// A new period size at which the plug-in cannot be activated ends the run
// as a server that goes away does: with a message and exit code 1.
TEST_F(JackProgram, AFailedReactivationEndsTheRunWithAMessageAndCode1) {
    start({"-b", "jack"}, "VT Synth:midi_output", false, {{"VT_REFUSE_PERIOD", "1024"}});
    // Its ports come before its first activation; its connections after it.
    ASSERT_TRUE(wait_connected("VT Synth:output_1", "system:playback_1"));
    ASSERT_EQ(jack_set_buffer_size(receiver_->client(), 1024), 0);
    const auto code = program_->exit_code(20s);
    ASSERT_TRUE(code) << "still running after its re-activation failed";
    EXPECT_EQ(*code, 1) << program_->err();
    EXPECT_NE(program_->err().find("The JACK backend stopped: the plug-in could not be re-activated at 48000 Hz with "
                                   "periods of 1024 samples"),
              std::string::npos)
        << program_->err();
    program_.reset();
}

// A server whose period the plug-in refuses ends the run at once with a
// message and exit code 1, whether JACK was chosen by name or picked by "auto".
TEST_F(JackProgram, APeriodThePluginRefusesAtTheStartExitsOne) {
    for (const char* backend : {"jack", "auto"}) {
        SCOPED_TRACE(backend);
        st::Child p(program_path_, {"-b", backend},
                    {{"VT_REFUSE_PERIOD", std::to_string(st::SERVER_PERIOD)}, {"VANTORIUM_LOG", std::nullopt}});
        EXPECT_EQ(p.exit_code(20s), std::optional<int>(1)) << p.err();
        EXPECT_NE(p.err().find("ERROR: the plug-in could not be activated at 48000 Hz with periods of 256 samples\n"),
                  std::string::npos)
            << p.err();
    }
}

// SIGHUP (the terminal closed) stops the run as SIGTERM does: the client
// leaves the server and the program ends with 0; with the server frozen it
// ends within the same bound, with code 1.
TEST_F(JackProgram, SighupStopsTheRunAsSigtermDoes) {
    start({"-b", "jack"}, "VT Synth:midi_output");
    ASSERT_TRUE(wait_connected("VT Synth:output_1", "system:playback_1"));
    program_->signal(SIGHUP);
    EXPECT_EQ(program_->exit_code(20s), std::optional<int>(0)) << program_->err();
    EXPECT_EQ(jack_port_by_name(receiver_->client(), "VT Synth:output_1"), nullptr);
    next_case();

    start({"-b", "jack"}, "VT Synth:midi_output");
    expect_it_ends_with_the_server_frozen("VT Synth", [this] { program_->signal(SIGHUP); });
}

// A server that goes away ends the run with a message and exit code 1, so
// that a script or a service manager can tell it from a normal end.
TEST_F(JackProgram, ServerStoppingEndsTheRunWithAMessageAndCode1) {
    start({"-b", "jack"}, "VT Synth:midi_output");
    // Running, not still starting: its connections come after its activation.
    ASSERT_TRUE(wait_connected("VT Synth:output_1", "system:playback_1"));
    receiver_.reset();
    sender_.reset();
    ASSERT_TRUE(server_->stop());
    const auto code = program_->exit_code(20s);
    ASSERT_TRUE(code) << "still running after the server stopped";
    EXPECT_EQ(*code, 1) << program_->err();
    EXPECT_NE(program_->err().find("The JACK backend stopped: "), std::string::npos) << program_->err();
    program_.reset();
}

// A server that hangs (its process stopped) does not keep the program from
// ending: stopping waits 2 s for it at most, then the program ends with a
// message and exit code 1.
TEST_F(JackProgram, AFrozenServerKeepsTheProgramFromEndingNoLongerThanTheBound) {
    start({"-b", "jack"}, "VT Synth:midi_output");
    expect_it_ends_with_the_server_frozen("VT Synth");
}

// A stop signal may land in any of the program's threads, JACK's among
// them, where it would break off the read the library waits in and JACK
// would take the frozen server for one that went away. Sent to every thread
// but the main one, it ends the run as one sent to the program does.
TEST_F(JackProgram, AStopSignalInAnyThreadLeavesJackWaitingForItsServer) {
    start({"-b", "jack"}, "VT Synth:midi_output");
    expect_it_ends_with_the_server_frozen("VT Synth", [this] {
        const pid_t pid = program_->pid();
        for (const pid_t tid : st::thread_ids(pid))
            if (tid != pid) syscall(SYS_tgkill, pid, tid, SIGTERM);
    });
}

// Frozen as soon as the program's ports appear, the server may hold it in
// the middle of its start, where no stop reaches: 10 s after SIGTERM the
// program ends all the same, with exit code 1.
TEST_F(JackProgram, AServerFrozenWhileTheProgramStartsKeepsItNoLongerThanTenSeconds) {
    start({"-b", "jack"}, "VT Synth:midi_output");
    EXPECT_LT(stop_with_the_server_frozen(), 14s);
    const std::string& err = program_->err();
    EXPECT_TRUE(err.find("The program did not end within 10 s of the stop request: ending it now") != std::string::npos ||
                err.find("The JACK backend did not stop within 2 s: ending without it") != std::string::npos)
        << err;
    program_.reset();
}

// ---------------------------------------------------------------- the program itself

// vantorium_standalone with the two Vantorium plug-ins and their starting
// patches, on an empty data folder of its own.
class VantoriumOnJack : public JackProgram {
protected:
    VantoriumOnJack() : data_dir_(st::temp_path("data")) {
        program_path_ = VANTORIUM_STANDALONE;
        mkdir(data_dir_.c_str(), 0755);
        setenv("VANTORIUM_DATA_DIR", data_dir_.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's GL, opened and closed by the GUI toolkit's loader with the window, leaves
        // allocations the leak checker reports with no module to suppress them by.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    }
    ~VantoriumOnJack() override {
#if defined(__SANITIZE_ADDRESS__)
        unsetenv("ASAN_OPTIONS");
#endif
        unsetenv("VANTORIUM_DATA_DIR");
        rmdir(data_dir_.c_str());
    }
    // The loudest of a few windows: an envelope may still be rising.
    double loudest(int windows) {
        double held = 0.0;
        for (int i = 0; i < windows; ++i) held = std::max(held, receiver_->rms_over(100ms)[0]);
        return held;
    }
    std::string data_dir_;
};

TEST_F(VantoriumOnJack, AFrozenServerKeepsTheProgramFromEndingNoLongerThanTheBound) {
    start({"-b", "jack"}, "Vantorium:midi_output");
    expect_it_ends_with_the_server_frozen("Vantorium");
}

TEST_F(VantoriumOnJack, TheInstrumentPlaysANoteThatDecaysAndTheEffectPassesATone) {
    start({"-b", "jack", "--connect-jack-midi-input=vt-send:midi_out"}, "Vantorium:midi_output");
    ASSERT_TRUE(wait_connected("Vantorium:midi_input", "vt-send:midi_out"));
    EXPECT_EQ(jack_port_by_name(receiver_->client(), "Vantorium:input_1"), nullptr);
    listen("Vantorium");
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(receiver_->rms_over(200ms)[0], SILENCE_CEILING) << "the starting patch sounds before any note";

    receiver_->arm();
    const auto sent = sender_->send(0x90, 57, 115);
    ASSERT_TRUE(sent);
    const auto heard = receiver_->first_sound(5s);
    ASSERT_TRUE(heard) << "no sound after the note on:\n" << program_->err();
    const std::int64_t latency = static_cast<std::int64_t>(*heard) - static_cast<std::int64_t>(*sent);
    std::cout << "Vantorium: MIDI note to first sound: " << latency << " samples (period " << st::SERVER_PERIOD
              << ")\n";
    EXPECT_GE(latency, 0);
    EXPECT_LE(latency, std::int64_t{st::SERVER_PERIOD} + 64);
    const double held = loudest(5);
    EXPECT_GT(held, 1e-3);

    ASSERT_TRUE(sender_->send(0x80, 57, 0));
    // Envelope, echo and reverb die away within a few seconds.
    std::this_thread::sleep_for(4500ms);
    EXPECT_LT(receiver_->rms_over(300ms)[0], held / 100.0);
    next_case();

    start({"-b", "jack", "--connect-jack-inputs=vt-send:tone"}, "Vantorium FX:input_2", true);
    ASSERT_TRUE(wait_connected("Vantorium FX:input_1", "vt-send:tone"));
    ASSERT_TRUE(wait_connected("Vantorium FX:input_2", "vt-send:tone"));
    listen("Vantorium FX");
    sender_->tone(true);
    std::this_thread::sleep_for(300ms);
    const double tone = loudest(3);
    EXPECT_GT(tone, 0.02) << program_->err();
    sender_->tone(false);
    // The reverb rings on after the input stops.
    std::this_thread::sleep_for(20ms);
    EXPECT_GT(receiver_->rms_over(100ms)[0], 1e-4);
}

}  // namespace
