// The library's exported entry points. Compiled into each plug-in library
// itself rather than taken from the framework archive, whose symbols the
// link hides.
#include "framework/clap/binding.h"
#include "framework/export.h"
#include "framework/logger.h"
#include "framework/vst3/binding.h"

namespace clap = vantorium::fw::clap;
namespace vst3 = vantorium::fw::vst3;

VANTORIUM_EXPORT const clap::PluginEntry clap_entry;
const clap::PluginEntry clap_entry{clap::VERSION, &clap::entry_init, &clap::entry_deinit, &clap::entry_get_factory};

VANTORIUM_EXPORT vst3::IPluginFactory* GetPluginFactory() { return vst3::factory_reference(); }
VANTORIUM_EXPORT bool ModuleEntry(void*) { return vst3::module_entry(); }
VANTORIUM_EXPORT bool ModuleExit() { return vst3::module_exit(); }
VANTORIUM_EXPORT bool InitDll() {
    vantorium::fw::setup_logging();
    return true;
}
VANTORIUM_EXPORT bool ExitDll() { return true; }
