// The library thread beside the threads of an instance: listings that see
// changed files and count plug-in documents by their patch, custom modules
// loaded and reported once, a stop that joins and a request that starts it
// again, and listings and loads raced against saves into the Rack Library,
// a studio lock held for whole frames and readers of the module registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../data_folder_rig.h"
#include "../studio_log_capture.h"
#include "modules/registry.h"
#include "studio/data_folder.h"
#include "studio/library_worker.h"
#include "studio/shared.h"

using namespace vantorium;
using vantorium::test::DataFolderRig;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Long enough for a listing under ThreadSanitizer on a busy machine.
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

bool wait_idle(const LibraryWorker& worker) {
    const auto end = Clock::now() + WAIT_LIMIT;
    while (!worker.idle()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string modules_of(std::size_t n) {
    std::string text = R"({"format":"cordalith-patch","version":1,"cables":[],"modules":[)";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",{}" : "{}";
    return text + "]}";
}

std::string plugin_document_of(std::size_t n) {
    return R"({"format":"vantorium-plugin","fx":false,"version":1,"view":null,"patch":)" + modules_of(n) + "}";
}

void set_modified(const fs::path& file, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::map<std::string, std::size_t> counts_of(const RackListing& listing) {
    std::map<std::string, std::size_t> counts;
    for (const RackLibraryEntry& e : listing.entries) counts[e.name] = e.module_count;
    return counts;
}

const char* const FORMULA_ID = "lw.f";
std::string formula_def() {
    return std::string(R"({"format":"cordalith-module","version":1,"id":")") + FORMULA_ID +
           R"(","name":"F","hp":4,"kind":"formule","code":"out = 1","outputs":[{"id":"out","name":"Out"}]})";
}

}  // namespace

// Listed on the worker's thread while this one holds the studio lock: the
// listing takes no studio lock. A file changed since is seen by the next.
TEST(LibraryWorker, ListsWithoutTheStudioAndSeesAChangedFile) {
    const DataFolderRig data;
    DataFolderRig::write(data.racks() / "a.json", modules_of(2));
    DataFolderRig::write(data.racks() / "b.json", plugin_document_of(8));
    const auto shared = StudioShared::create(StudioKind::Instrument);
    LibraryWorker worker;
    EXPECT_FALSE(worker.listing());
    {
        const auto held = shared->lock_studio();
        worker.list_racks();
        ASSERT_TRUE(wait_idle(worker));
    }
    auto listed = worker.listing();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->number, 1u);
    EXPECT_EQ(counts_of(*listed), (std::map<std::string, std::size_t>{{"a", 2}, {"b", 8}}));

    DataFolderRig::write(data.racks() / "a.json", modules_of(5));
    set_modified(data.racks() / "a.json", 1'900'000'000);
    fs::remove(data.racks() / "b.json");
    worker.list_racks();
    ASSERT_TRUE(wait_idle(worker));
    listed = worker.listing();
    EXPECT_EQ(listed->number, 2u);
    EXPECT_EQ(counts_of(*listed), (std::map<std::string, std::size_t>{{"a", 5}}));

    // With no data folder the listing is empty.
    DataFolderRig::write(data.racks() / "c.json", modules_of(1));
    ::unsetenv("VANTORIUM_DATA_DIR");
    ::unsetenv("APPDATA");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    worker.list_racks();
    ASSERT_TRUE(wait_idle(worker));
    EXPECT_TRUE(worker.listing()->entries.empty());
}

TEST(LibraryWorker, LoadsTheCustomModulesAndReportsTheCountOnce) {
    const DataFolderRig data;
    DataFolderRig::write(data.modules() / "f.json", formula_def());
    DataFolderRig::write(data.modules() / "broken.json", "{");
    LibraryWorker worker;
    test::StudioLogCapture log;
    EXPECT_FALSE(worker.take_custom_modules());
    worker.load_custom_modules();
    ASSERT_TRUE(wait_idle(worker));
    EXPECT_EQ(worker.take_custom_modules(), std::optional<std::uint32_t>(1));
    EXPECT_FALSE(worker.take_custom_modules());
    EXPECT_TRUE(modules::find_info(FORMULA_ID));
    // The file left out is named in the studio's log, from the worker's thread.
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("custom module " + (data.modules() / "broken.json").string() + " not loaded: "))
        << lines[0];
    modules::unregister_user_type(FORMULA_ID);
}

