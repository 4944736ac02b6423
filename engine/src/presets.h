/*
 * Declares a fixed table of patches, each pairing its descriptive text and tempo with the function
 * that builds it on an engine handle.
 */
#pragma once
// The seven engine demo patches, one per musical style.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "handle.h"

namespace vantorium {

struct ExtraRack {
    std::string_view style;
    std::int32_t rack;
    float x;
    float z;
    float yaw;
};

// The string views and the span own nothing, so the data behind them must outlive the preset.
struct Preset {
    std::string_view id;
    std::string_view name;
    std::string_view genre;
    std::string_view description;
    std::span<const ExtraRack> extra_racks;
    EngineResult<void> (*builder)(EngineHandle& handle);
    float tempo;
};

extern const std::array<Preset, 7> PRESETS;

const Preset* preset_by_id(std::string_view id);

}  // namespace vantorium
