#pragma once
// Bounded lock-free queue with exactly one producer and one consumer. Neither
// side waits: a push into a full ring hands the element back, a pop from an
// empty ring returns nothing. Positions run over 0 .. 2*capacity-1 so that a
// full ring and an empty ring differ.
//
// One producer and one consumer at a time, not one thread each: an end may
// pass to another thread (the engine's consumer does, between the audio
// thread and a thread that applies a restore) only when all the last thread
// did with it happens before the next one's first use, through a lock both
// take or a store the next one acquires. Each end keeps its positions in
// plain members.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace vantorium {

template <typename T> class RingProducer;
template <typename T> class RingConsumer;

namespace detail {

template <typename T>
struct alignas(128) RingBlock {
    alignas(128) std::atomic<std::uint64_t> head{0};
    alignas(128) std::atomic<std::uint64_t> tail{0};
    alignas(128) T* buffer = nullptr;
    std::uint64_t capacity = 0;
    std::atomic<std::uint8_t> released{0};

    explicit RingBlock(std::uint64_t cap)
        : buffer(static_cast<T*>(::operator new(sizeof(T) * cap, std::align_val_t{alignof(T)}))),
          capacity(cap) {}

    std::uint64_t place(std::uint64_t q) const noexcept { return q < capacity ? q : q - capacity; }
    std::uint64_t next(std::uint64_t q) const noexcept { return q + 1 == 2 * capacity ? 0 : q + 1; }
    bool full(std::uint64_t h, std::uint64_t t) const noexcept {
        return t >= h ? t - h == capacity : t + capacity == h;
    }

    // Called by the last half to go: destroys what is still queued, then itself.
    void destroy() noexcept {
        std::uint64_t h = head.load(std::memory_order_acquire);
        const std::uint64_t t = tail.load(std::memory_order_acquire);
        while (h != t) {
            std::destroy_at(buffer + place(h));
            h = next(h);
        }
        ::operator delete(buffer, std::align_val_t{alignof(T)});
        delete this;
    }

    // Each half calls this once; the second caller frees the ring.
    void release() noexcept {
        if (released.fetch_or(0x80, std::memory_order_acq_rel) & 0x80) destroy();
    }
};

}  // namespace detail

template <typename T>
class RingProducer {
public:
    RingProducer() = default;
    RingProducer(RingProducer&& o) noexcept { swap(o); }
    RingProducer& operator=(RingProducer&& o) noexcept {
        if (this != &o) {
            reset();
            swap(o);
        }
        return *this;
    }
    RingProducer(const RingProducer&) = delete;
    RingProducer& operator=(const RingProducer&) = delete;
    ~RingProducer() { reset(); }

    explicit operator bool() const noexcept { return block_ != nullptr; }

    // On a full ring the element comes back to the caller.
    std::optional<T> push(T&& value) noexcept {
        auto* b = block_;
        if (b->full(cached_head_, tail_)) {
            cached_head_ = b->head.load(std::memory_order_acquire);
            if (b->full(cached_head_, tail_)) return std::optional<T>(std::move(value));
        }
        std::construct_at(b->buffer + b->place(tail_), std::move(value));
        tail_ = b->next(tail_);
        b->tail.store(tail_, std::memory_order_release);
        return std::nullopt;
    }

    // Convenience for copyable elements: true when the element went in.
    bool try_push(const T& value) noexcept {
        T copy = value;
        return !push(std::move(copy)).has_value();
    }

    // How many pushes would go in now, at least: the consumer may take more
    // meanwhile, never fewer, so a producer that finds room for a batch here
    // can push all of it.
    std::size_t room() noexcept {
        auto* b = block_;
        cached_head_ = b->head.load(std::memory_order_acquire);
        const std::uint64_t used = tail_ >= cached_head_ ? tail_ - cached_head_ : tail_ + 2 * b->capacity - cached_head_;
        return static_cast<std::size_t>(b->capacity - used);
    }

    void reset() noexcept {
        if (block_) {
            block_->release();
            block_ = nullptr;
        }
    }

private:
    template <typename U>
    friend std::pair<RingProducer<U>, RingConsumer<U>> make_ring(std::size_t);
    explicit RingProducer(detail::RingBlock<T>* b) : block_(b) {}
    void swap(RingProducer& o) noexcept {
        std::swap(block_, o.block_);
        std::swap(cached_head_, o.cached_head_);
        std::swap(tail_, o.tail_);
    }

    detail::RingBlock<T>* block_ = nullptr;
    std::uint64_t cached_head_ = 0;
    std::uint64_t tail_ = 0;
};

template <typename T>
class RingConsumer {
public:
    RingConsumer() = default;
    RingConsumer(RingConsumer&& o) noexcept { swap(o); }
    RingConsumer& operator=(RingConsumer&& o) noexcept {
        if (this != &o) {
            reset();
            swap(o);
        }
        return *this;
    }
    RingConsumer(const RingConsumer&) = delete;
    RingConsumer& operator=(const RingConsumer&) = delete;
    ~RingConsumer() { reset(); }

    explicit operator bool() const noexcept { return block_ != nullptr; }

    std::optional<T> pop() noexcept {
        auto* b = block_;
        if (head_ == cached_tail_) {
            cached_tail_ = b->tail.load(std::memory_order_acquire);
            if (head_ == cached_tail_) return std::nullopt;
        }
        T* slot = b->buffer + b->place(head_);
        std::optional<T> out(std::move(*slot));
        std::destroy_at(slot);
        head_ = b->next(head_);
        b->head.store(head_, std::memory_order_release);
        return out;
    }

    void reset() noexcept {
        if (block_) {
            // Publish how far we read so the last half destroys only what is left.
            block_->head.store(head_, std::memory_order_release);
            block_->release();
            block_ = nullptr;
        }
    }

private:
    template <typename U>
    friend std::pair<RingProducer<U>, RingConsumer<U>> make_ring(std::size_t);
    explicit RingConsumer(detail::RingBlock<T>* b) : block_(b) {}
    void swap(RingConsumer& o) noexcept {
        std::swap(block_, o.block_);
        std::swap(head_, o.head_);
        std::swap(cached_tail_, o.cached_tail_);
    }

    detail::RingBlock<T>* block_ = nullptr;
    std::uint64_t head_ = 0;
    std::uint64_t cached_tail_ = 0;
};

// Allocates the shared block and its buffer; the only allocation a ring makes.
template <typename T>
std::pair<RingProducer<T>, RingConsumer<T>> make_ring(std::size_t capacity) {
    auto* block = new detail::RingBlock<T>(capacity == 0 ? 1 : capacity);
    return {RingProducer<T>(block), RingConsumer<T>(block)};
}

}  // namespace vantorium
