#pragma once
// The VST3 binding's door for the editor glue: the framework instance behind
// a component this binding created.
#include "abi.h"

namespace vantorium::fw {
class Instance;
}

namespace vantorium::fw::vst3 {

Instance* instance_of(IComponent* component) noexcept;

}  // namespace vantorium::fw::vst3
