/*
 * Builds, parses, mixes and prints colours held as four bytes, with red, green and blue already
 * multiplied by alpha. Straight channels become a stored colour through premultiplied(), and
 * unmultiplied_byte() goes back, with some loss from rounding. Factors are floats and are clamped
 * before they reach a byte.
 */
#include "look/colour.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "base/utf8.h"

namespace vantorium::editor {

namespace {

// c × a / 255 to the nearest whole number; c × a is never an odd multiple of
// 127.5, so there is no tie to break.
std::uint8_t scale_byte(std::uint8_t c, std::uint8_t a) noexcept {
    // Adding 127 before the division rounds: 100 at alpha 129 is 12900 / 255 = 50.6, and 13027 /
    // 255 gives 51.
    return static_cast<std::uint8_t>((unsigned{c} * a + 127u) / 255u);
}

// 0..1, with NaN as 0 so that a bad factor picks the first colour.
float clamp01(float t) noexcept { return t > 0.0f ? std::min(t, 1.0f) : 0.0f; }

std::uint8_t blend_byte(std::uint8_t a, std::uint8_t b, float t) noexcept {
    const float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
    return static_cast<std::uint8_t>(std::clamp(round_cast<int>(v), 0, 255));
}

// The stored byte before premultiplication by alpha a (not 0), rounded.
std::uint8_t unmultiplied_byte(std::uint8_t c, std::uint8_t a) noexcept {
    // The way back is not exact: 100 at alpha 129 is stored as 51, and 13069 / 129 returns 101.
    // The cap covers a channel larger than its alpha.
    return static_cast<std::uint8_t>(std::min((unsigned{c} * 255u + a / 2u) / a, 255u));
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::size_t MAX_HEX_DIGITS = 8;

}  // namespace

// No channel comes out above a, since 255 scales to a itself. The opaque case is a shortcut:
// scale_byte() with 255 returns its input.
Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
    if (a == 0) return TRANSPARENT;
    if (a == 255) return Colour{r, g, b, 255};
    return Colour{scale_byte(r, a), scale_byte(g, a), scale_byte(b, a), a};
}

std::optional<Colour> parse_hex_colour(std::string_view text) {
    std::string_view s = utf8::trim(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // This bound must come before the loop, which writes one entry of d per character. Lengths
    // such as 4 or 7 pass here and are refused by the switch.
    if (s.empty() || s.size() > MAX_HEX_DIGITS) return std::nullopt;
    std::uint8_t d[MAX_HEX_DIGITS] = {};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int v = hex_digit(s[i]);
        if (v < 0) return std::nullopt;
        d[i] = static_cast<std::uint8_t>(v);
    }
    const auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i] << 4 | d[i + 1]); };
    switch (s.size()) {
        case 3:
            // One digit stands for a doubled pair: 8 becomes 8 × 17 = 136, the same as 88 in hex.
            return Colour{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                          static_cast<std::uint8_t>(d[2] * 17), 255};
        case 6:
            return Colour{pair(0), pair(2), pair(4), 255};
        case 8:
            // Alpha comes last in the text: ff000080 has alpha 128 and is stored as 128, 0, 0,
            // 128.
            return premultiplied(pair(0), pair(2), pair(4), pair(6));
        default:
            return std::nullopt;
    }
}

Colour lerp_colour(Colour a, Colour b, float t) noexcept {
    t = clamp01(t);
    return premultiplied(blend_byte(a.r, b.r, t), blend_byte(a.g, b.g, t), blend_byte(a.b, b.b, t),
                         blend_byte(a.a, b.a, t));
}

Colour darken(Colour c, float t) noexcept { return lerp_colour(c, BLACK, t); }

Colour lighten(Colour c, float t) noexcept { return lerp_colour(c, WHITE, t); }

Colour with_alpha(Colour c, float x) noexcept {
    return premultiplied(c.r, c.g, c.b, saturate_cast<std::uint8_t>(clamp01(x) * 255.0f));
}

Colour faded(Colour c, float factor) noexcept {
    // Without this return, unmultiplied_byte() would divide by zero.
    if (c.a == 0) return TRANSPARENT;
    const auto alpha = saturate_cast<std::uint8_t>(clamp01(factor) * static_cast<float>(c.a));
    return premultiplied(unmultiplied_byte(c.r, c.a), unmultiplied_byte(c.g, c.a), unmultiplied_byte(c.b, c.a), alpha);
}

// Changes brightness and keeps alpha. The cap at alpha keeps the colour validly premultiplied: 100
// × 1.5 = 150 at alpha 120 becomes 120. A negative or NaN k counts as 0.
Colour scaled(Colour c, float k) noexcept {
    if (!(k > 0.0f)) k = 0.0f;
    const auto channel = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(round_cast<unsigned>(static_cast<float>(v) * k), unsigned{c.a}));
    };
    return Colour{channel(c.r), channel(c.g), channel(c.b), c.a};
}

// The weights add up to 1, so opaque white gives about 1. Stored bytes are used, so a translucent
// colour counts as darker.
float luminance(Colour c) noexcept {
    return (0.2126f * static_cast<float>(c.r) + 0.7152f * static_cast<float>(c.g) +
            0.0722f * static_cast<float>(c.b)) /
           255.0f;
}

// Writes the stored bytes, not the straight ones: a colour parsed from ff000080 prints as
// #80000080.
std::string colour_text(Colour c) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "#";
    for (std::uint8_t v : {c.r, c.g, c.b, c.a}) {
        out += HEX[v >> 4];
        out += HEX[v & 15];
    }
    return out;
}

}  // namespace vantorium::editor
