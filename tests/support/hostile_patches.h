#pragma once
// Patches and definitions made the way a hostile user would make them: small
// files that ask the engine for gigabytes, code texts that flood the formula
// compiler, and controls that span the whole float range. The tests generate
// them, so no large file is kept in the tree. Type ids start with `prefix`,
// so that tests registering them do not meet each other's types.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/module.h"
#include "formats/module_def.h"
#include "formats/patch.h"

namespace vantorium::test {

// One assembly of 63 assemblies of 64 formula modules with sixteen one-second
// delays each: about 25 GB at 48 kHz, in a patch of a few KB.
Patch memory_bomb_patch(const std::string& prefix);

// The same nesting of 4,032 loopers: about 12 GB.
Patch looper_bomb_patch(const std::string& prefix);

// A formula definition whose code is `semicolons` ";" and then "out = 1".
ModuleDef semicolon_flood_def(const std::string& id, std::size_t semicolons);

// A formula type with `tables` tables of 4,096 numbers, in `instances` modules.
Patch table_flood_patch(const std::string& prefix, std::size_t tables, std::size_t instances);

// Every built-in type but OUTPUT, which no assembly may hold.
std::vector<const ModuleInfo*> wrappable_types();

// Each type wrapped in an assembly whose controls span -3.4e38..3.4e38 and
// target every parameter, set to `value`; the wrappers' outputs feed OUTPUT
// modules, two to each, so that what they give reaches the mix.
Patch wide_controls_patch(const std::string& prefix, std::span<const ModuleInfo* const> types, float value);

// The wrapper definition of one type, as wide_controls_patch carries it.
ModuleDef wide_controls_def(const std::string& prefix, const ModuleInfo& type);

}  // namespace vantorium::test
