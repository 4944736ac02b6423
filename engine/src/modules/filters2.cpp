#include "builtin.h"

namespace vantorium::modules {

// No types in this file yet.
std::span<const BuiltinType> filters2_types() { return {}; }

}  // namespace vantorium::modules
