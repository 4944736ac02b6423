#pragma once
// The notes the engine holds, by channel and key, with the host's id of each:
// what turns a host's note off, choke or note pressure that names its notes
// by wildcard (a key or a channel of -1) or by note id into the MIDI messages
// the engine understands, one per note. The engine's modules end every voice
// of a key at one note off, so one mark per key is all they hold. Fixed
// tables, for the audio thread: nothing allocates.
#include <array>
#include <bit>
#include <cstdint>

#include "framework/note_event.h"

namespace vantorium {

class HeldNotes {
public:
    static constexpr int CHANNELS = 16;
    static constexpr int KEYS = 128;

    // A note on went to the engine; a key already held takes the new id.
    void hold(int channel, int key, std::int32_t id) noexcept {
        held_[channel][key / WORD] |= bit(key);
        ids_[channel][key] = id;
    }
    void release(int channel, int key) noexcept { held_[channel][key / WORD] &= ~bit(key); }

    // Calls f(channel, key) for every note the event names:
    // - with one channel and one key, that key, held or not (a note off of a
    //   key no note holds does no harm); but not when the event carries an id
    //   and a note of another id holds the key now (the host's note of that
    //   id was already ended by the one that took its key);
    // - with a wildcard, every held note on the channels and keys it matches,
    //   and of its id when it carries one.
    template <typename F>
    void each_named(const fw::NoteEvent& e, F&& f) const noexcept {
        if (e.channel >= CHANNELS || e.note >= KEYS) return;
        if (e.channel >= 0 && e.note >= 0) {
            const std::int32_t id = ids_[e.channel][e.note];
            if (e.note_id < 0 || !held(e.channel, e.note) || id < 0 || id == e.note_id) f(e.channel, e.note);
            return;
        }
        const int first = e.channel < 0 ? 0 : e.channel, last = e.channel < 0 ? CHANNELS - 1 : e.channel;
        for (int c = first; c <= last; ++c)
            for (int w = 0; w < KEYS / WORD; ++w) {
                std::uint64_t keys = held_[c][w];
                if (e.note >= 0) keys &= e.note / WORD == w ? bit(e.note) : 0;
                for (; keys != 0; keys &= keys - 1) {
                    const int k = w * WORD + std::countr_zero(keys);
                    if (e.note_id < 0 || ids_[c][k] == e.note_id) f(c, k);
                }
            }
    }

    // As each_named, and the notes it names are held no more.
    template <typename F>
    void end_named(const fw::NoteEvent& e, F&& f) noexcept {
        each_named(e, [&](int channel, int key) {
            f(channel, key);
            release(channel, key);
        });
    }

private:
    static constexpr int WORD = 64;
    static constexpr std::uint64_t bit(int key) noexcept { return std::uint64_t{1} << (key % WORD); }
    bool held(int channel, int key) const noexcept { return (held_[channel][key / WORD] & bit(key)) != 0; }

    std::array<std::array<std::uint64_t, KEYS / WORD>, CHANNELS> held_{};  // a bit per key
    std::array<std::array<std::int32_t, KEYS>, CHANNELS> ids_{};           // of each held key; -1: none given
};

}  // namespace vantorium
