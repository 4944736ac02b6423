#include "tool_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "modules/mod.h"

namespace vantorium::tool {

namespace {

void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Shortest text that reads back as the same 32-bit float.
void put_float(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void put_ports(std::string& out, std::span<const PortInfo> ports) {
    out += '[';
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i) out += ',';
        out += "{\"id\":";
        put_string(out, ports[i].id);
        out += ",\"name\":";
        put_string(out, ports[i].name);
        out += ",\"kind\":";
        put_string(out, port_kind_text(ports[i].kind));
        out += '}';
    }
    out += ']';
}

int cmd_types() {
    std::string out = "[\n";
    const auto infos = modules::all_infos();
    for (std::size_t n = 0; n < infos.size(); ++n) {
        const ModuleInfo& m = *infos[n];
        out += "  {\"type_id\":";
        put_string(out, m.type_id);
        out += ",\"name\":";
        put_string(out, m.name);
        out += ",\"category\":";
        put_string(out, m.category);
        out += ",\"description\":";
        put_string(out, m.description);
        out += ",\"hp\":" + std::to_string(m.hp) + ",\"lights\":" + std::to_string(m.lights);
        out += ",\"params\":[";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamInfo& p = m.params[i];
            if (i) out += ',';
            out += "{\"id\":";
            put_string(out, p.id);
            out += ",\"name\":";
            put_string(out, p.name);
            out += ",\"unit\":";
            put_string(out, p.unit);
            out += ",\"min\":";
            put_float(out, p.min);
            out += ",\"max\":";
            put_float(out, p.max);
            out += ",\"default\":";
            put_float(out, p.default_value);
            out += ",\"curve\":";
            put_string(out, curve_text(p.curve));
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

int usage() {
    std::cerr << "usage: vantorium-tool <command> [options]\n"
                 "commands:\n"
                 "  types    list every registered module type as JSON\n";
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view cmd = argv[1];
    if (cmd == "types" && argc == 2) return cmd_types();
    std::cerr << "vantorium-tool: unknown command or arguments: " << cmd << "\n";
    return usage();
}

}  // namespace vantorium::tool
