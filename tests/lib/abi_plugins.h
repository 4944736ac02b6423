#pragma once
// The two products as the test hosts reach them through this library's entry
// points: the CLAP plug-in factory, the VST3 factory, and a product's VST3
// class id.
#include <array>
#include <cstring>

#include "framework/clap/binding.h"
#include "framework/plugin.h"
#include "host/clap_host.h"

// The VST3 entry point, compiled into the test program.
extern "C" void* GetPluginFactory();

namespace vantorium::test {

inline const host::clap::factory_t* clap_factory() {
    const auto* entry = reinterpret_cast<const host::clap::entry_t*>(&fw::clap::entry());
    return static_cast<const host::clap::factory_t*>(entry->get_factory("clap.plugin-factory"));
}

inline std::array<unsigned char, 16> vst3_class(const fw::PluginInfo& info) {
    std::array<unsigned char, 16> cid{};
    std::memcpy(cid.data(), info.vst3_class_id.bytes.data(), cid.size());
    return cid;
}

}  // namespace vantorium::test
