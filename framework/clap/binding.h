#pragma once
// The CLAP binding: the entry object, the factory, and the plug-in objects
// around framework instances.
#include "framework/clap/abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::clap {

// What the library's `clap_entry` holds.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);
// The same entry as an object, for programs that link the framework in.
const PluginEntry& entry() noexcept;

class ClapGui;

// The framework instance behind a plug-in object that this binding created.
Instance* instance_of(const Plugin* plugin) noexcept;
// Its editor glue; null when the plug-in has no editor or is not initialised.
ClapGui* gui_of(const Plugin* plugin) noexcept;

}  // namespace vantorium::fw::clap
