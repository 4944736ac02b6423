// Knob macros on the model side: assignments in the module meta, the table
// published for the audio thread, moving knobs to the macro values, names.
#include <algorithm>
#include <cmath>

#include "formats/json_record.h"
#include "modules/registry.h"
#include "studio/json_values.h"
#include "studio/studio.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

// The assignment under a parameter id in a "macros" object: [index, from, to],
// the index an integer 0..7, from and to numbers (0 and 1 when not).
std::optional<KnobMacro> knob_macro_in(const nlohmann::json* macros, std::string_view param_id) {
    if (!macros || !macros->is_object()) return std::nullopt;
    const nlohmann::json* entry = json_values::member(*macros, param_id);
    if (!entry || !entry->is_array() || entry->empty()) return std::nullopt;
    // A float index such as 2.0 fails here, and the knob then counts as unassigned.
    const auto index = json_values::non_negative_integer(&(*entry)[0]);
    if (!index || *index >= MACRO_COUNT) return std::nullopt;
    // The entry [2, 0.25] gives macro index 2, from 0.25 and to 1. A from above to is kept as it
    // is: with [2, 1, 0] the knob goes down as the macro goes up.
    auto fraction = [&](std::size_t at, float absent) {
        const auto v = at < entry->size() ? json_values::number(&(*entry)[at]) : std::nullopt;
        return v ? json_io::to_f32(*v) : absent;
    };
    return KnobMacro{static_cast<std::uint8_t>(*index), fraction(1, 0.0f), fraction(2, 1.0f)};
}

// The pointer reaches into slot.meta, so it holds only while that tree is unchanged.
const nlohmann::json* macros_of(const HandleSlot& slot) {
    return json_values::member(slot.meta, studio_text::KEY_MACROS);
}

// What the audio thread needs of one assigned knob: parameter `index` of module `id`.
MacroTarget target_of(const ParamInfo& p, const KnobMacro& knob, std::uint16_t id, std::size_t index) {
    // The stored index counts from 0 and the target's macro number from 1, since 0 marks an empty
    // entry: index 0 becomes macro number 1.
    return MacroTarget{p.min, p.max, knob.from, knob.to, id, static_cast<std::uint16_t>(index),
                       static_cast<std::uint8_t>(knob.macro + 1), static_cast<std::uint8_t>(p.curve)};
}

}  // namespace

std::optional<KnobMacro> Studio::knob_macro(std::uint16_t id, std::string_view param_id) const {
    const HandleSlot* slot = handle_.slot(id);
    return slot ? knob_macro_in(macros_of(*slot), param_id) : std::nullopt;
}

// Edits a copy of the slot's meta and writes it back whole, so its other keys survive. A "macros"
// value that is no object is replaced by a fresh one. No assignment removes the knob's entry, and
// the key goes with the last entry.
void Studio::assign_macro(std::uint16_t id, std::string_view param_id, std::optional<KnobMacro> assignment) {
    const HandleSlot* slot = handle_.slot(id);
    nlohmann::json meta = json_values::object_copy(slot ? &slot->meta : nullptr);
    nlohmann::json macros = json_values::object_copy(json_values::member(meta, studio_text::KEY_MACROS));
    if (assignment) {
        // from and to are the 32-bit values widened (0.3 is 0.30000001192092896); non-finite is null.
        macros[param_id] = nlohmann::json::array(
            {assignment->macro, json_io::to_value(assignment->from), json_io::to_value(assignment->to)});
    } else {
        macros.erase(param_id);
    }
    if (macros.empty())
        meta.erase(studio_text::KEY_MACROS);
    else
        meta[studio_text::KEY_MACROS] = std::move(macros);
    (void)handle_.set_meta(id, std::move(meta));
    ++revision_;
}

// Gives each knob a sub-range that keeps the distances between the knobs. Knobs at positions 0.2,
// 0.5 and 0.9 get 0 to 0.3, 0.3 to 0.6 and 0.7 to 1; all of them stand where they were when the
// macro is at about 0.67. Knobs that share one position get the full 0 to 1. Only assignments are
// written here; no knob moves.
void Studio::assign_macro_as_they_stand(std::uint8_t macro, std::span<const KnobRef> knobs) {
    struct Standing {
        const KnobRef* knob;
        float position;
    };
    std::vector<Standing> standing;
    for (const KnobRef& k : knobs) {
        const ModuleInfo* info = module_info(k.module);
        const auto index = info ? info->param_index(k.param) : std::nullopt;
        // A module that is gone or a parameter it does not have is left out, so it does not affect
        // the lowest and highest positions.
        if (!index) continue;
        const ParamInfo& p = info->params[*index];
        standing.push_back({&k, knob_position(p.min, p.max, p.curve, param_value(k.module, *index))});
    }
    // minmax needs at least one element.
    if (standing.empty()) return;
    const auto [low, high] = std::ranges::minmax(standing, {}, &Standing::position);
    const float lowest = low.position, highest = high.position;
    // Written so that the lowest knob starts at exactly 0 and the highest ends at exactly 1.
    for (const Standing& s : standing)
        assign_macro(s.knob->module, s.knob->param,
                     KnobMacro{macro, s.position - lowest, 1.0f - (highest - s.position)});
}

