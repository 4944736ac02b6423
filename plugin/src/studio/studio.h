#pragma once
// The studio model behind one plug-in instance: the engine's controller-side
// handle with the modules and cables, the rack cases and each module's place
// in them, the knob macros, the patch name and the companion game's keys; the
// plug-in's JSON documents; construction and the engine rebuild.
//
// Threads: a Studio has no lock of its own. Its owner keeps it behind the
// studio lock, and every operation here runs with that lock held. Edits reach
// the running engine only through the handle, the command ring's single
// producer, which only the studio's own operations change; every edit
// operation adds 1 to the revision, which the editor compares once per frame.
//
// Places and macro assignments live in each module's meta (a JSON object in
// the handle's slot), so they travel with the module in every saved patch:
//   "rack", "row", "hp"   the place; non-negative integers, "rack" left out for the main rack
//   "macros"              {param id: [macro index 0..7, from, to]}
//
// Sections: kinds, places and racks · the Studio record · racks · placement
// and edits · macros · documents · construction, starting patches and rebuild
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/handle.h"
#include "formats/patch.h"
#include "studio/macro_snapshot.h"
#include "studio/rack_style.h"

namespace vantorium {

// ---- kinds, places and racks -------------------------------------------------

enum class StudioKind : std::uint8_t { Instrument = 0, Effect = 1 };

// The rate of the first handle, before the host's activation gives its own.
inline constexpr float INITIAL_SAMPLE_RATE = 48000.0f;
// Racks in a studio at most, the main rack included.
inline constexpr std::size_t MAX_RACKS = 9;
inline constexpr std::uint32_t MAIN_RACK_ID = 0;

// Where a module sits: a rack, its left edge in HP from the rack's left end, a row (0 = top).
struct RackPlace {
    std::uint32_t rack = 0;
    std::uint16_t hp = 0;
    std::uint8_t row = 0;
    friend bool operator==(const RackPlace&, const RackPlace&) = default;
};

struct Rack {
    std::string style;  // the RackStyle's id
    double x = 0.0;     // where the game puts the case in its room; not used for drawing
    double z = 0.0;
    double yaw = 0.0;
    std::uint32_t id = 0;  // unique within the studio; the main rack has 0
    std::uint16_t hp = 0;  // copied from the style when the rack is made
    std::uint8_t rows = 0;

    // A rack of a style: its id and HP and rows from the style.
    static Rack of_style(const RackStyle& style, std::uint32_t id, double x, double z, double yaw);
    // The rack's style, or the main rack's style for an unknown id.
    const RackStyle& rack_style() const noexcept;
    // Its entry in the document's "racks" (x, z to 3 decimals, yaw to 4), or
    // none for the main rack.
    std::optional<nlohmann::json> to_json() const;

    friend bool operator==(const Rack&, const Rack&) = default;
};

// The main rack: style "main" at the origin, id 0, 126 HP, 2 rows; always the first rack.
Rack main_rack();

// A knob's macro assignment as its meta holds it.
struct KnobMacro {
    std::uint8_t macro = 0;  // macro index 0 to 7
    float from = 0.0f;       // fractions of the knob's range; from > to inverts
    float to = 1.0f;
    friend bool operator==(const KnobMacro&, const KnobMacro&) = default;
};

// A knob named by its module and its parameter id.
struct KnobRef {
    std::uint16_t module = 0;
    std::string_view param;
};

// One assigned knob, in module-id order and then parameter order.
struct MacroAssignment {
    std::uint64_t param = 0;  // parameter index in the module's ModuleInfo
    std::uint16_t module = 0;
    MacroTarget target;
};

// Studio operations that can fail give a ready message for the status line.
template <typename T>
using StudioResult = std::expected<T, std::string>;

// Moves every macro-driven knob of a patch to where the macro values put it,
// as Studio::apply_macros does once the patch is loaded: the first 64
// assignments in document order, of the types known (the patch's own
// definitions registered first).
void set_macro_knobs(Patch& patch, const std::array<float, MACRO_COUNT>& values);

// ---- the Studio record -------------------------------------------------------

class Studio {
public:
    // The racks in display order; the first is always the main rack.
    std::vector<Rack> racks;
    // The patch name; empty when none.
    std::string name;
    // The keys of the document's "game" object kept as they came (e.g. "plugin_macro_names").
    std::map<std::string, nlohmann::json> game;
    // The rate of the current handle.
    float sample_rate = INITIAL_SAMPLE_RATE;
    // Set at construction and never changed.
    StudioKind kind = StudioKind::Instrument;

