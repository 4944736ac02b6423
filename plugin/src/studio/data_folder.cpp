// The data folder's place, the Rack Library's files and the custom modules,
// over the platform layer. Messages come from the studio's texts; the system's
// own text is passed on as it is.
#include "studio/data_folder.h"

#include <algorithm>
#include <map>
#include <span>

#include "base/utf8.h"
#include "formats/json_text.h"
#include "formats/module_def.h"
#include "modules/registry.h"
#include "studio/json_values.h"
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

std::size_t module_count_of(const Path& file) {
    const auto text = platform::read_file(file, MAX_DATA_FILE_BYTES);
    if (!text) return 0;
    const auto document = json_io::parse(*text);
    if (!document) return 0;
    const nlohmann::json* modules = json_values::member(*document, MODULES_KEY);
    return modules && modules->is_array() ? modules->size() : 0;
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

std::vector<RackLibraryEntry> list_racks() {
    std::vector<RackLibraryEntry> racks;
    const auto folder = racks_folder();
    if (!folder) return racks;
    const auto entries = platform::list_folder(*folder);
    if (!entries) return racks;
    for (const platform::FolderEntry& e : *entries) {
        if (!has_json_extension(e.name)) continue;
        const std::string_view stem = without_extension(e.name);
        racks.push_back(RackLibraryEntry{
            .name = platform::is_valid_utf8(stem) ? std::string(stem) : std::string(),
            .module_count = module_count_of(e.path),
            .modified = e.modified,
            .path = e.path,
        });
    }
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

std::uint32_t load_custom_modules() {
    const auto folder = modules_folder();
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
