#pragma once
// The saved-state container: one JSON object
//   {"fields": {key: text}, "params": {id: {"f32": value}}, "version": text}
// written and read whole. Reading checks the nesting depth before parsing,
// so a hostile stream cannot exhaust the stack.
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantorium::fw {

inline constexpr std::size_t MAX_STATE_DEPTH = 32;
inline constexpr std::size_t MAX_STATE_BYTES = std::size_t{128} << 20;

struct StateContainer {
    std::string version;
    std::map<std::string, float> params;       // parameter id -> plain value
    std::map<std::string, std::string> fields;  // persisted field key -> text
    // Entries skipped while reading (wrong value types), for the log.
    std::vector<std::string> skipped;
};

std::string write_state(const StateContainer& state);

// Fails with a message when the text is not such an object: not JSON,
// nested deeper than MAX_STATE_DEPTH, or "params"/"fields" not objects.
std::expected<StateContainer, std::string> read_state(std::string_view text);

}  // namespace vantorium::fw
