#pragma once
// The editor's colours: RGBA bytes with premultiplied alpha, the reader of
// colour texts ("#rgb", "#rrggbb", "#rrggbbaa") and the blends the drawing
// uses. Every colour that reaches the painter is premultiplied here, once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorium::editor {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    // An opaque colour written 0xRRGGBB.
    static constexpr Colour rgb(std::uint32_t rrggbb) noexcept {
        return Colour{static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
                      static_cast<std::uint8_t>(rrggbb), 255};
    }
    // The four bytes in memory order red, green, blue, alpha, as the painter takes them.
    constexpr std::uint32_t packed() const noexcept {
        return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
    }
    friend constexpr bool operator==(Colour, Colour) = default;
};

inline constexpr Colour TRANSPARENT{};
inline constexpr Colour BLACK = Colour::rgb(0x000000);
inline constexpr Colour WHITE = Colour::rgb(0xffffff);

// Unmultiplied bytes made premultiplied: alpha 0 is the transparent colour,
// 255 keeps the bytes, anything between scales each colour byte, rounded.
Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept;

// A colour text: white space around it and any number of leading '#' are
// dropped; 3, 6 or 8 hexadecimal digits follow. Nothing for anything else.
std::optional<Colour> parse_hex_colour(std::string_view text);

// Byte by byte from a to b (t clamped to 0..1), then premultiplied by the
// blended alpha. Opaque inputs give an opaque result.
Colour lerp_colour(Colour a, Colour b, float t) noexcept;
Colour darken(Colour c, float t) noexcept;
Colour lighten(Colour c, float t) noexcept;
// c at opacity x (0..1; the alpha byte truncated), premultiplied.
Colour with_alpha(Colour c, float x) noexcept;

// A moving faceplate is drawn at this fraction of every colour's opacity.
inline constexpr float MOVING_OPACITY = 0.55f;

// c at `factor` (0..1) of its opacity: the alpha byte times the factor,
// truncated, and the colour premultiplied again with it, so a translucent
// colour keeps its hue.
Colour faded(Colour c, float factor) noexcept;
// Red, green and blue each times k (k ≥ 0), rounded half away from zero; the
// alpha stays, and no byte grows past it. A rail's edge is its colour × 0.65.
Colour scaled(Colour c, float k) noexcept;

// (0.2126 R + 0.7152 G + 0.0722 B) / 255 of the stored bytes: which pointer
// or title colour stands out against a body.
float luminance(Colour c) noexcept;

// "#rrggbbaa" of the stored bytes, for the tool's and the dumps' JSON.
std::string colour_text(Colour c);

}  // namespace vantorium::editor