// Walks modules by ascending id and parameters in their declared order, which decides the
// assignments that are kept once the table is full. Keys in "macros" that match no parameter of
// the module are passed over.
std::vector<MacroAssignment> Studio::macro_assignments() const {
    std::vector<MacroAssignment> out;
    for (const std::uint16_t id : module_ids()) {
        const HandleSlot& slot = *handle_.slot(id);
        const nlohmann::json* macros = macros_of(slot);
        if (!macros) continue;
        for (std::size_t i = 0; i < slot.info->params.size(); ++i) {
            const ParamInfo& p = slot.info->params[i];
            const auto knob = knob_macro_in(macros, p.id);
            if (!knob) continue;
            out.push_back(MacroAssignment{i, id, target_of(p, *knob, id, i)});
            if (out.size() == MAX_MACRO_TARGETS) return out;
        }
    }
    return out;
}

void Studio::publish_macros(MacroSnapshot& snapshot) const {
    // Starts from zeros each time, so an assignment removed since the last publish leaves no entry
    // behind. The list holds at most MAX_MACRO_TARGETS, so the index stays inside the array.
    MacroTargets targets{};
    const std::vector<MacroAssignment> assigned = macro_assignments();
    for (std::size_t i = 0; i < assigned.size(); ++i) targets[i] = assigned[i].target;
    snapshot.publish(targets);
}

// Without a tolerance every assigned knob is written. With one, a knob already close enough keeps
// its value: on a linear range of 0 to 10000, 2000 against 2000.5 is 0.00005 apart and stays under
// a tolerance of 0.001. The writes go straight to handle_, so revision_ does not move as it does
// in set_param.
void Studio::apply_macros(const std::array<float, MACRO_COUNT>& values, std::optional<float> tolerance) {
    for (const MacroAssignment& a : macro_assignments()) {
        const MacroTarget& t = a.target;
        // The subtraction cannot wrap, because target_of gives numbers from 1 up.
        const float value = macro_knob_value(t, values[t.macro_number - 1u]);
        if (tolerance) {
            // Compared as positions: mapping a knob's position back gives 2200 Hz
            // within a few float steps, each over 0.000001 Hz but nothing of its travel.
            const auto curve = static_cast<Curve>(t.curve);
            const float apart = std::fabs(knob_position(t.min, t.max, curve, value) -
                                          knob_position(t.min, t.max, curve, param_value(a.module, a.param)));
            if (!(apart > *tolerance)) continue;
        }
        (void)handle_.set_param(a.module, a.param, value);
    }
}

// Does for a patch's stored values what apply_macros does for live modules, through the same
// parsing and mapping, so both give a knob the same value. The limit counts in the order of
// patch.modules here, not by id.
void set_macro_knobs(Patch& patch, const std::array<float, MACRO_COUNT>& values) {
    std::size_t assigned = 0;
    for (PatchModule& m : patch.modules) {
        const ModuleInfo* info = modules::find_info(m.type);
        const nlohmann::json* macros = json_values::member(m.meta, studio_text::KEY_MACROS);
        if (!info || !macros) continue;
        for (std::size_t i = 0; i < info->params.size(); ++i) {
            const ParamInfo& p = info->params[i];
            const auto knob = knob_macro_in(macros, p.id);
            if (!knob) continue;
            // Indexed by the assignment's own macro, which counts from 0, so nothing is subtracted
            // as in apply_macros.
            m.params[std::string(p.id)] = macro_knob_value(target_of(p, *knob, m.id, i), values[knob->macro]);
            if (++assigned == MAX_MACRO_TARGETS) return;
        }
    }
}

// The result has MACRO_COUNT entries whatever the document holds: a missing or non-string name
// stays empty and surplus ones are ignored. ["Tone", 3] gives "Tone" and seven empty names.
std::array<std::string, MACRO_COUNT> Studio::macro_names() const {
    std::array<std::string, MACRO_COUNT> names;
    const auto it = game.find(std::string(studio_text::KEY_MACRO_NAMES));
    if (it == game.end() || !it->second.is_array()) return names;
    const std::size_t count = std::min(it->second.size(), MACRO_COUNT);
    for (std::size_t i = 0; i < count; ++i)
        if (it->second[i].is_string()) names[i] = it->second[i].get<std::string>();
    return names;
}

void Studio::set_macro_names(std::span<const std::string> names) {
    const std::string key(studio_text::KEY_MACRO_NAMES);
    // True for an empty span as well, so passing no names also removes the key.
    if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) {
        game.erase(key);
        return;
    }
    // Empty names are stored too, since the position in the array tells which macro a name belongs
    // to.
    game[key] = nlohmann::json(std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace vantorium
