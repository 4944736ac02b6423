// Raw MIDI bytes, as a host or device may deliver them, and raw input and
// parameter values, fed to one built-in module chosen by the first byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/midi.h"
#include "modules/registry.h"

using namespace vantorium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto infos = modules::builtin_infos();
    if (infos.empty()) return 0;
    const ModuleInfo& info = *infos[data[0] % infos.size()];
    auto m = modules::create(info.type_id, 48000.0f);
    Ctx ctx;
    std::array<float, MAX_PARAMS> params{};
    for (std::size_t i = 0; i < info.params.size(); ++i) params[i] = info.params[i].default_value;
    std::array<float, MAX_PORTS> inputs{}, outputs{};
    std::size_t pos = 1;
    while (pos < size) {
        const std::uint8_t op = data[pos++];
        if (op < 0xC0) {
            // A message of 1 to 3 bytes; from_bytes decides whether it is one.
            const std::size_t len = 1 + op % 3;
            if (pos + len > size) break;
            if (auto msg = MidiMsg::from_bytes(std::span<const std::uint8_t>(data + pos, len))) m->midi_in(*msg, params);
            pos += len;
        } else if (op < 0xE0) {
            // A raw float into an input or a parameter.
            if (pos + 5 > size) break;
            float v;
            std::memcpy(&v, data + pos + 1, sizeof v);
            const std::uint8_t slot = data[pos];
            if (slot & 0x80)
                params[slot % MAX_PARAMS] = v;
            else
                inputs[slot % MAX_PORTS] = v;
            pos += 5;
        } else {
            // Some samples.
            for (int n = 0; n <= op - 0xE0; ++n) {
                if (m->wants_audio_in()) m->audio_in(inputs[0], inputs[1]);
                Io io{params.data(), inputs.data(), outputs.data(), 0xFFFFu};
                m->process(ctx, io);
                while (m->midi_out()) {
                }
                (void)m->audio_out();
            }
            std::array<float, MAX_LIGHTS> lights{};
            m->lights(lights);
        }
    }
    return 0;
}
