#include "background.h"

#include <bit>
#include <cerrno>
#include <exception>
#include <string>

#include "logger.h"
#include "plugin.h"

namespace vantorium::fw {

BackgroundWorker::BackgroundWorker(std::shared_ptr<TaskExecutor> executor) : executor_(std::move(executor)) {
    sem_init(&wake_, 0, 0);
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
    if ((pending_.fetch_or(bit, std::memory_order_acq_rel) & bit) == 0) sem_post(&wake_);
    return true;
}

void BackgroundWorker::run() {
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        if (stop_.load(std::memory_order_acquire)) return;
        std::uint32_t tasks = pending_.exchange(0, std::memory_order_acq_rel);
        while (tasks != 0) {
            const auto task = static_cast<std::uint32_t>(std::countr_zero(tasks));
            tasks &= tasks - 1;
            try {
                executor_->execute(task);
            } catch (const std::exception& e) {
                log_error(std::string("background task failed: ") + e.what());
            } catch (...) {
                log_error("background task failed");
            }
        }
    }
}

}  // namespace vantorium::fw
