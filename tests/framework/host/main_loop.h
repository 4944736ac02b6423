/*
 * Keeps timers and file descriptors in two maps and serves both from one thread inside run_for.
 * Each turn sleeps in poll until a descriptor is readable, the nearest timer is due or the time is
 * up, then calls the descriptors' callbacks and after them the due timers. Nothing is locked, so
 * registering and running belong on the same thread.
 */
#pragma once
// The test hosts' main thread: timers and file descriptors the plug-in
// registers, run for a while as a host's event loop runs them.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace host {

class MainLoop {
public:
    using Clock = std::chrono::steady_clock;

    // `f` gets the timer's id.
    std::uint32_t add_timer(std::uint32_t period_ms, std::function<void(std::uint32_t)> f) {
        const std::uint32_t id = next_id_++;
        const auto period = std::chrono::milliseconds(std::max<std::uint32_t>(period_ms, 1));
        timers_[id] = Timer{period, Clock::now() + period, std::move(f)};
        return id;
    }
    bool remove_timer(std::uint32_t id) { return timers_.erase(id) > 0; }
    bool add_fd(int fd, std::function<void(int)> f) { return fds_.emplace(fd, std::move(f)).second; }
    bool remove_fd(int fd) { return fds_.erase(fd) > 0; }
    std::size_t timers() const { return timers_.size(); }
    std::size_t fds() const { return fds_.size(); }
    std::vector<std::uint32_t> periods() const {
        std::vector<std::uint32_t> p;
        for (const auto& [id, t] : timers_) p.push_back(static_cast<std::uint32_t>(t.period.count()));
        return p;
    }

    // Calls back what is due until `duration` has passed. A callback may add
    // or remove timers and descriptors.
    void run_for(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            auto wake = end;
            for (const auto& [id, t] : timers_) wake = std::min(wake, t.next);
            std::vector<pollfd> polled;
            for (const auto& [fd, f] : fds_) polled.push_back(pollfd{fd, POLLIN, 0});
            // Cut to whole milliseconds: 0.6 ms left gives 0, so poll returns at once and the loop
            // turns again until the time is reached. A negative rest is raised to 0 because poll
            // takes a negative timeout as endless.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0)));
            for (const pollfd& p : polled)
                if (p.revents & POLLIN)
                    if (auto it = fds_.find(p.fd); it != fds_.end()) {
                        // Copied, because the callback may remove its own descriptor and would
                        // otherwise destroy the function it is running in.
                        auto f = it->second;
                        f(p.fd);
                    }
            const auto now = Clock::now();
            std::vector<std::uint32_t> due;
            for (const auto& [id, t] : timers_)
                if (t.next <= now) due.push_back(id);
            // The ids were collected first, since callbacks may change the map; a timer removed by
            // an earlier callback of this turn is skipped.
            for (std::uint32_t id : due) {
                auto it = timers_.find(id);
                if (it == timers_.end()) continue;
                // Counted from now, so missed ticks are not made up: a 10 ms timer served 25 ms
                // late is called once and is next due 10 ms after that.
                it->second.next = now + it->second.period;
                auto f = it->second.f;
                f(id);
            }
        }
    }

private:
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point next;
        std::function<void(std::uint32_t)> f;
    };
    std::map<std::uint32_t, Timer> timers_;
    std::map<int, std::function<void(int)>> fds_;
    std::uint32_t next_id_ = 1;
};

}  // namespace host
