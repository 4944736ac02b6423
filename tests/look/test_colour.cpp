// Colour texts, blends and premultiplication.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "look/colour.h"

using namespace vantorium::editor;

namespace {

constexpr Colour rgba(int r, int g, int b, int a) {
    return Colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                  static_cast<std::uint8_t>(a)};
}

}  // namespace

TEST(Colour, ParseHexColourForms) {
    struct Case {
        std::string text;
        std::optional<Colour> want;
    };
    const Case cases[] = {
        {"  ##abc  ", Colour::rgb(0xaabbcc)},  // any number of '#', digits doubled
        {"#FfF", Colour::rgb(0xffffff)},
        {"102030", Colour::rgb(0x102030)},  // the '#' may be left out
        {"#ff000080", rgba(128, 0, 0, 128)},  // 255 × 128 / 255 = 128
        // 0x80 × 0x40 / 255 = 32.13 → 32; 0xff × 0x40 / 255 = 64; 0x40 × 0x40 / 255 = 16.06 → 16.
        {"#80ff4040", rgba(32, 64, 16, 64)},
        {"#ff000000", TRANSPARENT},
        {"#123456ff", Colour::rgb(0x123456)},
        {"\u00a0#abc\u2003", Colour::rgb(0xaabbcc)},  // Unicode white space is trimmed
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"###", std::nullopt},
        {"#abcde", std::nullopt},      // five digits
        {"#1234", std::nullopt},       // four
        {"#1234567", std::nullopt},    // seven
        {"#123456789", std::nullopt},  // more than eight
        {"#12345g", std::nullopt},
        {"# abc", std::nullopt},       // white space inside
        {"abc#", std::nullopt},
        {"+abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_colour(c.text), c.want);
    }
}

TEST(Colour, LerpRoundsHalfAwayAndPremultiplies) {
    // 0 + 255 × 0.5 = 127.5 → 128 in every colour byte; alpha stays 255.
    EXPECT_EQ(lerp_colour(BLACK, WHITE, 0.5f), rgba(128, 128, 128, 255));
    EXPECT_EQ(lerp_colour(BLACK, WHITE, 2.0f), WHITE);   // t clamped
    EXPECT_EQ(lerp_colour(BLACK, WHITE, -1.0f), BLACK);
    EXPECT_EQ(lerp_colour(WHITE, BLACK, NAN), WHITE);    // a factor that is no number picks the first
    // Towards a transparent colour: bytes (127.5 → 128, 0, 0, 127.5 → 128), then
    // premultiplied by 128: 128 × 128 / 255 = 64.25 → 64.
    EXPECT_EQ(lerp_colour(TRANSPARENT, rgba(255, 0, 0, 255), 0.5f), rgba(64, 0, 0, 128));
    EXPECT_EQ(lerp_colour(TRANSPARENT, rgba(255, 0, 0, 255), 0.0f), TRANSPARENT);
    // darken 0x808080 by 0.12: 128 − 128 × 0.12 = 112.64 → 113.
    EXPECT_EQ(darken(Colour::rgb(0x808080), 0.12f), Colour::rgb(0x717171));
    // lighten 0x102030 by 0.35: 16 + 239 × 0.35 = 99.65 → 100, 32 + 78.05 → 110, 48 + 72.45 → 120.
    EXPECT_EQ(lighten(Colour::rgb(0x102030), 0.35f), rgba(100, 110, 120, 255));
}

TEST(Colour, WithAlphaTruncatesThenPremultiplies) {
    const Colour red = Colour::rgb(0xff0000);
    EXPECT_EQ(with_alpha(red, 0.0f), TRANSPARENT);
    EXPECT_EQ(with_alpha(red, 1.0f), red);
    EXPECT_EQ(with_alpha(red, 3.0f), red);
    EXPECT_EQ(with_alpha(red, NAN), TRANSPARENT);
    // 0.5 × 255 = 127.5, truncated to 127; 255 × 127 / 255 = 127.
    EXPECT_EQ(with_alpha(red, 0.5f), rgba(127, 0, 0, 127));
    // A translucent colour made opaque keeps its bytes.
    EXPECT_EQ(with_alpha(rgba(64, 0, 0, 128), 1.0f), rgba(64, 0, 0, 255));
}

