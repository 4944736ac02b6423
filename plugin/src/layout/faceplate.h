#pragma once
// A module type's faceplate as data: where its knobs, switches, jacks, LEDs
// and decorations sit, their sizes, labels and colours, and the panel's
// finish, title and picture. Computed once per type from its description and,
// for a user type, the free-form "look" object of its definition; the drawing,
// the hit tests and the dumps only read it.
//
// Panel units: x from the left edge, y down from the top; one HP is 0.024
// wide and the panel is always 0.6 tall (25 HP).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/module.h"
#include "look/colour.h"
#include "look/module_look.h"
#include "look/vec2.h"

namespace vantorium::editor {

inline constexpr float PANEL_UNITS_PER_HP = 0.024f;
inline constexpr float PANEL_HEIGHT = 0.6f;

// The codes matter: a jack is 2 plus 1 for an output.
enum class ControlKind : std::uint8_t { Knob = 0, Switch = 1, InputJack = 2, OutputJack = 3 };

constexpr bool is_jack(ControlKind k) noexcept { return k == ControlKind::InputJack || k == ControlKind::OutputJack; }

struct FaceControl {
    std::string label;  // under knobs and switches, above jacks; empty: none
    std::string style;  // knob style name; empty for jacks
    bool boxed = false;  // an output jack on a filled box
    Colour box_colour;
    float box_width = 0.0f, box_height = 0.0f;
    std::uint64_t index = 0;  // parameter index, or port index within the inputs or the outputs
    float x = 0.0f, y = 0.0f;
    float size = 0.0f;  // radius
    float label_y = 0.0f;
    float label_size = 0.0f;
    float label_width = 0.0f;  // widest before the label is shrunk
    Colour label_colour;
    Colour body_colour;     // knobs and switches
    Colour pointer_colour;  // knobs and switches
    Colour nut_colour;      // jacks
    Colour light_colour;
    bool ticks = false;
    ControlKind kind = ControlKind::Knob;
    friend bool operator==(const FaceControl&, const FaceControl&) = default;
};

// A step LED lights when the module's light 0, rounded, equals its index; a
// light LED shows the brightness of light `index`.
enum class LedKind : std::uint8_t { StepLed = 0, LightLed = 1 };

struct FaceLed {
    LedKind kind = LedKind::LightLed;
    std::uint64_t index = 0;
    float x = 0.0f, y = 0.0f;
    Colour colour;
    friend bool operator==(const FaceLed&, const FaceLed&) = default;
};

// Free decorations; positions are centres.
struct DecorText {
    std::string text;
    float x = 0.0f, y = 0.0f, size = 0.0f;
    Colour colour;
    friend bool operator==(const DecorText&, const DecorText&) = default;
};
struct DecorRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    Colour colour;
    bool filled = true;
    friend bool operator==(const DecorRect&, const DecorRect&) = default;
};
struct DecorLine {  // always filled; w is its length, h its thickness
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    Colour colour;
    friend bool operator==(const DecorLine&, const DecorLine&) = default;
};
struct DecorCircle {
    float x = 0.0f, y = 0.0f, r = 0.0f;
    Colour colour;
    bool filled = true;
    friend bool operator==(const DecorCircle&, const DecorCircle&) = default;
};
using DecorElement = std::variant<DecorText, DecorRect, DecorLine, DecorCircle>;

struct FaceplateLayout {
    std::string finish;  // "wood", "brushed", "glossy", "carbon"; anything else is plain
    std::vector<FaceControl> controls;  // knobs and switches, then inputs, then outputs
    std::vector<FaceLed> leds;
    std::vector<DecorElement> decor;
    std::optional<std::string> title;  // absent when hidden
    float title_y = 0.0f;
    float title_size = 0.0f;
    std::optional<std::string> image;  // Base64 picture text
    float image_alpha = 0.0f;
    bool logo = false;  // the picture is a logo at the top, not the whole panel
    std::optional<float> accent_line;
    ModuleLook look;
    float width = 0.0f;  // W = 0.024 × hp
    std::uint16_t hp = 0;
    bool screws = true;
    friend bool operator==(const FaceplateLayout&, const FaceplateLayout&) = default;
};

// The layout of a type. Only an object counts as a look; anything else,
// absent included, behaves as an empty object. Nothing in it can fail.
FaceplateLayout faceplate_layout(const ModuleInfo& info, const nlohmann::json* look = nullptr);

// Element keys name a control or LED in the look's "elements" and "layout".
std::string param_element_key(std::string_view param_id);
std::string jack_element_key(bool is_output, std::string_view port_id);
std::string led_element_key(std::size_t light);

// The look's "elements" member of that key, when it is an object.
const nlohmann::json* layout_element(const nlohmann::json* look, std::string_view key);
// The look's "layout" member of that key as fractions of W and of the height:
// exactly two JSON numbers, narrowed to 32 bits.
std::optional<Vec2> layout_position(const nlohmann::json* look, std::string_view key);

}  // namespace vantorium::editor
