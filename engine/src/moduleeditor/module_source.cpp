#include "moduleeditor/module_source.h"

#include <algorithm>

#include "moduleeditor/module_files.h"
#include "modules/catalogue.h"

namespace vantorium {

namespace {

// Which module file holds which types.
struct FileTypes {
    std::string_view file;
    std::string_view types;  // ids separated by single spaces
};

constexpr FileTypes FILE_TYPES[] = {
    {"midi.cpp", "midicv midi4 midicc midiclk miditrig midiout"},
    {"effects.cpp", "spring drive ring skew duck fade mult crush adder looper quadvca"},
    {"sequencing.cpp", "topo stage8 arp beats burst router"},
    {"modulation2.cpp", "quartet twinad follow coin glide pulsar"},
    {"filters2.cpp", "screamer comb vowel pair phase"},
    {"sources2.cpp", "duocore table swarm vox chords harmonia wander strike"},
    {"utilitaires.cpp", "attenu logique diviseur euclide"},
    {"modulation.cpp", "matheo billes ruban"},
    {"sons.cpp", "anneau nuage plieur porte ensemble"},
    {"sortie.cpp", "sortie hostin"},
    {"brume.cpp", "brume"},
    {"echo.cpp", "echo"},
    {"mix4.cpp", "mix4"},
    {"percu.cpp", "percu"},
    {"quant.cpp", "quant"},
    {"horloge.cpp", "horloge"},
    {"pas8.cpp", "pas8"},
    {"ondule.cpp", "ondule"},
    {"vca.cpp", "vca"},
    {"adsr.cpp", "adsr"},
    {"trimode.cpp", "trimode"},
    {"echelle.cpp", "echelle"},
    {"alea.cpp", "alea"},
    {"prisme.cpp", "prisme"},
    {"osc110.cpp", "osc110"},
};

constexpr bool holds(std::string_view types, std::string_view id) noexcept {
    if (id.empty()) return false;
    while (!types.empty()) {
        const std::size_t sp = types.find(' ');
        if (types.substr(0, sp) == id) return true;
        types = sp == std::string_view::npos ? std::string_view{} : types.substr(sp + 1);
    }
    return false;
}

// Every built-in type in exactly one file, and no other id in any.
constexpr bool one_file_per_builtin() {
    std::size_t ids = 0;
    for (const FileTypes& f : FILE_TYPES) ids += 1 + static_cast<std::size_t>(std::count(f.types.begin(), f.types.end(), ' '));
    if (ids != modules::BUILTIN_COUNT) return false;
    for (std::string_view id : modules::BUILTIN_IDS) {
        std::size_t files = 0;
        for (const FileTypes& f : FILE_TYPES) files += holds(f.types, id);
        if (files != 1) return false;
    }
    return true;
}
static_assert(one_file_per_builtin(), "each built-in type (modules/catalogue.h) in the row of its module file");

}  // namespace

std::optional<std::string_view> module_source_file(std::string_view type_id) noexcept {
    for (const FileTypes& f : FILE_TYPES)
        if (holds(f.types, type_id)) return f.file;
    return std::nullopt;
}

std::optional<std::string_view> module_source(std::string_view type_id) noexcept {
    const auto file = module_source_file(type_id);
    if (!file) return std::nullopt;
    for (const EmbeddedFile& e : embedded_module_files())
        if (e.name == *file) return e.text;
    return std::nullopt;
}

}  // namespace vantorium
