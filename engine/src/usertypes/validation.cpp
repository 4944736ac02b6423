/*
 * Decides whether a module definition may be registered, and words the refusal when it may not.
 * validate_module_def runs the cheap checks on ids, name, width and jacks first, then branches on
 * the kind: a formula is compiled as a trial, an assembly goes to validate_assembly. That function
 * resolves every inner module, rules out cycles and oversized expansions, and only then checks
 * that cables, knobs and jacks point at things that exist. The first failing rule ends the work,
 * so later checks can rely on what earlier ones established.
 */
#include <cmath>
#include <map>
#include <unordered_map>

#include "base/utf8.h"
#include "formula/compiler.h"
#include "usertypes/user_types.h"

namespace vantorium {

namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The limit is in bytes, which equals characters here because only ASCII passes the loop.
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
    const TypeLookup& types;
    std::string_view id;
    std::map<std::pair<std::string, int>, bool> memo;

    // A definition reached at depth 7 is reported as containing the id without being looked at.
    // This cutoff ends the recursion even when registered types form a loop that does not involve
    // id.
    bool run(const ModuleDef& def, int depth) {
        if (depth > 6) return true;
        for (const NodeDef& n : def.nodes) {
            if (n.type == id) return true;
            auto inner = types.user_type(n.type);
            if (!inner) continue;
            // Depth belongs in the key because the cutoff makes the answer depend on it: a type
            // searched at depth 2 may answer false, yet true at depth 6, where its own user types
            // fall past the limit.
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
    const TypeLookup& types;
    std::unordered_map<std::string, std::size_t> memo;

    // Counts the modules inside def but not def itself. Every node adds 1, and a node that is
    // itself an assembly also adds its contents: two formulas beside an assembly of four modules
    // give 1 + 1 + (1 + 4) = 7. The depth limit stops recursion through types that contain each
    // other.
    std::size_t inner_of(const ModuleDef& def, int depth) {
        if (depth > 16) return SIZE_MAX;
        std::size_t total = 0;
        for (const NodeDef& n : def.nodes) {
            std::size_t add = 1;
            if (auto inner = types.user_type(n.type); inner && inner->kind == KIND_ASSEMBLY) {
                auto it = memo.find(n.type);
                std::size_t below = 0;
                if (it != memo.end()) {
                    below = it->second;
                } else {
                    below = inner_of(*inner, depth + 1);
                    memo[n.type] = below;
                }
                // Must come before the addition: 1 + SIZE_MAX would wrap to 0 and an oversized
                // assembly would look tiny.
                if (below == SIZE_MAX) return SIZE_MAX;
                add += below;
            }
            total += add;
            // Tested after each node, so total cannot grow far enough to overflow; exactly 4096
            // modules still pass.
            if (total > MAX_ASSEMBLY_EXPANSION) return SIZE_MAX;
        }
        return total;
    }
};

std::string assembly_size_message() {
    return "the assembly expands to more than " + std::to_string(MAX_ASSEMBLY_EXPANSION) + " modules";
}

std::string_view trim_unicode_space(std::string_view text) { return utf8::trim(text); }

// Compares against ASCII ranges directly, so neither the locale nor accented letters play a part:
// "_x1" passes, "1x" and an empty text do not.
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (char c : text.substr(1))
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Compares each id with the ones before it, so a duplicate is reported at its second appearance.
// The quadratic walk stays small because the caller has already limited the list lengths.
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

bool def_contains(const TypeLookup& types, const ModuleDef& def, std::string_view id, int depth) {
    ContainsSearch search{types, id, {}};
    return search.run(def, depth);
}

std::optional<std::string> validate_assembly(const TypeLookup& types, const ModuleDef& def) {
    if (def.nodes.empty() || def.nodes.size() > MAX_ASSEMBLY_MODULES) return "an assembly contains 1 to 64 modules";

    // Maps a node id to its position in infos. The keys are views into def.nodes, so def must
    // outlive the map.
    std::unordered_map<std::string_view, std::size_t> index;
    // Held while in use: another thread may register one of these types again.
    std::vector<std::shared_ptr<const ModuleInfo>> infos;
    for (const NodeDef& n : def.nodes) {
        // Checked by name first, because a definition that is not registered yet cannot be found
        // through user_type.
        if (n.type == def.id) return in_quotes(def.name) + " cannot contain itself";
        // Catches the indirect loop: when A is registered again with a B inside, and the
        // registered B already holds an A, B's definition contains def.id.
        if (auto inner = types.user_type(n.type); inner && def_contains(types, *inner, def.id, 0))
            return in_quotes(def.name) + " cannot contain itself";
        auto info = types.shared_info(n.type);
        if (!info) return "unknown inner module: " + n.type;
        if (n.type == "sortie") return "an assembly cannot contain an OUTPUT module: use the module's own outputs";
        // infos.size() is the place this node's description takes at the end of the pass, so the
        // push_back has to stay in the same iteration.
        if (!index.emplace(n.id, infos.size()).second) return "two inner modules share the id " + in_quotes(n.id);
        for (const auto& [key, value] : n.params)
            if (!info->param_index(key)) return std::string(info->name) + " has no control " + in_quotes(key);
        infos.push_back(std::move(info));
    }
    // Runs once every inner type is known and loops through def are excluded, so the count covers
    // real types only.
    if (assembly_expansion(types, def) == SIZE_MAX) return assembly_size_message();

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
    for (const ParamDef& c : def.params) {
        if (!c.target) return "knob " + in_quotes(c.name) + " is not linked to any inner control";
        const auto m = node(c.target->node);
        if (!m) return not_found(c.target->node);
        if (!infos[*m]->param_index(c.target->param))
            return std::string(infos[*m]->name) + " has no control " + in_quotes(c.target->param);
    }
    // An input may have no targets at all and still pass, unlike an output, which needs a source.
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

}  // namespace

std::size_t assembly_expansion(const TypeLookup& types, const ModuleDef& def) {
    if (def.kind != KIND_ASSEMBLY) return 1;
    // The memo lives for one call only, so a type registered again later is counted afresh.
    ExpansionCount count{types, {}};
    return count.inner_of(def, 0);
}

std::string code_error_text(const formula::FormulaError& e) { return "code, " + e.display(); }

std::optional<std::string> validate_module_def(const ModuleDef& def, const TypeLookup& types) {
    if (!valid_type_id(def.id)) return "invalid module id: lowercase letters, digits, dot, dash and _ only";
    if (types.is_builtin(def.id)) return in_quotes(def.id) + " is the name of a built-in module";
    // Blankness is judged on the trimmed name but the length on the name as given, so surrounding
    // spaces use up part of the 24.
    if (trim_unicode_space(def.name).empty() || utf8::count(def.name) > MAX_MODULE_NAME_CHARS)
        return "the name must be 1 to 24 characters long";
    if (def.hp < HP_MIN || def.hp > HP_MAX) return "the width must be between 2 and 64 HP";
    if (def.params.size() > MAX_USER_CONTROLS || def.inputs.size() > MAX_USER_JACKS ||
        def.outputs.size() > MAX_USER_JACKS)
        return "at most 32 controls, 16 inputs and 16 outputs";

    auto ids_of = [](const auto& list) {
        std::vector<std::string_view> ids;
        for (const auto& x : list) ids.push_back(x.id);
        return ids;
    };
    // Each list is checked on its own, so this step does not object to a control and an input
    // sharing an id.
    if (auto e = check_declarations(ids_of(def.params), "control")) return e;
    if (auto e = check_declarations(ids_of(def.inputs), "input")) return e;
    if (auto e = check_declarations(ids_of(def.outputs), "output")) return e;

    // The range test is a negated conjunction so that NaN fails it: every comparison with NaN is
    // false. A default that passes lies between two finite ends and is therefore finite too.
    for (const ParamDef& c : def.params) {
        if (trim_unicode_space(c.name).empty()) return "control " + in_quotes(c.id) + " has no display name";
        // Infinite ends could be neither described nor saved again.
        if (!(c.min < c.max && c.default_value >= c.min && c.default_value <= c.max) || !std::isfinite(c.min) ||
            !std::isfinite(c.max))
            return "control " + in_quotes(c.name) + ": min must be below max and the default in between";
        if (c.curve == "exp") {
            // Since min is already below max, a positive min puts the whole range above 0: 20 to
            // 20000 passes, 0 to 1 does not.
            if (!(c.min > 0.0f)) return "control " + in_quotes(c.name) + ": an exponential curve needs a positive minimum";
        } else if (c.curve != "lin" && c.curve != "step") {
            return "control " + in_quotes(c.name) + ": unknown curve " + in_quotes(c.curve);
        }
    }
    for (const auto* list : {&def.inputs, &def.outputs})
        for (const PortDef& j : *list)
            if (!is_jack_kind(j.kind)) return "jack " + in_quotes(j.name) + ": unknown type " + in_quotes(j.kind);

    if (def.kind == KIND_ASSEMBLY) return validate_assembly(types, def);
    if (def.kind == KIND_FORMULA) {
        // Only success or the error matters here; the compiled program is dropped.
        auto program = formula::compile_program(def.code, formula_names(def), CHECK_SAMPLE_RATE);
        if (!program) return code_error_text(program.error());
        return std::nullopt;
    }
    return "unknown module kind " + in_quotes(def.kind);
}

}  // namespace vantorium
