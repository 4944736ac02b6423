#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formula/module.h"
#include "usertypes/assembly_module.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

// Modules still allowed in the assembly being built on this thread, across the
// nested calls that inner user types make through the registry.
thread_local std::size_t g_build_budget = 0;
thread_local int g_build_depth = 0;

std::unique_ptr<Module> build_assembly(const ModuleDef& def, const ModuleInfo& info, float sr,
                                       const TypeLookup& types) {
    const std::size_t n = def.nodes.size();
    if (n == 0 || n > MAX_ASSEMBLY_MODULES) return nullptr;
    std::vector<AssemblyModule::Inner> inner;
    std::vector<const ModuleInfo*> infos;
    std::unordered_map<std::string_view, std::size_t> index;
    inner.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeDef& node = def.nodes[i];
        if (g_build_budget == 0) return nullptr;
        --g_build_budget;
        const ModuleInfo* ti = types.find_info(node.type);
        if (!ti) return nullptr;
        auto module = types.create(node.type, sr);
        if (!module) return nullptr;
        AssemblyModule::Inner in;
        in.module = std::move(module);
        for (std::size_t k = 0; k < ti->params.size() && k < MAX_PARAMS; ++k) {
            const ParamInfo& p = ti->params[k];
            auto it = node.params.find(std::string(p.id));
            // A NaN starting value would stay NaN through the clamp.
            const float v = it != node.params.end() && !std::isnan(it->second) ? it->second : p.default_value;
            in.params[k] = std::clamp(v, p.min, p.max);
        }
        in.input_count = static_cast<std::uint32_t>(std::min(ti->inputs.size(), MAX_PORTS));
        index.emplace(node.id, i);
        inner.push_back(std::move(in));
        infos.push_back(ti);
    }
    auto pos = [&](const std::string& id) -> std::optional<std::size_t> {
        auto it = index.find(id);
        if (it == index.end()) return std::nullopt;
        return it->second;
    };
    auto port_below16 = [](std::optional<std::size_t> k) { return k && *k < MAX_PORTS; };

    std::vector<std::uint32_t> routes(n * MAX_PORTS, AssemblyModule::NO_ROUTE);
    std::vector<std::uint32_t> masks(n, 0);
    for (const CableDef& c : def.cables) {
        const auto from = pos(c.from.first), to = pos(c.to.first);
        if (!from || !to) return nullptr;
        const auto out = infos[*from]->output_index(c.from.second);
        const auto in = infos[*to]->input_index(c.to.second);
        if (!port_below16(out) || !port_below16(in)) return nullptr;
        routes[*to * MAX_PORTS + *in] = static_cast<std::uint32_t>(*from * MAX_PORTS + *out);
        masks[*to] |= 1u << *in;
    }
    std::vector<std::vector<AssemblyModule::Feed>> feeds(n);
    for (std::size_t e = 0; e < def.inputs.size() && e < MAX_PORTS; ++e)
        for (const PortRef& t : def.inputs[e].targets) {
            const auto m = pos(t.node);
            if (!m) return nullptr;
            const auto k = infos[*m]->input_index(t.port);
            if (!port_below16(k)) return nullptr;
            feeds[*m].push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(*k)});
        }
    std::vector<AssemblyModule::Tap> taps;
    for (const PortDef& o : def.outputs) {
        if (!o.source) return nullptr;
        const auto m = pos(o.source->node);
        if (!m) return nullptr;
        const auto k = infos[*m]->output_index(o.source->port);
        if (!port_below16(k)) return nullptr;
        taps.push_back({static_cast<std::uint32_t>(*m), static_cast<std::uint8_t>(*k)});
    }
    std::vector<AssemblyModule::ControlTap> controls;
    for (std::size_t k = 0; k < def.params.size() && k < MAX_PARAMS; ++k) {
        const ParamDef& c = def.params[k];
        if (!c.target) return nullptr;
        const auto m = pos(c.target->node);
        if (!m) return nullptr;
        const auto p = infos[*m]->param_index(c.target->param);
        if (!p || *p >= MAX_PARAMS) return nullptr;
        controls.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint32_t>(*m), static_cast<std::uint8_t>(*p),
                            &infos[*m]->params[*p]});
    }
    return std::make_unique<AssemblyModule>(info, std::move(inner), std::move(routes), std::move(masks),
                                            std::move(feeds), std::move(taps), std::move(controls));
}

}  // namespace

std::unique_ptr<Module> instantiate_user_module(const ModuleDef& def, const ModuleInfo& info, float sr,
                                                const TypeLookup& types) {
    if (def.kind == KIND_FORMULA) {
        auto m = formula::FormulaModule::create(def.code, formula_names(def), sr, info);
        if (!m) return nullptr;
        return std::move(*m);
    }
    if (def.kind != KIND_ASSEMBLY) return nullptr;
    // The outermost assembly sets the budget that the nested ones draw from.
    const bool outermost = g_build_depth == 0;
    if (outermost) g_build_budget = MAX_ASSEMBLY_EXPANSION;
    ++g_build_depth;
    auto m = build_assembly(def, info, sr, types);
    --g_build_depth;
    return m;
}

}  // namespace vantorium
