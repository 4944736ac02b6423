/*
 * Stores and loads patches by listing the JSON keys of their records and passing the conversion to
 * json_io. Text from a file goes through a read, a format test and a version test, in that order,
 * and the first failure ends it with a message. Definitions stay raw JSON values here, so reading
 * a patch does not check them against ModuleDef.
 */
#include "formats/patch.h"

#include "formats/json_record.h"

namespace vantorium::json_io {

// params is required even for a module without any, unlike the params of a NodeDef.
template <>
struct RecordFields<PatchModule> {
    static constexpr std::string_view name = "PatchModule";
    static constexpr auto fields = std::tuple{
        required("id", &PatchModule::id),
        required("type", &PatchModule::type),
        required("params", &PatchModule::params),
        defaulted("meta", &PatchModule::meta, OMIT_EMPTY),
    };
};

template <>
struct RecordFields<PatchCable> {
    static constexpr std::string_view name = "PatchCable";
    static constexpr auto fields = std::tuple{
        required("from", &PatchCable::from),
        required("to", &PatchCable::to),
        defaulted("color", &PatchCable::color),
    };
};

template <>
struct RecordFields<Patch> {
    static constexpr std::string_view name = "Patch";
    static constexpr auto fields = std::tuple{
        required("format", &Patch::format),
        required("version", &Patch::version),
        required("modules", &Patch::modules),
        required("cables", &Patch::cables),
        defaulted("definitions", &Patch::definitions, OMIT_EMPTY),
    };
};

}  // namespace vantorium::json_io

namespace vantorium {

// The values are matched to members by position, so this list must follow the declaration order in
// Patch.
Patch Patch::create(std::vector<PatchModule> modules, std::vector<PatchCable> cables) {
    return Patch{std::string(PATCH_FORMAT), PATCH_VERSION, std::move(modules), std::move(cables), {}};
}

std::expected<Patch, std::string> Patch::from_json(std::string_view text) {
    auto patch = json_io::read_text<Patch>(text);
    if (!patch) return std::unexpected("unreadable patch: " + patch.error());
    if (patch->format != PATCH_FORMAT) return std::unexpected("this file is not a patch (" + patch->format + ")");
    // Only higher versions are refused: with PATCH_VERSION at 1, versions 0 and 1 pass and 2 gives
    // "(v2)".
    if (patch->version > PATCH_VERSION)
        return std::unexpected("patch made by a newer version (v" + std::to_string(patch->version) + ")");
    return patch;
}

std::string Patch::to_json() const { return json_io::write_text(*this); }

// Errors come back without the "unreadable patch" prefix that from_json adds.
std::expected<Patch, std::string> Patch::from_value(const nlohmann::json& value) {
    return json_io::read_value<Patch>(value);
}

nlohmann::json Patch::to_value() const { return json_io::to_value(*this); }

}  // namespace vantorium
