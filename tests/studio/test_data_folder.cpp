// The data folder: where it is, rack names as file names, the Rack Library's
// list, loads and saves with their messages, and the custom modules with
// their passes; bad files in the folder are skipped or refused, never fatal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data_folder_rig.h"
#include "modules/registry.h"
#include "studio/data_folder.h"
#include "studio/platform.h"
#include "studio_log_capture.h"
#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::DataFolderRig;
using vantorium::test::DataFolderVariables;
using vantorium::test::StudioRig;
namespace fs = std::filesystem;

namespace {

// A file's last-write time set to a whole second after 1970, plus nanoseconds.
void set_modified(const fs::path& file, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A file of that size holding nothing but a hole: large without filling the disk.
void make_sparse(const fs::path& file, std::uintmax_t size) {
    DataFolderRig::write(file, "");
    fs::resize_file(file, size);
}

std::vector<std::string> names_of(const std::vector<RackLibraryEntry>& entries) {
    std::vector<std::string> names;
    for (const RackLibraryEntry& e : entries) names.push_back(e.name);
    return names;
}

const char* const EMPTY_PATCH = R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[]})";

// A studio document of `n` VCAs, as a Rack Library file holds one.
std::string rack_of_vcas(std::size_t n, const std::string& name) {
    StudioRig rig;
    rig.emptied();
    for (std::size_t i = 0; i < n; ++i) (void)rig.studio.add_module("vca", std::nullopt);
    rig.studio.name = name;
    return json_io::pretty(rig.studio.write_json());
}

// ---- where the folder is -----------------------------------------------------

TEST(DataFolder, TheFirstPlaceThatApplies) {
    const DataFolderVariables saved;
    struct Case {
        const char* what;
        std::optional<std::string> data_dir, appdata, xdg, home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"data dir as it is", "/data/v", "/appdata", "/xdg", "/home/u", "/data/v"},
        {"empty data dir", "", "/appdata", "/xdg", "/home/u", ""},
        {"data dir not UTF-8", "/data/\xff", "/appdata", "/xdg", "/home/u", "/appdata/Godot/app_userdata/Vantorium"},
        {"appdata", std::nullopt, "/appdata", "/xdg", "/home/u", "/appdata/Godot/app_userdata/Vantorium"},
        {"xdg data home", std::nullopt, std::nullopt, "/xdg", "/home/u", "/xdg/godot/app_userdata/Vantorium"},
        {"empty xdg", std::nullopt, std::nullopt, "", "/home/u", "/home/u/.local/share/godot/app_userdata/Vantorium"},
        {"relative xdg", std::nullopt, std::nullopt, "rel", "/home/u", "/home/u/.local/share/godot/app_userdata/Vantorium"},
        {"home alone", std::nullopt, std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/godot/app_userdata/Vantorium"},
        {"empty home", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt},
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolderVariables::set("VANTORIUM_DATA_DIR", c.data_dir);
        DataFolderVariables::set("APPDATA", c.appdata);
        DataFolderVariables::set("XDG_DATA_HOME", c.xdg);
        DataFolderVariables::set("HOME", c.home);
        const auto folder = data_folder();
        ASSERT_EQ(folder.has_value(), c.folder.has_value());
        if (!c.folder) {
            EXPECT_FALSE(racks_folder());
            EXPECT_FALSE(modules_folder());
            continue;
        }
        EXPECT_EQ(folder->string(), *c.folder);
        EXPECT_EQ(*racks_folder(), fs::path(*c.folder) / "racks");
        EXPECT_EQ(*modules_folder(), fs::path(*c.folder) / "modules");
    }
    // An empty data dir is the current folder.
    DataFolderVariables::set("VANTORIUM_DATA_DIR", "");
    EXPECT_EQ(racks_folder()->string(), "racks");
}

TEST(DataFolder, WithoutOneNothingIsListedLoadedOrSaved) {
    const DataFolderVariables saved;
    saved.unset_all();
    StudioRig rig;
    EXPECT_TRUE(list_racks().empty());
    EXPECT_EQ(load_custom_modules(), 0u);
    EXPECT_EQ(load_rack(rig.studio, "x").error(), "no data folder");
    EXPECT_EQ(save_rack(rig.studio, "x").error(), "no data folder");
    // The name is checked first.
    EXPECT_EQ(save_rack(rig.studio, "  ").error(), "Give it a name.");
}

// ---- rack names --------------------------------------------------------------

