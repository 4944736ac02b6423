// The studio lock as the thread sanitizer sees it: taken with another lock in
// opposite orders by two threads, it is reported as a potential deadlock, as
// two std::mutex would be, so a change that breaks the lock order of the
// shared studio fails the sanitizer's run of the threaded tests. Each case
// runs in a child process, whose standard error gets the report; its two
// threads run one after the other, so nothing deadlocks for real.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "studio/timed_lock.h"

#if defined(__SANITIZE_THREAD__)
namespace {

// How both threads take the studio lock.
enum class StudioTake { Wait, WaitAtMost, Try };

struct LockOrderCase {
    const char* what;
    StudioTake take;
    bool inverted;  // the second thread takes the other lock first
    bool reported;
};

constexpr LockOrderCase LOCK_ORDER_CASES[] = {
    {"waiting, inverted", StudioTake::Wait, true, true},
    // A save's wait of at most 400 ms: still a wait that another thread can stall.
    {"waiting at most a while, inverted", StudioTake::WaitAtMost, true, true},
    // A try never waits, so it closes no cycle.
    {"trying, inverted", StudioTake::Try, true, false},
    {"waiting, in one order", StudioTake::Wait, false, false},
};

// The exit code the child's sanitizer gives a run that reported.
constexpr int REPORTED_EXIT = 66;

void take_studio(vantorium::TimedLock& studio, StudioTake take) {
    switch (take) {
        case StudioTake::Wait: studio.lock(); return;
        case StudioTake::WaitAtMost:
            if (!studio.try_lock_for(std::chrono::seconds(10))) std::abort();
            return;
        case StudioTake::Try:
            if (!studio.try_lock()) std::abort();
            return;
    }
}

[[noreturn]] void take_both_orders(const LockOrderCase& c) {
    vantorium::TimedLock studio;
    std::mutex other;
    const auto studio_first = [&] {
        take_studio(studio, c.take);
        other.lock();
        other.unlock();
        studio.unlock();
    };
    const auto other_first = [&] {
        other.lock();
        take_studio(studio, c.take);
        studio.unlock();
        other.unlock();
    };
    std::thread(studio_first).join();
    if (c.inverted)
        std::thread(other_first).join();
    else
        std::thread(studio_first).join();
    std::exit(0);
}

// The child's sanitizer options: deadlock detection on, a known exit code.
class ChildSanitizerOptions {
public:
    ChildSanitizerOptions() {
        const char* old = std::getenv("TSAN_OPTIONS");
        if (old) saved_ = old;
        const std::string options = saved_ + (saved_.empty() ? "" : ":") +
                                    "detect_deadlocks=1:halt_on_error=0:exitcode=" + std::to_string(REPORTED_EXIT);
        setenv("TSAN_OPTIONS", options.c_str(), 1);
    }
    ~ChildSanitizerOptions() {
        if (saved_.empty())
            unsetenv("TSAN_OPTIONS");
        else
            setenv("TSAN_OPTIONS", saved_.c_str(), 1);
    }
    ChildSanitizerOptions(const ChildSanitizerOptions&) = delete;
    ChildSanitizerOptions& operator=(const ChildSanitizerOptions&) = delete;

private:
    std::string saved_;
};

}  // namespace

TEST(StudioLockOrder, TheSanitizerReportsAnInversionThroughTheStudioLock) {
    // The child is this program run again: its threads start from nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ChildSanitizerOptions options;
    for (const LockOrderCase& c : LOCK_ORDER_CASES) {
        SCOPED_TRACE(c.what);
        if (c.reported)
            EXPECT_EXIT(take_both_orders(c), ::testing::ExitedWithCode(REPORTED_EXIT),
                        "lock-order-inversion \\(potential deadlock\\)");
        else
            EXPECT_EXIT(take_both_orders(c), ::testing::ExitedWithCode(0), "");
    }
}
#else
TEST(StudioLockOrder, TheSanitizerReportsAnInversionThroughTheStudioLock) {
    GTEST_SKIP() << "what is checked is the thread sanitizer's report";
}
#endif
