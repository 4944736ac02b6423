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
        release(channel, key);
        held_[channel][key / WORD] |= bit(key);
        ids_[channel][key] = id;
        if (id >= 0) index(note_of(channel, key), id);
    }
    void release(int channel, int key) noexcept {
        if (!held(channel, key)) return;
        held_[channel][key / WORD] &= ~bit(key);
        if (ids_[channel][key] >= 0) unindex(note_of(channel, key), ids_[channel][key]);
    }
    // No note held any more, in place: the tables are too large for a
    // temporary on the audio thread's stack.
    void clear() noexcept {
        for (auto& keys : held_) keys.fill(0);
        for (auto& ids : ids_) ids.fill(0);
        places_.fill(Place{});
    }

    // Calls f(channel, key) for every note the event names:
    // - by its id alone, when it names its note so (VST3's note off) and a
    //   held note has that id: every held note of the id;
    // - with one channel and one key, that key, held or not (a note off of a
    //   key no note holds does no harm); but not when the event carries an id
    //   and a note of another id holds the key now (the host's note of that
    //   id was already ended by the one that took its key);
    // - with a wildcard, every held note on the channels and keys it matches,
    //   and of its id when it carries one.
    template <typename F>
    void each_named(const fw::NoteEvent& e, F&& f) const noexcept {
        if (e.by_id && e.note_id >= 0 && each_of_id(e.note_id, f)) return;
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
    static constexpr int NOTES = CHANNELS * KEYS;
    static constexpr std::uint64_t bit(int key) noexcept { return std::uint64_t{1} << (key % WORD); }
    static constexpr std::uint16_t note_of(int channel, int key) noexcept {
        return static_cast<std::uint16_t>(channel * KEYS + key);
    }
    bool held(int channel, int key) const noexcept { return (held_[channel][key / WORD] & bit(key)) != 0; }

    // The held notes that have an id, by id, so that a note off naming its
    // note by id alone costs a few probes rather than a look at every held
    // note: open addressing with linear probing, one place per note in
    // twice as many places as there are notes, so a probe always ends.
    static constexpr std::size_t PLACES = 2 * NOTES;
    static constexpr std::uint16_t FREE = 0xFFFF;
    static_assert(std::has_single_bit(PLACES));
    struct Place {
        std::int32_t id = -1;
        std::uint16_t note = FREE;
    };
    static constexpr std::size_t next(std::size_t i) noexcept { return (i + 1) & (PLACES - 1); }
    static constexpr std::size_t home(std::int32_t id) noexcept {
        // Fibonacci hashing: consecutive ids, as hosts count them, spread out.
        return (static_cast<std::uint32_t>(id) * 2654435769u) >> (32 - std::countr_zero(PLACES));
    }
    void index(std::uint16_t note, std::int32_t id) noexcept {
        std::size_t i = home(id);
        while (places_[i].note != FREE) i = next(i);
        places_[i] = Place{id, note};
    }
    // Takes the note's place out and moves up the entries behind it that
    // their probe would no longer reach, so no place is left marked.
    void unindex(std::uint16_t note, std::int32_t id) noexcept {
        std::size_t i = home(id);
        while (places_[i].note != note) {
            if (places_[i].note == FREE) return;
            i = next(i);
        }
        for (std::size_t j = next(i); places_[j].note != FREE; j = next(j)) {
            const std::size_t h = home(places_[j].id);
            if (((j - h) & (PLACES - 1)) >= ((j - i) & (PLACES - 1))) {
                places_[i] = places_[j];
                i = j;
            }
        }
        places_[i] = Place{};
    }
    // f(channel, key) for every held note of the id, taken before the first
    // call, since f may release them; whether there was one.
    template <typename F>
    bool each_of_id(std::int32_t id, F& f) const noexcept {
        std::array<std::uint16_t, NOTES> found;
        std::size_t n = 0;
        for (std::size_t i = home(id); places_[i].note != FREE; i = next(i))
            if (places_[i].id == id) found[n++] = places_[i].note;
        for (std::size_t k = 0; k < n; ++k) f(found[k] / KEYS, found[k] % KEYS);
        return n > 0;
    }

    std::array<std::array<std::uint64_t, KEYS / WORD>, CHANNELS> held_{};  // a bit per key
    std::array<std::array<std::int32_t, KEYS>, CHANNELS> ids_{};           // of each held key; -1: none given
    std::array<Place, PLACES> places_{};
};

}  // namespace vantorium
