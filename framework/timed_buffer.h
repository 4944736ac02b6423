#pragma once
// A fixed buffer of timed items (each has a `time`) for one host block:
// sized once off the audio thread, then filled in any order, sorted by time
// on demand and thinned when full, without allocating. Sorting is stable (a
// merge sort into a scratch buffer of the same size), n log n at most and
// nothing for items that came in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vantorium::fw {

template <typename T>
class TimedBuffer {
public:
    // Not on the audio thread.
    void reserve(std::size_t capacity) {
        items_.resize(capacity);
        scratch_.resize(capacity);
        count_ = 0;
        sorted_ = true;
    }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    bool full() const noexcept { return count_ == items_.size(); }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    const T& back() const noexcept { return items_[count_ - 1]; }
    const T* data() const noexcept { return items_.data(); }

    void clear() noexcept {
        count_ = 0;
        sorted_ = true;
    }
    // Not when full.
    void push(const T& item) noexcept {
        if (count_ > 0 && item.time < items_[count_ - 1].time) sorted_ = false;
        items_[count_++] = item;
    }
    // The first n items are used up.
    void drop_front(std::size_t n) noexcept {
        if (n == 0) return;
        std::copy(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.begin() + static_cast<std::ptrdiff_t>(count_),
                  items_.begin());
        count_ -= n;
    }

    void sort() noexcept {
        if (sorted_) return;
        merge_sort(items_.data(), scratch_.data(), count_);
        sorted_ = true;
    }

    // For a buffer of values of which the last of each key is what counts:
    // makes room by dropping, first, every item that a later one of its key
    // at the same time overrides; then, while more than half the buffer is
    // still taken, items of the keys that hold the most, each such key kept
    // to one quota of items spread evenly over its own, its first and last
    // among them. The last item of each key always stays, and the order is
    // kept. `key` gives each item a key below keys; `table` is scratch space
    // of 2 * keys entries.
    template <typename Key>
    void thin(Key&& key, std::size_t keys, std::span<std::uint32_t> table) noexcept {
        sort();
        const std::span<std::uint32_t> counts = table.first(keys), seen = table.subspan(keys, keys);
        constexpr std::uint32_t NONE = UINT32_MAX;  // times stay below it: see the callers' clamps
        std::fill(counts.begin(), counts.end(), NONE);
        keep_from_back([&](const T& item) {
            std::uint32_t& later = counts[key(item)];
            if (later == item.time) return false;
            later = item.time;
            return true;
        });
        const std::size_t room = items_.size() / 2;
        if (count_ <= room) return;

        std::fill(counts.begin(), counts.end(), 0u);
        std::fill(seen.begin(), seen.end(), 0u);
        std::uint32_t most = 0;
        for (std::size_t i = 0; i < count_; ++i) most = std::max(most, ++counts[key(items_[i])]);
        // The largest quota that fits the room (1 when even that does not).
        std::uint32_t lo = 1, hi = most;
        while (lo < hi) {
            const std::uint32_t q = lo + (hi - lo + 1) / 2;
            std::size_t total = 0;
            for (const std::uint32_t c : counts) total += std::min(c, q);
            if (total <= room) lo = q;
            else hi = q - 1;
        }
        const std::uint64_t quota = lo;
        // Counted from the last (0), a key's items at floor(m * (c - 1) / (quota - 1)), m < quota, stay.
        keep_from_back([&](const T& item) {
            const std::uint32_t k = key(item);
            const std::uint64_t c = counts[k], j = seen[k]++;
            if (c <= quota) return true;
            if (quota == 1) return j == 0;
            const std::uint64_t m = (j * (quota - 1) + (c - 2)) / (c - 1);  // ceil(j * (quota - 1) / (c - 1))
            return m * (c - 1) / (quota - 1) == j;
        });
    }

private:
    // Keeps the items `keep` accepts, visited from the last to the first.
    template <typename Keep>
    void keep_from_back(Keep&& keep) noexcept {
        std::size_t w = count_;
        for (std::size_t i = count_; i-- > 0;)
            if (keep(items_[i])) items_[--w] = items_[i];
        drop_front(w);
    }

    static void merge_sort(T* a, T* tmp, std::size_t n) noexcept {
        constexpr std::size_t RUN = 16;  // sorted by insertion first: cheaper than merging that small
        for (std::size_t lo = 0; lo < n; lo += RUN) {
            const std::size_t hi = std::min(lo + RUN, n);
            for (std::size_t i = lo + 1; i < hi; ++i) {
                T x = a[i];
                std::size_t j = i;
                for (; j > lo && x.time < a[j - 1].time; --j) a[j] = a[j - 1];
                a[j] = x;
            }
        }
        T* src = a;
        T* dst = tmp;
        for (std::size_t width = RUN; width < n; width *= 2) {
            for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                std::size_t i = lo, j = mid, k = lo;
                // Ties go to the left run: stable.
                while (i < mid && j < hi) dst[k++] = src[j].time < src[i].time ? src[j++] : src[i++];
                while (i < mid) dst[k++] = src[i++];
                while (j < hi) dst[k++] = src[j++];
            }
            std::swap(src, dst);
        }
        if (src != a) std::copy(src, src + n, a);
    }

    std::vector<T> items_;
    std::vector<T> scratch_;
    std::size_t count_ = 0;
    bool sorted_ = true;
};

}  // namespace vantorium::fw
