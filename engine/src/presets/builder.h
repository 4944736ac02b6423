#pragma once
// The operations demo-patch builders share: automatic placement on (rack, row)
// cursors, fixed placement, the output module, and lists of parameter values.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/handle.h"

namespace vantorium {

struct PlacementCursor {
    std::int32_t rack = 0;
    std::uint8_t row = 0;
    std::uint16_t next_hp = 0;
};

using NamedValue = std::pair<std::string_view, float>;

EngineResult<std::uint16_t> place_module(std::vector<PlacementCursor>& cursors, EngineHandle& handle,
                                         std::string_view type_id, std::int32_t rack, std::uint8_t row);
EngineResult<std::uint16_t> add_placed_module(EngineHandle& handle, std::string_view type_id, std::uint8_t row,
                                              std::uint8_t hp);
EngineResult<std::uint16_t> add_output_module(EngineHandle& handle);
EngineResult<void> set_params_named(EngineHandle& handle, std::uint16_t slot, std::span<const NamedValue> values);

// A demo patch as data, run by one interpreter.
struct PresetModuleRow {
    enum class Place : std::uint8_t { Auto, Fixed, Output };
    std::string_view type;
    Place place = Place::Auto;
    std::int32_t rack = 0;
    std::uint8_t row = 0;
    std::uint8_t hp = 0;  // Fixed only
};

// Parameters named `prefix` + index, one value per index.
struct IndexedValues {
    std::string_view prefix;
    std::vector<float> values;
};

// One parameter step: either one list of values, or, with `indexed`, one list
// per index i holding each prefix's i-th value in prefix order.
struct PresetParamStep {
    std::uint16_t slot = 0;
    std::vector<NamedValue> list;
    std::vector<IndexedValues> indexed;
};

struct PresetCableRow {
    std::uint16_t from;
    std::string_view output;
    std::uint16_t to;
    std::string_view input;
};

struct PresetRecipe {
    std::vector<PresetModuleRow> modules;
    std::vector<PresetParamStep> params;
    std::vector<PresetCableRow> cables;
};

// Clear, add the modules, set the parameters, patch the cables; the first error stops it.
EngineResult<void> run_recipe(EngineHandle& handle, const PresetRecipe& recipe);

}  // namespace vantorium
