#pragma once
// What the host ended while the audio path played silence (a restore or a
// reset being put into the engine): a note off for each note a note off
// ended (a note cut for a choke's), and per channel a release of the sustain
// pedal and an all-notes-off. The first block that plays again sends them
// before anything else, so whichever studio plays then, the one kept or the
// one restored, ends what the host ended. Only endings are kept: a note on of
// a silent block is not heard late, and a pedal pressed again in the silence
// is left out, so the notes it would hold end. Fixed tables, for the audio
// thread.
#include <array>
#include <bit>
#include <cstdint>

#include "base/midi.h"

namespace vantorium {

class OwedEnds {
public:
    static constexpr int CHANNELS = 16;
    static constexpr int KEYS = 128;

    // Channels 0 to 15, keys 0 to 127: what HeldNotes names.
    void note_off(int channel, int key, std::uint8_t velocity) noexcept { owe(channel, key, velocity & 0x7F); }
    // A choke's: owed as the note cut that ends it whatever the pedal holds.
    void note_cut(int channel, int key, std::uint8_t velocity) noexcept { owe(channel, key, velocity | CUT); }
    void pedal_release(int channel) noexcept { mark(pedal_, channel); }
    void all_notes_off(int channel) noexcept { mark(all_off_, channel); }

    bool owed() const noexcept { return owed_; }
    // Calls send(MidiMsg) for every message owed: the note offs, then each
    // channel's pedal release and all-notes-off. Owes nothing afterwards.
    template <typename F>
    void pay(F&& send) noexcept {
        if (!owed_) return;
        for (int c = 0; c < CHANNELS; ++c)
            for (int w = 0; w < KEYS / WORD; ++w)
                for (std::uint64_t keys = offs_[c][w]; keys != 0; keys &= keys - 1) {
                    const int k = w * WORD + std::countr_zero(keys);
                    const std::uint8_t key = static_cast<std::uint8_t>(k), v = velocity_[c][k];
                    send((v & CUT) != 0 ? MidiMsg::note_cut(static_cast<std::uint8_t>(c), key, v & 0x7F)
                                        : MidiMsg::three(status(midi::NOTE_OFF, c), key, v));
                }
        for (int c = 0; c < CHANNELS; ++c) {
            if (pedal_ >> c & 1u) send(MidiMsg::three(status(midi::CONTROL_CHANGE, c), midi::CC_SUSTAIN, 0));
            if (all_off_ >> c & 1u) send(MidiMsg::three(status(midi::CONTROL_CHANGE, c), midi::CC_ALL_NOTES_OFF, 0));
        }
        clear();
    }
    // A reset leaves no voice for them to end.
    void clear() noexcept {
        offs_ = {};
        pedal_ = all_off_ = 0;
        owed_ = false;
    }

private:
    static constexpr int WORD = 64;
    static constexpr std::uint8_t CUT = 0x80;  // beside a velocity: the note off owed is a cut
    void owe(int channel, int key, std::uint8_t velocity) noexcept {
        offs_[channel][key / WORD] |= std::uint64_t{1} << (key % WORD);
        velocity_[channel][key] = velocity;
        owed_ = true;
    }
    static constexpr std::uint8_t status(std::uint8_t kind, int channel) noexcept {
        return static_cast<std::uint8_t>(kind | channel);
    }
    void mark(std::uint16_t& channels, int channel) noexcept {
        channels = static_cast<std::uint16_t>(channels | 1u << channel);
        owed_ = true;
    }

    std::array<std::array<std::uint64_t, KEYS / WORD>, CHANNELS> offs_{};  // a bit per key
    std::array<std::array<std::uint8_t, KEYS>, CHANNELS> velocity_{};      // of each note off owed
    std::uint16_t pedal_ = 0;    // a bit per channel
    std::uint16_t all_off_ = 0;  // a bit per channel
    bool owed_ = false;
};

}  // namespace vantorium
