#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/module_memory.h"
#include "formula/module.h"
#include "usertypes/assembly_module.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

// ---------------------------------------------------------------- shared programs

// The compiled programs of formula types, shared by every instance that runs
// the same code against the same names at the same rate: a type is compiled
// once per rate, not once per instance. The cache holds them weakly, so a
// program lives while an instance runs it and no longer.
class ProgramCache {
public:
    std::shared_ptr<const formula::FormulaProgram> get(const ModuleDef& def, float sr) {
        formula::FormulaNames names = formula_names(def);
        const std::uint32_t rate = std::bit_cast<std::uint32_t>(sr);
        const std::size_t key = hash(def.code, names, rate);
        {
            std::lock_guard g(lock_);
            if (auto hit = find(key, def.code, names, rate)) return hit;
        }
        // Compiled without the lock: it may take a while for a long text.
        auto compiled = formula::compile_program(def.code, names, sr);
        if (!compiled) return nullptr;
        auto program = std::make_shared<const formula::FormulaProgram>(std::move(*compiled));
        std::lock_guard g(lock_);
        if (auto hit = find(key, def.code, names, rate)) return hit;  // another thread was first
        std::erase_if(entries_, [](const auto& e) { return e.second.program.expired(); });
        entries_.emplace(key, Entry{def.code, std::move(names), rate, program});
        return program;
    }

private:
    struct Entry {
        std::string code;
        formula::FormulaNames names;
        std::uint32_t rate;
        std::weak_ptr<const formula::FormulaProgram> program;
    };

    static bool same(const formula::FormulaNames& a, const formula::FormulaNames& b) {
        return a.inputs == b.inputs && a.controls == b.controls && a.outputs == b.outputs;
    }
    static std::size_t hash(const std::string& code, const formula::FormulaNames& names, std::uint32_t rate) {
        std::size_t h = std::hash<std::string>{}(code) ^ rate;
        for (const auto* list : {&names.inputs, &names.controls, &names.outputs})
            for (const std::string& n : *list) h = h * 31 + std::hash<std::string>{}(n);
        return h;
    }
    std::shared_ptr<const formula::FormulaProgram> find(std::size_t key, const std::string& code,
                                                        const formula::FormulaNames& names, std::uint32_t rate) {
        auto [from, to] = entries_.equal_range(key);
        for (auto it = from; it != to; ++it)
            if (it->second.rate == rate && it->second.code == code && same(it->second.names, names))
                if (auto p = it->second.program.lock()) return p;
        return nullptr;
    }

    std::mutex lock_;
    std::unordered_multimap<std::size_t, Entry> entries_;
};

ProgramCache& programs() {
    static ProgramCache cache;
    return cache;
}

// Modules still allowed in the assembly being built on this thread, across the
// nested calls that inner user types make through the registry.
thread_local std::size_t g_build_budget = 0;
thread_local int g_build_depth = 0;

// The least memory one module of each inner type took so far in the outermost
// assembly being built on this thread. Modules of one type at one rate take
// the same, so once the inner modules still to build are known to need more
// than the budget leaves, the build is refused then, not after it has filled
// the budget (a nest of 4,000 loopers is refused after 64 of them).
thread_local std::unordered_map<std::string, std::size_t> g_type_bytes;

void note_type_bytes(const std::string& type, std::size_t bytes) {
    auto [it, added] = g_type_bytes.try_emplace(type, bytes);
    if (!added) it->second = std::min(it->second, bytes);
}

// Throws ModuleMemoryRefused when the nodes from `first` on, of the types
// whose size is known, cannot fit what the budget leaves.
void refuse_when_short(const ModuleDef& def, std::size_t first) {
    const std::size_t left = module_memory_left();
    if (left == SIZE_MAX) return;  // no budget: nothing is refused
    std::size_t need = 0;
    for (std::size_t i = first; i < def.nodes.size(); ++i) {
        const auto it = g_type_bytes.find(def.nodes[i].type);
        if (it == g_type_bytes.end()) continue;
        need += std::min(it->second, left);  // saturates: it only has to pass `left`
        if (need > left) throw ModuleMemoryRefused();
    }
}

// ---------------------------------------------------------------- assemblies

bool port_below16(std::optional<std::size_t> k) noexcept { return k && *k < MAX_PORTS; }

// The inner modules of an assembly, in node order, with their descriptions
// and where each node id sits.
struct InnerModules {
    std::vector<AssemblyModule::Inner> inner;
    std::vector<const ModuleInfo*> infos;
    std::unordered_map<std::string_view, std::size_t> index;

    std::optional<std::size_t> pos(const std::string& id) const {
        auto it = index.find(id);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }
};

// One inner slot: the module and its knobs at the node's values, clamped.
AssemblyModule::Inner inner_slot(const NodeDef& node, std::unique_ptr<Module> module) {
    // The description the module was built with, which it keeps alive.
    const ModuleInfo* ti = &module->info();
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
    return in;
}

