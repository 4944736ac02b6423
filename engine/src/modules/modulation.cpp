#include "builtin.h"

namespace vantorium::modules {

// No types in this file yet.
std::span<const BuiltinType> modulation_types() { return {}; }

}  // namespace vantorium::modules
