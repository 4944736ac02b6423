// Style lookup by id.
#include "studio/rack_style.h"

namespace vantorium {

const RackStyle* RackStyle::by_id(std::string_view id) noexcept {
    for (const RackStyle& s : RACK_STYLES)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace vantorium
