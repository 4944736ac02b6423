// The data folder's place, the Rack Library's files and the custom modules,
// over the platform layer. Messages come from the studio's texts; the system's
// own text is passed on as it is.
#include "studio/data_folder.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "base/utf8.h"
#include "formats/json_text.h"
#include "formats/module_def.h"
#include "modules/registry.h"
#include "studio/platform.h"
#include "studio/studio_log.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

using Path = std::filesystem::path;

constexpr const char* DATA_DIR_VARIABLE = "VANTORIUM_DATA_DIR";
constexpr const char* APPDATA_VARIABLE = "APPDATA";
// The game's user-data folder under the application-data folder: the game's
// engine spells its own folder with a capital on Windows only.
constexpr std::string_view WINDOWS_GAME_FOLDERS[] = {"Godot", "app_userdata", "Vantorium"};
constexpr std::string_view LINUX_GAME_FOLDERS[] = {"godot", "app_userdata", "Vantorium"};
constexpr std::string_view RACKS_FOLDER = "racks";
constexpr std::string_view MODULES_FOLDER = "modules";
constexpr std::string_view JSON_EXTENSION = "json";
constexpr std::string_view MODULES_KEY = "modules";

// The characters a file name cannot hold on Windows, where the game saves too.
constexpr std::string_view NOT_IN_FILE_NAMES = "\"%*/:<>?\\|";
constexpr char REPLACEMENT_CHARACTER = '_';
constexpr unsigned char DELETE_CHARACTER = 0x7F;
constexpr unsigned char FIRST_PRINTABLE = 0x20;

Path joined(Path base, std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) base /= part;
    return base;
}

// What follows the last dot of the file name, compared exactly.
bool has_json_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    return dot != std::string_view::npos && file_name.substr(dot + 1) == JSON_EXTENSION;
}

std::string_view without_extension(std::string_view file_name) { return file_name.substr(0, file_name.rfind('.')); }

std::string file_name_of(std::string_view stem) {
    std::string name(stem);
    name += '.';
    name += JSON_EXTENSION;
    return name;
}

// ---- module counts without a value tree

bool same_file(const RackCountCache::Kept& a, const RackCountCache::Kept& b) {
    return a.size == b.size && a.modified == b.modified && a.id == b.id;
}

// What a scan found in one object: the count of its last "modules" member
// when that is an array, and at the top the last "format" and "patch".
struct Scanned {
    std::optional<std::size_t> modules;
    bool plugin_document = false;
    std::optional<std::size_t> patch_modules;
};

json_io::Result<std::size_t> count_elements(json_io::TextSource& src) {
    if (auto opened = src.open(); !opened) return std::unexpected(opened.error());
    std::size_t n = 0;
    bool first = true;
    for (;;) {
        auto more = src.next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto skipped = src.skip(); !skipped) return std::unexpected(skipped.error());
        ++n;
    }
    if (auto closed = src.close_array(); !closed) return std::unexpected(closed.error());
    return n;
}

// The object at `src`, as parsing it would leave it: a repeated key counts by
// its last value. Everything else is only checked.
json_io::Status scan_object(json_io::TextSource& src, Scanned& found, bool top) {
    if (auto opened = src.open(); !opened) return opened;
    bool first = true;
    for (;;) {
        auto key = src.next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (auto colon = src.colon(); !colon) return colon;
        const auto kind = src.peek();
        if (!kind) return std::unexpected(kind.error());
        const std::string& k = **key;
        if (k == MODULES_KEY && *kind == json_io::Kind::Array) {
            auto n = count_elements(src);
            if (!n) return std::unexpected(n.error());
            found.modules = *n;
            continue;
        }
        if (top && k == studio_text::KEY_FORMAT && *kind == json_io::Kind::String) {
            auto format = src.read_string();
            if (!format) return std::unexpected(format.error());
            found.plugin_document = *format == studio_text::PLUGIN_FORMAT;
            continue;
        }
        if (top && k == studio_text::KEY_PATCH && *kind == json_io::Kind::Object) {
            Scanned patch;
            if (auto scanned = scan_object(src, patch, false); !scanned) return scanned;
            found.patch_modules = patch.modules;
            continue;
        }
        if (k == MODULES_KEY) found.modules.reset();
        if (top && k == studio_text::KEY_FORMAT) found.plugin_document = false;
        if (top && k == studio_text::KEY_PATCH) found.patch_modules.reset();
        if (auto skipped = src.skip(); !skipped) return skipped;
    }
    return src.close_object();
}

