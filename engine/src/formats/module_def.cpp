/*
 * Ties the JSON keys of a module definition to the members of its records and converts whole
 * definitions to and from text and JSON values. Each RecordFields specialisation lists the key and
 * member pairs of one record, and ModuleDef nests the smaller records through its vectors. The
 * four conversion methods hold no parsing of their own: they hand the work to json_io, which is
 * why the specialisations have to stand above them. The text reader also tests the format tag,
 * while the value reader does not.
 */
#include "formats/module_def.h"

#include "formats/json_record.h"

namespace vantorium::json_io {

template <>
struct RecordFields<ParamRef> {
    static constexpr std::string_view name = "ParamRef";
    static constexpr auto fields = std::tuple{
        required("node", &ParamRef::node),
        required("param", &ParamRef::param),
    };
};

template <>
struct RecordFields<PortRef> {
    static constexpr std::string_view name = "PortRef";
    static constexpr auto fields = std::tuple{
        required("node", &PortRef::node),
        required("port", &PortRef::port),
    };
};

// The "default" key goes to default_value because default is a reserved word in C++ and cannot
// name a member.
template <>
struct RecordFields<ParamDef> {
    static constexpr std::string_view name = "ParamDef";
    static constexpr auto fields = std::tuple{
        required("id", &ParamDef::id),
        required("name", &ParamDef::name),
        required("min", &ParamDef::min),
        required("max", &ParamDef::max),
        required("default", &ParamDef::default_value),
        defaulted("unit", &ParamDef::unit),
        defaulted("curve", &ParamDef::curve),
        defaulted("target", &ParamDef::target),
    };
};

// One record serves both the inputs and the outputs of a module, so targets and source may each be
// left out and nothing here ties either to a direction.
template <>
struct RecordFields<PortDef> {
    static constexpr std::string_view name = "PortDef";
    static constexpr auto fields = std::tuple{
        required("id", &PortDef::id),
        required("name", &PortDef::name),
        defaulted("kind", &PortDef::kind),
        defaulted("targets", &PortDef::targets, OMIT_EMPTY),
        defaulted("source", &PortDef::source),
    };
};

template <>
struct RecordFields<NodeDef> {
    static constexpr std::string_view name = "NodeDef";
    static constexpr auto fields = std::tuple{
        required("id", &NodeDef::id),
        required("type", &NodeDef::type),
        defaulted("params", &NodeDef::params),
        defaulted("pos", &NodeDef::pos),
    };
};

// Both ends are plain string pairs, so neither goes through the PortRef table with its named keys.
template <>
struct RecordFields<CableDef> {
    static constexpr std::string_view name = "CableDef";
    static constexpr auto fields = std::tuple{
        required("from", &CableDef::from),
        required("to", &CableDef::to),
    };
};

// kind must be present, but code, nodes and cables may all be missing, so reading does not prove
// that the body fits the kind. format may be left out too; the member's initialiser is
// MODULE_FORMAT.
template <>
struct RecordFields<ModuleDef> {
    static constexpr std::string_view name = "ModuleDef";
    static constexpr auto fields = std::tuple{
        defaulted("format", &ModuleDef::format),
        defaulted("version", &ModuleDef::version),
        required("id", &ModuleDef::id),
        required("name", &ModuleDef::name),
        required("hp", &ModuleDef::hp),
        defaulted("category", &ModuleDef::category),
        defaulted("description", &ModuleDef::description),
        defaulted("author", &ModuleDef::author),
        defaulted("look", &ModuleDef::look),
        defaulted("params", &ModuleDef::params),
        defaulted("inputs", &ModuleDef::inputs),
        defaulted("outputs", &ModuleDef::outputs),
        required("kind", &ModuleDef::kind),
        defaulted("code", &ModuleDef::code),
        defaulted("nodes", &ModuleDef::nodes),
        defaulted("cables", &ModuleDef::cables),
        defaulted("blocks", &ModuleDef::blocks, OMIT_EMPTY),
    };
};

}  // namespace vantorium::json_io

namespace vantorium {

// Reading comes before the tag test, so a file of another sort that lacks id, name, hp or kind is
// reported as unreadable, not as the wrong format. version is read but not compared with anything.
std::expected<ModuleDef, std::string> ModuleDef::from_json(std::string_view text) {
    auto def = json_io::read_text<ModuleDef>(text);
    if (!def) return std::unexpected("unreadable definition: " + def.error());
    if (def->format != MODULE_FORMAT) return std::unexpected(std::string("this file is not a module definition"));
    return def;
}

// Writes the record as it stands: a definition whose format was changed is still written, but
// from_json will refuse it.
std::string ModuleDef::to_json() const { return json_io::write_text(*this); }

std::expected<ModuleDef, std::string> ModuleDef::from_value(const nlohmann::json& value) {
    return json_io::read_value<ModuleDef>(value);
}

nlohmann::json ModuleDef::to_value() const { return json_io::to_value(*this); }

}  // namespace vantorium
