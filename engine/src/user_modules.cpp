/*
 * Checks, describes and builds module types defined by users, which are either a formula or an
 * assembly of other modules. Validation returns the first problem as a message, or nothing when
 * the definition is accepted. build_module_info then turns the definition into a permanent
 * description, and instantiate_user_module creates a running module from both. Assemblies may nest
 * through the registry, so containment, total size and building each have their own bound.
 */
#include "user_modules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "assembly_module.h"
#include "formula_compiler.h"
#include "formula_module.h"
#include "modules/mod.h"
#include "utf8.h"

namespace vantorium {

namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The length is counted in bytes. Only ASCII ranges pass, so capitals and each byte of an accented
// letter are refused.
bool valid_type_id(std::string_view id) {
    if (id.empty() || id.size() > MAX_MODULE_ID_LEN) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

bool is_jack_kind(std::string_view k) { return k == "audio" || k == "cv" || k == "gate"; }

// Memoised containment search: the same answers as the plain walk, but each
// (type, depth) pair is searched once, so repeated nested types stay cheap.
struct ContainsSearch {
    std::string_view id;
    // Depth is part of the key because the answer depends on it: a type that gives false near the
    // top can give true close to the depth limit.
    std::map<std::pair<std::string, int>, bool> memo;

    bool run(const ModuleDef& def, int depth) {
        // Nesting deeper than this counts as a match, so the caller refuses it. The bound also
        // ends the recursion if registered types already form a loop.
        if (depth > 6) return true;
        for (const NodeDef& n : def.nodes) {
            // Compared by name before the registry lookup, so the id is found even when it is not
            // registered yet.
            if (n.type == id) return true;
            auto inner = modules::user_type(n.type);
            if (!inner) continue;
            const auto key = std::make_pair(n.type, depth + 1);
            auto it = memo.find(key);
            const bool hit = it != memo.end() ? it->second : (memo[key] = run(*inner, depth + 1));
            if (hit) return true;
        }
        return false;
    }
};

// Counts the modules an assembly builds, at every level, stopping past the bound.
struct ExpansionCount {
    std::unordered_map<std::string, std::size_t> memo;

    // Each node counts as one plus whatever it contains. An assembly of two plain modules and one
    // assembly of five gives 1 + 1 + (1 + 5) = 8. Formula types have nothing inside and count as
    // one.
    std::size_t inner_of(const ModuleDef& def, int depth) {
        if (depth > 16) return SIZE_MAX;
        std::size_t total = 0;
        for (const NodeDef& n : def.nodes) {
            std::size_t add = 1;
            if (auto inner = modules::user_type(n.type); inner && inner->kind == KIND_ASSEMBLY) {
                auto it = memo.find(n.type);
                std::size_t below = 0;
                if (it != memo.end()) {
                    below = it->second;
                } else {
                    below = inner_of(*inner, depth + 1);
                    memo[n.type] = below;
                }
                // Must come before the addition: SIZE_MAX marks a count past the bound, and adding
                // to it would wrap round to a small number.
                if (below == SIZE_MAX) return SIZE_MAX;
                add += below;
            }
            total += add;
            if (total > MAX_ASSEMBLY_EXPANSION) return SIZE_MAX;
        }
        return total;
    }
};

std::string assembly_size_message() {
    return "the assembly expands to more than " + std::to_string(MAX_ASSEMBLY_EXPANSION) + " modules";
}

}  // namespace

// Validation, the description and the running module all take their names from here, so a formula
// is compiled against the same lists in the same order each time.
FormulaNames formula_names(const ModuleDef& def) {
    FormulaNames n;
    for (const PortDef& j : def.inputs) n.inputs.push_back(j.id);
    for (const ParamDef& c : def.params) n.controls.push_back(c.id);
    for (const PortDef& j : def.outputs) n.outputs.push_back(j.id);
    return n;
}

std::string code_error_text(const FormulaError& e) { return "code, " + e.display(); }

std::string_view trim_unicode_space(std::string_view text) { return utf8::trim(text); }

// Explicit ASCII ranges keep the result independent of the locale. For example, gain_2 passes
// while 2gain and the empty string do not.
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (char c : text.substr(1))
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Duplicates are sought within one list only, so this check lets a control and an input share an
// id. Comparing all pairs is cheap because the caller limits the sizes first: 32 controls need at
// most 496 comparisons.
std::optional<std::string> check_declarations(std::span<const std::string_view> ids, std::string_view word) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!is_identifier(ids[i]))
            return std::string(word) + " " + in_quotes(ids[i]) +
                   ": invalid identifier (plain letters, digits and _; must not start with a digit)";
        for (std::size_t j = 0; j < i; ++j)
            if (ids[j] == ids[i]) return std::string(word) + " " + in_quotes(ids[i]) + " is declared twice";
    }
    return std::nullopt;
}

