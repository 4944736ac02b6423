#pragma once
// The built-in catalogue, in the order the browser lists it. One line names a
// type. The registry's table, the module files' declarations and every count
// of built-in types are made from this one list; tables kept beside it (the
// looks, the teaching entries) are checked against it.
#include <cstddef>
#include <string_view>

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

#define VANTORIUM_CATALOGUE_ID(id) std::string_view(#id),
// The built-in type ids in catalogue order, for compile-time checks.
inline constexpr std::string_view BUILTIN_IDS[] = {VANTORIUM_BUILTIN_CATALOGUE(VANTORIUM_CATALOGUE_ID)};
#undef VANTORIUM_CATALOGUE_ID
inline constexpr std::size_t BUILTIN_COUNT = std::size(BUILTIN_IDS);

// True when a table kept beside the catalogue has one row for each built-in
// type, in catalogue order, and no other row; `id_of` gives a row's type id.
template <typename Row, std::size_t N, typename IdOf>
constexpr bool rows_in_catalogue_order(const Row (&rows)[N], IdOf id_of) {
    if (N != BUILTIN_COUNT) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (id_of(rows[i]) != BUILTIN_IDS[i]) return false;
    return true;
}

// True when every row of a table that may leave types out names a built-in
// type, and none twice.
template <typename Row, std::size_t N, typename IdOf>
constexpr bool rows_name_builtins_once(const Row (&rows)[N], IdOf id_of) {
    for (std::size_t i = 0; i < N; ++i) {
        bool builtin = false;
        for (std::string_view id : BUILTIN_IDS) builtin = builtin || id_of(rows[i]) == id;
        if (!builtin) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (id_of(rows[j]) == id_of(rows[i])) return false;
    }
    return true;
}

}  // namespace vantorium::modules
