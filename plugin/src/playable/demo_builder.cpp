// The demo builder's three operations, the one interpreter of demo recipes,
// and loading a demo into a studio.
#include <algorithm>
#include <limits>
#include <optional>

#include "modules/registry.h"
#include "playable/demo_racks.h"

namespace vantorium {

namespace {

// Builds the message as one owned string, so the views passed in need not outlive the call.
std::string refused_param(std::string_view type_id, std::string_view param_id, std::string_view reason) {
    return std::string(type_id) + std::string(demo_text::PARAM_JOIN) + std::string(param_id) +
           std::string(demo_text::REASON) + std::string(reason);
}

// Names the two ports but not their modules, since only port names are passed in.
std::string refused_cable(std::string_view output, std::string_view input, std::string_view reason) {
    return std::string(output) + std::string(demo_text::CABLE_ARROW) + std::string(input) +
           std::string(demo_text::REASON) + std::string(reason);
}

// Returned as an error without a value, for recipes whose indices or macro count do not fit.
std::unexpected<std::string> recipe_fault() { return std::unexpected(std::string(demo_text::RECIPE_FAULT)); }

// The ids of a recipe's modules in placing order, looked up with a check:
// an index past them is a fault of the recipe, not a crash.
struct PlacedModules {
    // A recipe index counts placed copies, not recipe entries: entries with counts 1, 3 and 1 take
    // indices 0, 1 to 3, and 4.
    std::vector<std::uint16_t> ids;

