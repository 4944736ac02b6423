/*
 * Runs one thread that sleeps on a semaphore and, on each wake, first runs a requested report and
 * then executes the tasks whose bits are set in a shared mask. Schedulers post only when their bit
 * or flag was clear, so repeated requests coalesce. Destruction sets the stop flag, wakes the
 * thread and joins it.
 */
#include "framework/background.h"

#include <bit>
#include <cerrno>
#include <exception>
#include <string>

#include "framework/logger.h"
#include "framework/plugin.h"

namespace vantorium::fw {

BackgroundWorker::BackgroundWorker(std::shared_ptr<TaskExecutor> executor, std::function<void()> report)
    : executor_(std::move(executor)), report_(std::move(report)) {
    sem_init(&wake_, 0, 0);
    // Started last, because run() waits on the semaphore at once.
    thread_ = std::thread([this] { run(); });
}

BackgroundWorker::~BackgroundWorker() {
    stop_.store(true, std::memory_order_release);
    sem_post(&wake_);
    thread_.join();
    sem_destroy(&wake_);
}

bool BackgroundWorker::schedule(std::uint32_t task) noexcept {
    if (task >= 32) return false;
    const std::uint32_t bit = std::uint32_t{1} << task;
    // fetch_or returns the earlier mask: task 3 is bit 8, and a post follows only if 8 was clear.
    if ((pending_.fetch_or(bit, std::memory_order_acq_rel) & bit) == 0) sem_post(&wake_);
    return true;
}

void BackgroundWorker::request_report() noexcept {
    if (report_ && !report_pending_.exchange(true, std::memory_order_acq_rel)) sem_post(&wake_);
}

void BackgroundWorker::run() {
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        if (stop_.load(std::memory_order_acquire)) return;
        if (report_pending_.exchange(false, std::memory_order_acq_rel)) report_();
        // One wake takes the whole mask; a later post for a bit already taken finds 0 and does
        // nothing.
        std::uint32_t tasks = pending_.exchange(0, std::memory_order_acq_rel);
        while (tasks != 0) {
            const auto task = static_cast<std::uint32_t>(std::countr_zero(tasks));
            // Clears the lowest set bit: 0b1010 runs task 1, then 0b1000 is left for task 3.
            tasks &= tasks - 1;
            try {
                executor_->execute(task);
            } catch (...) {
                log_caught("a background task");
            }
        }
    }
}

}  // namespace vantorium::fw
