#pragma once
// Reading the studio's values out of free-form JSON. The meta of a module and
// the game section come from documents, so any key may be missing or hold any
// kind; each reader takes the member it looks at, or null for a missing one.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorium::json_values {

// The member of an object under `key`, or null when the value is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& v, std::string_view key) noexcept {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

// A JSON integer that is not negative. A float such as 1.0 is not one.
inline std::optional<std::uint64_t> non_negative_integer(const nlohmann::json* v) noexcept {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // A tree built in code may hold a non-negative value as a signed integer.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// Any JSON number, integer or float, as a 64-bit float.
inline std::optional<double> number(const nlohmann::json* v) noexcept {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<double>(v->get<std::uint64_t>());
    if (v->is_number_integer()) return static_cast<double>(v->get<std::int64_t>());
    if (v->is_number_float()) return v->get<double>();
    return std::nullopt;
}

// A copy of an object, or an empty object when the value is none.
inline nlohmann::json object_copy(const nlohmann::json* v) {
    return v && v->is_object() ? *v : nlohmann::json::object();
}

}  // namespace vantorium::json_values
