#pragma once
// The two products as the test hosts reach them through this library's entry
// points: the CLAP plug-in factory, the VST3 factory, a product's VST3 class
// id, and the parameter its VST3 MIDI mapping gives a controller.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "framework/clap/binding.h"
#include "framework/plugin.h"
#include "host/clap_host.h"
#include "host/vst3_host.h"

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

// The parameter the plug-in maps a MIDI controller of a channel to.
inline std::uint32_t vst3_controller(const host::vst3::Plugin& pl, std::int16_t channel, std::int16_t number) {
    namespace hv = host::vst3;
    void* mapping = nullptr;
    std::uint32_t id = 0;
    hv::vt<hv::unknown_vt>(pl.component).query(pl.component, hv::MIDI_MAPPING.b, &mapping);
    EXPECT_EQ(hv::vt<hv::midi_mapping_vt>(mapping).get_midi_controller_assignment(mapping, 0, channel, number, &id),
              hv::OK);
    hv::vt<hv::unknown_vt>(mapping).release(mapping);
    return id;
}

}  // namespace vantorium::test
