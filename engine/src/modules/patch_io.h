#pragma once
// Patches in and out of an engine's handle. They live beside the registry
// because loading registers the user types a patch carries and exporting
// gathers the definitions of the user types in use; both go through the
// handle's public interface only.
#include <string>
#include <vector>

#include "core/handle.h"
#include "formats/patch.h"

namespace vantorium {

// The mirror as a stored patch, with the definitions of the user types it
// needs, each after the definitions it uses.
Patch to_patch(const EngineHandle& handle);

// Registers the definitions the patch carries unless their types are known;
// the warnings for those it could not read or register. Loading does it
// first; a caller that reads the patch's types before loading it calls it
// itself, and loading then finds them known.
std::vector<std::string> register_patch_definitions(const Patch& patch);

// Replaces the rack with the patch, registering the definitions it carries
// unless their types are known. Problems with single elements are warnings;
// an error of the rack as a whole ends the load where it stands.
EngineResult<std::vector<std::string>> load_patch(EngineHandle& handle, const Patch& patch);

}  // namespace vantorium
