#pragma once
// The data folder that the plug-in shares with the companion game: its Rack
// Library (one studio document per file in "racks") and its custom modules
// (one module definition per file in "modules").
//
// Where the folder is, the first that applies:
//   1. $VANTORIUM_DATA_DIR as it is, when set and valid UTF-8 (an empty value
//      is the current folder, so the racks are in "racks");
//   2. $APPDATA/Godot/app_userdata/Vantorium, the game's folder on Windows;
//   3. the user's data folder joined with godot/app_userdata/Vantorium, where
//      the game keeps its data on Linux ($XDG_DATA_HOME, else ~/.local/share);
//   4. none.
//
// Threads: these run on the editing thread (the studio's under the studio
// lock), at construction, or on the editor's library thread (the listing and
// the custom modules, without the studio: library_worker.h); never on the
// audio thread. Files are read with a size bound, and a rack is saved through
// a temporary file renamed over the old one, so the game never reads half a
// file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "studio/platform.h"
#include "studio/studio.h"

namespace vantorium {

// A data-folder file larger than this is refused rather than read.
inline constexpr std::size_t MAX_DATA_FILE_BYTES = std::size_t{64} << 20;
// Passes over the custom modules, so that a definition built on one that
// comes later in the order gets in.
inline constexpr int CUSTOM_MODULE_PASSES = 4;

std::optional<std::filesystem::path> data_folder();
std::optional<std::filesystem::path> racks_folder();
std::optional<std::filesystem::path> modules_folder();

// The file-name stem of a rack name: `"` `%` `*` `/` `:` `<` `>` `?` `\` `|`
// become `_`, Unicode white space is trimmed from both ends, then the control
// characters left (U+0000 to U+001F, U+007F) become `_` too. Case, dots and
// length stay as they are.
std::string sanitize_rack_name(std::string_view name);

// One file of the Rack Library as listed.
struct RackLibraryEntry {
    std::string name;                // the file name without ".json", always valid UTF-8
    std::size_t module_count = 0;    // see rack_module_count; 0 when unreadable
    std::uint64_t modified = 0;      // last-write time, 100 ns units since 1601
    std::filesystem::path path;      // the file it was listed from
};

// The modules of a rack file's text, as the listing counts them: the elements
// of the top-level "modules" array, or, in a whole plug-in document, of its
// patch's, which is what loading it gives. 0 when the text is not JSON or has
// no such array. The text is checked through, but no value tree is built.
std::size_t rack_module_count(std::string_view text);

// The module counts of the files a listing read, kept while a file's size,
// last-write time and identity stay as they were. A listing reads only the
// files that are new or changed, and keeps only those it listed.
struct RackCountCache {
    struct Kept {
        std::uint64_t size = 0, modified = 0;
        platform::FileId id;
        std::size_t module_count = 0;
    };
    std::map<std::filesystem::path, Kept> files;
    // The files the last listing left out, each logged once while it stays.
    std::set<std::filesystem::path> left_out;
};

// The files whose extension is exactly "json", newest first; equal times in
// name order. Empty with no data folder or no readable racks folder. A file
// whose name is not UTF-8 is left out, with a line in the studio's log: no
// name would load it (loads take UTF-8 names only).
std::vector<RackLibraryEntry> list_racks();
// The same of a given racks folder, reading only what `cache` does not hold;
// a raised `stop` ends it early with what it has.
std::vector<RackLibraryEntry> list_racks(const std::filesystem::path& folder, RackCountCache& cache,
                                         const std::atomic<bool>* stop = nullptr);

// Loads the rack of that name (sanitized) into the studio: the load's
// warnings, or "no data folder", "{path}: {system text}", or the messages of
// Studio::load_rack_file. An empty patch name afterwards becomes the name given.
// A name that is not UTF-8 names no rack: refused as such.
StudioResult<std::vector<std::string>> load_rack(Studio& studio, std::string_view name);
// Loads a listed rack from the file it was listed from, whatever its name.
StudioResult<std::vector<std::string>> load_rack(Studio& studio, const RackLibraryEntry& entry);

// Names the studio (trimmed) and saves its document, pretty and without a
// final line break, as "{stem}.json" in the racks folder: the saved file's
// path, or "The name is not valid UTF-8 text.", "Give it a name.", "no data
// folder", or the system's text ("File name too long" past what the file
// system takes for "{stem}.json": 250 bytes of name on most Linux systems).
StudioResult<std::filesystem::path> save_rack(Studio& studio, std::string_view name);

// Registers the definitions of the modules folder, in path order, in up to
// four passes; the number registered. Failures only lower the count.
std::uint32_t load_custom_modules();
// The same of a given modules folder; none is no folder (0).
std::uint32_t load_custom_modules(const std::optional<std::filesystem::path>& folder);

}  // namespace vantorium
