#pragma once
// Counting this process's threads, for the tests that hold that a window or
// an instance takes its threads with it. A joined thread stays listed in
// /proc for a moment after the join returns (until the kernel reaps it),
// which on a busy machine can be long enough to be counted: so a count is
// taken once the process has had the time to settle, never straight away.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantorium::test {

// The threads of this process now.
inline int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The count to compare later ones with: the least seen over a tenth of a
// second, so that a thread that is just ending is not counted in.
inline int base_thread_count() {
    int least = thread_count();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        least = std::min(least, thread_count());
    }
    return least;
}

// The count once it is back down to `base`, or what it still is after two
// seconds: a thread left running never leaves, one that is ending soon does.
inline int thread_count_back_to(int base) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = thread_count();
    while (n > base && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = thread_count();
    }
    return n;
}

}  // namespace vantorium::test