// The starting depth counts against the search limit. The memo lasts for one call, so later
// changes to the registry are seen by the next one.
bool def_contains(const ModuleDef& def, std::string_view id, int depth) {
    ContainsSearch search{id, {}};
    return search.run(def, depth);
}

// The assembly itself is not counted, only what is inside it. SIZE_MAX means the bound was passed,
// not a real count.
std::size_t assembly_expansion(const ModuleDef& def) {
    if (def.kind != KIND_ASSEMBLY) return 1;
    ExpansionCount count;
    return count.inner_of(def, 0);
}

// Tests run in order and the first failure wins. The size limits come before the duplicate search,
// which grows with the square of the list, and the kind-specific checks come last since they rely
// on well-formed ids. Several messages spell out their limits as digits, so changing a constant
// means changing the text too.
std::optional<std::string> validate_module_def(const ModuleDef& def) {
    if (!valid_type_id(def.id)) return "invalid module id: lowercase letters, digits, dot, dash and _ only";
    if (modules::is_builtin(def.id)) return in_quotes(def.id) + " is the name of a built-in module";
    // Emptiness is judged after trimming, but the length is that of the untrimmed name, in
    // characters rather than bytes.
    if (trim_unicode_space(def.name).empty() || utf8::count(def.name) > MAX_MODULE_NAME_CHARS)
        return "the name must be 1 to 24 characters long";
    if (def.hp < HP_MIN || def.hp > HP_MAX) return "the width must be between 2 and 64 HP";
    if (def.params.size() > MAX_USER_CONTROLS || def.inputs.size() > MAX_USER_JACKS ||
        def.outputs.size() > MAX_USER_JACKS)
        return "at most 32 controls, 16 inputs and 16 outputs";

    // The views point into the definition, which outlives the checks below.
    auto ids_of = [](const auto& list) {
        std::vector<std::string_view> ids;
        for (const auto& x : list) ids.push_back(x.id);
        return ids;
    };
    if (auto e = check_declarations(ids_of(def.params), "control")) return e;
    if (auto e = check_declarations(ids_of(def.inputs), "input")) return e;
    if (auto e = check_declarations(ids_of(def.outputs), "output")) return e;

    // The range comparisons sit inside a negation so that a NaN in min, max or default fails them.
    // A default between two finite ends is then finite as well.
    for (const ParamDef& c : def.params) {
        if (trim_unicode_space(c.name).empty()) return "control " + in_quotes(c.id) + " has no display name";
        // Infinite ends could be neither described nor saved again.
        if (!(c.min < c.max && c.default_value >= c.min && c.default_value <= c.max) || !std::isfinite(c.min) ||
            !std::isfinite(c.max))
            return "control " + in_quotes(c.name) + ": min must be below max and the default in between";
        if (c.curve == "exp") {
            // A range of 20 to 20000 passes here, while 0 to 1 is refused.
            if (!(c.min > 0.0f)) return "control " + in_quotes(c.name) + ": an exponential curve needs a positive minimum";
        } else if (c.curve != "lin" && c.curve != "step") {
            return "control " + in_quotes(c.name) + ": unknown curve " + in_quotes(c.curve);
        }
    }
    for (const auto* list : {&def.inputs, &def.outputs})
        for (const PortDef& j : *list)
            if (!is_jack_kind(j.kind)) return "jack " + in_quotes(j.name) + ": unknown type " + in_quotes(j.kind);

    if (def.kind == KIND_ASSEMBLY) return validate_assembly(def);
    if (def.kind == KIND_FORMULA) {
        // Compiled only to learn whether it is valid; the program is thrown away and the running
        // module compiles the code again at its own rate.
        auto program = compile_program(def.code, formula_names(def), CHECK_SAMPLE_RATE);
        if (!program) return code_error_text(program.error());
        return std::nullopt;
    }
    return "unknown module kind " + in_quotes(def.kind);
}