// stop() joins whatever the thread is doing; a request afterwards starts it
// again. A listing told to stop ends before its next file.
TEST(LibraryWorker, StopJoinsAndARequestStartsItAgain) {
    const DataFolderRig data;
    for (int i = 0; i < 50; ++i) DataFolderRig::write(data.racks() / (std::to_string(i) + ".json"), modules_of(3));
    LibraryWorker worker;
    worker.stop();  // never started
    for (int round = 0; round < 20; ++round) {
        worker.list_racks();
        worker.load_custom_modules();
        worker.stop();
        EXPECT_TRUE(worker.idle());
    }
    worker.list_racks();
    ASSERT_TRUE(wait_idle(worker));
    ASSERT_TRUE(worker.listing());
    EXPECT_EQ(worker.listing()->entries.size(), 50u);

    RackCountCache cache;
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(list_racks(data.racks(), cache, &stop).empty());
}

// The editor's use of it under load: a GUI thread asking for listings and
// taking them between frames that hold the studio lock, savers writing racks
// of one or three modules through the studio, the custom modules loaded
// again and again while another thread looks their type up. Every listing
// is whole (each file at one of its two counts, newest first), and the last
// equals a listing made afresh.
TEST(LibraryWorker, ListingsAndLoadsRacedAgainstSavesFramesAndTheRegistry) {
    const DataFolderRig data;
    DataFolderRig::write(data.modules() / "f.json", formula_def());
    const auto shared = StudioShared::create(StudioKind::Instrument);
    LibraryWorker worker;
    std::atomic<bool> done{false};
    const auto end = Clock::now() + std::chrono::milliseconds(1500);

    std::thread saver([&] {
        for (int i = 0; Clock::now() < end; ++i) {
            const auto studio = shared->lock_studio();
            studio->clear();
            for (int m = 0; m < (i % 2 ? 1 : 3); ++m) (void)studio->add_module("vca", std::nullopt);
            ASSERT_TRUE(save_rack(*studio, "r" + std::to_string(i % 7)));
        }
    });
    std::thread looker([&] {
        while (!done.load()) (void)modules::find_info(FORMULA_ID);
    });
    std::uint64_t seen = 0;
    int loads = 0, reported = 0;
    while (Clock::now() < end) {
        worker.list_racks();
        // From the first pass: the saver can hold the studio lock for most of
        // the run, leaving this loop only a few passes.
        if (loads++ % 10 == 0) worker.load_custom_modules();
        if (worker.take_custom_modules()) ++reported;
        {
            const auto frame = shared->lock_studio();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto listed = worker.listing();
        if (!listed) continue;
        EXPECT_GE(listed->number, seen);
        seen = listed->number;
        for (std::size_t i = 0; i < listed->entries.size(); ++i) {
            const RackLibraryEntry& e = listed->entries[i];
            EXPECT_TRUE(e.module_count == 1 || e.module_count == 3) << e.name << " " << e.module_count;
            if (i > 0) {
                EXPECT_GE(listed->entries[i - 1].modified, e.modified);
            }
        }
    }
    saver.join();
    ASSERT_TRUE(wait_idle(worker));
    done = true;
    looker.join();
    if (worker.take_custom_modules()) ++reported;
    EXPECT_GT(reported, 0);
    EXPECT_GT(seen, 0u);

    worker.list_racks();
    ASSERT_TRUE(wait_idle(worker));
    std::vector<std::pair<std::string, std::size_t>> last, fresh;
    for (const RackLibraryEntry& e : worker.listing()->entries) last.emplace_back(e.name, e.module_count);
    for (const RackLibraryEntry& e : list_racks()) fresh.emplace_back(e.name, e.module_count);
    EXPECT_EQ(last, fresh);
    EXPECT_EQ(last.size(), 7u);
    modules::unregister_user_type(FORMULA_ID);
}
