// A definition's "look" object, as another person's data folder or patch
// brings it, through the look and the faceplate layout: no crash, every
// parameter and jack laid out once, and the hit test answers for any point.
// The text is read as a definition file when it is one, else as the look itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "formats/json_text.h"
#include "formats/module_def.h"
#include "layout/faceplate.h"
#include "layout/geometry.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

Curve curve_of(std::string_view s) { return s == "exp" ? Curve::Exp : s == "step" ? Curve::Step : Curve::Lin; }
PortKind kind_of(std::string_view s) { return s == "gate" ? PortKind::Gate : s == "audio" ? PortKind::Audio : PortKind::Cv; }

// The description a definition would have, as far as the layout reads it.
struct DefType {
    std::vector<ParamInfo> params;
    std::vector<PortInfo> inputs, outputs;
    ModuleInfo info;

    // At most what validation lets a definition have, so that the quadratic
    // checks below stay quick.
    DefType(const ModuleDef& d, std::string_view type_id) {
        for (const ParamDef& p : d.params)
            if (params.size() < MAX_PARAMS)
                params.push_back(ParamInfo{p.id, p.name, p.min, p.max, p.default_value, p.unit, curve_of(p.curve)});
        for (const PortDef& p : d.inputs)
            if (inputs.size() < MAX_PORTS) inputs.push_back(PortInfo{p.id, p.name, kind_of(p.kind)});
        for (const PortDef& p : d.outputs)
            if (outputs.size() < MAX_PORTS) outputs.push_back(PortInfo{p.id, p.name, kind_of(p.kind)});
        info = ModuleInfo{.type_id = type_id, .name = d.name, .category = d.category, .description = d.description,
                          .params = params, .inputs = inputs, .outputs = outputs, .hp = d.hp,
                          .lights = static_cast<std::uint8_t>(d.params.size() % 9)};
    }
};

void check(const ModuleInfo& info, const nlohmann::json& look) {
    const FaceplateLayout f = faceplate_layout(info, &look);
    if (f.controls.size() != info.params.size() + info.inputs.size() + info.outputs.size()) std::abort();
    for (std::size_t i = 0; i < f.controls.size(); ++i) {
        const FaceControl& c = f.controls[i];
        const std::size_t group = c.kind == ControlKind::InputJack    ? info.params.size()
                                  : c.kind == ControlKind::OutputJack ? info.params.size() + info.inputs.size()
                                                                      : 0;
        if (c.index != i - group) std::abort();
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const FaceControl& c : f.controls) (void)control_at(f, {c.x, c.y});
    (void)control_at(f, {nan, 0.1f});
    (void)control_at(f, {f.width / 2, 0.3f});
    (void)module_look(info.type_id, &look);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_hex_colour(text);
    auto def = ModuleDef::from_json(text);
    nlohmann::json look;
    if (def) {
        look = def->look;
    } else if (auto v = json_io::parse(text)) {
        look = std::move(*v);
        def = ModuleDef{};
        def->hp = 8;
        def->name = "Fuzz";
        def->params = {ParamDef{.id = "s3", .name = "S3", .min = 0, .max = 7, .curve = "step"},
                       ParamDef{.id = "g3", .name = "G3", .min = 0, .max = 1, .curve = "step"},
                       ParamDef{.id = "a+1", .name = "A1"}};
        def->inputs = {PortDef{.id = "in", .name = "In", .kind = "gate"}};
        def->outputs = {PortDef{.id = "out", .name = "Out"}};
    } else {
        return 0;
    }
    // The definition's own shape under a user id and under the ids that lay out specially.
    for (const std::string_view id : {std::string_view(def->id), std::string_view("pas8"), std::string_view("stage8"),
                                      std::string_view("beats"), std::string_view("harmonia")}) {
        const DefType t(*def, id);
        check(t.info, look);
    }
    for (const std::string_view id : {"pas8", "beats", "stage8", "vca", "midi4"}) check(*modules::find_info(id), look);
    return 0;
}
