#include "builtin.h"

namespace vantorium::modules {

// No types in this file yet.
std::span<const BuiltinType> horloge_types() { return {}; }

}  // namespace vantorium::modules
