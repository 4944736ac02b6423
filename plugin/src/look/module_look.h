#pragma once
// A module type's faceplate colours: a built-in type's fixed row, or, for a
// type without one, the fallback look, which a user type's "look" object may
// recolour.
#include <string_view>

#include <nlohmann/json.hpp>

#include "look/colour.h"

namespace vantorium::editor {

struct ModuleLook {
    Colour bg;      // panel
    Colour ink;     // title, labels, decorations, boxes
    Colour knob;    // knob bodies
    Colour led;     // LEDs and switch lights
    Colour accent;  // the accent line
    float brushed = 0.0f;  // above 0.3 the default finish is brushed metal
    friend bool operator==(const ModuleLook&, const ModuleLook&) = default;
};

// The look of a type id. A type with a row ignores `look`; any other type
// starts from the fallback and takes "bg", "ink", "knob", "led" and "accent"
// from `look` when it is an object and those members are colour texts.
ModuleLook module_look(std::string_view type_id, const nlohmann::json* look = nullptr);

}  // namespace vantorium::editor