StudioResult<std::vector<std::string>> load_rack_file_at(Studio& studio, const Path& file, std::string_view name) {
    const auto text = platform::read_file(file, MAX_DATA_FILE_BYTES);
    if (!text) {
        std::string message = platform::display(file);
        message += studio_text::FILE_ERROR_SEPARATOR;
        message += text.error();
        return std::unexpected(std::move(message));
    }
    auto warnings = studio.load_rack_file(*text);
    if (!warnings) return warnings;
    if (studio.name.empty()) studio.name = std::string(name);
    return warnings;
}

// "custom module {path} {what}: {why}", one line of the studio's log.
void custom_module_log(const Path& file, std::string_view what, std::string_view why) {
    std::string line(studio_text::CUSTOM_MODULE);
    line += platform::display(file);
    line += what;
    line += why;
    studio_log(line);
}

// "rack file {path} left out of the Rack Library: ...", the path escaped so
// that its bytes can be told.
void left_out_log(const Path& file) {
    std::string line(studio_text::RACK_FILE);
    line += utf8::escaped(file.native());
    line += studio_text::RACK_NAME_NOT_UTF8;
    studio_log(line);
}

}  // namespace

std::optional<Path> data_folder() {
    if (auto dir = platform::environment_utf8(DATA_DIR_VARIABLE)) return Path(*dir);
    if (auto appdata = platform::environment(APPDATA_VARIABLE)) return joined(Path(*appdata), WINDOWS_GAME_FOLDERS);
    if (auto home = platform::user_data_home()) return joined(*home, LINUX_GAME_FOLDERS);
    return std::nullopt;
}

std::optional<Path> racks_folder() {
    auto folder = data_folder();
    if (folder) *folder /= RACKS_FOLDER;
    return folder;
}

std::optional<Path> modules_folder() {
    auto folder = data_folder();
    if (folder) *folder /= MODULES_FOLDER;
    return folder;
}

std::string sanitize_rack_name(std::string_view name) {
    // Every character replaced is ASCII, which UTF-8 never uses inside a
    // longer sequence, so the text is rewritten byte by byte.
    std::string replaced(name);
    for (char& c : replaced)
        if (NOT_IN_FILE_NAMES.find(c) != std::string_view::npos) c = REPLACEMENT_CHARACTER;
    std::string stem(utf8::trim(replaced));
    // After the trim, so that a tab or line break at an end is trimmed as white
    // space. A control character would cut the name short at the system call.
    for (char& c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < FIRST_PRINTABLE || byte == DELETE_CHARACTER) c = REPLACEMENT_CHARACTER;
    }
    return stem;
}

std::size_t rack_module_count(std::string_view text) {
    json_io::TextSource src(text);
    const auto kind = src.peek();
    if (!kind) return 0;
    Scanned found;
    const json_io::Status read = *kind == json_io::Kind::Object ? scan_object(src, found, true) : src.skip();
    if (!read || !src.finish()) return 0;
    return (found.plugin_document ? found.patch_modules : found.modules).value_or(0);
}

std::vector<RackLibraryEntry> list_racks() {
    const auto folder = racks_folder();
    if (!folder) return {};
    RackCountCache none;
    return list_racks(*folder, none);
}

std::vector<RackLibraryEntry> list_racks(const Path& folder, RackCountCache& cache, const std::atomic<bool>* stop) {
    std::vector<RackLibraryEntry> racks;
    const auto entries = platform::list_folder(folder);
    if (!entries) {
        cache = {};
        return racks;
    }
    std::map<Path, RackCountCache::Kept> listed;
    std::set<Path> left_out;
    bool stopped = false;
    for (const platform::FolderEntry& e : *entries) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        if (!has_json_extension(e.name)) continue;
        const std::string_view stem = without_extension(e.name);
        if (!platform::is_valid_utf8(stem)) {
            if (!cache.left_out.contains(e.path)) left_out_log(e.path);
            left_out.insert(e.path);
            continue;
        }
        RackCountCache::Kept now{.size = e.size, .modified = e.modified, .id = e.id};
        if (const auto it = cache.files.find(e.path); it != cache.files.end() && same_file(it->second, now)) {
            now.module_count = it->second.module_count;
            listed.emplace(e.path, now);
        } else if (const auto text = platform::read_file(e.path, MAX_DATA_FILE_BYTES)) {
            // Only what was read is kept: a file refused (too large, not
            // readable yet) costs little to try again.
            now.module_count = rack_module_count(*text);
            listed.emplace(e.path, now);
        }
        racks.push_back(RackLibraryEntry{
            .name = std::string(stem),
            .module_count = now.module_count,
            .modified = e.modified,
            .path = e.path,
        });
    }
    // Cut short, the files not reached keep what the cache held of them.
    if (stopped) {
        listed.merge(cache.files);
        left_out.merge(cache.left_out);
    }
    cache.files = std::move(listed);
    cache.left_out = std::move(left_out);
    std::stable_sort(racks.begin(), racks.end(),
                     [](const RackLibraryEntry& a, const RackLibraryEntry& b) { return a.modified > b.modified; });
    return racks;
}

