// Raw bytes as a host or device delivers them, read as a MIDI message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/midi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto m = vantorium::MidiMsg::from_bytes(std::span<const std::uint8_t>(data, size));
    if (m) {
        if (m->len < 1 || m->len > 3 || m->data[0] < 0x80 || m->data[0] == 0xF0) std::abort();
        (void)m->on_channel(static_cast<float>(size) - 3.5f);
        (void)m->is_note_on();
        (void)m->channel();
    }
    return 0;
}
