// The Rack Library's commands, test drivers for the data folder as the
// plug-in finds it (VANTORIUM_DATA_DIR included): list, save and load racks,
// and register the custom modules. Studios are made as an instrument instance
// makes its own, custom modules first. Every failure prints its message alone
// on standard error and exits 1.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "formats/json_text.h"
#include "studio/data_folder.h"
#include "studio/platform.h"
#include "studio/shared.h"

namespace vantorium::tool {

namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int fail(const std::string& message) {
    print_message(message);
    return 1;
}

void print_warnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) print_message(w);
}

int cmd_list(std::span<const std::string_view> args) {
    if (!args.empty()) return bad_arguments("library list", "takes no arguments");
    nlohmann::json entries = nlohmann::json::array();
    for (const RackLibraryEntry& e : list_racks())
        entries.push_back({{"name", e.name}, {"module_count", e.module_count}, {"modified", e.modified}});
    print(json_io::compact(entries));
    return 0;
}

int cmd_save(std::span<const std::string_view> args) {
    std::optional<std::string_view> name;
    std::optional<std::string> studio_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--studio") {
            if (i + 1 == args.size()) return bad_arguments("library save", "--studio needs a file");
            studio_file = std::string(args[++i]);
        } else if (!name) {
            name = args[i];
        } else {
            return bad_arguments("library save", "unexpected argument " + std::string(args[i]));
        }
    }
    if (!name) return bad_arguments("library save", "give a name");

    const auto shared = StudioShared::create(StudioKind::Instrument);
    const auto studio = shared->lock_studio();
    if (studio_file) {
        const auto text = read_file(*studio_file);
        if (!text) return fail(text.error());
        const auto warnings = studio->load_rack_file(*text);
        if (!warnings) return fail(warnings.error());
        print_warnings(*warnings);
    }
    const auto saved = save_rack(*studio, *name);
    if (!saved) return fail(saved.error());
    print(platform::display(*saved) + "\n");
    return 0;
}

int cmd_load(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("library load", "give one name");
    const auto shared = StudioShared::create(StudioKind::Instrument);
    const auto studio = shared->lock_studio();
    // A name as the library lists it loads the file it was listed from, even
    // one that sanitising would change (a control character, a colon).
    const std::vector<RackLibraryEntry> listed = list_racks();
    const auto entry =
        std::find_if(listed.begin(), listed.end(), [&](const RackLibraryEntry& e) { return e.name == args[0]; });
    const auto warnings = entry != listed.end() ? load_rack(*studio, *entry) : load_rack(*studio, args[0]);
    if (!warnings) return fail(warnings.error());
    print_warnings(*warnings);
    print(json_io::compact(studio->write_json()));
    return 0;
}

int cmd_modules(std::span<const std::string_view> args) {
    if (!args.empty()) return bad_arguments("library modules", "takes no arguments");
    print(std::to_string(load_custom_modules()) + "\n");
    return 0;
}

const ToolCommand COMMANDS[] = {
    {"library list",
     "library list         the Rack Library as a JSON array of {\"name\", \"module_count\", \"modified\"},\n"
     "                     newest first",
     cmd_list},
    {"library save",
     "library save NAME [--studio FILE]\n"
     "                     save a new instrument studio (or the document in FILE) as NAME; prints its path",
     cmd_save},
    {"library load",
     "library load NAME    load the rack NAME (the file listed under that name, else the file\n"
     "                     its sanitized name gives) into a new studio and print its studio\n"
     "                     document; warnings on standard error",
     cmd_load},
    {"library modules", "library modules      register the custom modules and print how many registered", cmd_modules},
};

}  // namespace

std::span<const ToolCommand> library_commands() { return COMMANDS; }

}  // namespace vantorium::tool
