#pragma once
// The engine's patch in stored form: modules with their parameter values and
// free-form metadata, cables with their colours, and the definitions of the
// user module types the modules need.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorium {

inline constexpr std::string_view PATCH_FORMAT = "cordalith-patch";
inline constexpr std::uint32_t PATCH_VERSION = 1;

struct PatchModule {
    std::uint16_t id = 0;  // resolves cables within this patch only
    std::string type;
    std::map<std::string, float> params;
    nlohmann::json meta;  // the studio's placement and macro data, carried unchanged
    friend bool operator==(const PatchModule&, const PatchModule&) = default;
};

struct PatchCable {
    std::pair<std::uint16_t, std::string> from;  // module id, output id
    std::pair<std::uint16_t, std::string> to;    // module id, input id
    std::uint32_t color = 0;
    friend bool operator==(const PatchCable&, const PatchCable&) = default;
};

struct Patch {
    std::string format;
    std::uint32_t version = 0;
    std::vector<PatchModule> modules;
    std::vector<PatchCable> cables;
    std::vector<nlohmann::json> definitions;  // each one ModuleDef, read only when loaded

    // A patch of the current format and version without definitions.
    static Patch create(std::vector<PatchModule> modules, std::vector<PatchCable> cables);

    // A patch file: the pretty text form, its format tag and version tested.
    static std::expected<Patch, std::string> from_json(std::string_view text);
    std::string to_json() const;
    // The value form inside another document; format and version are not tested.
    static std::expected<Patch, std::string> from_value(const nlohmann::json& value);
    nlohmann::json to_value() const;

    friend bool operator==(const Patch&, const Patch&) = default;
};

}  // namespace vantorium
