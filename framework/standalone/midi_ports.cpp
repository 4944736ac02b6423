/*
 * Enumerates the ALSA sequencer's ports that can be read from or written to, and searches and
 * prints such lists. Both public lists come from one walk over clients and their ports that
 * differs just in the capability bits asked for. Each walk opens its own sequencer handle and
 * closes it again, and nothing is kept between calls. A list is therefore a snapshot, and a later
 * presence check has to list the ports anew.
 */
#include "framework/standalone/midi_ports.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>

namespace vantorium::fw::standalone {
namespace {

// alsa-lib reports a missing sequencer on standard error; no sequencer is
// an ordinary case here.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Both bits are needed: the plain one grants access to the port, the SUBS one lets another client
// subscribe to it.
constexpr unsigned READABLE = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned WRITABLE = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Ports worth offering: open to subscription in the direction wanted, and of
// a MIDI kind (the system client's timer and announce ports are not).
bool offered(const snd_seq_port_info_t* info, unsigned wanted) {
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const unsigned type = snd_seq_port_info_get_type(info);
    constexpr unsigned MIDI_KINDS = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    return (caps & wanted) == wanted && (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0 && (type & MIDI_KINDS) != 0;
}

std::vector<MidiPort> list_ports(unsigned wanted) {
    std::vector<MidiPort> out;
    snd_lib_error_set_handler(&quiet);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    // The handler is global to alsa-lib, so null puts its default back and later errors are
    // printed again.
    snd_lib_error_set_handler(nullptr);
    if (opened < 0 || !seq) return out;

    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&port);
    if (client && port) {
        const int self = snd_seq_client_id(seq);
        // The queries return the next number above the one stored, so -1 makes client 0 the first
        // candidate; the ports below start the same way.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0) {
            const int c = snd_seq_client_info_get_client(client);
            // The handle opened above is a sequencer client itself and would otherwise turn up in
            // the walk.
            if (c == self) continue;
            snd_seq_port_info_set_client(port, c);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                if (!offered(port, wanted)) continue;
                const int p = snd_seq_port_info_get_port(port);
                // Client 20 "Keys" with port 0 "Main" becomes "Keys:Main 20:0"; the numbers keep
                // two devices of the same name apart.
                out.push_back({std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port) +
                                   " " + std::to_string(c) + ":" + std::to_string(p),
                               c, p});
            }
        }
    }
    if (port) snd_seq_port_info_free(port);
    if (client) snd_seq_client_info_free(client);
    snd_seq_close(seq);
    return out;
}

}  // namespace

std::vector<MidiPort> list_midi_inputs() { return list_ports(READABLE); }
std::vector<MidiPort> list_midi_outputs() { return list_ports(WRITABLE); }

bool names_a_port(std::span<const MidiPort> ports, std::string_view name) noexcept {
    return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p.name == name; });
}

std::string port_list(std::string_view what, std::span<const MidiPort> ports) {
    std::string t = std::string(what) + ":\n";
    for (const auto& p : ports) t += "  " + p.name + "\n";
    if (ports.empty()) t += "  (none)\n";
    return t;
}

// A device that comes back under another client number counts as absent, even if its own names are
// unchanged.
bool midi_input_present(const MidiPort& port) {
    const auto now = list_midi_inputs();
    return std::any_of(now.begin(), now.end(), [&](const MidiPort& p) {
        return p.name == port.name && p.client == port.client && p.port == port.port;
    });
}

}  // namespace vantorium::fw::standalone
