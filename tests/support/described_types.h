#pragma once
// The built-in types the product is described with, by category in browser
// order. The catalogue holds every one of them, in this order; a type added to
// it since needs no line here: the tests that walk the catalogue take it from
// there.
#include <algorithm>
#include <span>
#include <string_view>

namespace vantorium::test {

struct CategoryRun {
    std::string_view category;
    std::span<const std::string_view> ids;
};

// clang-format off
inline constexpr std::string_view DESCRIBED_SOURCES[] = {
    "osc110", "prisme", "duocore", "table", "swarm", "vox", "chords", "harmonia", "anneau", "strike", "alea",
    "wander"};
inline constexpr std::string_view DESCRIBED_FILTERS[] = {
    "echelle", "trimode", "screamer", "pair", "comb", "vowel", "phase"};
inline constexpr std::string_view DESCRIBED_MODULATION[] = {
    "adsr", "twinad", "vca", "ondule", "quartet", "matheo", "pulsar", "billes", "coin", "follow", "glide", "porte"};
inline constexpr std::string_view DESCRIBED_SEQUENCING[] = {
    "pas8", "stage8", "arp", "beats", "topo", "horloge", "diviseur", "euclide", "burst", "ruban", "quant", "router",
    "percu"};
inline constexpr std::string_view DESCRIBED_EFFECTS[] = {
    "mix4", "quadvca", "fade", "attenu", "adder", "mult", "logique", "plieur", "drive", "crush", "ring", "skew",
    "duck", "echo", "spring", "ensemble", "nuage", "looper", "brume"};
inline constexpr std::string_view DESCRIBED_MIDI[] = {
    "midicv", "midi4", "midicc", "midiclk", "miditrig", "midiout"};
inline constexpr std::string_view DESCRIBED_OUTPUT[] = {"sortie", "hostin"};
// clang-format on

inline constexpr CategoryRun DESCRIBED_CATALOGUE[] = {
    {"Sources", DESCRIBED_SOURCES},
    {"Filters", DESCRIBED_FILTERS},
    {"Modulation", DESCRIBED_MODULATION},
    {"Sequencing & Rhythm", DESCRIBED_SEQUENCING},
    {"Effects & Utilities", DESCRIBED_EFFECTS},
    {"MIDI", DESCRIBED_MIDI},
    {"Output", DESCRIBED_OUTPUT},
};

inline bool is_described(std::string_view id) {
    return std::ranges::any_of(DESCRIBED_CATALOGUE,
                               [&](const CategoryRun& run) { return std::ranges::find(run.ids, id) != run.ids.end(); });
}

}  // namespace vantorium::test
