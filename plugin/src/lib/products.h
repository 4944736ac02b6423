#pragma once
// The two plug-ins' metadata; the framework's entry points list them through
// fw::product_plugins(), the instrument first.
#include "framework/plugin.h"

namespace vantorium {

const fw::PluginInfo& instrument_info() noexcept;
const fw::PluginInfo& effect_info() noexcept;

}  // namespace vantorium
