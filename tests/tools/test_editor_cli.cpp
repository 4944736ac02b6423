// The module-editor commands of the built vantorium-tool, end to end.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "formats/json_text.h"
#include "formats/module_def.h"
#include "formula/blocks.h"
#include "moduleeditor/derived.h"
#include "moduleeditor/module_source.h"
#include "tool_cli_fixture.h"

using vantorium::test::Outcome;

namespace {

// Adds nothing to ToolCli and only gives these tests a suite name of their own. They lean on its
// helpers: file() stores a text under a name and returns the path for the command line, and run()
// returns the exit code with standard output and standard error kept apart.
class EditorCli : public vantorium::test::ToolCli {};

// Inside the raw string each \n stays a JSON escape, so the formula has four lines only once the
// JSON is parsed. The tests below count on those line numbers, on the default level of 0.5 and on
// the exact text "in * level".
const char* const TONE = R"({
  "format": "cordalith-module", "version": 1, "id": "cli.tone", "name": "Tone", "hp": 4, "kind": "formule",
  "code": "# a tone\nmem ph = 0\nout = in * level\nled1 = g",
  "params": [{"id": "level", "name": "Level", "min": 0, "max": 1, "default": 0.5}],
  "inputs": [{"id": "in", "name": "In", "kind": "audio"}, {"id": "g", "name": "Gate", "kind": "gate"}],
  "outputs": [{"id": "out", "name": "Out", "kind": "audio"}]
})";
const char* const WRAPPER = R"({"id": "cli.w", "name": "W", "hp": 4, "kind": "assemblage"})";

TEST_F(EditorCli, DefBlocksPrintsTheFormulaAsBlocks) {
    Outcome r = run("def blocks '" + file("tone.json", TONE) + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto blocks = nlohmann::json::parse(r.out);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1]["e"]["bin"], "*");
    EXPECT_EQ(blocks[2]["line"], 4);
    const auto def = vantorium::ModuleDef::from_json(TONE);
    EXPECT_EQ(r.out, vantorium::json_io::pretty(*vantorium::formula::formula_to_blocks(def->code)) + "\n");

    std::string broken(TONE);
    // The 10 characters replaced are the whole of "in * level". The line becomes "out = in *
    // (level", 17 characters long, so the missing parenthesis is reported at column 18, just past
    // its end.
    broken.replace(broken.find("in * level"), 10, "in * (level");
    r = run("def blocks '" + file("broken.json", broken) + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "line 3, column 18: expected \")\", found an end of line\n");
    r = run("def blocks '" + file("w.json", WRAPPER) + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, path("w.json") + ": not a formula definition (kind \"assemblage\")\n");
    EXPECT_EQ(run("def blocks").code, 2);
}

TEST_F(EditorCli, DefDerivePrintsDefinitionsThatValidate) {
    Outcome r = run("def derive vca --formula");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, vantorium::formula_version_of("vca")->to_json() + "\n");
    const std::string written = file("vca.json", r.out);
    r = run("def validate '" + written + "'");
    EXPECT_EQ(r.out, "ok\n") << r.err;

    r = run("def derive adsr --assembly");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto wrapper = vantorium::ModuleDef::from_json(r.out);
    ASSERT_TRUE(wrapper) << wrapper.error();
    // The wrapper carries an id of its own, not the built-in "adsr" it was derived from.
    EXPECT_EQ(wrapper->id, "perso.adsr_plus");
    EXPECT_EQ(run("def validate '" + file("adsr.json", r.out) + "'").out, "ok\n");

    struct Case {
        std::string args;
        int code;
        std::string err;
    };
    // Exit code 1 is for a well-formed request that cannot be met, 2 for a command line that is
    // incomplete or has an unknown option.
    const Case cases[] = {
        {"sortie --assembly", 1, "vantorium-tool def derive: sortie has no assembly wrapper\n"},
        {"midicv --formula", 1, "vantorium-tool def derive: midicv has no formula version\n"},
        {"nope --formula", 1, "vantorium-tool def derive: not a built-in module type: nope\n"},
        {"vca", 2, "vantorium-tool def derive: give a type id and one of --formula and --assembly\n"},
        {"vca --both", 2, "vantorium-tool def derive: give a type id and one of --formula and --assembly\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        r = run("def derive " + c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(EditorCli, DefScopePrintsThePreview) {
    const std::string tone = file("tone.json", TONE);
    Outcome r = run("def scope '" + tone + "' --seconds 0.5 --columns 20");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["secs"], 0.5);
    ASSERT_EQ(j["traces"].size(), 5u);  // out, then the four LEDs
    EXPECT_EQ(j["traces"][0]["max"].size(), 20u);
    // Each column spans 0.5 s / 20 = 25 ms, so column 5 covers 0.125 to 0.15 s. Its maximum is the
    // saw's 5 V peak times the default level, 5 * 0.5 = 2.5; the tolerance allows for samples that
    // miss the exact peak.
    EXPECT_NEAR(j["traces"][0]["max"][5].get<double>(), 2.5, 0.01);  // the 5 V saw at half level
    EXPECT_EQ(j["traces"][1]["id"], "led1");
    // Defaults: one second in 100 columns.
    r = run("def scope '" + tone + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["traces"][0]["min"].size(), 100u);

    r = run("def scope '" + file("w.json", WRAPPER) + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "the scope shows formulas only\n");
    EXPECT_EQ(run("def scope '" + tone + "' --columns many").code, 2);
    EXPECT_EQ(run("def scope --seconds 1").code, 2);
}

TEST_F(EditorCli, TeachAndSourcePrintTheTablesEntries) {
    Outcome r = run("teach vca");
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["exact"], true);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(j["formula"].get<std::string>().rfind("# VCA", 0), 0u);
    EXPECT_FALSE(j["explanation"].get<std::string>().empty());
    r = run("teach midicv");
    ASSERT_EQ(r.code, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["formula"].is_null());
    EXPECT_EQ(j["exact"], false);

    r = run("source osc110");
    ASSERT_EQ(r.code, 0) << r.err;
    // The source is printed as stored, with no newline added, unlike the JSON that def blocks and
    // def derive print.
    EXPECT_EQ(r.out, std::string(*vantorium::module_source("osc110")));
    for (const char* command : {"teach", "source"}) {
        r = run(std::string(command) + " nope");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "vantorium-tool " + std::string(command) + ": not a built-in module type: nope\n");
        EXPECT_EQ(run(command).code, 2);
    }
}

}  // namespace
