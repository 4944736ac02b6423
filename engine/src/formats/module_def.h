#pragma once
// The records of a user module definition as stored in JSON: a formula module
// or an assembly of inner modules. What they mean is settled by validation.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorium {

inline constexpr std::string_view MODULE_FORMAT = "cordalith-module";

// The defaults of a control's curve and a jack's kind when a file leaves them out.
inline std::string default_curve() { return "lin"; }
inline std::string default_port_kind() { return "cv"; }

struct ParamRef {
    std::string node;
    std::string param;
    friend bool operator==(const ParamRef&, const ParamRef&) = default;
};

struct PortRef {
    std::string node;
    std::string port;
    friend bool operator==(const PortRef&, const PortRef&) = default;
};

struct ParamDef {
    std::string id;
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::string unit;
    std::string curve = default_curve();
    std::optional<ParamRef> target;
    friend bool operator==(const ParamDef&, const ParamDef&) = default;
};

struct PortDef {
    std::string id;
    std::string name;
    std::string kind = default_port_kind();
    std::vector<PortRef> targets;
    std::optional<PortRef> source;
    friend bool operator==(const PortDef&, const PortDef&) = default;
};

struct NodeDef {
    std::string id;
    std::string type;
    std::map<std::string, float> params;
    std::optional<std::pair<float, float>> pos;
    friend bool operator==(const NodeDef&, const NodeDef&) = default;
};

struct CableDef {
    std::pair<std::string, std::string> from;
    std::pair<std::string, std::string> to;
    friend bool operator==(const CableDef&, const CableDef&) = default;
};

struct ModuleDef {
    std::string format{MODULE_FORMAT};
    std::uint32_t version = 1;
    std::string id;
    std::string name;
    std::uint8_t hp = 0;
    std::string category;
    std::string description;
    std::string author;
    nlohmann::json look;
    std::vector<ParamDef> params;
    std::vector<PortDef> inputs;
    std::vector<PortDef> outputs;
    std::string kind;
    std::string code;
    std::vector<NodeDef> nodes;
    std::vector<CableDef> cables;
    nlohmann::json blocks;

    // A definition file: the pretty text form, its format tag tested.
    static std::expected<ModuleDef, std::string> from_json(std::string_view text);
    std::string to_json() const;
    // A definition embedded in a patch; nothing but the shape is tested.
    static std::expected<ModuleDef, std::string> from_value(const nlohmann::json& value);
    nlohmann::json to_value() const;

    friend bool operator==(const ModuleDef&, const ModuleDef&) = default;
};

}  // namespace vantorium
