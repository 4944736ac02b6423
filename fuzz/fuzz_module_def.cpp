// Text read as a module-definition file, and as a value tree read as an
// embedded definition: no crash, and every successful read survives writing
// and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/json_text.h"
#include "formats/module_def.h"

using namespace vantorium;

namespace {

// A float beyond the 32-bit range reads as an infinity, which is written as
// null and then refused: the one way a written record may not read back.
bool refused_for_a_non_finite_float(const std::string& error) {
    return error.ends_with("invalid type: null, expected f32") ||
           error.find("invalid type: null, expected f32 at line ") != std::string::npos;
}

void check(const ModuleDef& d) {
    if (auto again = ModuleDef::from_json(d.to_json())) {
        if (!(*again == d)) std::abort();
    } else if (d.format == MODULE_FORMAT && !refused_for_a_non_finite_float(again.error())) {
        std::abort();  // a value read need not pass the file's tag test
    }
    if (auto again = ModuleDef::from_value(d.to_value())) {
        if (!(*again == d)) std::abort();
    } else if (!refused_for_a_non_finite_float(again.error())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto d = ModuleDef::from_json(text)) check(*d);
    if (auto tree = json_io::parse(text))
        if (auto d = ModuleDef::from_value(*tree)) check(*d);
    return 0;
}
