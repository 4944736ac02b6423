#pragma once
// The seven engine demo patches, one per musical style.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/handle.h"
#include "formats/patch.h"

namespace vantorium {

struct ExtraRack {
    std::string_view style;
    std::int32_t rack;
    float x;
    float z;
    float yaw;
};

struct Preset {
    std::string_view id;
    std::string_view name;
    std::string_view genre;
    std::string_view description;
    std::span<const ExtraRack> extra_racks;
    EngineResult<void> (*builder)(EngineHandle& handle);
    float tempo;
};

extern const std::span<const Preset> PRESETS;

const Preset* preset_by_id(std::string_view id);

// The preset built into a fresh 48 kHz engine and exported; none for an
// unknown id or a builder that fails.
std::optional<Patch> build_preset(std::string_view id);

// The "acid" patch; a failure here is a fault of the program itself.
Patch default_demo_patch();

}  // namespace vantorium