// The first pass resolves each inner module and records its description at the same position as
// its node. The later passes turn node ids into positions through the index and check that the
// named ports and controls exist.
std::optional<std::string> validate_assembly(const ModuleDef& def) {
    if (def.nodes.empty() || def.nodes.size() > MAX_ASSEMBLY_MODULES) return "an assembly contains 1 to 64 modules";

    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<const ModuleInfo*> infos;
    for (const NodeDef& n : def.nodes) {
        if (n.type == def.id) return in_quotes(def.name) + " cannot contain itself";
        // Catches indirect loops. If A already contains B, redefining B to hold A is refused here,
        // because the registered A leads back to the id of B.
        if (auto inner = modules::user_type(n.type); inner && def_contains(*inner, def.id, 0))
            return in_quotes(def.name) + " cannot contain itself";
        const ModuleInfo* info = modules::find_info(n.type);
        if (!info) return "unknown inner module: " + n.type;
        if (n.type == "sortie") return "an assembly cannot contain an OUTPUT module: use the module's own outputs";
        // The current size of infos is the position this node will get, since one entry is pushed
        // at the end of each round. emplace leaves an existing key alone, which reveals the
        // duplicate.
        if (!index.emplace(n.id, infos.size()).second) return "two inner modules share the id " + in_quotes(n.id);
        for (const auto& [key, value] : n.params)
            if (!info->param_index(key)) return std::string(info->name) + " has no control " + in_quotes(key);
        infos.push_back(info);
    }
    // Comes after the loop so that an unknown type or a self-reference gets its own message
    // instead of the size one.
    if (assembly_expansion(def) == SIZE_MAX) return assembly_size_message();

    auto node = [&](const std::string& id) -> std::optional<std::size_t> {
        auto it = index.find(id);
        if (it == index.end()) return std::nullopt;
        return it->second;
    };
    auto not_found = [](const std::string& id) { return "inner module " + in_quotes(id) + " not found"; };

    for (const CableDef& c : def.cables) {
        const auto from = node(c.from.first);
        if (!from) return not_found(c.from.first);
        const auto to = node(c.to.first);
        if (!to) return not_found(c.to.first);
        if (!infos[*from]->output_index(c.from.second))
            return std::string(infos[*from]->name) + " has no output " + in_quotes(c.from.second);
        if (!infos[*to]->input_index(c.to.second))
            return std::string(infos[*to]->name) + " has no input " + in_quotes(c.to.second);
    }
    // Each outer control must drive exactly one inner control.
    for (const ParamDef& c : def.params) {
        if (!c.target) return "knob " + in_quotes(c.name) + " is not linked to any inner control";
        const auto m = node(c.target->node);
        if (!m) return not_found(c.target->node);
        if (!infos[*m]->param_index(c.target->param))
            return std::string(infos[*m]->name) + " has no control " + in_quotes(c.target->param);
    }
    // Unlike controls and outputs, an input may have no target, or feed several inner ports.
    for (const PortDef& in : def.inputs)
        for (const PortRef& t : in.targets) {
            const auto m = node(t.node);
            if (!m) return not_found(t.node);
            if (!infos[*m]->input_index(t.port)) return std::string(infos[*m]->name) + " has no input " + in_quotes(t.port);
        }
    for (const PortDef& out : def.outputs) {
        if (!out.source) return "output " + in_quotes(out.name) + " is not connected to anything inside";
        const auto m = node(out.source->node);
        if (!m) return not_found(out.source->node);
        if (!infos[*m]->output_index(out.source->port))
            return std::string(infos[*m]->name) + " has no output " + in_quotes(out.source->port);
    }
    return std::nullopt;
}

