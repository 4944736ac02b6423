/*
 * Turns a preset recipe into calls on an engine handle: modules are added with their position as
 * metadata, then parameters are set by name, then cables are connected. run_recipe drives the
 * sequence and picks one of three placement helpers per module, which share add_with_meta.
 * Automatic placement keeps one cursor per rack and row, local to a single run. A failing step
 * returns its error at once and leaves what was already done in the handle.
 */
#include "presets/builder.h"

#include <string>

#include "modules/registry.h"

namespace vantorium {

namespace {

// A type missing from the registry counts as 4 HP, so the cursor arithmetic has a width even for
// an unknown id.
std::uint8_t type_width(std::string_view type_id) {
    for (const ModuleInfo* info : modules::all_infos())
        if (info->type_id == type_id) return info->hp;
    return 4;
}

nlohmann::json placement(std::int32_t rack, std::uint8_t row, std::uint16_t hp) {
    nlohmann::json meta = nlohmann::json::object();
    if (rack != 0) meta["rack"] = rack;
    meta["row"] = row;
    meta["hp"] = hp;
    return meta;
}

EngineResult<std::uint16_t> add_with_meta(EngineHandle& handle, std::string_view type_id, nlohmann::json meta) {
    auto slot = handle.add_module(type_id);
    if (!slot) return slot;
    if (auto r = handle.set_meta(*slot, std::move(meta)); !r) return std::unexpected(r.error());
    return slot;
}

}  // namespace

// Modules on one rack and row sit side by side in call order: widths 8 and 12 put the first at hp
// 0, the second at 8 and the next at 20. The cursor pointer must not be kept past this call, since
// a later emplace_back may move the entries.
EngineResult<std::uint16_t> place_module(std::vector<PlacementCursor>& cursors, EngineHandle& handle,
                                         std::string_view type_id, std::int32_t rack, std::uint8_t row) {
    const std::uint8_t width = type_width(type_id);
    PlacementCursor* cursor = nullptr;
    for (PlacementCursor& c : cursors)
        if (c.rack == rack && c.row == row) cursor = &c;
    if (!cursor) cursor = &cursors.emplace_back(PlacementCursor{rack, row, 0});
    const std::uint16_t hp = cursor->next_hp;
    // The cursor moves even when the add then fails.
    cursor->next_hp = static_cast<std::uint16_t>(cursor->next_hp + width);
    return add_with_meta(handle, type_id, placement(rack, row, hp));
}

EngineResult<std::uint16_t> add_placed_module(EngineHandle& handle, std::string_view type_id, std::uint8_t row,
                                              std::uint8_t hp) {
    return add_with_meta(handle, type_id, placement(0, row, hp));
}

EngineResult<std::uint16_t> add_output_module(EngineHandle& handle) {
    return add_with_meta(handle, "sortie", placement(0, 0, 120));
}

EngineResult<void> set_params_named(EngineHandle& handle, std::uint16_t slot, std::span<const NamedValue> values) {
    for (const auto& [id, value] : values)
        if (auto r = handle.set_param_named(slot, id, value); !r) return std::unexpected(r.error());
    return {};
}

// Parameter and cable rows carry slot numbers, so they count on add_module numbering slots from 0
// in list order after the clear; the slot returned here only reports failure.
EngineResult<void> run_recipe(EngineHandle& handle, const PresetRecipe& recipe) {
    if (auto r = handle.clear(); !r) return r;
    std::vector<PlacementCursor> cursors;
    for (const PresetModuleRow& m : recipe.modules) {
        EngineResult<std::uint16_t> slot;
        switch (m.place) {
            case PresetModuleRow::Place::Auto: slot = place_module(cursors, handle, m.type, m.rack, m.row); break;
            case PresetModuleRow::Place::Fixed: slot = add_placed_module(handle, m.type, m.row, m.hp); break;
            case PresetModuleRow::Place::Output: slot = add_output_module(handle); break;
        }
        if (!slot) return std::unexpected(slot.error());
    }
    for (const PresetParamStep& step : recipe.params) {
        if (step.indexed.empty()) {
            if (auto r = set_params_named(handle, step.slot, step.list); !r) return r;
            continue;
        }
        // The first prefix sets the count: a shorter later list makes at(i) throw, and extra
        // values are ignored. With n, c and m, i = 3 sets n3, c3 and m3 in that order.
        const std::size_t count = step.indexed.front().values.size();
        std::vector<std::string> names;
        std::vector<NamedValue> list;
        for (std::size_t i = 0; i < count; ++i) {
            names.clear();
            list.clear();
            names.reserve(step.indexed.size());
            for (const IndexedValues& iv : step.indexed) names.push_back(std::string(iv.prefix) + std::to_string(i));
            // Runs only once names is complete, because the list holds views into its strings.
            for (std::size_t k = 0; k < step.indexed.size(); ++k)
                list.emplace_back(names[k], step.indexed[k].values.at(i));
            if (auto r = set_params_named(handle, step.slot, list); !r) return r;
        }
    }
    for (const PresetCableRow& c : recipe.cables)
        if (auto r = handle.connect_named(c.from, c.output, c.to, c.input); !r) return r;
    return {};
}

}  // namespace vantorium
