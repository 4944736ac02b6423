/*
 * Turns a studio's rack view into one compact JSON object: a few totals, the studio's name, and a
 * record with a screen position for each laid-out control and faceplate. The scene's modules are
 * walked in order; each one's world rectangle is mapped to the screen, and its cached layout is
 * scaled into that rectangle. The records gather in a document struct, which the JSON writer
 * serialises through the field tables specialised here. Those tables must list their keys in
 * ascending order, which is checked at compile time.
 */
#include "layout/widget_dump.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/json_record.h"

namespace vantorium::editor {

namespace {

// The "kind" of a record.
constexpr std::string_view KIND_PARAM = "param";
constexpr std::string_view KIND_INPUT = "in";
constexpr std::string_view KIND_OUTPUT = "out";
constexpr std::string_view KIND_PANEL = "panel";

// A faceplate's anchor sits this far down its height, on the title band.
constexpr float PANEL_ANCHOR_DOWN = 0.06f;

// One control, or a panel (which has no name and no value).
struct DumpRecord {
    std::uint16_t id = 0;
    std::string kind;
    std::string module;
    std::optional<std::string> name;
    // A jack has no parameter and carries 0 here; only a panel leaves this empty.
    std::optional<float> value;
    float x = 0.0f, y = 0.0f;
};

// `controls` holds the panel records too, so its length is not a count of controls.
struct DumpDocument {
    std::size_t cables = 0;
    std::vector<DumpRecord> controls;
    std::size_t modules = 0;
    std::string name;
    std::size_t racks = 0;
};

}  // namespace

}  // namespace vantorium::editor

namespace vantorium::json_io {

// Fields are written in declaration order, which is the keys' byte order; a
// panel's absent name and value are left out.
template <>
struct RecordFields<editor::DumpRecord> {
    static constexpr std::string_view name = "DumpRecord";
    static constexpr auto fields = std::tuple{
        required("id", &editor::DumpRecord::id),       required("kind", &editor::DumpRecord::kind),
        required("module", &editor::DumpRecord::module), defaulted("name", &editor::DumpRecord::name),
        defaulted("value", &editor::DumpRecord::value), required("x", &editor::DumpRecord::x),
        required("y", &editor::DumpRecord::y),
    };
};

// A specialisation must be declared in a namespace enclosing its template, so the editor namespace
// is closed for these tables and reopened after them. They must also come before the first use of
// the fields, in the check below.
template <>
struct RecordFields<editor::DumpDocument> {
    static constexpr std::string_view name = "DumpDocument";
    static constexpr auto fields = std::tuple{
        required("cables", &editor::DumpDocument::cables), required("controls", &editor::DumpDocument::controls),
        required("modules", &editor::DumpDocument::modules), required("name", &editor::DumpDocument::name),
        required("racks", &editor::DumpDocument::racks),
    };
};

}  // namespace vantorium::json_io

namespace vantorium::editor {

namespace {

template <typename T>
constexpr bool keys_ascending() {
    // Unpacks the tuple of fields into an array of their keys and compares neighbours as strings.
    // DumpRecord passes with id, kind, module, name, value, x, y; a field added after y with a key
    // such as "label" would stop the build.
    return std::apply(
        [](const auto&... field) {
            const std::string_view keys[] = {field.key...};
            return std::is_sorted(std::begin(keys), std::end(keys));
        },
        json_io::RecordFields<T>::fields);
}
static_assert(keys_ascending<DumpRecord>() && keys_ascending<DumpDocument>(), "objects are written in key order");

// The id of the parameter, input or output a control stands for.
std::string element_id(const ModuleInfo& info, const FaceControl& c) {
    // An index past the end of the list gives an empty string instead of reading beyond it.
    const auto id_at = [&](const auto& list) -> std::string {
        return c.index < list.size() ? std::string(list[c.index].id) : std::string();
    };
    // The control's kind decides which list its index counts in: index 1 is the second input for
    // an input jack, but the second parameter for a knob or switch.
    switch (c.kind) {
        case ControlKind::InputJack: return id_at(info.inputs);
        case ControlKind::OutputJack: return id_at(info.outputs);
        case ControlKind::Knob:
        case ControlKind::Switch: break;
    }
    return id_at(info.params);
}

std::string_view kind_text(ControlKind k) {
    // Each kind is named and there is no default, so a compiler that checks enum switches can
    // point out a kind added later.
    switch (k) {
        case ControlKind::InputJack: return KIND_INPUT;
        case ControlKind::OutputJack: return KIND_OUTPUT;
        case ControlKind::Knob:
        case ControlKind::Switch: break;
    }
    return KIND_PARAM;
}

// The module's control records and then its panel record.
void add_module(std::vector<DumpRecord>& out, const Studio& studio, const PlacedModule& m, const Rect& world,
                const ViewTransform& view, LayoutCache& cache) {
    const Vec2 top_left = view.to_screen(world.min), bottom_right = view.to_screen(world.max);
    const auto layout = layout_for(cache, *m.info);
    // Screen points per panel unit, used for both axes. A 10 HP module at zoom 7 is 70 points
    // wide; over W = 0.24 that gives about 291.67, so a control at x = 0.12 lies 35 points from
    // the left edge.
    const float s = (bottom_right.x - top_left.x) / layout->width;
    const std::string type(m.info->type_id);
    for (const FaceControl& c : layout->controls) {
        // A jack's index is a port number, and passing it to param_value would ask for an
        // unrelated parameter.
        const float value = is_jack(c.kind) ? 0.0f : studio.param_value(m.slot, c.index);
        out.push_back(DumpRecord{.id = m.slot,
                                 .kind = std::string(kind_text(c.kind)),
                                 .module = type,
                                 .name = element_id(*m.info, c),
                                 .value = value,
                                 .x = top_left.x + s * c.x,
                                 .y = top_left.y + s * c.y});
    }
    // Added even when the layout has no controls. The anchor is centred across the faceplate; at
    // zoom 7 the faceplate is 175 points tall, which puts the anchor 10.5 points below its top.
    out.push_back(DumpRecord{.id = m.slot,
                             .kind = std::string(KIND_PANEL),
                             .module = type,
                             .name = std::nullopt,
                             .value = std::nullopt,
                             .x = (top_left.x + bottom_right.x) / 2.0f,
                             .y = top_left.y + (bottom_right.y - top_left.y) * PANEL_ANCHOR_DOWN});
}

}  // namespace

// The totals come from the studio but the records from the scene, so the scene should have been
// gathered from the same studio in the same state.
std::string widget_dump(const Studio& studio, const RackScene& scene, const ViewTransform& view, LayoutCache& cache) {
    DumpDocument doc;
    doc.cables = studio.handle().cables().size();
    doc.modules = studio.module_ids().size();
    doc.name = studio.name;
    doc.racks = studio.racks.size();
    for (const PlacedModule& m : scene.modules) {
        if (!m.info) continue;
        // A module whose rack is not laid out has no rectangle and gets no records, though the
        // studio's module total may still include it.
        if (const auto world = module_world_rect(scene, m.slot))
            add_module(doc.controls, studio, m, *world, view, cache);
    }
    json_io::TextOut out(json_io::TextOut::Layout::Compact);
    json_io::write(out, doc);
    return out.take();
}

}  // namespace vantorium::editor
