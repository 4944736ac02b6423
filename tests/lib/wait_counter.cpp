/*
 * Each wrapper adds to a per-thread tally, then forwards its arguments and result unchanged to the
 * C library's function. A WaitScope turns the tally on for its own thread and reports the growth
 * since it was built.
 */
#include "wait_counter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

namespace {

thread_local bool active = false;
// Never reset: a scope subtracts its starting value, so from 3 to 5 it reports 2.
thread_local std::size_t waits = 0;

void count() noexcept {
    if (active) ++waits;
}

// The C library's own function of that name.
template <typename F>
F next(const char* name) noexcept {
    // RTLD_NEXT searches past this program's own definition; a plain lookup could return the
    // wrapper, which would then call itself forever.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m) {
    static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    // Counted before the call, so an uncontended lock counts too.
    count();
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    count();
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    count();
    return real(l);
}
int sem_wait(sem_t* s) {
    static const auto real = next<int (*)(sem_t*)>("sem_wait");
    count();
    return real(s);
}
int nanosleep(const timespec* t, timespec* rest) {
    static const auto real = next<int (*)(const timespec*, timespec*)>("nanosleep");
    count();
    return real(t, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rest) {
    static const auto real = next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    count();
    return real(clock, flags, t, rest);
}

}  // extern "C"

namespace vantorium::test {

WaitScope::WaitScope() : before_(::waits) { active = true; }
// Clears the flag outright, so scopes on one thread must not nest.
WaitScope::~WaitScope() { active = false; }
std::size_t WaitScope::waits() const { return ::waits - before_; }

}  // namespace vantorium::test
