#pragma once
// Counts, on the current thread while a scope is active, the calls that
// block: mutex and read-write locks, semaphore waits and sleeps (a condition
// wait always takes its mutex first).
// The test program's own definitions stand in front of the C library's, so
// every such call made in this program passes through them. Try-locks are
// not counted: the audio path may try the snapshot lock.
#include <cstddef>

namespace vantorium::test {

class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    std::size_t waits() const;

private:
    std::size_t before_;
};

}  // namespace vantorium::test
