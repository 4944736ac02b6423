// The saved-state container reader: any bytes are refused or read, never a
// crash; what it reads writes back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorium::fw;
    auto st = read_state(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!st) return 0;
    auto again = read_state(write_state(*st));
    if (!again || again->params != st->params || again->version != st->version || again->fields != st->fields)
        std::abort();
    return 0;
}
