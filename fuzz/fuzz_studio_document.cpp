// Text read as a studio or plug-in document: no crash, and a document that
// reads writes a document that reads back to the same document, alone and
// inside a plug-in document. The Rack Library's module count, read without a
// value tree, is the value tree's for every text.
//
// One exception is left to the repair of places: when even nine racks leave
// a module without a place, a module that moved away in the same repair may
// have freed room that the next read gives to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/json_text.h"
#include "studio/data_folder.h"
#include "studio/studio.h"

using namespace vantorium;

namespace {

struct Rig {
    Studio studio;
    Engine engine;
};

Rig& rig() {
    static Rig r = [] {
        auto [studio, engine] = Studio::create(INITIAL_SAMPLE_RATE, StudioKind::Instrument);
        return Rig{std::move(studio), std::move(engine)};
    }();
    return r;
}

// The engine takes the queued commands, the handle frees what it retired:
// the command ring never fills across inputs.
void drain(Rig& r) {
    r.engine.process_no_input({}, {});
    r.studio.poll();
}

// The listing's count from the parsed tree: the "modules" array of the
// document, which in a plug-in document is its "patch" object.
std::size_t tree_module_count(std::string_view text) {
    const auto value = json_io::parse(text);
    if (!value || !value->is_object()) return 0;
    const nlohmann::json* document = &*value;
    if (const auto format = value->find("format"); format != value->end() && *format == "vantorium-plugin") {
        const auto patch = value->find("patch");
        if (patch == value->end() || !patch->is_object()) return 0;
        document = &*patch;
    }
    const auto modules = document->find("modules");
    return modules != document->end() && modules->is_array() ? modules->size() : 0;
}

bool every_module_placed(const Studio& s) {
    for (const std::uint16_t id : s.module_ids())
        if (!s.module_place(id)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (rack_module_count(text) != tree_module_count(text)) std::abort();
    const auto read = r.studio.load_rack_file(text);
    drain(r);
    if (!read) return 0;
    const bool settled = every_module_placed(r.studio);
    const std::string first = json_io::compact(r.studio.write_json());
    const std::string plugin = r.studio.plugin_document(nullptr);

    const auto again = r.studio.load_rack_file(first);
    drain(r);
    if (!again) std::abort();
    if (settled && json_io::compact(r.studio.write_json()) != first) std::abort();

    const auto wrapped = r.studio.load_rack_file(plugin);
    drain(r);
    if (!wrapped) std::abort();
    if (settled && json_io::compact(r.studio.write_json()) != first) std::abort();
    return 0;
}
