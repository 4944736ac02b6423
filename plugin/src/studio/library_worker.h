#pragma once
// The data folder's slow work for the editor, on a thread of its own: the
// Rack Library listed (the module counts kept by file, so that a listing
// reads only the files that are new or changed) and the custom modules
// loaded again. The editor asks, and takes the results at the start of a
// frame; it never waits on the folder.
//
// Threads: the worker's thread takes none of StudioShared's locks
// (shared.h); registering custom modules takes only the registry's own. Its
// one mutex guards the requests and the results, and is held for nothing
// else: no file is read and no other lock is taken while it is held. The
// thread starts with the first request; stop() and the destructor end it and
// join it (a listing under way stops at its next file), and a request after
// stop() starts it again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "studio/data_folder.h"

namespace vantorium {

// One listing of the Rack Library.
struct RackListing {
    std::vector<RackLibraryEntry> entries;  // as list_racks gives them
    std::uint64_t number = 0;               // 1 for the worker's first listing, and so on
};

class LibraryWorker {
public:
    LibraryWorker() = default;
    ~LibraryWorker();
    LibraryWorker(const LibraryWorker&) = delete;
    LibraryWorker& operator=(const LibraryWorker&) = delete;

    // Asks for the Rack Library to be listed again; returns at once. The
    // folder is looked up here, on the caller's thread. Asking again before
    // the listing starts asks once.
    void list_racks();
    // Asks for the custom modules to be loaded again; returns at once.
    void load_custom_modules();

    // The latest listing; none before the first is done.
    std::shared_ptr<const RackListing> listing() const;
    // The number of definitions the latest load of the custom modules
    // registered, once: none when no load finished since the last call.
    std::optional<std::uint32_t> take_custom_modules();
    // Whether nothing is asked for or under way.
    bool idle() const;

    // Ends the thread and joins it; what was asked and not begun is dropped.
    void stop();

private:
    struct Request {
        bool wanted = false;
        std::optional<std::filesystem::path> folder;  // none: no data folder
    };

    void ask(Request& request, std::optional<std::filesystem::path> folder);
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    bool busy_ = false;
    Request racks_, modules_;
    std::shared_ptr<const RackListing> listing_;
    std::optional<std::uint32_t> loaded_;
    std::uint64_t listings_ = 0;
    // Read by the listing between files, without the mutex.
    std::atomic<bool> stop_listing_{false};
    // The thread's own.
    RackCountCache cache_;
};

}  // namespace vantorium
