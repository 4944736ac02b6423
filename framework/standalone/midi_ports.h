#pragma once
// The system's MIDI input ports: the ALSA sequencer's ports that a program
// can read from (hardware inputs, virtual keyboards, other programs' outputs).
// Without a sequencer (no /dev/snd/seq, as in a container) the list is empty.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorium::fw::standalone {

struct MidiInputPort {
    // "CLIENT:PORT C:P", the client's and port's names and numbers: unique,
    // and recognisable to whoever knows the system's own tools.
    std::string name;
    int client = 0;
    int port = 0;
};

std::vector<MidiInputPort> list_midi_inputs();

// Whether the port is (still) listed, under the same name.
bool midi_input_present(const MidiInputPort& port);

}  // namespace vantorium::fw::standalone
