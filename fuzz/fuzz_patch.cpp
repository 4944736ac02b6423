// Text read as a patch file, and as a value tree read as a patch: no crash, and
// every successful read survives writing and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/json_text.h"
#include "formats/patch.h"

using namespace vantorium;

namespace {

// A float beyond the 32-bit range reads as an infinity, which is written as
// null and then refused: the one way a written record may not read back.
bool refused_for_a_non_finite_float(const std::string& error) {
    return error.ends_with("invalid type: null, expected f32") ||
           error.find("invalid type: null, expected f32 at line ") != std::string::npos;
}

void check(const Patch& p) {
    if (auto again = Patch::from_json(p.to_json())) {
        if (!(*again == p)) std::abort();
    } else if (p.format == PATCH_FORMAT && p.version <= PATCH_VERSION &&
               !refused_for_a_non_finite_float(again.error())) {
        std::abort();  // a value read need not pass the file's tag and version tests
    }
    if (auto again = Patch::from_value(p.to_value())) {
        if (!(*again == p)) std::abort();
    } else if (!refused_for_a_non_finite_float(again.error())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto p = Patch::from_json(text)) check(*p);
    if (auto tree = json_io::parse(text)) {
        auto printed = json_io::parse(json_io::pretty(*tree));
        if (!printed || !(*printed == *tree)) std::abort();
        if (auto p = Patch::from_value(*tree)) check(*p);
    }
    return 0;
}