TEST(RackNames, SanitizedIntoFileNameStems) {
    struct Case {
        std::string name, stem;
    };
    const Case cases[] = {
        {"  my:rack?  ", "my_rack_"},
        {"\"%*/:<>?\\|", "__________"},
        {"   ", ""},
        {"", ""},
        {"\xE3\x80\x80name\xC2\xA0", "name"},  // ideographic and no-break spaces trimmed
        {"\tname\n", "name"},                  // white-space controls at the ends are trimmed
        {"a\x01" "b\x7F", "a_b_"},             // the other controls become _
        {std::string("a\0b", 3), "a_b"},       // a NUL would cut the path short
        {"a\tb", "a_b"},
        {"Case.Dots...", "Case.Dots..."},
        {"\xFF\xFE", "\xFF\xFE"},              // bytes that are not UTF-8 stay
        {"caf\xC3\xA9 rack", "caf\xC3\xA9 rack"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_rack_name(c.name), c.stem) << c.name;
}

// Every name a save or a load takes: one that is not UTF-8 is refused before
// anything is named or written; one whose "NAME.json" the file system takes
// (255 bytes here) is saved, and loads back by the same name.
TEST(RackNames, SavesAndLoadsTakeOrRefuseEachName) {
    const DataFolderRig data;
    // 250 bytes, also as two-byte characters.
    const std::string ascii_250(250, 'n');
    std::string accents_250;
    for (int i = 0; i < 125; ++i) accents_250 += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> file;  // the file saved, or none
        std::string message;              // the refusal, when none
    };
    const Case cases[] = {
        {"not UTF-8", "\xFF\xFE", std::nullopt, "The name is not valid UTF-8 text."},
        {"a character cut short", "rack \xC3", std::nullopt, "The name is not valid UTF-8 text."},
        {"an overlong slash", "a\xC0\xAF" "b", std::nullopt, "The name is not valid UTF-8 text."},
        {"a surrogate", "\xED\xA0\x80", std::nullopt, "The name is not valid UTF-8 text."},
        {"250 bytes", ascii_250, ascii_250 + ".json", ""},
        {"250 bytes of accents", accents_250, accents_250 + ".json", ""},
        {"251 bytes", ascii_250 + "n", std::nullopt, "File name too long"},
        {"empty", "", std::nullopt, "Give it a name."},
        {"a slash", "a/b", "a_b.json", ""},
        {"a backslash", "a\\b", "a_b.json", ""},
        {"a dot-dot path", "../up", ".._up.json", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data.racks());
        StudioRig rig;
        rig.emptied();
        rig.studio.name = "before";
        const auto saved = save_rack(rig.studio, c.name);
        if (!c.file) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), c.message);
            // Nothing written, no temporary file left.
            EXPECT_TRUE(!fs::exists(data.racks()) || fs::is_empty(data.racks()));
            if (c.message == "The name is not valid UTF-8 text.") {
                EXPECT_EQ(rig.studio.name, "before");
                EXPECT_EQ(load_rack(rig.studio, c.name).error(), c.message);
            }
            continue;
        }
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(DataFolderRig::names_in(data.racks()), std::vector<std::string>{*c.file});
        StudioRig other;
        ASSERT_TRUE(load_rack(other.studio, c.name));
        EXPECT_EQ(other.studio.name, c.name);
    }
}

// ---- the Rack Library --------------------------------------------------------

TEST(RackLibrary, SavesPrettyTextByRenameAndLoadsItBack) {
    const DataFolderRig data;
    StudioRig rig;
    rig.emptied();
    ASSERT_TRUE(rig.studio.add_module("vca", RackPlace{MAIN_RACK_ID, 0, 0}));

    const auto saved = save_rack(rig.studio, "  My Rack ");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, data.racks() / "My Rack.json");
    EXPECT_EQ(rig.studio.name, "My Rack");
    // Two spaces, keys in order, no final line break.
    EXPECT_EQ(DataFolderRig::read(*saved), R"({
  "cables": [],
  "format": "cordalith-patch",
  "game": {
    "name": "My Rack",
    "racks": []
  },
  "modules": [
    {
      "id": 0,
      "meta": {
        "hp": 0,
        "row": 0
      },
      "params": {
        "level": 1.0,
        "response": 0.0
      },
      "type": "vca"
    }
  ],
  "version": 1
})");
    // No temporary file is left beside it.
    EXPECT_EQ(DataFolderRig::names_in(data.racks()), std::vector<std::string>{"My Rack.json"});

    StudioRig other;
    const auto loaded = load_rack(other.studio, "My Rack");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->empty());
    EXPECT_EQ(json_io::compact(other.studio.write_json()), json_io::compact(rig.studio.write_json()));
}