    // Only the index is checked; whether the module has such a port is found out when the cable is
    // made.
    std::optional<DemoSource> source(std::size_t index, std::string_view port) const {
        if (index >= ids.size()) return std::nullopt;
        return DemoSource{ids[index], port};
    }
};

// A voice cable's end for voice n (from 1).
std::optional<DemoSource> voice_end(const PlacedModules& placed, const VoiceJack& jack, std::size_t n,
                                    std::string& numbered_port) {
    // Voices spread over consecutive modules: with jack.module 4, voice 3 uses index 6 and the
    // same port name.
    if (!jack.numbered) return placed.source(jack.module + n - 1, jack.port);
    // Voices sharing one module: port "in" becomes "in3" for voice 3. The text goes into the
    // caller's string so that it outlasts this function.
    numbered_port = std::string(jack.port) + std::to_string(n);
    return placed.source(jack.module, numbered_port);
}

// The studio's contents go first. On a failure this returns at once, leaving the studio partly
// built and its names not yet set.
StudioResult<void> build_demo(Studio& studio, const DemoRack& demo) {
    studio.clear();
    DemoBuilder builder{studio};
    if (auto built = demo.build(builder); !built) return built;
    // Has to follow the build, which fills in the builder's macro names as its last step.
    studio.set_macro_names(builder.macro_names);
    studio.set_name(std::string(demo.name));
    return {};
}

}  // namespace

StudioResult<std::uint16_t> DemoBuilder::place(std::string_view type_id, std::span<const NamedValue> params) {
    // Looked up ahead of placing, both to report an unknown type by name and to know the width for
    // the cursor.
    const ModuleInfo* info = modules::find_info(type_id);
    if (!info) return std::unexpected(std::string(demo_text::UNKNOWN_MODULE) + std::string(type_id));
    const auto id = studio.add_module(type_id, RackPlace{MAIN_RACK_ID, cursor, row});
    if (!id) return id;
    // No rack is that wide; past the 16-bit range the cursor stays at its end.
    constexpr std::uint32_t widest = std::numeric_limits<std::uint16_t>::max();
    // Added in 32 bits before limiting: 65530 + 12 gives 65535, where 16-bit arithmetic would wrap
    // round to 6.
    cursor = static_cast<std::uint16_t>(std::min(std::uint32_t{cursor} + info->hp, widest));
    // Stops at the first refused value; the module is already in the rack by then and stays there.
    for (const auto& [param_id, value] : params)
        if (auto set = studio.set_param_named(*id, param_id, value); !set)
            return std::unexpected(refused_param(type_id, param_id, set.error()));
    return id;
}

StudioResult<void> DemoBuilder::cable(std::uint16_t from, std::string_view output, std::uint16_t to,
                                      std::string_view input) {
    if (auto made = studio.connect_named(from, output, to, input); !made)
        return std::unexpected(refused_cable(output, input, made.error()));
    return {};
}

// Places the output module at the cursor, to the right of whatever was placed last in the row, at
// demo volume, and cables left, then right.
StudioResult<std::uint16_t> DemoBuilder::output(DemoSource left, DemoSource right) {
    const NamedValue volume[] = {{demo_text::OUTPUT_VOLUME, demo_text::DEMO_VOLUME}};
    const auto out = place(demo_text::OUTPUT_TYPE, volume);
    if (!out) return out;
    if (auto l = cable(left.module, left.port, *out, demo_text::OUTPUT_LEFT); !l) return std::unexpected(l.error());
    if (auto r = cable(right.module, right.port, *out, demo_text::OUTPUT_RIGHT); !r) return std::unexpected(r.error());
    return out;
}

// Works in a fixed order: modules, voice cables, single cables, output, macros. Cables and knobs
// refer to modules by index, so all modules must be placed first. The first failure ends the
// build.
StudioResult<void> DemoRack::build(DemoBuilder& b) const {
    const DemoRecipe& r = recipe();
    // Tested before anything is placed, because the loops at the end use the macro's number as an
    // index.
    if (r.macros.size() > MACRO_COUNT) return recipe_fault();

    PlacedModules placed;
    for (const DemoModule& m : r.modules) {
        // Applies once per entry, ahead of its first copy, so all copies of an entry share a row.
        if (m.next_row) {
            ++b.row;
            b.cursor = demo_text::FIRST_HP;
        }
        // A count of 0 places nothing and uses up no index.
        for (std::uint8_t k = 0; k < m.count; ++k) {
            const auto id = b.place(m.type, m.params);
            if (!id) return std::unexpected(id.error());
            placed.ids.push_back(*id);
        }
    }

    // Turns an end that could not be resolved into a recipe fault, so that cable is only called
    // with two real modules.
    auto patch = [&](std::optional<DemoSource> from, std::optional<DemoSource> to) -> StudioResult<void> {
        if (!from || !to) return recipe_fault();
        return b.cable(from->module, from->port, to->module, to->port);
    };
    // Starts at 1 because voice_end subtracts 1 and port numbers begin there; with 0 voices no
    // voice cable is made.
    for (std::size_t n = 1; n <= r.voices; ++n)
        for (const DemoVoiceCable& c : r.voice_cables) {
            std::string from_port, to_port;  // the numbered ids live here during the call
            const auto from = voice_end(placed, c.from, n, from_port);
            const auto to = voice_end(placed, c.to, n, to_port);
            if (auto made = patch(from, to); !made) return made;
        }
    for (const DemoCable& c : r.cables)
        if (auto made = patch(placed.source(c.from.module, c.from.port), placed.source(c.to.module, c.to.port)); !made)
            return made;

    // Both sources are resolved before the output module is placed. That module is not added to
    // `placed`, so no recipe index reaches it.
    const auto left = placed.source(r.left.module, r.left.port);
    const auto right = placed.source(r.right.module, r.right.port);
    if (!left || !right) return recipe_fault();
    const auto out = b.output(*left, *right);
    if (!out) return std::unexpected(out.error());
    // Replaces the demo volume that output has just set.
    if (r.full_volume)
        if (auto set = b.studio.set_param_named(*out, demo_text::OUTPUT_VOLUME, demo_text::FULL_VOLUME); !set)
            return set;

    // Each macro takes its knobs where the recipe put them: knobs of one value
    // follow it over their whole range, knobs of different values keep their
    // distances (the two sides of a stereo pair stay apart).
    for (std::size_t macro = 0; macro < r.macros.size(); ++macro) {
        std::vector<KnobRef> knobs;
        for (const DemoKnob& knob : r.macros[macro].knobs)
            for (std::uint8_t k = 0; k < knob.count; ++k) {
                // One entry covers the same parameter on consecutive modules: module 2 with count
                // 3 takes indices 2, 3 and 4.
                const auto target = placed.source(knob.module + k, knob.param);
                if (!target) return recipe_fault();
                knobs.push_back({target->module, knob.param});
            }
        // Comes after all parameters are set, since the assignment starts from the knobs' present
        // values.
        b.studio.assign_macro_as_they_stand(static_cast<std::uint8_t>(macro), knobs);
    }
    // Names beyond the recipe's macros are left as the builder had them.
    for (std::size_t macro = 0; macro < r.macros.size(); ++macro)
        b.macro_names[macro] = std::string(r.macros[macro].name);
    return {};
}

// Null for an unknown id; otherwise a pointer into DEMO_RACKS itself, which the caller does not
// own.
const DemoRack* DemoRack::by_id(std::string_view id) {
    const auto it = std::find_if(DEMO_RACKS.begin(), DEMO_RACKS.end(), [&](const DemoRack& d) { return d.id == id; });
    return it == DEMO_RACKS.end() ? nullptr : &*it;
}

// The whole build runs as one callback and must work on `s`, the studio that `rehearsed` hands it,
// not on `studio`.
StudioResult<void> load_demo(Studio& studio, const DemoRack& demo) {
    return studio.rehearsed([&](Studio& s) { return build_demo(s, demo); });
}

}  // namespace vantorium
