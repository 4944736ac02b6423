#pragma once
// Saved states as a host keeps them, built for the plug-in tests: a
// container holding a plug-in document and Macro 1's value, and studios made
// of probes whose audio output is their knob: each probe's knob output goes by
// a cable into one of its two audio inputs, so the host hears the knob of the
// first probe on the left and of the second on the right, sample by sample
// (one sample late); and studios holding a demo rack.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "formats/json_text.h"
#include "lib/texts.h"
#include "playable/demo_racks.h"
#include "studio/shared.h"
#include "support/probe_types.h"

namespace vantorium::test {

inline constexpr const char* PROBE_KNOB = "p0";  // range 0..1, linear

// The container a host saves: the plug-in document as the "vantorium" field, and Macro 1.
inline std::string container_of(const std::string& document, float macro1) {
    std::string literal;
    json_io::append_quoted(literal, document);
    return nlohmann::json{{"params", {{"macro1", {{"f32", macro1}}}}},
                          {"fields", {{std::string(plugin_text::STUDIO_FIELD), literal}}}}
        .dump();
}

// A container the host saved: one probe per entry, its knob at the value and,
// when the flag is set, on Macro 1 over its whole range; Macro 1 at `macro1`.
inline std::string probes_state(std::initializer_list<std::pair<float, bool>> knobs, float macro1) {
    const std::string probe = probe_type("lib_knob_probe", "audio");
    const auto shared = StudioShared::create(StudioKind::Instrument);
    std::string document;
    {
        const auto held = shared->lock_studio();
        held->clear();
        std::size_t side = 0;
        for (const auto& [knob, driven] : knobs) {
            const std::uint16_t id = held->add_module(probe, std::nullopt).value();
            (void)held->connect(id, 1, id, side++);
            if (driven) held->assign_macro(id, PROBE_KNOB, KnobMacro{0, 0.0f, 1.0f});
            held->set_param(id, 0, knob);
        }
        document = held->plugin_document(nullptr);
    }
    return container_of(document, macro1);
}

// A container the host saved with a demo rack in the studio, Macro 1 at `macro1`.
inline std::string demo_state(std::string_view id, float macro1 = 0.5f) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    std::string document;
    {
        const auto held = shared->lock_studio();
        EXPECT_TRUE(load_demo(*held, *DemoRack::by_id(id)).has_value()) << id;
        document = held->plugin_document(nullptr);
    }
    return container_of(document, macro1);
}

}  // namespace vantorium::test
