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

// Registers the definitions a patch carries, in order, but those whose types
// are known already: the warnings for those that cannot be read or are refused.
// `load_patch` does it first; a caller that reads the patch's types before
// loading it calls it itself, then `load_registered_patch`.
std::vector<std::string> register_patch_definitions(const Patch& patch);

// What a patch makes with the types registered now: its modules of known
// types, and the cables between them whose jacks those types have.
struct PatchLoadSize {
    std::size_t modules = 0;
    std::size_t cables = 0;
    bool unroutable = false;  // a cable names a jack past the 16 the engine routes
};
PatchLoadSize patch_load_size(const Patch& patch);

// Replaces the rack with the patch, registering the definitions it carries
// unless their types are known. Problems with single elements are warnings;
// a module of a known type that cannot be built stays as a silent stand-in.
// A patch that does not fit the handle whole (more modules than slots, more
// commands than the ring takes now) is refused before the rack is touched,
// with NoFreeSlot or QueueFull; definitions registered by then stay.
EngineResult<std::vector<std::string>> load_patch(EngineHandle& handle, const Patch& patch);
// The same for a patch whose definitions were registered already, `warnings`
// being what registering them gave.
EngineResult<std::vector<std::string>> load_registered_patch(EngineHandle& handle, const Patch& patch,
                                                             std::vector<std::string> warnings);

}  // namespace vantorium
