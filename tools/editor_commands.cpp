// The module-editor services as commands: a formula as blocks, the derived
// definitions of a built-in type, the scope preview, the teaching entry and
// the module source of a type.
#include <cstdio>
#include <expected>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "formats/json_text.h"
#include "formats/module_def.h"
#include "formula/blocks.h"
#include "moduleeditor/derived.h"
#include "moduleeditor/module_source.h"
#include "moduleeditor/teaching.h"
#include "usertypes/scope_preview.h"
#include "usertypes/user_types.h"

namespace vantorium::tool {

namespace {

// The scope's command-line defaults: one second drawn in 100 columns.
constexpr float DEFAULT_SCOPE_SECONDS = 1.0f;
constexpr std::size_t DEFAULT_SCOPE_COLUMNS = 100;

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The value as pretty JSON and 0, or the error text alone and 1.
int print_result(const std::expected<nlohmann::json, std::string>& r) {
    if (!r) {
        print_message(r.error());
        return 1;
    }
    print_line(json_io::pretty(*r));
    return 0;
}

int not_builtin(std::string_view command, std::string_view id) {
    print_message("vantorium-tool " + std::string(command) + ": not a built-in module type: " + std::string(id));
    return 1;
}

// The definition in FILE, when it is a formula; else the message is printed.
std::optional<ModuleDef> read_formula_def(const std::string& path) {
    auto def = read_record<ModuleDef>(path);
    if (!def) return std::nullopt;
    if (def->kind != KIND_FORMULA) {
        print_message(path + ": not a formula definition (kind \"" + def->kind + "\")");
        return std::nullopt;
    }
    return def;
}

int cmd_def_blocks(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("def blocks", "give one definition file");
    auto def = read_formula_def(std::string(args[0]));
    if (!def) return 1;
    return print_result(formula::formula_to_blocks(def->code));
}

int cmd_def_derive(std::span<const std::string_view> args) {
    if (args.size() != 2 || (args[1] != "--formula" && args[1] != "--assembly"))
        return bad_arguments("def derive", "give a type id and one of --formula and --assembly");
    const std::string_view id = args[0];
    const bool formula = args[1] == "--formula";
    auto def = formula ? formula_version_of(id) : assembly_wrapper_of(id);
    if (!def) {
        if (!teaching_formula(id)) return not_builtin("def derive", id);
        print_message("vantorium-tool def derive: " + std::string(id) + " has no " +
                      (formula ? "formula version" : "assembly wrapper"));
        return 1;
    }
    print_line(def->to_json());
    return 0;
}

int cmd_def_scope(std::span<const std::string_view> args) {
    std::optional<std::string> file;
    float seconds = DEFAULT_SCOPE_SECONDS;
    std::size_t columns = DEFAULT_SCOPE_COLUMNS;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--seconds" || a == "--columns") {
            if (i + 1 >= args.size()) return bad_arguments("def scope", std::string(a) + " needs a value");
            const std::string_view v = args[++i];
            if (a == "--seconds") {
                const auto s = number<float>(v);
                if (!s) return bad_arguments("def scope", "--seconds takes a number");
                seconds = *s;
            } else {
                const auto c = number<std::size_t>(v);
                if (!c) return bad_arguments("def scope", "--columns takes a whole number");
                columns = *c;
            }
        } else if (!file && !a.starts_with("--")) {
            file = std::string(a);
        } else {
            return bad_arguments("def scope", "unexpected argument " + std::string(a));
        }
    }
    if (!file) return bad_arguments("def scope", "a definition file is required");
    auto def = read_record<ModuleDef>(*file);
    if (!def) return 1;
    return print_result(scope_preview(*def, seconds, columns));
}

int cmd_teach(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("teach", "give one type id");
    auto entry = teaching_formula(args[0]);
    if (!entry) return not_builtin("teach", args[0]);
    nlohmann::json out = nlohmann::json::object();
    out["formula"] = entry->formula_text ? nlohmann::json(*entry->formula_text) : nlohmann::json(nullptr);
    out["explanation"] = std::string(entry->explanation);
    out["exact"] = entry->exact;
    print_line(json_io::pretty(out));
    return 0;
}

int cmd_source(std::span<const std::string_view> args) {
    if (args.size() != 1) return bad_arguments("source", "give one type id");
    const auto text = module_source(args[0]);
    if (!text) return not_builtin("source", args[0]);
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

const ToolCommand COMMANDS[] = {
    {"def blocks", "def blocks FILE  print the formula of a formula definition as blocks (JSON)", cmd_def_blocks},
    {"def derive",
     "def derive TYPE --formula|--assembly\n"
     "                 print the formula version or the assembly wrapper of a built-in type",
     cmd_def_derive},
    {"def scope",
     "def scope FILE [--seconds S] [--columns N]\n"
     "                 print the scope preview of a formula definition (defaults: 1 s, 100 columns)",
     cmd_def_scope},
    {"teach", "teach TYPE       print the teaching entry of a built-in type as JSON", cmd_teach},
    {"source", "source TYPE      print the source file of a built-in type", cmd_source},
};

}  // namespace

std::span<const ToolCommand> editor_commands() { return COMMANDS; }

}  // namespace vantorium::tool
