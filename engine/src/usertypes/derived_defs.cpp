/*
 * Turns the description of an existing module type into an editable definition. Controls are
 * copied with their ids unchanged, so name clashes are settled on the jacks: unique_port_ids picks
 * the jack ids first, and port_defs then pairs them with the ports by position. The texts are
 * copied into strings the definition owns.
 */
#include "usertypes/derived_defs.h"

#include <algorithm>

#include "base/utf8.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

bool listed(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Needs at least one id per port, in port order; unique_port_ids gives exactly that.
std::vector<PortDef> port_defs(std::span<const PortInfo> ports, const std::vector<std::string>& ids) {
    std::vector<PortDef> out;
    out.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
        out.push_back(PortDef{ids[i], std::string(ports[i].name), std::string(port_kind_text(ports[i].kind)), {}, {}});
    return out;
}

}  // namespace

PortIds unique_port_ids(const ModuleInfo& info) {
    std::vector<std::string> params;
    for (const ParamInfo& p : info.params) params.emplace_back(p.id);
    PortIds ids;
    for (const PortInfo& in : info.inputs) {
        std::string id(in.id);
        // Parameters keep their names and the input gives way: beside a parameter "cutoff", an
        // input "cutoff" becomes "cutoff_in".
        if (listed(params, id)) id += "_in";
        ids.inputs.push_back(std::move(id));
    }
    for (const PortInfo& out : info.outputs) {
        std::string id(out.id);
        // Inputs must be done by now, since their new ids count as taken too: after the renaming
        // above, an output "cutoff_in" becomes "cutoff_in_out".
        const bool taken = listed(params, id) || listed(ids.inputs, id) ||
                           std::any_of(info.inputs.begin(), info.inputs.end(),
                                       [&](const PortInfo& in) { return in.id == id; });
        if (taken) id += "_out";
        ids.outputs.push_back(std::move(id));
    }
    return ids;
}

std::string short_name(std::string_view name) {
    std::size_t end = 0;
    // Advances by whole decoded characters, so the byte offset of the cut never splits a
    // multi-byte one; a shorter name is kept whole.
    for (std::size_t n = 0; n < SHORT_NAME_CHARS && end < name.size(); ++n) end += utf8::decode(name, end).len;
    return std::string(name.substr(0, end));
}

ModuleDef def_from_builtin(const ModuleInfo& info, std::string id, std::string name, std::string_view kind) {
    ModuleDef d;
    d.format = std::string(MODULE_FORMAT);
    d.version = 1;
    d.id = std::move(id);
    d.name = std::move(name);
    d.hp = info.hp;
    d.category = std::string(DEFAULT_USER_CATEGORY);
    d.description = "Based on " + std::string(info.name) + ": " + std::string(info.description);
    d.look = nullptr;
    for (const ParamInfo& p : info.params) {
        ParamDef c;
        c.id = std::string(p.id);
        c.name = std::string(p.name);
        c.min = p.min;
        c.max = p.max;
        c.default_value = p.default_value;
        c.unit = std::string(p.unit);
        c.curve = std::string(curve_text(p.curve));
        d.params.push_back(std::move(c));
    }
    const PortIds ids = unique_port_ids(info);
    d.inputs = port_defs(info.inputs, ids.inputs);
    d.outputs = port_defs(info.outputs, ids.outputs);
    d.kind = std::string(kind);
    d.blocks = nullptr;
    return d;
}

}  // namespace vantorium
