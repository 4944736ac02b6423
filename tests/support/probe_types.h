#pragma once
// Fake user-defined module types for exercising the engine, the handle and the
// registry before real user modules exist. A definition of kind "probe" is
// accepted when every one of its nodes names a known type (as an assembly's
// inner modules must); its `code` names behaviours, space-separated:
//   audio   audio_out returns (in0, in1)
//   hostin  wants host audio; output 4 carries the left input sample
//   midi    echoes every received message on midi_out
//   lights  reports 2 lights: 0.5 and 0.25
//   beat    output 7 carries the host transport's beat, -1 without a host
// Every probe writes: out0 = in0, out1 = param0, out2 = samples processed,
// out3 = connected mask, out5 = MIDI messages received, out6 = in1 + in2 + in3,
// out7 = param1, and outputs 8 to 15, where the type has them, pass inputs 8 to
// 15 through. With two or more params the last one is a Step parameter (0..8).
#include <atomic>
#include <string>
#include <vector>

#include "formats/module_def.h"

namespace vantorium::test {

// Installs the probe services into the registry (idempotent).
void install_probe_services();

// A probe definition with the given id, behaviours and shape.
ModuleDef probe_def(const std::string& id, const std::string& code = "", int params = 4, int inputs = 4,
                    int outputs = 8);

// Installs the services and registers a probe type (once per id); returns the id.
std::string probe_type(const std::string& id, const std::string& code = "", int params = 4, int inputs = 4,
                       int outputs = 8);

// Live probe modules in the process, for checking who destroyed what.
extern std::atomic<int> live_probes;

}  // namespace vantorium::test
