// The studio document (the engine's patch plus the "game" section) and the
// plug-in document that wraps it. Values are built as nlohmann trees, whose
// objects keep their keys in ascending byte order; the text is our compact
// writer's (integers as integers, floats shortest, non-finite as null).
#include <cmath>

#include "formats/json_text.h"
#include "formats/patch.h"
#include "modules/patch_io.h"
#include "studio/json_values.h"
#include "studio/studio.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

// Rack positions are written to 3 decimals, the turn to 4.
constexpr double POSITION_SCALE = 1000.0;
constexpr double YAW_SCALE = 10000.0;

// round(v * scale) / scale, halves away from zero; non-finite gives null. A
// value whose scaled form reaches 2^50 has no digits left at that scale to
// round, and is written as it is: the formula would drift by an ulp on every
// save there, and overflow to null past 1.8e305.
nlohmann::json rounded(double v, double scale) {
    if (!std::isfinite(v)) return nullptr;
    const double scaled = v * scale;
    if (!(std::fabs(scaled) < 0x1p50)) return v;
    return std::round(scaled) / scale;
}

// One element of the game section's "racks": added when it is an object with
// a text "style" naming an addable style and a non-negative integer "id" that
// is not 0 and not taken (on its low 32 bits), while fewer than 9 racks exist.
void read_rack_entry(std::vector<Rack>& racks, const nlohmann::json& entry) {
    using json_values::member;
    const nlohmann::json* style_id = member(entry, studio_text::KEY_STYLE);
    const auto id = json_values::non_negative_integer(member(entry, studio_text::KEY_ID));
    if (!style_id || !style_id->is_string() || !id) return;
    const RackStyle* style = RackStyle::by_id(style_id->get_ref<const std::string&>());
    if (!style || style->id == MAIN_RACK_STYLE || racks.size() >= MAX_RACKS || *id == MAIN_RACK_ID) return;
    const auto id32 = static_cast<std::uint32_t>(*id);
    for (const Rack& r : racks)
        if (r.id == id32) return;
    auto coordinate = [&](std::string_view key) { return json_values::number(member(entry, key)).value_or(0.0); };
    racks.push_back(Rack::of_style(*style, id32, coordinate(studio_text::KEY_X), coordinate(studio_text::KEY_Z),
                                   coordinate(studio_text::KEY_YAW)));
}

// "Too big to load: 300 modules, a studio holds 256."
std::string too_big(std::size_t count, std::string_view what, std::size_t most) {
    std::string text(studio_text::TOO_BIG);
    text += std::to_string(count);
    text += what;
    text += std::to_string(most);
    text += '.';
    return text;
}

// The engine refused the document whole: when it holds more than a studio
// can (the slots, or the inputs a cable may end at), that is the reason.
std::string refusal_text(const EngineError& error, const Patch& patch) {
    constexpr std::size_t MOST_CABLES = MAX_MODULES * MAX_PORTS;
    const PatchLoadSize size = patch_load_size(patch);
    if (error.kind() == EngineError::Kind::NoFreeSlot)
        return too_big(size.modules, studio_text::TOO_BIG_MODULES, MAX_MODULES);
    if (error.kind() == EngineError::Kind::QueueFull && size.cables > MOST_CABLES)
        return too_big(size.cables, studio_text::TOO_BIG_CABLES, MOST_CABLES);
    return error.message();
}

}  // namespace

std::optional<nlohmann::json> Rack::to_json() const {
    if (id == MAIN_RACK_ID) return std::nullopt;
    nlohmann::json entry = nlohmann::json::object();
    entry[studio_text::KEY_ID] = id;
    entry[studio_text::KEY_STYLE] = style;
    entry[studio_text::KEY_X] = rounded(x, POSITION_SCALE);
    entry[studio_text::KEY_YAW] = rounded(yaw, YAW_SCALE);
    entry[studio_text::KEY_Z] = rounded(z, POSITION_SCALE);
    return entry;
}

nlohmann::json Studio::write_json() const {
    nlohmann::json document = to_patch(handle_).to_value();
    nlohmann::json section = nlohmann::json::object();
    for (const auto& [key, value] : game) section[key] = value;
    section[studio_text::KEY_NAME] = name;
    nlohmann::json entries = nlohmann::json::array();
    for (const Rack& r : racks)
        if (auto entry = r.to_json()) entries.push_back(std::move(*entry));
    section[studio_text::KEY_RACKS] = std::move(entries);
    document[studio_text::KEY_GAME] = std::move(section);
    return document;
}

std::string Studio::plugin_document(const nlohmann::json& view) const {
    nlohmann::json document = nlohmann::json::object();
    document[studio_text::KEY_FORMAT] = studio_text::PLUGIN_FORMAT;
    document[studio_text::KEY_FX] = kind == StudioKind::Effect;
    document[studio_text::KEY_PATCH] = write_json();
    document[studio_text::KEY_VERSION] = studio_text::PLUGIN_VERSION;
    document[studio_text::KEY_VIEW] = view;
    return json_io::compact(document);
}

StudioResult<std::vector<std::string>> Studio::read_json(const nlohmann::json& value,
                                                         const std::array<float, MACRO_COUNT>* macro_values) {
    // A plug-in document carries the studio document under "patch"; its "fx"
    // and "version" are not read.
    static const nlohmann::json absent;
    const nlohmann::json* document = &value;
    if (const nlohmann::json* format = json_values::member(value, studio_text::KEY_FORMAT);
        format && format->is_string() && format->get_ref<const std::string&>() == studio_text::PLUGIN_FORMAT) {
        const nlohmann::json* patch = json_values::member(value, studio_text::KEY_PATCH);
        document = patch ? patch : &absent;
    }
    auto patch = Patch::from_value(*document);
    if (!patch) return std::unexpected(std::string(studio_text::NOT_A_PATCH) + patch.error());
    std::vector<std::string> registered = register_patch_definitions(*patch);
    // The knobs' ranges come from the types, the patch's own among them.
    if (macro_values) set_macro_knobs(*patch, *macro_values);
    // The engine takes the patch whole or refuses it untouched, so nothing
    // below can leave the studio half read.
    auto warnings = load_registered_patch(handle_, *patch, std::move(registered));
    if (!warnings) return std::unexpected(refusal_text(warnings.error(), *patch));

    racks = {main_rack()};
    game.clear();
    name.clear();
    if (const nlohmann::json* section = json_values::member(*document, studio_text::KEY_GAME);
        section && section->is_object()) {
        for (const auto& [key, entry] : section->items()) {
            if (key == studio_text::KEY_RACKS) {
                if (entry.is_array())
                    for (const nlohmann::json& e : entry) read_rack_entry(racks, e);
            } else if (key == studio_text::KEY_NAME) {
                if (entry.is_string()) name = entry.get<std::string>();
            } else if (key != studio_text::KEY_PLAYER) {
                game[key] = entry;
            }
        }
    }
    fix_placements();
    ++revision_;
    return std::move(*warnings);
}

StudioResult<std::vector<std::string>> Studio::load_rack_file(std::string_view text) {
    const auto value = json_io::parse(text);
    if (!value) return std::unexpected(std::string(studio_text::UNREADABLE_FILE) + value.error());
    return read_json(*value);
}

}  // namespace vantorium
