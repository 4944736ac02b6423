#pragma once
// The rack cases a studio can hold: the main rack's style and the eight a user
// can add, as one constant table.
#include <array>
#include <cstdint>
#include <string_view>

namespace vantorium {

struct RackStyle {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::uint32_t body_colour = 0;  // 0xRRGGBB, drawn opaque
    std::uint32_t row_colour = 0;
    std::uint32_t rail_colour = 0;
    std::uint16_t hp = 0;
    std::uint16_t rows = 0;

    // The style with exactly this id (case-sensitive), or null.
    static const RackStyle* by_id(std::string_view id) noexcept;
};

inline constexpr std::string_view MAIN_RACK_STYLE = "main";
// The case that the repair of places adds when the other racks have no room.
inline constexpr std::string_view OVERFLOW_RACK_STYLE = "studio126";

// "main" first, then the addable styles in the order the "+ Rack" menu lists them.
inline constexpr std::array<RackStyle, 9> RACK_STYLES = {{
    {MAIN_RACK_STYLE, "Main rack", "The main 126 HP studio rack", 0x5b3a22, 0x3a2414, 0xc9ccd0, 126, 2},
    {OVERFLOW_RACK_STYLE, "Studio Case 126", "Classic 6U studio case", 0x7a4b2a, 0x4e2f19, 0xc9ccd0, 126, 2},
    {"pod60", "Pod 60", "Compact powered pod", 0x1b1c1f, 0x0f1012, 0xb9bcc0, 60, 1},
    {"bento42", "Bento 42", "Tiny wooden desktop box", 0xb08354, 0x8a6238, 0xc9ccd0, 42, 1},
    {"skiff104", "Skiff 104", "Low-profile aluminium skiff", 0xb9bcc0, 0x8d9196, 0xd8dadc, 104, 1},
    {"palette7u", "Palette 7U", "Tilted two-row desktop case", 0x55595e, 0x3b3e42, 0xc9ccd0, 104, 2},
    {"travel84", "Travel Case 6U", "Tolex suitcase", 0x202022, 0x111112, 0xc9ccd0, 84, 2},
    {"cabinet104", "Walnut Cabinet", "Floor-standing wooden cabinet", 0x5a3a24, 0x3b2516, 0xc9ccd0, 104, 3},
    {"monolith144", "Monolith 144", "Tall black wall of modules", 0x121214, 0x08080a, 0xa9acb0, 144, 3},
}};

static_assert(RACK_STYLES[0].id == MAIN_RACK_STYLE, "the main rack's style comes first");

inline constexpr const RackStyle& main_rack_style() noexcept { return RACK_STYLES[0]; }

}  // namespace vantorium