TEST(RackLibrary, NamesKeepWhatTheFileNameCannot) {
    const DataFolderRig data;
    StudioRig rig;
    rig.emptied();
    const auto saved = save_rack(rig.studio, "a/b: c?");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->filename(), "a_b_ c_.json");
    StudioRig other;
    ASSERT_TRUE(load_rack(other.studio, "a/b: c?"));
    EXPECT_EQ(other.studio.name, "a/b: c?");
    // Saving the name again replaces the file.
    rig.studio.name.clear();
    ASSERT_TRUE(rig.studio.add_module("vca", std::nullopt));
    ASSERT_TRUE(save_rack(rig.studio, "a/b: c?"));
    EXPECT_EQ(list_racks().size(), 1u);
    EXPECT_EQ(list_racks()[0].module_count, 1u);
}

TEST(RackLibrary, ListsJsonFilesNewestFirstWithTheirModuleCounts) {
    const DataFolderRig data;
    DataFolderRig::write(data.racks() / "three.json", rack_of_vcas(3, "three"));
    DataFolderRig::write(data.racks() / "plugin doc.json", R"({"format":"vantorium-plugin","patch":{"modules":[1]}})");
    DataFolderRig::write(data.racks() / "not json.json", "{{");
    DataFolderRig::write(data.racks() / "modules not a list.json", R"({"modules":{"a":1}})");
    DataFolderRig::write(data.racks() / "a.b.json", R"({"modules":[1,2]})");
    fs::create_directories(data.racks() / "folder.json");
    DataFolderRig::write(data.racks() / "CAPS.JSON", rack_of_vcas(1, "caps"));
    DataFolderRig::write(data.racks() / "notes.txt", "");
    DataFolderRig::write(data.racks() / "three.json.tmpAbCdEf", "");
    fs::create_symlink(data.racks() / "gone", data.racks() / "dangling.json");

    // Seconds since 1970; "a.b" and "three" share a time and keep name order.
    set_modified(data.racks() / "three.json", 1'700'000'000, 123'456'789);
    set_modified(data.racks() / "a.b.json", 1'700'000'000, 123'456'789);
    set_modified(data.racks() / "plugin doc.json", 1'600'000'000);
    set_modified(data.racks() / "not json.json", 1'800'000'000);
    set_modified(data.racks() / "modules not a list.json", 1'500'000'000);
    set_modified(data.racks() / "folder.json", 1'400'000'000);

    const auto racks = list_racks();
    EXPECT_EQ(names_of(racks),
              (std::vector<std::string>{"not json", "a.b", "three", "plugin doc", "modules not a list", "folder"}));
    // A plug-in document counts the modules of its patch, which is what loads.
    const std::vector<std::size_t> counts{0, 2, 3, 1, 0, 0};
    for (std::size_t i = 0; i < racks.size() && i < counts.size(); ++i)
        EXPECT_EQ(racks[i].module_count, counts[i]) << racks[i].name;
    // (1'700'000'000 + 11'644'473'600) s in 100 ns units, plus 1'234'567 for the nanoseconds.
    EXPECT_EQ(racks[2].modified, 133'444'736'001'234'567ull);
    EXPECT_EQ(racks[2].path, data.racks() / "three.json");
}

// The counts come from a scan that builds no value tree; they are what
// parsing the text and counting the array would give, a repeated key by its
// last value, and 0 for whatever does not parse.
TEST(RackLibrary, ModuleCountsAsParsingWouldGiveThem) {
    const std::string plugin_of_8 = R"({"format":"vantorium-plugin","fx":false,"patch":)" + rack_of_vcas(8, "p") +
                                    R"(,"version":1,"view":null})";
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"studio document", rack_of_vcas(3, "s"), 3},
        {"plug-in document", plugin_of_8, 8},
        {"plug-in document, format after patch", R"({"patch":{"modules":[1,2]},"format":"vantorium-plugin"})", 2},
        {"plug-in document without a patch", R"({"format":"vantorium-plugin","modules":[1]})", 0},
        {"plug-in document whose patch is no object", R"({"format":"vantorium-plugin","patch":[1,2]})", 0},
        {"another format keeps its own modules", R"({"format":"x","patch":{"modules":[1,2]},"modules":[1]})", 1},
        {"a format that is no text", R"({"format":1,"patch":{"modules":[1,2]},"modules":[1]})", 1},
        {"the last of repeated modules", R"({"modules":[1,2,3],"modules":[1]})", 1},
        {"repeated modules, the last no array", R"({"modules":[1,2,3],"modules":{}})", 0},
        {"the last of repeated formats", R"({"format":"vantorium-plugin","format":"x","patch":{"modules":[1]},"modules":[1,2]})", 2},
        {"the last of repeated patches", R"({"format":"vantorium-plugin","patch":{"modules":[1]},"patch":{"modules":[]}})", 0},
        {"modules deeper down", R"({"game":{"modules":[1,2]},"cables":[{"modules":[1]}]})", 0},
        {"empty modules", R"({"modules":[]})", 0},
        {"elements of any kind", R"({"modules":[null,true,"m",[1,[2]],{"a":{}},-1.5e3]})", 6},
        {"cut short after the array", R"({"modules":[1,2],)", 0},
        {"trailing characters", R"({"modules":[1]} x)", 0},
        {"a trailing comma", R"({"modules":[1,]})", 0},
        {"not UTF-8 in a string", "{\"modules\":[\"\xFF\"]}", 0},
        {"nested past the limit", R"({"modules":[1],"x":)" + std::string(200, '[') + std::string(200, ']') + "}", 0},
        {"a top-level array", R"([{"modules":[1]}])", 0},
        {"nothing", "", 0},
        {"white space", "  \n ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rack_module_count(c.text), c.count);
        // The same as the value tree's count, where the document is not a plug-in's.
        const auto tree = json_io::parse(c.text);
        if (!tree || !tree->is_object() || tree->value("format", nlohmann::json()) == "vantorium-plugin") continue;
        const auto modules = tree->find("modules");
        EXPECT_EQ(c.count, modules != tree->end() && modules->is_array() ? modules->size() : 0u);
    }
}

// A listing with a cache reads a file again only when its size, its time or
// its identity changed; what it did not list it forgets.
TEST(RackLibrary, ACachedListingReadsOnlyNewOrChangedFiles) {
    const DataFolderRig data;
    const fs::path file = data.racks() / "r.json";
    const std::string three = rack_of_vcas(3, "r");
    const std::string one = rack_of_vcas(1, "r");
    ASSERT_LT(one.size(), three.size());
    // The one-module text padded with spaces to the three's size.
    const std::string one_padded = one + std::string(three.size() - one.size(), ' ');
    RackCountCache cache;
    const auto count = [&] {
        const auto racks = list_racks(data.racks(), cache);
        return racks.size() == 1 ? racks[0].module_count : 99;
    };

    DataFolderRig::write(file, three);
    set_modified(file, 1'700'000'000, 500);
    EXPECT_EQ(count(), 3u);
    // Rewritten in place with the same size and time: taken as the same file,
    // not read; listing afresh reads it.
    DataFolderRig::write(file, one_padded);
    set_modified(file, 1'700'000'000, 500);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(list_racks()[0].module_count, 1u);
    // Another time: read again.
    set_modified(file, 1'700'000'000, 600);
    EXPECT_EQ(count(), 1u);
    // Another size at the same time: read again.
    DataFolderRig::write(file, three + "  ");
    set_modified(file, 1'700'000'000, 600);
    EXPECT_EQ(count(), 3u);
    // Replaced by another file of the same size and time: read again, though
    // only its identity tells it from the one before.
    const auto replace = [&](const std::string& text, auto&& put_in_place) {
        const fs::path other = data.root() / "other";
        DataFolderRig::write(other, text);
        set_modified(other, 1'700'000'000, 600);
        ASSERT_EQ(fs::file_size(other), fs::file_size(file));
        ASSERT_EQ(fs::last_write_time(other), fs::last_write_time(file));
        put_in_place(other);
    };
    // Renamed over it, as a save does.
    replace(one_padded + "  ", [&](const fs::path& other) { fs::rename(other, file); });
    EXPECT_EQ(count(), 1u);
    // A copy that kept its times put in its place, the old file kept aside
    // (so that the new one cannot take over its inode).
    const std::string two = rack_of_vcas(2, "r");
    replace(two + std::string(three.size() + 2 - two.size(), ' '), [&](const fs::path& other) {
        fs::rename(file, data.racks() / "r.json.old");
        fs::copy_file(other, file);
        set_modified(file, 1'700'000'000, 600);
    });
    EXPECT_EQ(count(), 2u);
    ASSERT_EQ(cache.files.size(), 1u);
    fs::remove(file);
    EXPECT_EQ(count(), 99u);
    EXPECT_TRUE(cache.files.empty());
}

// Files that are huge, endless, broken or no files at all are listed with no
// modules, and the listing goes on to the others; the cache keeps only what
// was read, so a file refused now is tried again.
TEST(RackLibrary, HugeOrBrokenFilesAreListedWithNoModules) {
    const DataFolderRig data;
    DataFolderRig::write(data.racks() / "good.json", rack_of_vcas(2, "good"));
    make_sparse(data.racks() / "huge.json", MAX_DATA_FILE_BYTES + 1);
    ASSERT_EQ(::mkfifo((data.racks() / "pipe.json").c_str(), 0644), 0);
    DataFolderRig::write(data.racks() / "deep.json", R"({"modules":[)" + std::string(100'000, '[') + "]}");
    DataFolderRig::write(data.racks() / "cut.json", rack_of_vcas(5, "cut").substr(0, 900));
    DataFolderRig::write(data.racks() / "binary.json", std::string("\x00\xFF\x7B\x22", 4) + std::string(1000, '\x01'));
    // Just under the bound: read and counted.
    std::string big = R"({"modules":[1],"pad":")" + std::string(MAX_DATA_FILE_BYTES - 40, 'x') + "\"}";
    DataFolderRig::write(data.racks() / "big.json", big);
    big.clear();
    fs::create_directories(data.racks() / "folder.json");

    RackCountCache cache;
    const auto racks = list_racks(data.racks(), cache);
    std::map<std::string, std::size_t> counts;
    for (const RackLibraryEntry& e : racks) counts[e.name] = e.module_count;
    EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"big", 1}, {"binary", 0}, {"cut", 0}, {"deep", 0},
                                                          {"folder", 0}, {"good", 2}, {"huge", 0}, {"pipe", 0}}));
    for (const char* refused : {"huge.json", "pipe.json", "folder.json"})
        EXPECT_FALSE(cache.files.contains(data.racks() / refused)) << refused;
    EXPECT_TRUE(cache.files.contains(data.racks() / "cut.json"));
}

TEST(RackLibrary, TwoSavesListTheLaterFirst) {
    const DataFolderRig data;
    StudioRig rig;
    rig.emptied();
    ASSERT_TRUE(save_rack(rig.studio, "zz earlier"));
    // File times move with the kernel's clock tick; wait past a few of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(save_rack(rig.studio, "aa later"));
    EXPECT_EQ(names_of(list_racks()), (std::vector<std::string>{"aa later", "zz earlier"}));
}

TEST(RackLibrary, AListedRackLoadsFromItsOwnFile) {
    const DataFolderRig data;
    // A name that sanitising would change: typed, it would find "a_b.json".
    DataFolderRig::write(data.racks() / "a:b.json", rack_of_vcas(2, ""));
    DataFolderRig::write(data.racks() / "a_b.json", rack_of_vcas(1, "the other one"));
    set_modified(data.racks() / "a:b.json", 1'700'000'002);
    set_modified(data.racks() / "a_b.json", 1'700'000'001);

    const auto racks = list_racks();
    ASSERT_EQ(names_of(racks), (std::vector<std::string>{"a:b", "a_b"}));
    StudioRig rig;
    ASSERT_TRUE(load_rack(rig.studio, racks[0]));
    EXPECT_EQ(rig.studio.module_ids().size(), 2u);
    EXPECT_EQ(rig.studio.name, "a:b");  // the file has none: the listed name
    // Typed, the name still goes through the file-name rule.
    ASSERT_TRUE(load_rack(rig.studio, "a:b"));
    EXPECT_EQ(rig.studio.name, "the other one");
}

// A file whose name is not UTF-8 would be listed under a name that no load
// finds: it is left out, with one line of the studio's log that names it
// with its bytes escaped. A cached listing says it once while it stays.
TEST(RackLibrary, AFileWhoseNameIsNotUtf8IsLeftOutWithOneLogLine) {
    const DataFolderRig data;
    test::StudioLogCapture log;
    DataFolderRig::write(data.racks() / "\xFF\xFE.json", rack_of_vcas(3, "latin-1 name"));
    DataFolderRig::write(data.racks() / "rack \xC3.json", rack_of_vcas(1, ""));  // a character cut short
    DataFolderRig::write(data.racks() / "caf\xC3\xA9.json", rack_of_vcas(2, ""));
    const std::string racks = data.racks().string();
    const std::string because = " left out of the Rack Library: its name is not valid UTF-8 text";
    // In the listing's order, ascending bytes.
    const std::vector<std::string> said{"rack file " + racks + "/rack \\xc3.json" + because,
                                        "rack file " + racks + "/\\xff\\xfe.json" + because};

    EXPECT_EQ(names_of(list_racks()), std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(log.take(), said);
    RackCountCache cache;
    EXPECT_EQ(list_racks(data.racks(), cache).size(), 1u);
    EXPECT_EQ(log.take(), said);
    EXPECT_EQ(list_racks(data.racks(), cache).size(), 1u);
    EXPECT_TRUE(log.take().empty());
    // Gone and back, it is said again.
    fs::rename(data.racks() / "\xFF\xFE.json", data.root() / "away.json");
    EXPECT_EQ(list_racks(data.racks(), cache).size(), 1u);
    fs::rename(data.root() / "away.json", data.racks() / "\xFF\xFE.json");
    EXPECT_EQ(list_racks(data.racks(), cache).size(), 1u);
    EXPECT_EQ(log.take(), std::vector<std::string>{said[1]});
}

TEST(RackLibrary, LoadsGiveAnUnnamedRackTheNameAsGiven) {
    const DataFolderRig data;
    DataFolderRig::write(data.racks() / "hand_made.json", EMPTY_PATCH);
    StudioRig rig;
    ASSERT_TRUE(load_rack(rig.studio, " hand/made"));
    EXPECT_EQ(rig.studio.name, " hand/made");
}

TEST(RackLibrary, LoadRefusalsNameTheFileAndTheSystemsText) {
    const DataFolderRig data;
    fs::create_directories(data.racks() / "folder.json");
    fs::create_symlink(data.racks() / "gone", data.racks() / "dangling.json");
    ASSERT_EQ(::mkfifo((data.racks() / "pipe.json").c_str(), 0644), 0);
    make_sparse(data.racks() / "huge.json", MAX_DATA_FILE_BYTES + 1);
    DataFolderRig::write(data.racks() / "text.json", "rack?");
    DataFolderRig::write(data.racks() / "array.json", "[]");
    const std::string racks = data.racks().string();
    struct Case {
        std::string name, message;
    };
    const Case cases[] = {
        {"missing", racks + "/missing.json: No such file or directory"},
        {"folder", racks + "/folder.json: Is a directory"},
        {"dangling", racks + "/dangling.json: No such file or directory"},
        {"pipe", racks + "/pipe.json: Invalid argument"},  // not waited on
        {"huge", racks + "/huge.json: File too large"},
        {"text", "unreadable file: expected value at line 1 column 1"},
        {"array", "not a Vantorium patch: invalid length 0, expected struct Patch with 5 elements"},
    };
    StudioRig rig;
    const std::string before = json_io::compact(rig.studio.write_json());
    for (const Case& c : cases) {
        const auto loaded = load_rack(rig.studio, c.name);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), c.message);
    }
    EXPECT_EQ(json_io::compact(rig.studio.write_json()), before);
}

TEST(RackLibrary, SaveRefusalsLeaveTheLibraryAsItWas) {
    const DataFolderRig data;
    StudioRig rig;
    rig.emptied();
    EXPECT_EQ(save_rack(rig.studio, " \t ").error(), "Give it a name.");

    // The target is a folder that holds something: the rename fails, and the
    // temporary file goes with it.
    DataFolderRig::write(data.racks() / "taken.json" / "inside", "");
    const auto over_folder = save_rack(rig.studio, "taken");
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error(), "Is a directory");
    EXPECT_EQ(rig.studio.name, "taken");  // named before the write, as the rule says
    EXPECT_EQ(DataFolderRig::names_in(data.racks()), std::vector<std::string>{"taken.json"});

    // The racks folder cannot be made under a file.
    DataFolderRig::write(data.root() / "plain file", "");
    DataFolderVariables::set("VANTORIUM_DATA_DIR", (data.root() / "plain file").string());
    EXPECT_EQ(save_rack(rig.studio, "x").error(), "Not a directory");
}

TEST(RackLibrary, SavesMakeTheFolderAndItsParents) {
    const DataFolderRig data;
    DataFolderVariables::set("VANTORIUM_DATA_DIR", (data.root() / "deep" / "er").string() + "/");
    StudioRig rig;
    const auto saved = save_rack(rig.studio, "x");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(fs::is_regular_file(data.root() / "deep" / "er" / "racks" / "x.json"));
}

TEST(RackLibrary, TwoWritersOfOneNameNeverMixTheirFiles) {
    const DataFolderRig data;
    const std::string small = rack_of_vcas(1, "w");
    const std::string large = rack_of_vcas(40, "w");
    auto writer = [](std::size_t modules) {
        StudioRig rig;
        rig.emptied();
        for (std::size_t i = 0; i < modules; ++i) (void)rig.studio.add_module("vca", std::nullopt);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(save_rack(rig.studio, "w"));
    };
    std::thread a(writer, 1), b(writer, 40);
    a.join();
    b.join();
    const std::string text = DataFolderRig::read(data.racks() / "w.json");
    EXPECT_TRUE(text == small || text == large) << text.size();
    EXPECT_EQ(DataFolderRig::names_in(data.racks()), std::vector<std::string>{"w.json"});
}

// ---- custom modules ----------------------------------------------------------

std::string formula_def(const std::string& id) {
    return R"({"format":"cordalith-module","version":1,"id":")" + id +
           R"(","name":"F","hp":4,"kind":"formule","code":"out = in",)"
           R"("inputs":[{"id":"in","name":"In"}],"outputs":[{"id":"out","name":"Out"}]})";
}

// An assembly of one module of the inner type.
std::string assembly_def(const std::string& id, const std::string& inner) {
    return R"({"format":"cordalith-module","version":1,"id":")" + id + R"(","name":"A )" + id +
           R"(","hp":6,"kind":"assemblage","nodes":[{"id":"n","type":")" + inner +
           R"("}],"outputs":[{"id":"out","name":"Out","source":{"node":"n","port":"out"}}]})";
}

class CustomModules : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* id : IDS) modules::unregister_user_type(id);
    }
    static constexpr const char* IDS[] = {"t.a", "t.b", "t.c", "t.d", "t.e", "t.caps", "t.x", "t.y", "t.huge"};
    DataFolderRig data;
};

TEST_F(CustomModules, ADefinitionBuiltOnALaterOneGetsInOnTheSecondPass) {
    DataFolderRig::write(data.modules() / "1 uses.json", assembly_def("t.a", "t.b"));
    DataFolderRig::write(data.modules() / "2 used.json", formula_def("t.b"));
    EXPECT_EQ(load_custom_modules(), 2u);
    EXPECT_TRUE(modules::find_info("t.a"));
    EXPECT_TRUE(modules::find_info("t.b"));
    // Loading again replaces them, and counts them again.
    EXPECT_EQ(load_custom_modules(), 2u);
}

TEST_F(CustomModules, FourPassesAtMost) {
    // Each needs the next in path order: a pass registers one, from the end.
    DataFolderRig::write(data.modules() / "1.json", assembly_def("t.a", "t.b"));
    DataFolderRig::write(data.modules() / "2.json", assembly_def("t.b", "t.c"));
    DataFolderRig::write(data.modules() / "3.json", assembly_def("t.c", "t.d"));
    DataFolderRig::write(data.modules() / "4.json", assembly_def("t.d", "t.e"));
    DataFolderRig::write(data.modules() / "5.json", formula_def("t.e"));
    EXPECT_EQ(load_custom_modules(), 4u);
    EXPECT_FALSE(modules::find_info("t.a"));
    EXPECT_TRUE(modules::find_info("t.b"));
}

TEST_F(CustomModules, BadFilesAreSkippedAndLeftOutOfTheCount) {
    DataFolderRig::write(data.modules() / "good.json", formula_def("t.a"));
    DataFolderRig::write(data.modules() / "not json.json", "{\"id\":");
    DataFolderRig::write(data.modules() / "a patch.json", EMPTY_PATCH);
    DataFolderRig::write(data.modules() / "caps.JSON", formula_def("t.caps"));
    fs::create_directories(data.modules() / "folder.json");
    ASSERT_EQ(::mkfifo((data.modules() / "pipe.json").c_str(), 0644), 0);
    make_sparse(data.modules() / "huge.json", MAX_DATA_FILE_BYTES + 1);
    // Two assemblies that contain each other: neither ever registers.
    DataFolderRig::write(data.modules() / "x.json", assembly_def("t.x", "t.y"));
    DataFolderRig::write(data.modules() / "y.json", assembly_def("t.y", "t.x"));
    // One that contains itself.
    DataFolderRig::write(data.modules() / "self.json", assembly_def("t.c", "t.c"));
    EXPECT_EQ(load_custom_modules(), 1u);
    EXPECT_TRUE(modules::find_info("t.a"));
    for (const char* id : {"t.caps", "t.x", "t.y", "t.c"}) EXPECT_FALSE(modules::find_info(id)) << id;
}

// Every file that does not end up registered, and every one that replaces an
// earlier file's type, leaves one line in the log naming it and the reason.
TEST_F(CustomModules, EveryFileThatDoesNotRegisterAsItIsIsLogged) {
    const auto file = [&](const std::string& name, const std::string& text) {
        return DataFolderRig::write(data.modules() / name, text).string();
    };
    struct Case {
        std::string path, line_start, reason;  // the line: "custom module " + path + line_start + ... reason ...
    };
    std::string vca_named = formula_def("t.x");
    vca_named.replace(vca_named.find("t.x"), 3, "vca");
    std::string too_wide = formula_def("t.y");
    too_wide.replace(too_wide.find("\"hp\":4"), 6, "\"hp\":99");
    // A chain that needs a fifth pass: 1 uses 2, 2 uses 3, ... and 5 is last.
    const std::string chain = file("c1.json", assembly_def("t.a", "t.b"));
    file("c2.json", assembly_def("t.b", "t.c"));
    file("c3.json", assembly_def("t.c", "t.d"));
    file("c4.json", assembly_def("t.d", "t.e"));
    file("c5.json", formula_def("t.e"));
    fs::create_directories(data.modules() / "folder.json");
    const Case cases[] = {
        {chain, " not registered in 4 passes: ", "t.b"},
        {file("empty.json", ""), " not loaded: ", "EOF"},
        {file("folder.json", ""), " not read: ", "directory"},
        {file("not json.json", "{\"id\":"), " not loaded: ", "EOF"},
        {file("self.json", assembly_def("t.huge", "t.huge")), " not registered: ", "t.huge"},
        {file("too wide.json", too_wide), " not registered: ", "the width must be between 2 and 64 HP"},
        {file("vca.json", vca_named), " not registered: ", "\"vca\" is the name of a built-in module"},
    };
    // The later file in path order wins the id, and says so.
    const std::string first = file("d1.json", formula_def("t.caps"));
    const std::string second = file("d2.json", formula_def("t.caps"));

    test::StudioLogCapture log;
    EXPECT_EQ(load_custom_modules(), 6u);  // the chain's four, and the two of one id
    std::vector<std::string> lines = log.take();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected_starts;
    for (const Case& c : cases) expected_starts.push_back("custom module " + c.path + c.line_start);
    expected_starts.push_back("custom module " + second + " replaces t.caps from " + first);
    std::sort(expected_starts.begin(), expected_starts.end());
    ASSERT_EQ(lines.size(), expected_starts.size()) << testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(expected_starts[i])) << lines[i];
    for (const Case& c : cases) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("custom module " + c.path + c.line_start);
        });
        ASSERT_NE(line, lines.end()) << c.path;
        EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
    }
}

