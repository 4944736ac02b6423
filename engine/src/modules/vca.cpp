#include "builtin.h"

namespace vantorium::modules {

// No types in this file yet.
std::span<const BuiltinType> vca_types() { return {}; }

}  // namespace vantorium::modules
