#pragma once
// The JACK side of the tests: a real server of their own (jackd with its
// dummy driver, under a private server name, stopped by its pid), and the
// tests' own clients, linked against libjack here only: a sender with a MIDI
// output and a test tone, and a receiver that measures what arrives.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/file.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>

#include "child.h"

namespace standalone_test {

inline constexpr std::uint32_t SERVER_RATE = 48000;
inline constexpr std::uint32_t SERVER_PERIOD = 256;

// The environment every JACK user in a test shares: the tests' own server
// name, apart from any server the machine runs, and no device reservation
// (no session bus in a container). One name for every test of a build tree,
// which CTest runs one at a time: JACK keeps a table of eight servers in
// shared memory and frees the entry of a server that died only for the next
// one of the same name. Another build tree's run on the same machine has a
// name of its own, so two runs never share a server, and its servers wait
// for their turn (MachineJackTurn).
inline constexpr const char* SERVER_NAME = VANTORIUM_TEST_JACK_SERVER;
inline void use_private_server() {
    setenv("JACK_DEFAULT_SERVER", SERVER_NAME, 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

inline void quiet_jack() {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

inline bool server_answers() {
    jack_status_t st{};
    jack_client_t* c = jack_client_open("vt-ping", JackNoStartServer, &st);
    if (!c) return false;
    jack_client_close(c);
    return true;
}

// A client of the tests' own on the running server. The server now and then
// refuses a client while it still takes the leave of the one before (it
// writes to that one's closed socket): tried again for a while.
inline jack_client_t* open_client(const char* name) {
    for (int i = 0; i < 200; ++i) {
        if (jack_client_t* c = jack_client_open(name, JackNoStartServer, nullptr)) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}

// JACK's registry of servers, and the lock that guards it, are the
// machine's: a server one build tree's test has frozen (SIGSTOP) can hold
// that lock and stall the clients of another tree's server, which then fail
// to open. The servers of all build trees take turns, held by a lock file.
class MachineJackTurn {
public:
    MachineJackTurn() {
        const auto path = std::filesystem::temp_directory_path() / "vantorium-jack-tests.lock";
        fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~MachineJackTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    MachineJackTurn(const MachineJackTurn&) = delete;
    MachineJackTurn& operator=(const MachineJackTurn&) = delete;

private:
    int fd_ = -1;
};

class JackServer {
public:
    JackServer() {
        use_private_server();
        quiet_jack();
        server_ = std::make_unique<Child>(
            "/usr/bin/jackd", std::vector<std::string>{"-d", "dummy", "-r", std::to_string(SERVER_RATE), "-p",
                                                       std::to_string(SERVER_PERIOD)});
        for (int i = 0; i < 200 && !answered_; ++i) {
            answered_ = server_answers();
            if (!answered_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // Stopped so that it cleans up its shared memory.
    ~JackServer() { stop(); }
    // It answered a client once started, and still runs.
    bool ok() { return answered_ && server_->running(); }
    // Stops the server by its pid; true once it has ended. A frozen server
    // is let go on first, or the stop would wait for it.
    bool stop() {
        thaw();
        server_->signal(SIGTERM);
        return server_->wait(std::chrono::seconds(10)).has_value();
    }
    // A server that hangs: its process stopped (SIGSTOP), and let go on again.
    void freeze() { server_->signal(SIGSTOP); }
    void thaw() { server_->signal(SIGCONT); }
    std::string log() const { return server_->err() + server_->out(); }

private:
    MachineJackTurn turn_;  // first in, last out: held for the server's whole life
    std::unique_ptr<Child> server_;
    bool answered_ = false;
};

// Sends MIDI and a tone. Messages are queued by the test and written at
// SEND_OFFSET frames into the next period.
class Sender {
public:
    static constexpr jack_nframes_t SEND_OFFSET = 17;
    static constexpr float TONE_LEVEL = 0.5f;
    static constexpr double TONE_HZ = 440.0;

    Sender() {
        client_ = open_client("vt-send");
        if (!client_) return;
        midi_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        tone_ = jack_port_register(client_, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, [](jack_nframes_t n, void* p) { return static_cast<Sender*>(p)->process(n); }, this);
        jack_activate(client_);
    }
    ~Sender() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && midi_ && tone_; }
    jack_client_t* client() const { return client_; }

    // The absolute frame at which it went out, once it has.
    std::optional<std::uint64_t> send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        const std::uint32_t word = status | (data1 << 8) | (data2 << 16);
        sent_frame_.store(0);
        message_.store(word);
        for (int i = 0; i < 400; ++i) {
            if (const auto f = sent_frame_.load(); f != 0) return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }
    void tone(bool on) { tone_on_.store(on); }

private:
    int process(jack_nframes_t n) {
        void* buf = jack_port_get_buffer(midi_, n);
        jack_midi_clear_buffer(buf);
        if (const std::uint32_t word = message_.exchange(0); word != 0) {
            const std::uint8_t bytes[3] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16)};
            jack_midi_event_write(buf, SEND_OFFSET, bytes, 3);
            sent_frame_.store(std::uint64_t{jack_last_frame_time(client_)} + SEND_OFFSET);
        }
        auto* out = static_cast<float*>(jack_port_get_buffer(tone_, n));
        const bool on = tone_on_.load();
        const double step = 2.0 * std::numbers::pi * TONE_HZ / jack_get_sample_rate(client_);
        for (jack_nframes_t i = 0; i < n; ++i) {
            out[i] = on ? TONE_LEVEL * static_cast<float>(std::sin(phase_)) : 0.0f;
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* tone_ = nullptr;
    std::atomic<std::uint32_t> message_{0};
    std::atomic<std::uint64_t> sent_frame_{0};
    std::atomic<bool> tone_on_{false};
    double phase_ = 0.0;  // process thread
};

// Measures two audio inputs per period, finds the first sound after being
// armed, and counts note-ons on its MIDI input.
class Receiver {
public:
    static constexpr float SILENT = 1e-6f;

    Receiver() {
        client_ = open_client("vt-recv");
        if (!client_) return;
        in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, [](jack_nframes_t n, void* p) { return static_cast<Receiver*>(p)->process(n); }, this);
        jack_activate(client_);
    }
    ~Receiver() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && in_[0] && in_[1] && midi_; }
    jack_client_t* client() const { return client_; }

    // Connects `from` to our input `index` (1 or 2).
    bool listen_to(const std::string& from, int index) {
        const std::string to = "vt-recv:in_" + std::to_string(index);
        return jack_connect(client_, from.c_str(), to.c_str()) == 0;
    }

    // The RMS of each channel over the periods that arrive in the next `span`.
    std::array<double, 2> rms_over(std::chrono::milliseconds span) {
        const std::uint64_t from = periods_.load();
        std::this_thread::sleep_for(span);
        const std::uint64_t to = periods_.load();
        std::array<double, 2> sum{0.0, 0.0};
        std::uint64_t frames = 0;
        for (std::uint64_t k = from; k < to && to - k <= RING; ++k) {
            const Stat& s = ring_[k % RING];
            sum[0] += s.sq[0].load();
            sum[1] += s.sq[1].load();
            frames += s.frames.load();
        }
        if (frames == 0) return {0.0, 0.0};
        return {std::sqrt(sum[0] / frames), std::sqrt(sum[1] / frames)};
    }
    std::uint64_t periods() const { return periods_.load(); }

    // From now on, the absolute frame of the first sample above SILENT.
    void arm() {
        first_sound_.store(0);
        armed_.store(true);
    }
    std::optional<std::uint64_t> first_sound(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (const auto f = first_sound_.load(); f != 0) return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    std::uint32_t note_ons() const { return note_ons_.load(); }

private:
    static constexpr std::uint64_t RING = 4096;
    struct Stat {
        std::atomic<double> sq[2];
        std::atomic<std::uint32_t> frames;
    };

    int process(jack_nframes_t n) {
        const jack_nframes_t start = jack_last_frame_time(client_);
        Stat& s = ring_[periods_.load() % RING];
        for (int c = 0; c < 2; ++c) {
            const auto* x = static_cast<const float*>(jack_port_get_buffer(in_[c], n));
            double sq = 0.0;
            for (jack_nframes_t i = 0; i < n; ++i) {
                sq += double{x[i]} * x[i];
                if (armed_.load(std::memory_order_relaxed) && std::fabs(x[i]) > SILENT && first_sound_.load() == 0) {
                    first_sound_.store(std::uint64_t{start} + i);
                    armed_.store(false);
                }
            }
            s.sq[c].store(sq);
        }
        s.frames.store(n);
        periods_.fetch_add(1);
        void* m = jack_port_get_buffer(midi_, n);
        const std::uint32_t count = jack_midi_get_event_count(m);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, m, i) == 0 && e.size == 3 && (e.buffer[0] & 0xF0) == 0x90 && e.buffer[2] > 0)
                note_ons_.fetch_add(1);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {};
    jack_port_t* midi_ = nullptr;
    std::array<Stat, RING> ring_{};
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<bool> armed_{false};
    std::atomic<std::uint64_t> first_sound_{0};
    std::atomic<std::uint32_t> note_ons_{0};
};

// Waits until a port of that full name exists.
inline bool wait_for_port(jack_client_t* c, const std::string& name, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (jack_port_by_name(c, name.c_str())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace standalone_test
