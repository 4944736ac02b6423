// The studio's commands, test drivers for the studio model: a new studio's
// plug-in document, a document read and written back, an engine demo patch
// or a demo rack loaded into a studio. Each prints its document text exactly,
// without a final line break.
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "cli.h"
#include "formats/json_text.h"
#include "studio/studio.h"
#include "studio_source.h"

namespace vantorium::tool {

namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Each word is checked before a studio is made; repeating --fx changes nothing, and the first
// other word ends the command. The printed text comes straight from plugin_document(), whereas the
// other commands here print write_json() in compact form.
int cmd_new(std::span<const std::string_view> args) {
    bool fx = false;
    for (const std::string_view a : args) {
        if (a != "--fx") return bad_arguments("studio new", "unexpected argument " + std::string(a));
        fx = true;
    }
    print(new_studio(fx ? StudioKind::Effect : StudioKind::Instrument).plugin_document(nullptr));
    return 0;
}

int cmd_read(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("studio read", "give one file");
    auto loaded = studio_from_file(std::string(args[0]));
    if (!loaded) {
        print_message(loaded.error());
        return 1;
    }
    // Warnings do not fail the command: they go out first, through print_message, and the document
    // still follows with exit code 0.
    for (const std::string& w : loaded->warnings) print_message(w);
    print(json_io::compact(loaded->studio.write_json()));
    return 0;
}

int cmd_preset(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("studio preset", "give one preset id");
    Studio studio = new_studio(StudioKind::Instrument);
    // The preset is loaded into the studio in place, so a failed load must return here, before the
    // document is printed.
    if (auto loaded = studio.load_engine_preset(args[0]); !loaded) {
        print_message(loaded.error());
        return 1;
    }
    print(json_io::compact(studio.write_json()));
    return 0;
}

int cmd_demo(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("studio demo", "give one demo id");
    auto studio = demo_studio(args[0]);
    if (!studio) {
        print_message(studio.error());
        return 1;
    }
    print(json_io::compact(studio->write_json()));
    return 0;
}

// The dispatcher strips the words of the matched name, so for "studio read a.json" the handler's
// args hold only "a.json". A line break in a usage text starts a new line that the help printer
// indents like the first.
const ToolCommand COMMANDS[] = {
    {"studio new", "studio new [--fx]    print the plug-in document of a new instrument (or effect) studio",
     cmd_new},
    {"studio read",
     "studio read FILE     read a plug-in or studio document; warnings on standard error,\n"
     "                     the studio document as written back on standard output",
     cmd_read},
    {"studio preset", "studio preset ID     load the engine demo patch ID into a studio and print its document",
     cmd_preset},
    {"studio demo",
     "studio demo ID       load the demo rack ID into a new studio of its kind (instrument or effect)\n"
     "                     and print its studio document",
     cmd_demo},
};

}  // namespace

// The table has static storage, so the returned view stays valid for the whole run.
std::span<const ToolCommand> studio_commands() { return COMMANDS; }

}  // namespace vantorium::tool