namespace {

// Everything a user type's description points at; kept for the process.
struct UserInfoStore {
    // The description built from these members refers back to them, so a store must stay at one
    // address once filled.
    std::string type_id, name, category, description;
    std::vector<std::string> texts;
    std::vector<ParamInfo> params;
    std::vector<PortInfo> inputs, outputs;
    ModuleInfo info;
};

// Unknown words fall back to a linear curve here and to Cv below; validate_module_def is what
// refuses them.
Curve curve_from(std::string_view c) { return c == "step" ? Curve::Step : c == "exp" ? Curve::Exp : Curve::Lin; }
PortKind kind_from(std::string_view k) {
    return k == "gate" ? PortKind::Gate : k == "audio" ? PortKind::Audio : PortKind::Cv;
}

}  // namespace

// Each call adds a new permanent store, even for a definition seen before, so earlier references
// stay valid after a type is redefined.
const ModuleInfo& build_module_info(const ModuleDef& def) {
    static std::mutex lock;
    // Never freed: engines, modules and the editor hold plain references.
    static auto* stores = new std::vector<std::unique_ptr<UserInfoStore>>();
    auto s = std::make_unique<UserInfoStore>();
    s->type_id = def.id;
    s->name = def.name;
    const std::string_view cat = trim_unicode_space(def.category);
    s->category = cat.empty() ? std::string(DEFAULT_USER_CATEGORY) : std::string(cat);
    s->description = def.description;
    // Reserve first: the descriptions point into these strings.
    s->texts.reserve(3 * def.params.size() + 2 * (def.inputs.size() + def.outputs.size()));
    // Short strings keep their characters inside the string object, so a growing vector would
    // leave these views dangling. Two controls, one input and one output need 3 * 2 + 2 * 2 = 10
    // places, which is what the reserve above provides.
    auto keep = [&](const std::string& t) -> std::string_view { return s->texts.emplace_back(t); };
    for (const ParamDef& c : def.params) {
        const auto id = keep(c.id), name = keep(c.name), unit = keep(c.unit);
        s->params.push_back(ParamInfo{id, name, c.min, c.max, c.default_value, unit, curve_from(c.curve)});
    }
    for (const PortDef& j : def.inputs) {
        const auto id = keep(j.id), name = keep(j.name);
        s->inputs.push_back(PortInfo{id, name, kind_from(j.kind)});
    }
    for (const PortDef& j : def.outputs) {
        const auto id = keep(j.id), name = keep(j.name);
        s->outputs.push_back(PortInfo{id, name, kind_from(j.kind)});
    }
    std::uint8_t lights = 0;
    // A formula that does not compile is not an error at this point; it just gets no lights.
    if (def.kind == KIND_FORMULA) {
        auto program = compile_program(def.code, formula_names(def), CHECK_SAMPLE_RATE);
        if (program && program->assigns_led) lights = 4;
    }
    // Filled last, when the lists have their final size and their elements no longer move.
    s->info = ModuleInfo{s->type_id, s->name, s->category, s->description, s->params, s->inputs, s->outputs,
                         def.hp, lights};
    // Only the shared list needs the lock; the compile and the copying above work on a private
    // store and do not hold up other threads.
    std::lock_guard g(lock);
    // Moving the pointer does not move the store, so the reference survives later growth of the
    // list.
    return stores->emplace_back(std::move(s))->info;
}

