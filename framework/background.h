#pragma once
// The framework's background worker: one thread per instance that runs the
// plug-in's tasks. The audio thread schedules a task with one atomic OR and a
// semaphore post, neither of which waits or allocates.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace vantorium::fw {

class TaskExecutor;

class BackgroundWorker {
public:
    explicit BackgroundWorker(std::shared_ptr<TaskExecutor> executor);
    ~BackgroundWorker();  // runs nothing more; joins the thread
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Wait-free. Tasks 0 to 31; a task already waiting is not queued twice.
    bool schedule(std::uint32_t task) noexcept;

private:
    void run();

    std::shared_ptr<TaskExecutor> executor_;
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<bool> stop_{false};
    sem_t wake_;
    std::thread thread_;
};

}  // namespace vantorium::fw
