#pragma once
// The demo racks: ready-made patches that fill a cleared studio, the
// instrument's first and then the effect's. Each demo is data, a recipe: its
// modules with their values, its cables, the two sources of its output, its
// macro knobs and names. One interpreter runs every recipe through the three
// DemoBuilder operations, always in the order modules, cables, output,
// macros, names.
//
// Sections: recipes · the builder · the table
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "playable/texts.h"
#include "presets/builder.h"
#include "studio/studio.h"

namespace vantorium {

// ---- recipes -----------------------------------------------------------------

// `count` modules of one type placed side by side, each given the values in order.
struct DemoModule {
    std::string_view type;
    std::vector<NamedValue> params{};
    std::uint8_t count = 1;
    // This module starts the next row: the row goes down by one and the cursor
    // back to the left edge.
    bool next_row = false;
};

// A jack of a placed module: the module's index in placing order (a run of
// `count` takes that many indices) and the port id.
struct DemoJack {
    std::uint8_t module = 0;
    std::string_view port;
};

struct DemoCable {
    DemoJack from;
    DemoJack to;
};

// One end of a cable patched once for each voice n = 1, 2, ...: either the
// voice's own module (the first voice's index + n - 1) at this port, or, when
// `numbered`, this very module at the port id followed by n ("v" gives "v3").
struct VoiceJack {
    std::uint8_t module = 0;
    std::string_view port;
    bool numbered = false;
};

struct DemoVoiceCable {
    VoiceJack from;
    VoiceJack to;
};

// A knob of `count` neighbouring modules from `module` on.
struct DemoKnob {
    std::uint8_t module = 0;
    std::string_view param;
    std::uint8_t count = 1;
};

// A macro's name and its knobs. Knobs of one value follow it over their whole
// range; knobs of different values keep their distances over its sweep
// (Studio::assign_macro_as_they_stand).
struct DemoMacro {
    std::string_view name;
    std::vector<DemoKnob> knobs{};
};

struct DemoRecipe {
    std::vector<DemoModule> modules{};
    // The voice cables are patched for each voice in turn, before `cables`.
    std::uint8_t voices = 0;
    std::vector<DemoVoiceCable> voice_cables{};
    std::vector<DemoCable> cables{};
    // What feeds the output's left and right inputs.
    DemoJack left{};
    DemoJack right{};
    // The output then goes from the demo volume to full volume.
    bool full_volume = false;
    // Macro 1, 2, ... in order; the ones past the list keep no name and drive nothing.
    std::vector<DemoMacro> macros{};
    // An instrument's lowest note as MIDI note number, where a player's phrase
    // starts (a bass low, pads and keys mid-keyboard; the kit's first drum);
    // 0 for an effect.
    std::uint8_t lowest_note = 0;
};

// ---- the builder -------------------------------------------------------------

// A module's output: its id and the output port id.
struct DemoSource {
    std::uint16_t module = 0;
    std::string_view port;
};

// What a demo's recipe is run on: the studio it fills, the names it gives the
// macros, and where the next module goes in the main rack.
struct DemoBuilder {
    Studio& studio;
    std::array<std::string, MACRO_COUNT> macro_names{};
    std::uint16_t cursor = demo_text::FIRST_HP;  // left edge in HP
    std::uint8_t row = 0;

    // Adds a module at (main rack, row, cursor), or where Studio::add_module
    // finds room when that place is taken; the cursor moves on by the type's
    // width wherever it landed. Then sets the values in order. The module id,
    // or "unknown module ID", Studio::add_module's message, or
    // "type.param: error" for the first refused value.
    StudioResult<std::uint16_t> place(std::string_view type_id, std::span<const NamedValue> params);
    // Patches with the handle's next cable colour: "output → input: error".
    StudioResult<void> cable(std::uint16_t from, std::string_view output, std::uint16_t to, std::string_view input);
    // Places the output module at the demo volume and patches the two sources
    // into its inputs; the output's id.
    StudioResult<std::uint16_t> output(DemoSource left, DemoSource right);
};

// ---- the table ---------------------------------------------------------------

struct DemoRack {
    std::string_view id;
    std::string_view name;
    std::string_view category;
    std::string_view description;
    // The demo as data; `build` runs it.
    const DemoRecipe& (*recipe)();
    bool is_effect = false;

    // The demo with exactly this id (case counts), or null.
    static const DemoRack* by_id(std::string_view id);

    // Runs the recipe on the builder; the first message stops it, leaving
    // what was built so far.
    StudioResult<void> build(DemoBuilder& builder) const;
};

// In menu order: the instrument demos, then the effect demos.
extern const std::span<const DemoRack> DEMO_RACKS;

// Clears the studio and runs the demo's builder, then names the macros and
// the patch. A failing demo's message is passed on, the studio untouched.
StudioResult<void> load_demo(Studio& studio, const DemoRack& demo);

}  // namespace vantorium
