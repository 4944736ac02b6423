#pragma once
// The built-in catalogue, in the order the browser lists it. One line names a
// type; its module file defines `<id>_type` with the description and the
// constructor. The registry's table, its count and these declarations are all
// made from this one list, so a type cannot be declared without being listed.
#include <memory>
#include <string_view>

#include "core/module.h"

namespace vantorium::modules {

inline constexpr std::string_view CAT_SOURCES = "Sources";
inline constexpr std::string_view CAT_FILTERS = "Filters";
inline constexpr std::string_view CAT_MODULATION = "Modulation";
inline constexpr std::string_view CAT_SEQUENCING = "Sequencing & Rhythm";
inline constexpr std::string_view CAT_EFFECTS = "Effects & Utilities";
inline constexpr std::string_view CAT_MIDI = "MIDI";
inline constexpr std::string_view CAT_OUTPUT = "Output";

// clang-format off
#define VANTORIUM_BUILTIN_CATALOGUE(X)                                                                  \
    /* Sources */                                                                                     \
    X(osc110) X(prisme) X(duocore) X(table) X(swarm) X(vox) X(chords) X(harmonia) X(anneau) X(strike) \
    X(alea) X(wander)                                                                                 \
    /* Filters */                                                                                     \
    X(echelle) X(trimode) X(screamer) X(pair) X(comb) X(vowel) X(phase)                               \
    /* Modulation */                                                                                  \
    X(adsr) X(twinad) X(vca) X(ondule) X(quartet) X(matheo) X(pulsar) X(billes) X(coin) X(follow)     \
    X(glide) X(porte)                                                                                 \
    /* Sequencing & Rhythm */                                                                         \
    X(pas8) X(stage8) X(arp) X(beats) X(topo) X(horloge) X(diviseur) X(euclide) X(burst) X(ruban)     \
    X(quant) X(router) X(percu)                                                                       \
    /* Effects & Utilities */                                                                         \
    X(mix4) X(quadvca) X(fade) X(attenu) X(adder) X(mult) X(logique) X(plieur) X(drive) X(crush)      \
    X(ring) X(skew) X(duck) X(echo) X(spring) X(ensemble) X(nuage) X(looper) X(brume)                 \
    /* MIDI */                                                                                        \
    X(midicv) X(midi4) X(midicc) X(midiclk) X(miditrig) X(midiout)                                    \
    /* Output */                                                                                      \
    X(sortie) X(hostin)
// clang-format on

struct BuiltinType {
    const ModuleInfo* info;
    std::unique_ptr<Module> (*create)(float sr);
};

// The constructor entry for a module class whose constructor takes the sample rate.
template <typename M>
std::unique_ptr<Module> make_module(float sr) {
    return std::make_unique<M>(sr);
}

#define VANTORIUM_DECLARE_BUILTIN(id) extern const BuiltinType id##_type;
VANTORIUM_BUILTIN_CATALOGUE(VANTORIUM_DECLARE_BUILTIN)
#undef VANTORIUM_DECLARE_BUILTIN

}  // namespace vantorium::modules
