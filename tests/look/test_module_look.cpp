// Module looks: the table of built-in types, the fallback and a user type's look keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "look/module_look.h"
#include "support/described_types.h"

using namespace vantorium;
using namespace vantorium::editor;
using nlohmann::json;

namespace {

// Ink, knob and accent share one colour here, so a case that changes ink and accent also shows
// that the knob keeps its own.
const ModuleLook FALLBACK{Colour::rgb(0x2b2f36), Colour::rgb(0xefe6d2), Colour::rgb(0xefe6d2),
                          Colour::rgb(0xff5a1f), Colour::rgb(0xefe6d2), 0.0f};

}  // namespace

TEST(ModuleLook, EveryDescribedTypeHasItsRowAndIgnoresALook) {
    // Every colour here is well formed, so if a built-in row stays unchanged, it is because the
    // look was ignored and not because it failed to parse.
    const json recolour = {{"bg", "#010203"}, {"ink", "#040506"}, {"knob", "#070809"}, {"led", "#0a0b0c"}};
    for (const test::CategoryRun& run : test::DESCRIBED_CATALOGUE)
        for (const std::string_view id : run.ids) {
            SCOPED_TRACE(std::string(id));
            const ModuleLook row = module_look(id);
            // A differing background is the sign that the id has a row, so a built-in type whose
            // background equals the fallback's would fail here even with a row of its own.
            EXPECT_NE(row.bg, FALLBACK.bg);
            EXPECT_EQ(module_look(id, &recolour), row);
        }
}

TEST(ModuleLook, TableRowsTakeTheirDefaults) {
    // osc110 sets neither LED nor accent: the common LED red and its own ink.
    EXPECT_EQ(module_look("osc110"), (ModuleLook{Colour::rgb(0xc9c6bf), Colour::rgb(0x151515), Colour::rgb(0x1a1a1a),
                                                 Colour::rgb(0xff3b1f), Colour::rgb(0x151515), 0.55f}));
    // This row has an accent that differs from its ink, and a brushed value of 0.
    EXPECT_EQ(module_look("prisme"), (ModuleLook{Colour::rgb(0xe9e4d8), Colour::rgb(0x22201c), Colour::rgb(0xf2efe8),
                                                 Colour::rgb(0x2fd16b), Colour::rgb(0xe4572e), 0.0f}));
    EXPECT_EQ(module_look("harmonia").brushed, 0.4f);
    EXPECT_EQ(module_look("midiout").led, Colour::rgb(0xf72585));
    EXPECT_EQ(module_look("hostin").accent, Colour::rgb(0x2fb5ff));
}

TEST(ModuleLook, UserTypesRecolourTheFallback) {
    struct Case {
        const char* what;
        json look;
        ModuleLook want;
    };
    // Takes a copy of the fallback and applies the change to it, so each case names just the
    // fields that should differ.
    auto with = [](auto change) {
        ModuleLook l = FALLBACK;
        change(l);
        return l;
    };
    // nlohmann::json turns a braced list of pairs that start with a string into an object. The
    // nullptr case holds a JSON null, so module_look still gets a valid pointer to it; the call
    // without a look comes after the loop.
    const Case cases[] = {
        {"no look", nullptr, FALLBACK},
        {"not an object", json::array({"#102030"}), FALLBACK},
        {"ink sets the accent too", {{"ink", "#102030"}},
         with([](ModuleLook& l) { l.ink = l.accent = Colour::rgb(0x102030); })},
        {"an ink that does not parse", {{"ink", "#10203"}}, FALLBACK},
        {"an accent of its own", {{"ink", "#102030"}, {"accent", "#abc"}},
         with([](ModuleLook& l) {
             l.ink = Colour::rgb(0x102030);
             // The short form doubles each digit: #abc becomes 0xaabbcc. The accent given here
             // wins over the one that ink would set.
             l.accent = Colour::rgb(0xaabbcc);
         })},
        {"every colour", {{"bg", "#111"}, {"knob", "#222"}, {"led", "#333"}, {"brushed", 1}},
         with([](ModuleLook& l) {
             // The brushed member has no effect: the expected look keeps the fallback's 0. With no
             // ink key, the accent stays as well.
             l.bg = Colour::rgb(0x111111);
             l.knob = Colour::rgb(0x222222);
             l.led = Colour::rgb(0x333333);
         })},
        {"members of other types", {{"bg", 0x112233}, {"ink", true}, {"accent", json::object()}}, FALLBACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(module_look("my.module", &c.look), c.want);
    }
    // With no look passed at all, an unknown id gets the plain fallback.
    EXPECT_EQ(module_look("my.module"), FALLBACK);
    // Ids match byte for byte.
    EXPECT_EQ(module_look("OSC110"), FALLBACK);
}