    Studio(Studio&&) noexcept = default;
    Studio& operator=(Studio&&) noexcept = default;

    // The modules, their parameter mirror and meta, the cables, to read; the
    // operations below are its only writers.
    const EngineHandle& handle() const noexcept { return handle_; }
    // 1 at first; +1 after every edit operation.
    std::uint64_t revision() const noexcept { return revision_; }
    // The handle's poll: destroys the modules the engine retired and takes in
    // the light values. Not an edit.
    void poll();
    // Names the patch.
    void set_name(std::string patch_name);

    // ---- racks ----

    // The first rack with this id, or null.
    const Rack* rack(std::uint32_t id) const noexcept;
    // Removes every module and cable, and resets the racks, the name and the game keys.
    void clear();
    // Appends a rack of an addable style; its id, or "unknown rack style", "9 racks at most.".
    StudioResult<std::uint32_t> add_rack(std::string_view style_id);
    // Removes the rack; its modules are removed, or moved to free places
    // elsewhere (adding "studio126" racks while room lacks). Fails only for the
    // main rack: "The main rack always stays.".
    StudioResult<void> remove_rack(std::uint32_t id, bool remove_modules);
    // How many modules have a place in that rack.
    std::size_t modules_in_rack(std::uint32_t id) const;

    // ---- placement and edits ----

    // The occupied slots, ascending.
    std::vector<std::uint16_t> module_ids() const;
    // The module's type, or null for an empty slot.
    const ModuleInfo* module_info(std::uint16_t id) const;
    // The mirror value (index capped at 31); 0 for an empty slot.
    float param_value(std::uint16_t id, std::size_t index) const;
    // The place its meta holds: "row" and "hp" present as non-negative integers,
    // "rack" one too or else the main rack. 1.0 is not an integer.
    std::optional<RackPlace> module_place(std::uint16_t id) const;
    void set_place(std::uint16_t id, RackPlace place);
    // Writes the module's meta whole, unchecked: the place and the macros as
    // given, valid or not.
    void set_meta(std::uint16_t id, nlohmann::json meta);
    // Whether a module of that width fits at the place: the rack exists, the row
    // and the width are inside it, and it overlaps no placed module (but `except`).
    bool fits(std::uint8_t width, RackPlace place) const;
    bool fits_except(std::uint8_t width, RackPlace place, std::optional<std::uint16_t> except) const;
    // Moves the module when it fits there (its own place left out); whether it moved.
    bool move_module(std::uint16_t id, RackPlace place);
    // The first place that fits, racks in order (the preferred one first), rows
    // top down, HP left to right; none when nothing fits.
    std::optional<RackPlace> find_free_place(std::uint8_t width, std::optional<std::uint32_t> preferred_rack) const;
    // Gives every module without a valid place a free one (lower ids keep
    // theirs), adding "studio126" racks while fewer than 9 exist.
    void fix_placements();
    // Adds a module at the requested place when it fits, else at the first free
    // place (the requested rack searched first); its id, or a message.
    StudioResult<std::uint16_t> add_module(std::string_view type_id, std::optional<RackPlace> requested);
    // A copy with the same parameter values, right of the module where there is room.
    StudioResult<std::uint16_t> duplicate_module(std::uint16_t id);
    void remove_module(std::uint16_t id);
    // Connects output `output` of `from` to input `input` of `to` with the
    // handle's next colour, replacing a cable into that input: "gone", "no such jack".
    StudioResult<void> connect(std::uint16_t from, std::size_t output, std::uint16_t to, std::size_t input);
    void disconnect(std::uint16_t id, std::size_t input);
    void set_param(std::uint16_t id, std::size_t index, float value);
    // The same by port and parameter ids, with the engine's text when the
    // handle refuses; `revision` moves only when it does not.
    StudioResult<void> connect_named(std::uint16_t from, std::string_view output, std::uint16_t to,
                                     std::string_view input);
    StudioResult<void> set_param_named(std::uint16_t id, std::string_view param_id, float value);
    // The cable that ends at that input, or none.
    std::optional<HandleCable> cable_into(std::uint16_t id, std::size_t input) const;

    // ---- macros ----

