#pragma once
// The built-in catalogue, in the order the browser lists it. One line names a
// type; its module file defines `<id>_type` with the description and the
// constructor. The registry's table, its count and these declarations are all
// made from this one list, so a type cannot be declared without being listed.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "base/module_memory.h"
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

// The constructor entry for a module class whose constructor takes the sample
// rate. The object is charged to the module build like the buffers it holds.
template <typename M>
std::unique_ptr<Module> make_module(float sr) {
    charge_module_memory(sizeof(M));
    return std::make_unique<M>(sr);
}

// A module file names the indices of its parameters and jacks with enums and
// checks them against its tables at compile time:
//   static_assert(named_indices(PARAMS, {{P_LEVEL, "level"}, {P_RESPONSE, "response"}}));
// A numbered family ("s0" to "s7") is one entry with its count: {P_S0, "s", 8}.
// A family numbered from 1 gives its first number, {OUT_C1, "c", 8, 1}; one
// interleaved with others gives the distance between its members too:
// {OUT_V1, "v", 4, 1, 3} for v1 g1 e1 v2 g2 e2 ...
// The check fails unless every entry of the table is named once, at its index.
struct NamedIndex {
    std::size_t index;
    std::string_view id;     // the id, or the family's prefix when count > 0
    std::size_t count = 0;
    std::size_t first = 0;   // the number of the family's first member
    std::size_t stride = 1;  // table entries from one member to the next
};

constexpr bool numbered_id(std::string_view id, std::string_view prefix, std::size_t n) noexcept {
    if (!id.starts_with(prefix)) return false;
    std::string_view digits = id.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    std::size_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return v == n;
}

template <typename Entry, std::size_t N>
constexpr bool named_indices(const Entry (&table)[N], std::initializer_list<NamedIndex> names) noexcept {
    bool named[N] = {};
    for (const NamedIndex& n : names) {
        const std::size_t count = n.count == 0 ? 1 : n.count;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = n.index + k * n.stride;
            if (i >= N || named[i]) return false;
            const std::string_view id = table[i].id;
            if (n.count == 0 ? id != n.id : !numbered_id(id, n.id, n.first + k)) return false;
            named[i] = true;
        }
    }
    for (bool b : named)
        if (!b) return false;
    return true;
}

#define VANTORIUM_DECLARE_BUILTIN(id) extern const BuiltinType id##_type;
VANTORIUM_BUILTIN_CATALOGUE(VANTORIUM_DECLARE_BUILTIN)
#undef VANTORIUM_DECLARE_BUILTIN

}  // namespace vantorium::modules
