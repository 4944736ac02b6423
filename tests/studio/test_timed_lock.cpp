// The studio lock on one thread: however it was taken, it is held, so no
// try and no wait with a time limit takes it a second time (two holders of
// the studio); once released it is free to all of them again. The threaded
// tests see such a fault only when their threads happen to meet.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

#include "studio/timed_lock.h"

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::timed_lock {
namespace {

using std::chrono::milliseconds;
using Held = std::unique_lock<TimedLock>;

// Long enough to be a real wait on the condition variable, short enough
// that the failed waits below add up to a fraction of a second.
constexpr milliseconds SHORT{5};

// A way of taking the lock, what it took given back as a unique_lock.
struct Way {
    const char* name;
    Held (*take)(TimedLock&);
};
constexpr Way WAYS[] = {
    {"lock", [](TimedLock& l) { l.lock(); return Held(l, std::adopt_lock); }},
    {"try_lock", [](TimedLock& l) { return l.try_lock() ? Held(l, std::adopt_lock) : Held(); }},
    {"try_lock_for", [](TimedLock& l) { return l.try_lock_for(SHORT) ? Held(l, std::adopt_lock) : Held(); }},
    {"try_lock_until_steady",
     [](TimedLock& l) {
         return l.try_lock_until(std::chrono::steady_clock::now() + SHORT) ? Held(l, std::adopt_lock) : Held();
     }},
    // Another clock takes the condition variable's other timed wait.
    {"try_lock_until_system",
     [](TimedLock& l) {
         return l.try_lock_until(std::chrono::system_clock::now() + SHORT) ? Held(l, std::adopt_lock) : Held();
     }},
    {"unique_lock_for", [](TimedLock& l) { return Held(l, SHORT); }},
};
void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

// A second taker; what it takes it lets go at once.
struct Probe {
    const char* name;
    bool (*take)(TimedLock&);
};
constexpr Probe PROBES[] = {
    {"try_lock", [](TimedLock& l) { return l.try_lock(); }},
    {"try_lock_for(0 ms)", [](TimedLock& l) { return l.try_lock_for(milliseconds(0)); }},
    {"try_lock_for(5 ms)", [](TimedLock& l) { return l.try_lock_for(SHORT); }},
};
bool probe_takes(const Probe& p, TimedLock& l) {
    const bool taken = p.take(l);
    if (taken) l.unlock();
    return taken;
}

class TimedLockTaken : public testing::TestWithParam<Way> {};

// Twice: a release leaves the lock as a new one is, to be taken the same way.
TEST_P(TimedLockTaken, RefusesEveryOtherTakerUntilReleased) {
    TimedLock lock;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Held held = GetParam().take(lock);
        ASSERT_TRUE(held.owns_lock()) << "not taken";
        for (const Probe& p : PROBES) EXPECT_FALSE(probe_takes(p, lock)) << p.name << " took the held lock";
        held.unlock();
        // ASSERT: a lock left held would hang the next round's lock().
        for (const Probe& p : PROBES) ASSERT_TRUE(probe_takes(p, lock)) << p.name << " missed the released lock";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, TimedLockTaken, testing::ValuesIn(WAYS),
                         [](const testing::TestParamInfo<Way>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vantorium::test::timed_lock