StudioResult<std::vector<std::string>> load_rack(Studio& studio, std::string_view name) {
    if (!platform::is_valid_utf8(name)) return std::unexpected(std::string(studio_text::NAME_NOT_UTF8));
    const auto folder = racks_folder();
    if (!folder) return std::unexpected(std::string(studio_text::NO_DATA_FOLDER));
    return load_rack_file_at(studio, *folder / file_name_of(sanitize_rack_name(name)), name);
}

StudioResult<std::vector<std::string>> load_rack(Studio& studio, const RackLibraryEntry& entry) {
    return load_rack_file_at(studio, entry.path, entry.name);
}

StudioResult<Path> save_rack(Studio& studio, std::string_view name) {
    // Written into the document as it is, such a name would make it unreadable.
    if (!platform::is_valid_utf8(name)) return std::unexpected(std::string(studio_text::NAME_NOT_UTF8));
    const std::string stem = sanitize_rack_name(name);
    if (stem.empty()) return std::unexpected(std::string(studio_text::GIVE_IT_A_NAME));
    const auto folder = racks_folder();
    if (!folder) return std::unexpected(std::string(studio_text::NO_DATA_FOLDER));
    if (auto made = platform::create_folders(*folder); !made) return std::unexpected(made.error());
    // The name keeps the characters that the file name cannot.
    studio.name = std::string(utf8::trim(name));
    const std::string text = json_io::pretty(studio.write_json());
    Path file = *folder / file_name_of(stem);
    if (auto saved = platform::replace_file(file, text); !saved) return std::unexpected(saved.error());
    return file;
}

std::uint32_t load_custom_modules() { return load_custom_modules(modules_folder()); }

std::uint32_t load_custom_modules(const std::optional<Path>& folder) {
    if (!folder) return 0;
    const auto entries = platform::list_folder(*folder);
    if (!entries) return 0;
    std::vector<Path> paths;
    for (const platform::FolderEntry& e : *entries)
        if (has_json_extension(e.name)) paths.push_back(e.path);
    std::sort(paths.begin(), paths.end());

    std::uint32_t count = 0;
    std::map<std::string, Path, std::less<>> registered;  // id -> the file of this load that registered it
    struct Refused {
        ModuleDef def;
        std::string why;  // its last try's message
    };
    std::map<Path, Refused> refused;
    for (int pass = 0; pass < CUSTOM_MODULE_PASSES && !paths.empty(); ++pass) {
        // Files that cannot be read or are no definition drop out for good;
        // those that fail registration get the next pass.
        std::vector<Path> kept;
        for (const Path& path : paths) {
            const auto text = platform::read_file(path, MAX_DATA_FILE_BYTES);
            if (!text) {
                custom_module_log(path, studio_text::CUSTOM_NOT_READ, text.error());
                continue;
            }
            auto def = ModuleDef::from_json(*text);
            if (!def) {
                custom_module_log(path, studio_text::CUSTOM_NOT_A_DEFINITION, def.error());
                continue;
            }
            const std::string id = def->id;
            auto made = modules::register_user_type(*def);
            if (!made) {
                refused.insert_or_assign(path, Refused{std::move(*def), std::move(made.error())});
                kept.push_back(path);
                continue;
            }
            ++count;
            if (const auto earlier = registered.find(id); earlier != registered.end())
                custom_module_log(path, studio_text::CUSTOM_REPLACES,
                                  id + std::string(studio_text::CUSTOM_FROM) + platform::display(earlier->second));
            registered[id] = path;
        }
        paths = std::move(kept);
    }
    // One that would pass now needed a type that the last pass registered
    // after it: the passes ran out, not the definition.
    const std::string out_of_passes = std::string(studio_text::CUSTOM_IN_PASSES) +
                                      std::to_string(CUSTOM_MODULE_PASSES) + std::string(studio_text::CUSTOM_PASSES);
    const UserTypeServices& services = user_type_services();
    for (const Path& path : paths) {
        const Refused& r = refused.at(path);
        const bool passes_now = services.validate && !services.validate(r.def);
        custom_module_log(path, passes_now ? std::string_view(out_of_passes) : studio_text::CUSTOM_REFUSED, r.why);
    }
    return count;
}

}  // namespace vantorium