TEST(Colour, LuminanceAndTexts) {
    EXPECT_GE(luminance(Colour::rgb(0x808080)), 0.5f);  // 128 / 255 = 0.502
    EXPECT_LT(luminance(Colour::rgb(0x7f7f7f)), 0.5f);  // 127 / 255 = 0.498
    EXPECT_FLOAT_EQ(luminance(Colour::rgb(0x00ff00)), 0.7152f);
    EXPECT_EQ(colour_text(rgba(0x12, 0xab, 0x00, 0xff)), "#12ab00ff");
    EXPECT_EQ(Colour::rgb(0x112233).packed(), 0xff332211u);  // red in the lowest byte
}

TEST(Colour, FadedScalesTheOpacityAndKeepsTheHue) {
    struct Case {
        Colour in;
        float factor;
        Colour want;
    };
    const Case cases[] = {
        // 0.55 × 255 = 140.25 → 140; 255 × 140 / 255 = 140: as with_alpha would give.
        {Colour::rgb(0xff0000), MOVING_OPACITY, rgba(140, 0, 0, 140)},
        {Colour::rgb(0x808080), MOVING_OPACITY, rgba(70, 70, 70, 140)},  // 128 × 140 / 255 = 70.27
        {rgba(0, 0, 0, 110), MOVING_OPACITY, rgba(0, 0, 0, 60)},         // a shadow: 60.5 → 60
        // White at alpha 14 stays white: unmultiplied 255, alpha 7.7 → 7, 255 × 7 / 255.
        {rgba(14, 14, 14, 14), MOVING_OPACITY, rgba(7, 7, 7, 7)},
        // (64, 0, 0, 128) unmultiplied is 16320 / 128 = 127.5 → 128; alpha 64; 128 × 64 / 255 = 32.1.
        {rgba(64, 0, 0, 128), 0.5f, rgba(32, 0, 0, 64)},
        {Colour::rgb(0x123456), 1.0f, Colour::rgb(0x123456)},
        {Colour::rgb(0x123456), 2.0f, Colour::rgb(0x123456)},  // never more opaque
        {Colour::rgb(0x123456), 0.0f, TRANSPARENT},
        {Colour::rgb(0x123456), NAN, TRANSPARENT},
        {TRANSPARENT, MOVING_OPACITY, TRANSPARENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(colour_text(c.in) + " × " + std::to_string(c.factor));
        EXPECT_EQ(faded(c.in, c.factor), c.want);
    }
    EXPECT_EQ(faded(Colour::rgb(0x5b3a22), MOVING_OPACITY), with_alpha(Colour::rgb(0x5b3a22), MOVING_OPACITY));
}

TEST(Colour, ScaledMultipliesTheChannelsAndKeepsTheAlpha) {
    struct Case {
        Colour in;
        float k;
        Colour want;
    };
    const Case cases[] = {
        // A rail 0xc9ccd0: 201 × 0.65 = 130.65 → 131, 204 × 0.65 = 132.6 → 133, 208 × 0.65 = 135.2 → 135.
        {Colour::rgb(0xc9ccd0), 0.65f, rgba(131, 133, 135, 255)},
        // Its holes: 110.55 → 111, 112.2 → 112, 114.4 → 114.
        {Colour::rgb(0xc9ccd0), 0.55f, rgba(111, 112, 114, 255)},
        {rgba(5, 7, 1, 255), 0.5f, rgba(3, 4, 1, 255)},  // 2.5, 3.5 and 0.5 round away from zero
        {Colour::rgb(0xc9ccd0), 0.0f, rgba(0, 0, 0, 255)},
        {Colour::rgb(0xc9ccd0), -1.0f, rgba(0, 0, 0, 255)},
        {Colour::rgb(0xc9ccd0), NAN, rgba(0, 0, 0, 255)},
        {Colour::rgb(0x80c8ff), 2.0f, rgba(255, 255, 255, 255)},  // 256, 400, 510 limited to the alpha
        {rgba(64, 32, 0, 128), 3.0f, rgba(128, 96, 0, 128)},      // premultiplied bytes stay below the alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(colour_text(c.in) + " × " + std::to_string(c.k));
        EXPECT_EQ(scaled(c.in, c.k), c.want);
    }
}
