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
        // Only a full index, which these notes never make, leaves one out.
        if (id >= 0 && !index(note_of(channel, key), id)) ids_[channel][key] = -1;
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
    // - by its id, when it names its note so (VST3's note off) and a held
    //   note has that id: the note of the id on the event's own channel and
    //   key when there is one (a host that gives every note one id ends them
    //   one at a time), else every held note of the id;
    // - with one channel and one key, that key, held or not (a note off of a
    //   key no note holds does no harm); but not when the event carries an id
    //   and a note of another id holds the key now (the host's note of that
    //   id was already ended by the one that took its key);
    // - with a wildcard, every held note on the channels and keys it matches,
    //   and of its id when it carries one.
    // f may release the note it is given, and no other.
    template <typename F>
    void each_named(const fw::NoteEvent& e, F&& f) const noexcept {
        const bool one = e.channel >= 0 && e.channel < CHANNELS && e.note >= 0 && e.note < KEYS;
        if (e.by_id && e.note_id >= 0) {
            if (one && held(e.channel, e.note) && ids_[e.channel][e.note] == e.note_id) {
                f(e.channel, e.note);
                return;
            }
            if (each_of_id(e.note_id, f)) return;
        }
        if (e.channel >= CHANNELS || e.note >= KEYS) return;
        if (one) {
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
    // note, whatever ids the host gives: each id that a held note has takes
    // one place (open addressing, linear probing), which holds the first and
    // the last of its notes, in the order held, in a list through next_ and
    // prev_. No more ids than notes in twice as many places: a probe ends at
    // a free place within a few steps. The probes stop after one round all
    // the same, so that not even a table somehow full hangs the audio thread.
    static constexpr std::size_t PLACES = 2 * NOTES;
    static constexpr std::uint16_t NONE = 0xFFFF;
    static_assert(std::has_single_bit(PLACES) && NOTES < NONE);
    struct Place {
        std::int32_t id = -1;
        std::uint16_t first = NONE;  // NONE: a free place
        std::uint16_t last = NONE;
    };
    static constexpr std::size_t next(std::size_t i) noexcept { return (i + 1) & (PLACES - 1); }
    static constexpr std::size_t home(std::int32_t id) noexcept {
        // Fibonacci hashing: consecutive ids, as hosts count them, spread out.
        return (static_cast<std::uint32_t>(id) * 2654435769u) >> (32 - std::countr_zero(PLACES));
    }
    // The id's place, else the free place where it would go; PLACES for
    // neither, which only a full table would give.
    std::size_t find(std::int32_t id) const noexcept {
        std::size_t i = home(id);
        for (std::size_t n = 0; n < PLACES; ++n, i = next(i))
            if (places_[i].first == NONE || places_[i].id == id) return i;
        return PLACES;
    }
    // The note goes last in its id's list; false when no place is left.
    bool index(std::uint16_t note, std::int32_t id) noexcept {
        const std::size_t i = find(id);
        if (i == PLACES) return false;
        Place& p = places_[i];
        next_[note] = NONE;
        prev_[note] = p.last;
        if (p.first == NONE) {
            p = Place{id, note, note};
        } else {
            next_[p.last] = note;
            p.last = note;
        }
        return true;
    }
    void unindex(std::uint16_t note, std::int32_t id) noexcept {
        const std::size_t i = find(id);
        if (i == PLACES || places_[i].first == NONE) return;
        Place& p = places_[i];
        const std::uint16_t before = prev_[note], after = next_[note];
        (before == NONE ? p.first : next_[before]) = after;
        (after == NONE ? p.last : prev_[after]) = before;
        if (p.first == NONE) free_place(i);
    }
    // Moves up the places behind i that their probe would no longer reach
    // past a free one, so no place is left marked.
    void free_place(std::size_t i) noexcept {
        std::size_t j = next(i);
        for (std::size_t n = 1; n < PLACES && places_[j].first != NONE; ++n, j = next(j)) {
            const std::size_t h = home(places_[j].id);
            if (((j - h) & (PLACES - 1)) >= ((j - i) & (PLACES - 1))) {
                places_[i] = places_[j];
                i = j;
            }
        }
        places_[i] = Place{};
    }
    // f(channel, key) for every held note of the id, in the order held;
    // whether there was one.
    template <typename F>
    bool each_of_id(std::int32_t id, F& f) const noexcept {
        const std::size_t i = find(id);
        if (i == PLACES || places_[i].first == NONE) return false;
        for (std::uint16_t n = places_[i].first; n != NONE;) {
            const std::uint16_t after = next_[n];  // before f, which may release n
            f(n / KEYS, n % KEYS);
            n = after;
        }
        return true;
    }

    std::array<std::array<std::uint64_t, KEYS / WORD>, CHANNELS> held_{};  // a bit per key
    std::array<std::array<std::int32_t, KEYS>, CHANNELS> ids_{};           // of each held key; -1: none given
    std::array<Place, PLACES> places_{};
    std::array<std::uint16_t, NOTES> next_{}, prev_{};  // of each held note with an id, in its id's list
};

}  // namespace vantorium
