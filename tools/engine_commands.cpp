// The engine's commands: module types, patch and definition files, demo patches.
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "formats/json_text.h"
#include "formats/module_def.h"
#include "formats/patch.h"
#include "modules/registry.h"
#include "presets/presets.h"

namespace vantorium::tool {

namespace {

void put_ports(std::string& out, std::span<const PortInfo> ports) {
    out += '[';
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i) out += ',';
        out += "{\"id\":";
        json_io::append_quoted(out, ports[i].id);
        out += ",\"name\":";
        json_io::append_quoted(out, ports[i].name);
        out += ",\"kind\":";
        json_io::append_quoted(out, port_kind_text(ports[i].kind));
        out += '}';
    }
    out += ']';
}

int cmd_types(std::span<const std::string_view> args) {
    if (!args.empty()) return bad_arguments("types", "takes no arguments");
    std::string out = "[\n";
    const auto infos = modules::all_infos();
    for (std::size_t n = 0; n < infos.size(); ++n) {
        const ModuleInfo& m = *infos[n];
        out += "  {\"type_id\":";
        json_io::append_quoted(out, m.type_id);
        out += ",\"name\":";
        json_io::append_quoted(out, m.name);
        out += ",\"category\":";
        json_io::append_quoted(out, m.category);
        out += ",\"description\":";
        json_io::append_quoted(out, m.description);
        out += ",\"hp\":" + std::to_string(m.hp) + ",\"lights\":" + std::to_string(m.lights);
        out += ",\"params\":[";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamInfo& p = m.params[i];
            if (i) out += ',';
            out += "{\"id\":";
            json_io::append_quoted(out, p.id);
            out += ",\"name\":";
            json_io::append_quoted(out, p.name);
            out += ",\"unit\":";
            json_io::append_quoted(out, p.unit);
            out += ",\"min\":";
            json_io::append_f32(out, p.min);
            out += ",\"max\":";
            json_io::append_f32(out, p.max);
            out += ",\"default\":";
            json_io::append_f32(out, p.default_value);
            out += ",\"curve\":";
            json_io::append_quoted(out, curve_text(p.curve));
            out += '}';
        }
        out += "],\"inputs\":";
        put_ports(out, m.inputs);
        out += ",\"outputs\":";
        put_ports(out, m.outputs);
        out += '}';
        if (n + 1 < infos.size()) out += ',';
        out += '\n';
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Reads a file as a record and prints it as written back: 0, or the reader's
// message alone and 1.
template <typename R>
int cmd_read(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("read", "give one file");
    auto rec = read_record<R>(std::string(args[0]));
    if (!rec) return 1;
    std::cout << rec->to_json() << "\n";
    return 0;
}

// def validate FILE [--with FILE]...: the --with definitions are registered
// first, in order, so FILE may build on them.
int cmd_def_validate(std::span<const std::string_view> args) {
    const auto parts = split_with_files(args);
    if (!parts) return bad_arguments("def validate", "--with needs a file");
    std::optional<std::string> target;
    for (const std::string_view a : parts->rest) {
        if (!target && !a.starts_with("--")) {
            target = std::string(a);
        } else {
            return bad_arguments("def validate", "unexpected argument " + std::string(a));
        }
    }
    if (!target) {
        return bad_arguments("def validate", "a definition file is required");
    }
    if (!register_definitions(parts->files)) return 1;
    auto def = read_record<ModuleDef>(*target);
    if (!def) return 1;
    if (auto err = user_type_services().validate(*def)) {
        print_message(*err);
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}

int cmd_preset(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("preset", "give one preset id");
    const std::string_view id = args[0];
    auto patch = build_preset(id);
    if (!patch) {
        print_message("vantorium-tool preset: unknown preset: " + std::string(id));
        return 1;
    }
    std::cout << patch->to_json() << "\n";
    return 0;
}

const ToolCommand COMMANDS[] = {
    {"types", "types            list every registered module type as JSON", cmd_types},
    {"patch read", "patch read FILE  read a patch file and print it as written back", cmd_read<Patch>},
    {"def read", "def read FILE    read a module-definition file and print it as written back", cmd_read<ModuleDef>},
    {"def validate",
     "def validate FILE [--with FILE]...\n"
     "                 check a module definition, after registering the --with definitions;\n"
     "                 prints \"ok\" or the first rule it breaks",
     cmd_def_validate},
    {"preset", "preset ID        print the demo patch ID as a patch file", cmd_preset},
};

}  // namespace

std::span<const ToolCommand> engine_commands() { return COMMANDS; }

}  // namespace vantorium::tool
