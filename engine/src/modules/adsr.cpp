#include "builtin.h"

namespace vantorium::modules {

// No types in this file yet.
std::span<const BuiltinType> adsr_types() { return {}; }

}  // namespace vantorium::modules
