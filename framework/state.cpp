/*
 * Writes a plug-in's state as compact JSON and reads it back within limits. Reading checks size
 * and nesting before the parser sees the text. A wrong overall structure then fails the whole
 * read, while a single unusable parameter or field is noted in `skipped` and the rest is still
 * loaded.
 */
#include "framework/state.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vantorium::fw {
namespace {

using nlohmann::json;

// write_state() spells these keys out in its literals, so both places have to change together.
constexpr const char* KEY_VERSION = "version";
constexpr const char* KEY_PARAMS = "params";
constexpr const char* KEY_FIELDS = "fields";
constexpr const char* TYPE_F32 = "f32";

void put_string(std::string& out, std::string_view s) {
    // The library adds the quotes and escapes; `replace` turns invalid UTF-8 into a replacement
    // character where the default would throw.
    out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void put_float(std::string& out, float v) {
    // JSON has no form for infinity or NaN, so these are written as 0.
    if (!std::isfinite(v)) v = 0.0f;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Deepest bracket nesting outside strings. Stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') {
            // `deepest` moves only at a new maximum: "[[1],[2]]" gives 2. Past the limit the scan
            // ends with limit + 1.
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Surplus closing brackets are ignored, which keeps the unsigned count from wrapping;
            // the parser rejects such text later.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::string write_state(const StateContainer& state) {
    // Keys in ascending byte order, as everywhere else in our JSON.
    std::string out = "{\"fields\":{";
    bool first = true;
    for (const auto& [key, text] : state.fields) {
        if (!first) out += ',';
        first = false;
        put_string(out, key);
        out += ':';
        put_string(out, text);
    }
    out += "},\"params\":{";
    first = true;
    for (const auto& [id, value] : state.params) {
        if (!first) out += ',';
        first = false;
        put_string(out, id);
        out += ":{\"f32\":";
        put_float(out, value);
        out += '}';
    }
    out += "},\"version\":";
    put_string(out, state.version);
    out += '}';
    return out;
}

std::expected<StateContainer, std::string> read_state(std::string_view text) {
    if (text.size() > MAX_STATE_BYTES) return std::unexpected("state too large");
    if (nesting_depth(text, MAX_STATE_DEPTH) > MAX_STATE_DEPTH) return std::unexpected("state nested too deeply");
    // The last argument turns exceptions off, so bad syntax comes back as a discarded value.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return std::unexpected("state is not valid JSON");
    if (!doc.is_object()) return std::unexpected("state is not a JSON object");

    StateContainer out;
    // A missing or non-string version is no error and leaves the container's initial value.
    if (auto v = doc.find(KEY_VERSION); v != doc.end() && v->is_string()) out.version = v->get<std::string>();

    if (auto p = doc.find(KEY_PARAMS); p != doc.end()) {
        if (!p->is_object()) return std::unexpected("state \"params\" is not an object");
        for (const auto& [id, value] : p->items()) {
            const auto f = value.is_object() ? value.find(TYPE_F32) : value.end();
            if (f == value.end() || !f->is_number()) {
                out.skipped.push_back("parameter " + id);
                continue;
            }
            const double d = f->get<double>();
            if (!std::isfinite(d)) {
                out.skipped.push_back("parameter " + id);
                continue;
            }
            constexpr double top = std::numeric_limits<float>::max();
            // Converting a double beyond float's range is undefined, so it is clamped first: 1e39
            // becomes the largest float.
            out.params[id] = static_cast<float>(d < -top ? -top : d > top ? top : d);
        }
    }
    if (auto f = doc.find(KEY_FIELDS); f != doc.end()) {
        if (!f->is_object()) return std::unexpected("state \"fields\" is not an object");
        for (const auto& [key, value] : f->items()) {
            if (!value.is_string()) {
                out.skipped.push_back("field " + key);
                continue;
            }
            out.fields[key] = value.get<std::string>();
        }
    }
    return out;
}

}  // namespace vantorium::fw
