// vantorium-tool look and value-text run end to end.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tool_cli_fixture.h"

using vantorium::test::Outcome;
using vantorium::test::Refusal;
using vantorium::test::ToolCli;

using nlohmann::json;

namespace {

using LookCli = ToolCli;

// Runs the command-line tool's look and value-text commands and checks what they print and the
// codes they exit with. The look tests parse standard output as JSON and inspect the resolved
// colours and the computed panel layout. One of them writes the definition below to a file and
// passes it with --with, so that a user type goes through the same commands as built-in ones. The
// value-text and refusal tests are tables whose texts must match exactly.
const char* const LOOKED_DEF = R"json({
  "format": "cordalith-module", "version": 1, "id": "cli.looked", "name": "Looked", "hp": 6, "kind": "formule",
  "look": {"bg": "#112233", "hide_name": true, "knob_style": "slim",
           "elements": {"p:freq": {"label": "Pitch"}}, "decor": [{"type": "circle"}]},
  "code": "out = sin(6.2831853 * freq * t)",
  "params": [{"id": "freq", "name": "Freq", "min": 20, "max": 2000, "default": 440, "unit": "Hz", "curve": "exp"}],
  "outputs": [{"id": "out", "name": "Out", "kind": "audio"}]
})json";

}  // namespace

TEST_F(LookCli, LookPrintsTheLookAndTheLayout) {
    const Outcome r = run("look vca");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    EXPECT_EQ(j["type"], "vca");
    EXPECT_EQ(j["look"]["bg"], "#c9c6bfff");
    EXPECT_EQ(j["look"]["brushed"], 0.55);
    const json& f = j["layout"];
    EXPECT_EQ(f["title"], "VCA");
    EXPECT_EQ(f["finish"], "brushed");
    EXPECT_EQ(f["hp"], 4);
    // Four hp give 0.096, so one hp counts 0.024; the first knob's x of 0.048 below is half the
    // width, the panel's centre line.
    EXPECT_EQ(f["width"], 0.096);
    ASSERT_EQ(f["controls"].size(), 5u);
    EXPECT_EQ(f["controls"][0]["kind"], "knob");
    EXPECT_EQ(f["controls"][0]["x"], 0.048);
    EXPECT_EQ(f["controls"][4]["kind"], "output_jack");
    EXPECT_EQ(f["controls"][4]["boxed"], true);
    EXPECT_TRUE(f["image"].is_null());

    const Outcome steps = run("look pas8");
    ASSERT_EQ(steps.code, 0);
    const json s = json::parse(steps.out)["layout"];
    EXPECT_EQ(s["leds"].size(), 8u);
    EXPECT_EQ(s["leds"][0]["kind"], "step");
}

TEST_F(LookCli, LookOfAUserTypeFromADefinitionFile) {
    const std::string def = file("looked.json", LOOKED_DEF);
    const Outcome r = run("look cli.looked --with '" + def + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // A six-digit colour comes back with an opaque alpha appended. The accent is absent from the
    // definition, so the next check sees a default filled in.
    EXPECT_EQ(j["look"]["bg"], "#112233ff");
    EXPECT_EQ(j["look"]["accent"], "#efe6d2ff");
    // hide_name turns the title into null rather than an empty string.
    EXPECT_TRUE(j["layout"]["title"].is_null());
    EXPECT_TRUE(j["layout"]["accent_line"].is_null());
    EXPECT_EQ(j["layout"]["controls"][0]["label"], "Pitch");
    EXPECT_EQ(j["layout"]["controls"][0]["style"], "slim");
    EXPECT_EQ(j["layout"]["decor"][0]["type"], "circle");

    const Outcome v = run("value-text cli.looked freq 1234 --with '" + def + "'");
    EXPECT_EQ(v.code, 0) << v.err;
    // The value 1234 is scaled to kHz and cut to three significant digits.
    EXPECT_EQ(v.out, "1.23 kHz\n");
}

TEST_F(LookCli, ValueTextPrintsTheDisplayText) {
    struct Case {
        std::string args, out;
    };
    // The cases cover values whose text is not the plain number: 7 semitones above a C is a G, a
    // multiplier of -4 reads as a division by 4, and channel 0 has a word of its own. The 1e9 case
    // shows that a value far beyond the list of modes still yields a name.
    const Case cases[] = {
        {"pas8 s3 7", "G1\n"},
        {"miditrig base 36", "C2 (36)\n"},
        {"pulsar x2 -4", "\u00f74\n"},
        {"midicv channel 0", "Omni\n"},
        {"midicv transpose -1", "-1 oct\n"},
        {"arp mode 1e9", "Random\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("value-text " + c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(LookCli, RefusalsAndTheirCodes) {
    // Code 2 stands for a command line that is itself malformed, such as a missing or surplus
    // argument or a value that is no number. Code 1 stands for a well-formed request that names an
    // unknown type or parameter, or a file that cannot be read.
    const Refusal cases[] = {
        {"look", 2, "vantorium-tool look: give one module type\n"},
        {"look vca adsr", 2, "vantorium-tool look: give one module type\n"},
        {"look vca --with", 2, "vantorium-tool look: --with needs a file\n"},
        {"look vca --wide", 2, "vantorium-tool look: unexpected argument --wide\n"},
        {"look nope", 1, "vantorium-tool look: unknown module type: nope\n"},
        {"look vca --with '" + path("missing.json") + "'", 1, "cannot read " + path("missing.json") + "\n"},
        {"value-text vca level", 2, "vantorium-tool value-text: give a module type, a parameter id and a value\n"},
        {"value-text vca level loud", 2, "vantorium-tool value-text: not a number: loud\n"},
        {"value-text vca gain 1", 1, "vantorium-tool value-text: unknown parameter: gain\n"},
        {"value-text nope level 1", 1, "vantorium-tool value-text: unknown module type: nope\n"},
    };
    expect_refusals(cases);
}