TEST_F(CustomModules, NoModulesFolderCountsNothing) { EXPECT_EQ(load_custom_modules(), 0u); }

// ---- the platform layer ------------------------------------------------------

TEST(Platform, FileTimesInWindowsUnits) {
    struct Case {
        std::int64_t seconds, nanoseconds;
        std::uint64_t filetime;
    };
    const Case cases[] = {
        {0, 0, 116'444'736'000'000'000ull},               // 1970 is 11644473600 s after 1601
        {0, 199, 116'444'736'000'000'001ull},             // whole 100 ns units only
        {-11'644'473'600, 0, 0},                          // 1601 itself
        {-11'644'473'601, 999'999'999, 0},                // before 1601
        {INT64_MAX, 0, UINT64_MAX},                       // past the range
        {1'844'674'407'370 - 11'644'473'600, 0, 18'446'744'073'700'000'000ull},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::filetime_from_unix(c.seconds, c.nanoseconds), c.filetime) << c.seconds;
}

TEST(Platform, PathsShowMalformedBytesAsReplacementCharacters) {
    EXPECT_EQ(platform::display("/data/caf\xC3\xA9/\xFF.json"), "/data/caf\xC3\xA9/\xEF\xBF\xBD.json");
    EXPECT_TRUE(platform::is_valid_utf8("caf\xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_FALSE(platform::is_valid_utf8("\xC3"));
    EXPECT_FALSE(platform::is_valid_utf8("\xED\xA0\x80"));  // a surrogate
}

TEST(Platform, FoldersAreShownByTheDesktopsOpenerWithThePathAsOneArgument) {
    const DataFolderRig data;
    // An opener of our own that writes down what it was given.
    const fs::path bin = data.root() / "bin";
    DataFolderRig::write(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/../opened.tmp\"\n"
                                           "mv \"$(dirname \"$0\")/../opened.tmp\" \"$(dirname \"$0\")/../opened\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    DataFolderVariables::set("PATH", bin.string() + ":" + old_path);

    const auto opened = [&](const fs::path& folder) {
        fs::remove(data.root() / "opened");
        EXPECT_TRUE(platform::show_folder(folder));
        for (int i = 0; i < 500 && !fs::exists(data.root() / "opened"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return DataFolderRig::read(data.root() / "opened");
    };
    // Were the path shell text, these would make the file "made".
    const std::string made = (data.root() / "made").string();
    const fs::path odd = data.root().string() + "/a folder $(touch " + made + ") `touch " + made + "` \"q\" ';'";
    EXPECT_EQ(opened(odd), odd.string());
    EXPECT_FALSE(fs::exists(data.root() / "made"));
    // A relative path that looks like an option is made plainly a path.
    EXPECT_EQ(opened("-rel"), "./-rel");
    // Without an opener on PATH nothing is started.
    DataFolderVariables::set("PATH", (data.root() / "none").string());
    EXPECT_FALSE(platform::show_folder(data.root()));
    DataFolderVariables::set("PATH", old_path);
}

}  // namespace
