// The engine's commands: module types, patch and definition files, demo patches.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "formats/json_record.h"
#include "formats/module_def.h"
#include "formats/patch.h"
#include "modules/registry.h"
#include "presets/presets.h"

namespace vantorium::tool {

namespace {

// A module type as `types` lists it.
struct PortRow {
    std::string id, name, kind;
};
struct ParamRow {
    std::string id, name, unit;
    float min = 0.0f, max = 0.0f, default_value = 0.0f;
    std::string curve;
};
struct TypeRow {
    std::string type_id, name, category, description;
    std::uint8_t hp = 0, lights = 0;
    std::vector<ParamRow> params;
    std::vector<PortRow> inputs, outputs;
};

}  // namespace

}  // namespace vantorium::tool

namespace vantorium::json_io {

template <>
struct RecordFields<tool::PortRow> {
    static constexpr std::string_view name = "PortRow";
    static constexpr auto fields = std::tuple{
        required("id", &tool::PortRow::id),
        required("name", &tool::PortRow::name),
        required("kind", &tool::PortRow::kind),
    };
};

template <>
struct RecordFields<tool::ParamRow> {
    static constexpr std::string_view name = "ParamRow";
    static constexpr auto fields = std::tuple{
        required("id", &tool::ParamRow::id),
        required("name", &tool::ParamRow::name),
        required("unit", &tool::ParamRow::unit),
        required("min", &tool::ParamRow::min),
        required("max", &tool::ParamRow::max),
        required("default", &tool::ParamRow::default_value),
        required("curve", &tool::ParamRow::curve),
    };
};

template <>
struct RecordFields<tool::TypeRow> {
    static constexpr std::string_view name = "TypeRow";
    static constexpr auto fields = std::tuple{
        required("type_id", &tool::TypeRow::type_id),
        required("name", &tool::TypeRow::name),
        required("category", &tool::TypeRow::category),
        required("description", &tool::TypeRow::description),
        required("hp", &tool::TypeRow::hp),
        required("lights", &tool::TypeRow::lights),
        required("params", &tool::TypeRow::params),
        required("inputs", &tool::TypeRow::inputs),
        required("outputs", &tool::TypeRow::outputs),
    };
};

}  // namespace vantorium::json_io

namespace vantorium::tool {

namespace {

std::vector<PortRow> port_rows(std::span<const PortInfo> ports) {
    std::vector<PortRow> out;
    for (const PortInfo& p : ports)
        out.push_back({std::string(p.id), std::string(p.name), std::string(port_kind_text(p.kind))});
    return out;
}

TypeRow type_row(const ModuleInfo& m) {
    TypeRow t{std::string(m.type_id), std::string(m.name), std::string(m.category), std::string(m.description),
              m.hp, m.lights, {}, port_rows(m.inputs), port_rows(m.outputs)};
    for (const ParamInfo& p : m.params)
        t.params.push_back({std::string(p.id), std::string(p.name), std::string(p.unit), p.min, p.max, p.default_value,
                            std::string(curve_text(p.curve))});
    return t;
}

// One type a line, each as compact text.
int cmd_types(std::span<const std::string_view> args) {
    if (!args.empty()) return bad_arguments("types", "takes no arguments");
    std::string out = "[\n";
    const auto infos = modules::all_infos();
    for (std::size_t n = 0; n < infos.size(); ++n) {
        out += "  " + json_io::write_text(type_row(*infos[n]), json_io::TextOut::Layout::Compact);
        out += n + 1 < infos.size() ? ",\n" : "\n";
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