    // The knob's assignment, or none.
    std::optional<KnobMacro> knob_macro(std::uint16_t id, std::string_view param_id) const;
    // Writes the knob's assignment, or removes it when none is given. The
    // snapshot is not republished here; callers publish after they assign.
    void assign_macro(std::uint16_t id, std::string_view param_id, std::optional<KnobMacro> assignment);
    // Assigns the knobs to one macro so that at one macro value each stands
    // where it stands now, and over the macro's whole sweep they keep the
    // distances between their positions (fractions of their own ranges; on an
    // Exp knob, the ratios of their values). Each knob's sub-range is 1 less
    // the spread of the positions wide and starts at its distance above the
    // lowest one, so knobs that stand at one position all get 0..1. A knob
    // the module does not have is left out.
    void assign_macro_as_they_stand(std::uint8_t macro, std::span<const KnobRef> knobs);
    // Every assigned knob in module-id order, then parameter order; the first 64.
    std::vector<MacroAssignment> macro_assignments() const;
    // Copies the assignments into the snapshot the audio thread reads (its lock
    // is taken inside the studio lock).
    void publish_macros(MacroSnapshot& snapshot) const;
    // Moves every assigned knob to where the macro values put it, through the
    // handle; `revision` does not change. With a tolerance, a knob whose mirror
    // value lies within it of its target, in positions of its range (0..1),
    // gets no command.
    void apply_macros(const std::array<float, MACRO_COUNT>& values, std::optional<float> tolerance = std::nullopt);
    std::array<std::string, MACRO_COUNT> macro_names() const;
    // Stores the names under "plugin_macro_names", or deletes the key when all
    // are empty; `revision` does not change.
    void set_macro_names(std::span<const std::string> names);

    // ---- documents ----
    //
    // The studio document is the engine's patch with a "game" object added
    // ({"name", "racks", and the kept game keys}); the plug-in document wraps
    // it: {"format": "vantorium-plugin", "fx", "patch", "version": 1, "view"}.
    // Objects have their keys in ascending byte order.

    nlohmann::json write_json() const;
    // The plug-in document as compact text.
    std::string plugin_document(const nlohmann::json& view) const;
    // Reads either document: the patch load's warnings, or a message and the
    // studio untouched: "not a Vantorium patch: ...", "Too big to load: ..."
    // for more modules (or cables) than a studio holds, or the engine's text.
    // With macro values, the macro-driven knobs are built where they put them.
    StudioResult<std::vector<std::string>> read_json(const nlohmann::json& document,
                                                     const std::array<float, MACRO_COUNT>* macro_values = nullptr);
    // Parses a text and reads it: "unreadable file: ..." when it is not JSON.
    StudioResult<std::vector<std::string>> load_rack_file(std::string_view text);

    // ---- construction, starting patches and rebuild ----

    // A studio with its first handle at the rate, holding the starting patch of
    // its kind, and the engine made with that handle.
    static std::pair<Studio, Engine> create(float sample_rate, StudioKind kind);
    // Replaces the contents with the starting patch of the studio's kind
    // ("First voice" or "Reverb on the track").
    void load_starting_patch();
    // Writes the studio out, takes a fresh engine and handle at the rate, and
    // reads the document back into them: every module is built anew at the
    // rate, ids are compacted, places, macros and cables follow. Returns the new
    // engine; the caller installs it on the audio side.
    Engine rebuild_engine(float sample_rate);
    // Loads one of the engine's demo patches with its racks: "unknown demo" or
    // the engine's error text, and the studio untouched.
    StudioResult<void> load_engine_preset(std::string_view preset_id);
    // Runs `load` on an empty studio like this one (kind, rate, memory budget)
    // whose engine never runs, then, when it succeeded there and the command
    // ring has room for all it pushed and for emptying this studio, here. So
    // a load that fails part way fails on the trial, and this studio stays as
    // it was: the load's message, or "command queue full".
    StudioResult<void> rehearsed(const std::function<StudioResult<void>(Studio&)>& load);

private:
    Studio(EngineHandle h, float rate, StudioKind k);
    StudioResult<void> build_engine_preset(std::string_view preset_id);
    // Deletes "row", "hp" and "rack" from the module's meta, leaving it without a place.
    void drop_place(std::uint16_t id);

    // Replaced whole by rebuild_engine.
    EngineHandle handle_;
    std::uint64_t revision_ = 1;
};

}  // namespace vantorium
