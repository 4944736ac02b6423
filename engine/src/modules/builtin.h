#pragma once
// How module files hand their types to the registry. Each module file defines
// one `<file>_types()` function listing the types it holds; the registry puts
// them into catalogue order. Nothing here depends on static-initialisation order.
#include <memory>
#include <span>
#include <string_view>

#include "../module.h"

namespace vantorium::modules {

inline constexpr std::string_view CAT_SOURCES = "Sources";
inline constexpr std::string_view CAT_FILTERS = "Filters";
inline constexpr std::string_view CAT_MODULATION = "Modulation";
inline constexpr std::string_view CAT_SEQUENCING = "Sequencing & Rhythm";
inline constexpr std::string_view CAT_EFFECTS = "Effects & Utilities";
inline constexpr std::string_view CAT_MIDI = "MIDI";
inline constexpr std::string_view CAT_OUTPUT = "Output";

struct BuiltinType {
    const ModuleInfo* info;
    std::unique_ptr<Module> (*create)(float sr);
};

// The constructor entry for a module class whose constructor takes the sample rate.
template <typename M>
std::unique_ptr<Module> make_module(float sr) {
    return std::make_unique<M>(sr);
}

// One per module file under engine/src/modules.
std::span<const BuiltinType> sortie_types();
std::span<const BuiltinType> osc110_types();
std::span<const BuiltinType> prisme_types();
std::span<const BuiltinType> echelle_types();
std::span<const BuiltinType> trimode_types();
std::span<const BuiltinType> adsr_types();
std::span<const BuiltinType> vca_types();
std::span<const BuiltinType> mix4_types();
std::span<const BuiltinType> echo_types();
std::span<const BuiltinType> brume_types();
std::span<const BuiltinType> horloge_types();
std::span<const BuiltinType> pas8_types();
std::span<const BuiltinType> quant_types();
std::span<const BuiltinType> ondule_types();
std::span<const BuiltinType> alea_types();
std::span<const BuiltinType> filters2_types();
std::span<const BuiltinType> utilitaires_types();
std::span<const BuiltinType> midi_types();
std::span<const BuiltinType> sources2_types();
std::span<const BuiltinType> percu_types();
std::span<const BuiltinType> effects_types();
std::span<const BuiltinType> sequencing_types();
std::span<const BuiltinType> modulation2_types();
std::span<const BuiltinType> modulation_types();
std::span<const BuiltinType> sons_types();

}  // namespace vantorium::modules
