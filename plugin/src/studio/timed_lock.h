#pragma once
// A lock that can be waited for with a time limit, for the studio lock.
//
// std::timed_mutex waits with pthread_mutex_clocklock, which the thread
// sanitizer of our toolchain does not follow: it would see the holder of a
// lock taken that way as holding nothing. This one is a plain mutex, a flag
// and a condition variable, whose timed wait (on the steady clock, so a change
// of the wall clock never stretches it) every tool follows. It meets the
// standard's timed-lockable requirements, so std::unique_lock works with it.
// The mutex inside is held only for a few instructions, never while the lock
// itself is held.
//
// Under the thread sanitizer the lock tells it when it is taken and released,
// so that the sanitizer sees it held as it sees a std::mutex held, and reports
// a lock-order inversion through it; the inner mutex and flag are hidden from
// it then, the annotations giving the same ordering.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vantorium {

class TimedLock {
public:
    TimedLock() noexcept { Tsan::created(id()); }
    ~TimedLock() { Tsan::destroyed(id()); }
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;

    void lock() {
        Tsan::before_lock(id(), Tsan::WAIT);
        {
            std::unique_lock<std::mutex> guard(state_);
            free_.wait(guard, [this] { return !held_; });
            held_ = true;
        }
        Tsan::after_lock(id(), Tsan::WAIT, true);
    }

    bool try_lock() {
        Tsan::before_lock(id(), Tsan::TRY);
        bool taken = false;
        {
            const std::lock_guard<std::mutex> guard(state_);
            taken = !held_;
            if (taken) held_ = true;
        }
        Tsan::after_lock(id(), Tsan::TRY, taken);
        return taken;
    }

    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }

    // A wait with a time limit still waits: the lock order holds for it as
    // for lock(), and the sanitizer is told it is one.
    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        Tsan::before_lock(id(), Tsan::WAIT);
        bool taken = false;
        {
            std::unique_lock<std::mutex> guard(state_);
            taken = free_.wait_until(guard, deadline, [this] { return !held_; });
            if (taken) held_ = true;
        }
        Tsan::after_lock(id(), Tsan::WAIT, taken);
        return taken;
    }

    void unlock() {
        Tsan::before_unlock(id());
        {
            const std::lock_guard<std::mutex> guard(state_);
            held_ = false;
        }
        free_.notify_one();
        Tsan::after_unlock(id());
    }

private:
    // What the sanitizer knows the lock by: not the object's own address,
    // which is the inner mutex's.
    void* id() noexcept { return &held_; }

    // The sanitizer's mutex annotations; nothing in other builds.
    struct Tsan {
#if defined(__SANITIZE_THREAD__)
        static constexpr unsigned WAIT = 0;
        static constexpr unsigned TRY = __tsan_mutex_try_lock;
        static void created(void* m) noexcept { __tsan_mutex_create(m, 0); }
        static void destroyed(void* m) noexcept { __tsan_mutex_destroy(m, 0); }
        static void before_lock(void* m, unsigned kind) noexcept { __tsan_mutex_pre_lock(m, kind); }
        static void after_lock(void* m, unsigned kind, bool taken) noexcept {
            __tsan_mutex_post_lock(m, taken ? kind : kind | __tsan_mutex_try_lock_failed, 0);
        }
        static void before_unlock(void* m) noexcept { __tsan_mutex_pre_unlock(m, 0); }
        static void after_unlock(void* m) noexcept { __tsan_mutex_post_unlock(m, 0); }
#else
        static constexpr unsigned WAIT = 0;
        static constexpr unsigned TRY = 0;
        static void created(void*) noexcept {}
        static void destroyed(void*) noexcept {}
        static void before_lock(void*, unsigned) noexcept {}
        static void after_lock(void*, unsigned, bool) noexcept {}
        static void before_unlock(void*) noexcept {}
        static void after_unlock(void*) noexcept {}
#endif
    };

    std::mutex state_;
    std::condition_variable free_;
    bool held_ = false;  // guarded by state_
};

}  // namespace vantorium
