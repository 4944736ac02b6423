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
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantorium {

class TimedLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(state_);
        free_.wait(guard, [this] { return !held_; });
        held_ = true;
    }

    bool try_lock() {
        const std::lock_guard<std::mutex> guard(state_);
        if (held_) return false;
        held_ = true;
        return true;
    }

    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }

    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> guard(state_);
        if (!free_.wait_until(guard, deadline, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }

    void unlock() {
        {
            const std::lock_guard<std::mutex> guard(state_);
            held_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex state_;
    std::condition_variable free_;
    bool held_ = false;  // guarded by state_
};

}  // namespace vantorium
