/*
 * Runs the rack listing and the custom module load one after the other on a single background
 * thread. A caller fills one of two request slots under the mutex and wakes the loop in run(),
 * which empties the slot, works with the mutex released and stores the result under it again. The
 * caller later collects that result by polling, so neither side waits for the other's work.
 */
#include "studio/library_worker.h"

#include <utility>

namespace vantorium {

LibraryWorker::~LibraryWorker() { stop(); }

void LibraryWorker::ask(Request& request, std::optional<std::filesystem::path> folder) {
    {
        const std::lock_guard lock(mutex_);
        request = Request{.wanted = true, .folder = std::move(folder)};
        if (!thread_.joinable()) thread_ = std::thread(&LibraryWorker::run, this);
    }
    wake_.notify_one();
}

void LibraryWorker::list_racks() { ask(racks_, racks_folder()); }

void LibraryWorker::load_custom_modules() { ask(modules_, modules_folder()); }

std::shared_ptr<const RackListing> LibraryWorker::listing() const {
    const std::lock_guard lock(mutex_);
    return listing_;
}

std::optional<std::uint32_t> LibraryWorker::take_custom_modules() {
    const std::lock_guard lock(mutex_);
    return std::exchange(loaded_, std::nullopt);
}

bool LibraryWorker::idle() const {
    const std::lock_guard lock(mutex_);
    return !busy_ && !racks_.wanted && !modules_.wanted;
}

void LibraryWorker::stop() {
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        // The flag reaches a listing in progress, which runs without the mutex. A module load has
        // no such flag, so stop() waits for it to end.
        stop_listing_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
    // Joined with the mutex released, because run() must take it again before it can return.
    thread_.join();
    const std::lock_guard lock(mutex_);
    thread_ = std::thread();
    // Left set, this would make the next thread return before it served a request.
    stopping_ = false;
    stop_listing_.store(false, std::memory_order_relaxed);
    racks_ = Request{};
    modules_ = Request{};
}

void LibraryWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || racks_.wanted || modules_.wanted; });
        if (stopping_) return;
        busy_ = true;
        if (modules_.wanted) {
            // Emptying the slot before the work starts lets a request that arrives meanwhile count
            // as new and run afterwards.
            const std::optional<std::filesystem::path> folder = std::exchange(modules_, Request{}).folder;
            lock.unlock();
            const std::uint32_t registered = vantorium::load_custom_modules(folder);
            lock.lock();
            loaded_ = registered;
        } else {
            const std::optional<std::filesystem::path> folder = std::exchange(racks_, Request{}).folder;
            lock.unlock();
            std::vector<RackLibraryEntry> entries;
            if (folder)
                entries = vantorium::list_racks(*folder, cache_, &stop_listing_);
            else
                cache_.files.clear();
            auto listed = std::make_shared<RackListing>(RackListing{.entries = std::move(entries)});
            lock.lock();
            // A listing cut short by stop() is not one.
            if (!stopping_) {
                listed->number = ++listings_;
                listing_ = std::move(listed);
            }
        }
        // Cleared under the same lock that stored the result, so a caller that sees idle() return
        // true also finds that result.
        busy_ = false;
    }
}

}  // namespace vantorium