namespace {

// Modules still allowed in the assembly being built on this thread, across the
// nested calls that inner user types make through the registry.
thread_local std::size_t g_build_budget = 0;
// Zero means that no assembly is being built on this thread, which is how the outermost call is
// recognised.
thread_local int g_build_depth = 0;

// Resolves names to numbers once, so the finished module can work with indices alone. Names and
// ports are looked up again here rather than assumed valid, and any failure returns null, which
// releases the inner modules made so far.
std::unique_ptr<Module> build_assembly(const ModuleDef& def, const ModuleInfo& info, float sr) {
    const std::size_t n = def.nodes.size();
    if (n == 0 || n > MAX_ASSEMBLY_MODULES) return nullptr;
    std::vector<AssemblyModule::Inner> inner;
    std::vector<const ModuleInfo*> infos;
    std::unordered_map<std::string_view, std::size_t> index;
    inner.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeDef& node = def.nodes[i];
        if (g_build_budget == 0) return nullptr;
        // Spent before the module is created, because a nested assembly draws on the same budget
        // during that call.
        --g_build_budget;
        const ModuleInfo* ti = modules::find_info(node.type);
        if (!ti) return nullptr;
        auto module = modules::create(node.type, sr);
        if (!module) return nullptr;
        AssemblyModule::Inner in;
        in.module = std::move(module);
        for (std::size_t k = 0; k < ti->params.size() && k < MAX_PARAMS; ++k) {
            const ParamInfo& p = ti->params[k];
            // A control the node does not mention takes its default, and a value outside the range
            // is clamped to the nearest end.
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
    // Also refuses a port that was not found. Indices past the bound would spill into the next
    // module's part of the route table.
    auto port_below16 = [](std::optional<std::size_t> k) { return k && *k < MAX_PORTS; };

    std::vector<std::uint32_t> routes(n * MAX_PORTS, AssemblyModule::NO_ROUTE);
    std::vector<std::uint32_t> masks(n, 0);
    for (const CableDef& c : def.cables) {
        const auto from = pos(c.from.first), to = pos(c.to.first);
        if (!from || !to) return nullptr;
        const auto out = infos[*from]->output_index(c.from.second);
        const auto in = infos[*to]->input_index(c.to.second);
        if (!port_below16(out) || !port_below16(in)) return nullptr;
        // The table has MAX_PORTS cells for each receiving module, and a cell holds the source in
        // the same packed form. A cable from module 2, output 1 to module 0, input 3 stores 2 *
        // MAX_PORTS + 1 in cell 3 and sets bit 3 of masks[0]. If two cables reach one input, the
        // later one replaces the earlier.
        routes[*to * MAX_PORTS + *in] = static_cast<std::uint32_t>(*from * MAX_PORTS + *out);
        masks[*to] |= 1u << *in;
    }
    // Grouped by the inner module that receives the signal; one outer input can appear in several
    // groups.
    std::vector<std::vector<AssemblyModule::Feed>> feeds(n);
    for (std::size_t e = 0; e < def.inputs.size() && e < MAX_PORTS; ++e)
        for (const PortRef& t : def.inputs[e].targets) {
            const auto m = pos(t.node);
            if (!m) return nullptr;
            const auto k = infos[*m]->input_index(t.port);
            if (!port_below16(k)) return nullptr;
            feeds[*m].push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(*k)});
        }
    // One entry per outer output in declaration order, so the position in this list is the
    // output's index.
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
        // Links outer control k to a module position and a control index within it; the order
        // follows the declared controls.
        controls.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint32_t>(*m), static_cast<std::uint8_t>(*p)});
    }
    return std::make_unique<AssemblyModule>(info, std::move(inner), std::move(routes), std::move(masks),
                                            std::move(feeds), std::move(taps), std::move(controls));
}

}  // namespace

// Returns null when the kind is unknown, the formula does not compile or an inner module cannot be
// made.
std::unique_ptr<Module> instantiate_user_module(const ModuleDef& def, const ModuleInfo& info, float sr) {
    if (def.kind == KIND_FORMULA) {
        auto m = FormulaModule::create(def.code, formula_names(def), sr, info);
        if (!m) return nullptr;
        return std::move(*m);
    }
    if (def.kind != KIND_ASSEMBLY) return nullptr;
    // The outermost assembly sets the budget that the nested ones draw from.
    const bool outermost = g_build_depth == 0;
    if (outermost) g_build_budget = MAX_ASSEMBLY_EXPANSION;
    // Raised before building so that nested assemblies, which come back through this function, see
    // a depth above zero and leave the budget alone.
    ++g_build_depth;
    auto m = build_assembly(def, info, sr);
    // Reached for a null result too. A depth left above zero would deny the next assembly on this
    // thread a fresh budget.
    --g_build_depth;
    return m;
}

}  // namespace vantorium
