#pragma once
// The VST3 binding's entry points, and its door for the editor glue: the
// framework instance behind a component this binding created.
#include "framework/vst3/abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::vst3 {

Instance* instance_of(IComponent* component) noexcept;

// What the library's exported functions do.
IPluginFactory* factory_reference() noexcept;  // one reference per call
bool module_entry();
bool module_exit();

}  // namespace vantorium::fw::vst3
