#pragma once
// The CLAP binding: the entry object, the factory, and the plug-in objects
// around framework instances.
#include "abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::clap {

// The entry the library exports as `clap_entry`.
const PluginEntry& entry() noexcept;

// The framework instance behind a plug-in object that this binding created
// (for the editor glue).
Instance* instance_of(const Plugin* plugin) noexcept;

}  // namespace vantorium::fw::clap
