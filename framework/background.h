#pragma once
// The framework's background worker: one thread per instance that runs the
// plug-in's tasks, and the instance's report of what failed on the audio
// thread. The audio thread schedules either with one atomic store and a
// semaphore post, neither of which waits or allocates.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vantorium::fw {

class TaskExecutor;

class BackgroundWorker {
public:
    // `report` runs on the worker's thread whenever request_report() asked
    // for it; it must not throw.
    explicit BackgroundWorker(std::shared_ptr<TaskExecutor> executor, std::function<void()> report = {});
    ~BackgroundWorker();  // runs nothing more; joins the thread
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Wait-free. Tasks 0 to 31; a task already waiting is not queued twice.
    bool schedule(std::uint32_t task) noexcept;
    // Wait-free; requests before the report runs coalesce.
    void request_report() noexcept;

private:
    void run();

    std::shared_ptr<TaskExecutor> executor_;
    std::function<void()> report_;
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<bool> report_pending_{false};
    std::atomic<bool> stop_{false};
    sem_t wake_;
    std::thread thread_;
};

}  // namespace vantorium::fw