// Builds every node's module within the thread's budget; false when one
// cannot be made. Throws ModuleMemoryRefused once the rest cannot fit.
bool build_inner(const ModuleDef& def, float sr, const TypeLookup& types, InnerModules& out) {
    const std::size_t n = def.nodes.size();
    out.inner.reserve(n);
    refuse_when_short(def, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeDef& node = def.nodes[i];
        if (g_build_budget == 0) return false;
        --g_build_budget;
        const std::size_t before = module_memory_charged();
        auto module = types.create(node.type, sr);
        if (!module) return false;
        note_type_bytes(node.type, module_memory_charged() - before);
        refuse_when_short(def, i + 1);
        const ModuleInfo* ti = &module->info();
        out.index.emplace(node.id, i);
        out.inner.push_back(inner_slot(node, std::move(module)));
        out.infos.push_back(ti);
    }
    return true;
}

// How signals move inside an assembly and across its edge. Each step below
// fills its part; false when a reference names no node, jack or knob.
struct Wiring {
    std::vector<std::uint32_t> routes;
    std::vector<std::uint32_t> masks;
    std::vector<std::vector<AssemblyModule::Feed>> feeds;
    std::vector<AssemblyModule::Tap> taps;
    std::vector<AssemblyModule::ControlTap> controls;
};

bool route_cables(const ModuleDef& def, const InnerModules& m, Wiring& w) {
    const std::size_t n = m.inner.size();
    w.routes.assign(n * MAX_PORTS, AssemblyModule::NO_ROUTE);
    w.masks.assign(n, 0);
    for (const CableDef& c : def.cables) {
        const auto from = m.pos(c.from.first), to = m.pos(c.to.first);
        if (!from || !to) return false;
        const auto out = m.infos[*from]->output_index(c.from.second);
        const auto in = m.infos[*to]->input_index(c.to.second);
        if (!port_below16(out) || !port_below16(in)) return false;
        w.routes[*to * MAX_PORTS + *in] = static_cast<std::uint32_t>(*from * MAX_PORTS + *out);
        w.masks[*to] |= 1u << *in;
    }
    return true;
}

bool feed_inputs(const ModuleDef& def, const InnerModules& m, Wiring& w) {
    w.feeds.resize(m.inner.size());
    for (std::size_t e = 0; e < def.inputs.size() && e < MAX_PORTS; ++e)
        for (const PortRef& t : def.inputs[e].targets) {
            const auto at = m.pos(t.node);
            if (!at) return false;
            const auto k = m.infos[*at]->input_index(t.port);
            if (!port_below16(k)) return false;
            w.feeds[*at].push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(*k)});
        }
    return true;
}

bool tap_outputs(const ModuleDef& def, const InnerModules& m, Wiring& w) {
    for (const PortDef& o : def.outputs) {
        if (!o.source) return false;
        const auto at = m.pos(o.source->node);
        if (!at) return false;
        const auto k = m.infos[*at]->output_index(o.source->port);
        if (!port_below16(k)) return false;
        w.taps.push_back({static_cast<std::uint32_t>(*at), static_cast<std::uint8_t>(*k)});
    }
    return true;
}

bool tap_controls(const ModuleDef& def, const InnerModules& m, Wiring& w) {
    for (std::size_t k = 0; k < def.params.size() && k < MAX_PARAMS; ++k) {
        const ParamDef& c = def.params[k];
        if (!c.target) return false;
        const auto at = m.pos(c.target->node);
        if (!at) return false;
        const auto p = m.infos[*at]->param_index(c.target->param);
        if (!p || *p >= MAX_PARAMS) return false;
        w.controls.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint32_t>(*at),
                              static_cast<std::uint8_t>(*p), &m.infos[*at]->params[*p]});
    }
    return true;
}

std::unique_ptr<Module> build_assembly(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info, float sr,
                                       const TypeLookup& types) {
    const std::size_t n = def.nodes.size();
    if (n == 0 || n > MAX_ASSEMBLY_MODULES) return nullptr;
    // The assembly's own tables: inner slots, routes, masks and two output buffers.
    charge_module_memory(sizeof(AssemblyModule) +
                         n * (sizeof(AssemblyModule::Inner) + MAX_PORTS * (2 * sizeof(float) + sizeof(std::uint32_t)) +
                              sizeof(std::uint32_t)));
    InnerModules m;
    if (!build_inner(def, sr, types, m)) return nullptr;
    Wiring w;
    if (!route_cables(def, m, w) || !feed_inputs(def, m, w) || !tap_outputs(def, m, w) || !tap_controls(def, m, w))
        return nullptr;
    return std::make_unique<AssemblyModule>(std::move(info), std::move(m.inner), std::move(w.routes),
                                            std::move(w.masks), std::move(w.feeds), std::move(w.taps),
                                            std::move(w.controls));
}

}  // namespace

std::unique_ptr<Module> instantiate_user_module(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info,
                                                float sr, const TypeLookup& types) {
    if (def.kind == KIND_FORMULA) {
        auto program = programs().get(def, sr);
        if (!program) return nullptr;
        return std::make_unique<formula::FormulaModule>(std::move(program), sr, std::move(info));
    }
    if (def.kind != KIND_ASSEMBLY) return nullptr;
    // The outermost assembly sets the budget that the nested ones draw from.
    // The depth comes back however the build ends: a refused allocation
    // unwinds through here.
    struct Depth {
        Depth() { ++g_build_depth; }
        ~Depth() { --g_build_depth; }
    };
    if (g_build_depth == 0) {
        g_build_budget = MAX_ASSEMBLY_EXPANSION;
        g_type_bytes.clear();
    }
    const Depth depth;
    return build_assembly(def, std::move(info), sr, types);
}

}  // namespace vantorium
