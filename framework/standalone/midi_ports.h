#pragma once
// The system's MIDI ports on the ALSA sequencer: the inputs a program can
// read from (hardware inputs, virtual keyboards, other programs' outputs) and
// the outputs it can write to. Without a sequencer (no /dev/snd/seq, as in a
// container) the lists are empty.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorium::fw::standalone {

struct MidiPort {
    // "CLIENT:PORT C:P", the client's and port's names and numbers: unique,
    // and recognisable to whoever knows the system's own tools.
    std::string name;
    int client = 0;
    int port = 0;
};

std::vector<MidiPort> list_midi_inputs();
std::vector<MidiPort> list_midi_outputs();

// Whether the port is (still) listed, under the same name.
bool midi_input_present(const MidiPort& port);

// Whether one of `ports` has the name `name`.
bool names_a_port(std::span<const MidiPort> ports, std::string_view name) noexcept;
// "The MIDI inputs:" (`what`) and one port name a line; "(none)" for none.
std::string port_list(std::string_view what, std::span<const MidiPort> ports);

}  // namespace vantorium::fw::standalone
