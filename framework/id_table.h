#pragma once
// A fixed table from 32-bit host ids to 32-bit values, built once and then
// only read: open addressing with linear probing, at most half full, so a
// lookup is a few probes whatever the number of ids. Lookups never allocate,
// lock or throw, which the audio thread needs for every automation point.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorium::fw {

class IdTable {
public:
    // Room for `count` ids; insert() past that is refused.
    explicit IdTable(std::size_t count = 0)
        : entries_(std::bit_ceil(std::max<std::size_t>(count * 2, 2))), limit_(count) {}

    // False when the id is there already or the table is full.
    bool insert(std::uint32_t id, std::uint32_t value) {
        if (size_ >= limit_) return false;
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            Entry& e = entries_[i];
            if (!e.used) {
                e = Entry{id, value, true};
                ++size_;
                return true;
            }
            if (e.id == id) return false;
        }
    }

    std::optional<std::uint32_t> find(std::uint32_t id) const noexcept {
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            const Entry& e = entries_[i];
            if (!e.used) return std::nullopt;
            if (e.id == id) return e.value;
        }
    }

    std::size_t size() const noexcept { return size_; }

private:
    struct Entry {
        std::uint32_t id = 0;
        std::uint32_t value = 0;
        bool used = false;
    };
    std::size_t mask() const noexcept { return entries_.size() - 1; }
    // Fibonacci hashing: runs of neighbouring ids (the MIDI controller
    // parameters) spread over the table instead of clustering.
    std::size_t home(std::uint32_t id) const noexcept {
        return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }

    std::vector<Entry> entries_;
    std::size_t limit_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vantorium::fw
