// The built vantorium-tool run end to end: standard output, standard error, exit codes and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "formats/json_text.h"
#include "formats/patch.h"
#include "modules/registry.h"
#include "cli.h"
#include "studio/studio.h"
#include "tool_cli_fixture.h"

using vantorium::test::Outcome;
using vantorium::test::Refusal;
using vantorium::test::ToolCli;

namespace {

// Runs the built tool as a user would and checks its standard output, standard error, exit code
// and written files. Input files are created by the fixture, and many expected texts come from
// calling the library in this process, so the tool must print just what the library produces.
// Later tests walk the tool's command table: the help test compares it with the printed usage, and
// the README test with the documented list, in both directions. COMPACT is shared by several
// tests; its module type is unknown on purpose, so reading it works while loading it skips the
// module.
const char* const COMPACT =
    R"({"format":"cordalith-patch","version":1,"modules":[{"id":0,"type":"nope","params":{"b":2,"a":0.1},"meta":{"rack":1}}],"cables":[[[0,"x"],[0,"y"]]]})";

// Reads a little-endian 32-bit number by starting at the highest byte and shifting each lower one
// in: the bytes 44 AC 00 00 give 0xAC44, which is 44100. The cast keeps bytes from 0x80 up from
// being sign-extended, and at() throws if the file is too short.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}

}  // namespace

TEST_F(ToolCli, PatchReadPrintsThePatchAsWritten) {
    const Outcome r = run("patch read '" + file("p.json", COMPACT) + "'");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, vantorium::Patch::from_json(COMPACT)->to_json() + "\n");
    // Pins the text itself, since the line above would pass if library and tool changed together.
    // The parameters come out sorted by name although the input has b first, and the whole number
    // 2 is written as 2.0.
    EXPECT_NE(r.out.find("\"a\": 0.1,\n        \"b\": 2.0\n"), std::string::npos) << r.out;
}

TEST_F(ToolCli, ReadFailuresPrintTheMessageAlone) {
    struct Case {
        std::string args, err;
    };
    const std::string def = file("d.json", R"({"id":"m","name":"M","hp":4,"kind":"formule"})");
    const std::string patch = file("p.json", COMPACT);
    // Column 45 is the closing brace of the definition, where the missing field is noticed. Column
    // 131 is the first 0 inside the patch's cables: the definition reader passes over the modules
    // list and stops there, because it expects text for a cable's node.
    const Case cases[] = {
        {"patch read '" + def + "'", "unreadable patch: missing field `format` at line 1 column 45\n"},
        {"def read '" + patch + "'", "unreadable definition: invalid type: integer `0`, expected a string at line 1 column 131\n"},
        {"def read '" + file("f.json", R"({"format":"x","id":"m","name":"M","hp":4,"kind":"formule"})") + "'",
         "this file is not a module definition\n"},
        {"patch read '" + path("missing.json") + "'", "cannot read " + path("missing.json") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // A definition may leave out its format, which is then written on output. A wrong format, as
    // in f.json above, is refused, and a patch has to state its own.
    const Outcome ok = run("def read '" + def + "'");
    EXPECT_EQ(ok.code, 0);
    EXPECT_TRUE(ok.out.starts_with("{\n  \"format\": \"cordalith-module\",\n")) << ok.out;
}

TEST_F(ToolCli, RenderWritesAFloatWavAndItsFigures) {
    const std::string midi = file("m.txt", "0.1 90 3c 64\n0.2 80 3c 00\n");
    // The rate, block size and tempo are all given here, so the options are exercised together.
    // Half a second at 44100 Hz makes the 22050 frames checked below.
    const Outcome r = run("render --patch '" + file("p.json", COMPACT) + "' --seconds 0.5 --rate 44100 --block 32 --midi '" +
                      midi + "' --tempo 90 --out '" + path("o.wav") + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    // The unknown type is skipped; its cable goes without a word.
    EXPECT_EQ(r.err, "module skipped: nope\n");
    EXPECT_EQ(r.out, "{\"frames\":22050,\"peak\":0.0,\"rms_left\":0.0,\"rms_right\":0.0,\"non_finite\":0}\n");
    const std::string wav = slurp(dir_ / "o.wav");
    // 58 bytes come before the samples, then each frame takes 8 bytes: two channels of 4-byte
    // floats, 176400 bytes in all.
    ASSERT_EQ(wav.size(), 58u + 22050u * 8u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // A RIFF size leaves out the tag and the size field themselves, hence the 8.
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    // Two 16-bit fields are read as one 32-bit word: the format code is the low half and the
    // channel count the high half. The bits per sample at offset 32 are taken from the high half
    // in the same way.
    EXPECT_EQ(u32_at(wav, 20) & 0xFFFF, 3u);          // IEEE float
    EXPECT_EQ(u32_at(wav, 20) >> 16, 2u);             // stereo
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 32) >> 16, 32u);            // bits per sample
    EXPECT_EQ(wav.substr(50, 4), "data");
    EXPECT_EQ(u32_at(wav, 54), 22050u * 8u);
    // Looks for a byte other than zero after the header. This demands +0.0 in every sample, since
    // a negative zero has its sign bit set.
    EXPECT_EQ(wav.find_first_not_of('\0', 58), std::string::npos);  // silence
}

TEST_F(ToolCli, RenderRefusesBadArguments) {
    // The trailing blank here and the leading one in the next string keep the options apart when
    // the cases are joined.
    const std::string p = "--patch '" + file("p.json", COMPACT) + "' ";
    const std::string out = " --out '" + path("o.wav") + "'";
    // Option mistakes give code 2, unusable file contents code 1. The length of 100000 seconds is
    // too much at any accepted rate: even at 8000 Hz, 8 bytes a frame make 6.4 billion bytes,
    // beyond what a 32-bit size field can hold.
    const Refusal cases[] = {
        {p + "--seconds 1", 2, "vantorium-tool render: --out is required\n"},
        {p + "--seconds -1" + out, 2, "vantorium-tool render: --seconds takes a number of seconds, 0 or more\n"},
        {p + "--seconds 1 --rate 100" + out, 2,
         "vantorium-tool render: --rate takes a whole number of Hz from 8000 to 384000\n"},
        {p + "--seconds 1 --block 0" + out, 2, "vantorium-tool render: --block takes a sample count from 1 to 65536\n"},
        {p + "--seconds 1 --tempo nan" + out, 2,
         "vantorium-tool render: --tempo takes a tempo above 0 and up to 1000 BPM\n"},
        {p + "--seconds 100000" + out, 2, "vantorium-tool render: --seconds is too long for a WAV file\n"},
        {p + "--seconds 1 --loud 1" + out, 2, "vantorium-tool render: unknown option --loud\n"},
        {p + "--seconds 1 --seconds 2" + out, 2, "vantorium-tool render: --seconds given twice\n"},
        {p + out + " --seconds", 2, "vantorium-tool render: --seconds needs a value\n"},
        {p + "--seconds 1 --midi '" + file("m.txt", "0 90 3c\nsoon 90 3c 64\n") + "'" + out, 1,
         path("m.txt") + ": MIDI line 2: bad time \"soon\"\n"},
        {"--patch '" + file("d.json", "{}") + "' --seconds 1" + out, 1,
         "unreadable patch: missing field `format` at line 1 column 2\n"},
    };
    expect_refusals(cases, "render ");
}

namespace {
// A type that stands on its own. The \n in the code is a JSON escape inside a raw string, so the
// formula has two lines once parsed, which the error position checked below depends on.
const char* const FORMULA_DEF = R"({
  "format": "cordalith-module", "version": 1, "id": "cli.tone", "name": "Tone", "hp": 4, "kind": "formule",
  "code": "let ph = 0\nout = sin(6.2831853 * 220 * t) * level",
  "params": [{"id": "level", "name": "Level", "min": 0, "max": 5, "default": 4}],
  "outputs": [{"id": "out", "name": "Out", "kind": "audio"}]
})";
// Builds on the type above: its single node is a cli.tone, its lvl parameter drives that node's
// level, and its output is taken from the node. It is therefore valid only where cli.tone is
// known.
const char* const ASSEMBLY_DEF = R"({
  "format": "cordalith-module", "version": 1, "id": "cli.voice", "name": "Voice", "hp": 6, "kind": "assemblage",
  "params": [{"id": "lvl", "name": "Level", "min": 0, "max": 5, "default": 4, "target": {"node": "t", "param": "level"}}],
  "outputs": [{"id": "out", "name": "Out", "kind": "audio", "source": {"node": "t", "port": "out"}}],
  "nodes": [{"id": "t", "type": "cli.tone", "params": {}}]
})";
}  // namespace

TEST_F(ToolCli, DefValidateNeedsWhatTheDefinitionBuildsOn) {
    const std::string tone = file("tone.json", FORMULA_DEF);
    const std::string voice = file("voice.json", ASSEMBLY_DEF);
    Outcome r = run("def validate '" + tone + "'");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ok\n");
    // Each run must start without the types of the one before: cli.tone was validated just now,
    // yet the assembly still cannot find it until --with names its file.
    r = run("def validate '" + voice + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "unknown inner module: cli.tone\n");
    EXPECT_EQ(r.out, "");
    r = run("def validate '" + voice + "' --with '" + tone + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    // Opens a parenthesis that is never closed, in the second line of the formula. The 7 is the
    // length of the text replaced.
    const std::string broken = file("broken.json", std::string(FORMULA_DEF).replace(
                                                       std::string(FORMULA_DEF).find("* level"), 7, "* (level"));
    r = run("def validate '" + broken + "'");
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 matches at the start alone, so this is a prefix test. The column and
    // the wording after it are left open.
    EXPECT_EQ(r.err.rfind("code, line 2, column ", 0), 0u) << r.err;
    r = run("def validate");
    EXPECT_EQ(r.code, 2);
}

// What the tool prints shows a file's control characters as escapes, so a
// type id cannot clear the screen; the library's texts stay as they are.
TEST(TerminalText, ControlCharactersAndStrayBytesAreEscaped) {
    // The NUL case passes its length, as a plain literal would end before the zero byte. The
    // literal after \x9B is split because the digits 3 and 1 would otherwise be read as part of
    // the hex escape. A backslash is kept as it is, so escaped text cannot be turned back into the
    // original without doubt.
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xC3\xA9 \xE2\x9C\x93 \xEF\xBF\xBD", "plain \xC3\xA9 \xE2\x9C\x93 \xEF\xBF\xBD"},  // é, a tick, U+FFFD itself
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1B[2J\x07\x7F", "\\x1b[2J\\x07\\x7f"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\xC2\x9B" "31m", "\\u009b31m"},  // C1 CSI, as UTF-8
        {"\xFF\xC3", "\\xff\\xc3"},        // not UTF-8: byte by byte
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(vantorium::utf8::escaped(text), shown) << text;
}

TEST_F(ToolCli, MessagesShowControlCharactersEscaped) {
    const std::string def = file("esc.json", R"({"format": "cordalith-module", "version": 1, "id": "cli.esc",
      "name": "Esc", "hp": 4, "kind": "assemblage", "nodes": [{"id": "a", "type": "x\u001b[2J\u009b1m\nz"}]})");
    const Outcome r = run("def validate '" + def + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "unknown inner module: x\\x1b[2J\\u009b1m\\nz\n");
}

TEST_F(ToolCli, RenderPlaysDefinitionsThePatchCarries) {
    // A formula tone inside an assembly, into the output module.
    const std::string patch = std::string(R"({"format":"cordalith-patch","version":1,
      "modules":[{"id":0,"type":"cli.voice","params":{"lvl":4},"meta":null},
                 {"id":1,"type":"sortie","params":{},"meta":null}],
      "cables":[[[0,"out"],[1,"l"]],[[0,"out"],[1,"r"]]],
      "definitions":[)") + FORMULA_DEF + "," + ASSEMBLY_DEF + "]}";
    // No --with is given: the two definitions travel inside the patch. The empty standard error
    // checked below shows that no module was skipped.
    const Outcome r = run("render --patch '" + file("p.json", patch) + "' --seconds 0.5 --out '" + path("o.wav") + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A 4 V sine through the output module: well above silence on both sides.
    const auto at = [&](const char* key) {
        // Reads the number that follows a key in the printed figures; atof stops at the comma. A
        // missing key gives -1, which fails the comparisons below instead of passing as silence.
        const auto k = r.out.find(key);
        return k == std::string::npos ? -1.0 : std::atof(r.out.c_str() + k + std::string(key).size());
    };
    EXPECT_GT(at("\"rms_left\":"), 0.2);
    EXPECT_GT(at("\"rms_right\":"), 0.2);
    EXPECT_NE(r.out.find("\"non_finite\":0"), std::string::npos);
}

TEST_F(ToolCli, TypesListsEveryDescriptionInRegistryOrder) {
    const Outcome r = run("types");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto list = nlohmann::json::parse(r.out);
    ASSERT_TRUE(list.is_array());
    // The expected count comes from the registry, so adding a type in the middle needs no change
    // here. The first and last ids are fixed below and do depend on the order.
    ASSERT_EQ(list.size(), vantorium::modules::catalogue().size());
    // One type a line, between the brackets' lines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), list.size() + 2);
    EXPECT_TRUE(r.out.starts_with("[\n  {\"type_id\":\"osc110\",\"name\":\"OSC-110\",")) << r.out.substr(0, 80);
    EXPECT_TRUE(r.out.ends_with("}\n]\n"));
    EXPECT_EQ(list.front()["type_id"], "osc110");
    EXPECT_EQ(list.back()["type_id"], "hostin");
    const auto& pw = list.front()["params"][3];
    EXPECT_EQ(pw["id"], "pw");
    EXPECT_EQ(pw["curve"], "lin");
    EXPECT_EQ(pw["min"].get<double>(), 0.05);  // shortest 32-bit text, read back as written
    EXPECT_EQ(list.front()["outputs"][2]["kind"], "audio");
    EXPECT_EQ(list.back()["category"], "Output");
}

namespace {
// Produces the reference text in this process from a newly created studio of the given kind,
// without running the tool. Tests use it both as expected output and as an input file.
std::string studio_text_of(vantorium::StudioKind kind) {
    return vantorium::Studio::create(vantorium::INITIAL_SAMPLE_RATE, kind).first.plugin_document(nullptr);
}
}  // namespace

TEST_F(ToolCli, StudioNewPrintsTheNewPluginDocumentAlone) {
    Outcome r = run("studio new");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compares all of standard output, so a trailing line break or any notice printed beside the
    // document would fail.
    EXPECT_EQ(r.out, studio_text_of(vantorium::StudioKind::Instrument));  // one line, no line break after it
    EXPECT_TRUE(r.out.starts_with(R"({"format":"vantorium-plugin","fx":false,"patch":{)")) << r.out;
    r = run("studio new --fx");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, studio_text_of(vantorium::StudioKind::Effect));
    EXPECT_NE(r.out.find(R"("name":"Reverb on the track")"), std::string::npos);
    r = run("studio new --loud");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "vantorium-tool studio new: unexpected argument --loud\n");
}

TEST_F(ToolCli, StudioReadWritesTheStudioDocumentBack) {
    const std::string plugin = studio_text_of(vantorium::StudioKind::Effect);
    Outcome r = run("studio read '" + file("fx.json", plugin) + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The expected value is a fresh studio that never went through a file, so reading the plugin
    // document must restore the same state that creation gives.
    auto expected = vantorium::Studio::create(vantorium::INITIAL_SAMPLE_RATE, vantorium::StudioKind::Effect).first;
    EXPECT_EQ(r.out, vantorium::json_io::compact(expected.write_json()));

    // The patch's warnings go to standard error, one a line, before the document.
    r = run("studio read '" + file("p.json", COMPACT) + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "module skipped: nope\n");
    // The unknown module is gone and its cable with it, while an empty game section has been
    // added. The keys are in alphabetical order, unlike in the input.
    EXPECT_EQ(r.out, R"({"cables":[],"format":"cordalith-patch","game":{"name":"","racks":[]},"modules":[],"version":1})");
}

TEST_F(ToolCli, StudioReadRefusalsPrintTheMessageAlone) {
    // A missing patch member is reported as null by the reader. As with the other commands, bad
    // content, an unreadable file or an unknown name gives 1, and a wrong number of arguments
    // gives 2.
    const Refusal cases[] = {
        {"studio read '" + file("a.json", R"({"format":"vantorium-plugin","fx":false})") + "'", 1,
         "not a Vantorium patch: invalid type: null, expected struct Patch\n"},
        {"studio read '" + file("b.json", "[") + "'", 1, "unreadable file: EOF while parsing a list at line 1 column 1\n"},
        {"studio read '" + path("missing.json") + "'", 1, "cannot read " + path("missing.json") + "\n"},
        {"studio read", 2, "vantorium-tool studio read: give one file\n"},
        {"studio preset nope", 1, "unknown demo\n"},
        {"studio preset", 2, "vantorium-tool studio preset: give one preset id\n"},
    };
    expect_refusals(cases);
}

TEST_F(ToolCli, StudioPresetPrintsAnEngineDemoWithItsRacks) {
    const Outcome r = run("studio preset berlin");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["game"]["name"], "Berlin Sequence");
    ASSERT_EQ(doc["game"]["racks"].size(), 1u);
    // Compares the whole rack in compact form, so an extra or missing key fails as well as a wrong
    // value.
    EXPECT_EQ(vantorium::json_io::compact(doc["game"]["racks"][0]), R"({"id":1,"style":"skiff104","x":-2.1,"yaw":0.3,"z":1.1})");
    std::size_t in_skiff = 0;
    // Counts modules whose meta refers to rack id 1. Those without a rack key fall back to 0 and
    // are not counted; a meta that is no object makes value() throw, which fails the test.
    for (const auto& m : doc["modules"]) in_skiff += m["meta"].value("rack", 0) == 1;
    EXPECT_GT(in_skiff, 0u);
}

namespace {
// The tool's groups of commands, in the order the usage lists them.
std::span<const vantorium::tool::ToolCommand> (*const COMMAND_GROUPS[])() = {
    vantorium::tool::engine_commands, vantorium::tool::render_commands, vantorium::tool::studio_commands,
    vantorium::tool::editor_commands, vantorium::tool::look_commands,   vantorium::tool::library_commands};

// Every command of the tool, in the order the usage lists them.
std::vector<vantorium::tool::ToolCommand> all_commands() {
    std::vector<vantorium::tool::ToolCommand> out;
    // Going through the groups in array order keeps the sequence of the usage. The position in
    // that array also serves as the group number in the README check.
    for (auto group : COMMAND_GROUPS)
        for (const auto& c : group()) out.push_back(c);
    return out;
}
}  // namespace

// "--help" after no command, a group's first word or a whole command prints
// the usage of what it names on standard output and exits 0, before any
// argument is read as a file or a type.
TEST_F(ToolCli, HelpPrintsTheUsageOfWhatItNames) {
    // Every usage text starts with these two lines, whether it covers one command, a group or the
    // whole tool.
    const std::string head = "usage: vantorium-tool <command> [options]\ncommands:\n";
    const Outcome whole = run("--help");
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(whole.err, "");
    ASSERT_TRUE(whole.out.starts_with(head)) << whole.out;
    EXPECT_EQ(run("-h").out, whole.out);
    // Without a command the same usage goes to standard error, exit code 2.
    const Outcome none = run("");
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.err, whole.out);

    for (const auto& c : all_commands()) {
        const std::string name(c.name);
        SCOPED_TRACE(name);
        // Compares the first line of each usage. With no line break in it, find gives npos and
        // substr takes the whole text. The leading line break and two blanks tie the match to the
        // start of a line.
        EXPECT_NE(whole.out.find("\n  " + std::string(c.usage.substr(0, c.usage.find('\n')))), std::string::npos);
        const Outcome one = run(name + " --help");
        EXPECT_EQ(one.code, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_TRUE(one.out.starts_with(head + "  " + name)) << one.out;
        // Only its own lines: no other command's usage.
        for (const auto& other : all_commands()) {
            if (other.name == c.name) continue;
            // The line break at the end makes this a whole-line match, so a command whose usage
            // merely begins like another's is not reported by mistake.
            const std::string line = "\n  " + std::string(other.usage.substr(0, other.usage.find('\n'))) + "\n";
            EXPECT_EQ(one.out.find(line), std::string::npos) << other.name;
        }
    }
    EXPECT_EQ(run("teach --help").out,
              head + "  teach TYPE       print the teaching entry of a built-in type as JSON\n");
    // Arguments before the request leave it the command's; a file named
    // --help is never read, a type named --help never looked up.
    EXPECT_EQ(run("def blocks missing.json --help").out, run("def blocks --help").out);
    // The help request wins over options already given: render still lacks --out here, yet prints
    // its usage instead of a refusal.
    EXPECT_EQ(run("render --preset acid -h").out, run("render --help").out);
    // A group's first word: every command of the group.
    const Outcome def = run("def --help");
    EXPECT_EQ(def.code, 0);
    for (const char* sub : {"def read FILE", "def validate FILE", "def blocks FILE", "def derive TYPE", "def scope FILE"})
        EXPECT_NE(def.out.find("\n  " + std::string(sub)), std::string::npos) << sub;
    EXPECT_EQ(def.out.find("\n  types"), std::string::npos);

    // Asking for help does not make an unknown command acceptable. The usage still follows, but on
    // standard error and with code 2.
    const Outcome unknown = run("nope --help");
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("vantorium-tool: unknown command or arguments: nope\n" + head)) << unknown.err;
}

namespace {
// Runs of blanks and line ends as one space.
std::string one_spaced(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        // Skips a blank at the start or after another blank. A single one can remain at the end
        // and is removed after the loop, so "  a \n b " becomes "a b".
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The README's command list: one item per line of the list ("- the engine:
// `types`, ..."), each the texts in backticks it holds.
std::vector<std::vector<std::string>> readme_command_list() {
    // A file that cannot be opened reads as empty text. The heading is then not found, the result
    // is empty, and the test's first assertion reports it.
    std::ifstream in(VANTORIUM_README);
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::size_t from = readme.find("\n## vantorium-tool\n");
    if (from == std::string::npos) return {};
    // The section ends at the next heading of the same level. If none follows, the count is still
    // huge after subtracting from, and substr stops at the end of the text.
    const std::string section = readme.substr(from + 1, readme.find("\n## ", from + 1) - from);
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < section.size()) {
        // The last line may have no line break; min turns npos into the section's size so that the
        // loop ends.
        const std::size_t end = std::min(section.find('\n', at), section.size());
        const std::string_view line(section.data() + at, end - at);
        // A dash opens an item and an indented line continues the one before. Joining them first
        // keeps a command whole when its backticks open on one line and close on the next. Other
        // lines, such as prose, are ignored.
        if (line.starts_with("- "))
            items.emplace_back(line.substr(2));
        else if (line.starts_with("  ") && !items.empty())
            items.back() += " " + std::string(line);
        at = end + 1;
    }
    std::vector<std::vector<std::string>> lines;
    for (const std::string& item : items) {
        std::vector<std::string> quoted;
        for (std::size_t open = item.find('`'); open != std::string::npos; open = item.find('`', open + 1)) {
            const std::size_t close = item.find('`', open + 1);
            // A backtick without a partner ends the item; the texts found before it are kept.
            if (close == std::string::npos) break;
            quoted.push_back(one_spaced(std::string_view(item).substr(open + 1, close - open - 1)));
            // Moves on to the closing backtick, so the next search starts behind it and does not
            // take the text between two quotes for a quoted one.
            open = close;
        }
        lines.push_back(std::move(quoted));
    }
    return lines;
}

// The group and command an entry of the list names: the longest command name
// its words begin with.
std::optional<std::pair<std::size_t, vantorium::tool::ToolCommand>> command_of_entry(const std::string& entry) {
    std::optional<std::pair<std::size_t, vantorium::tool::ToolCommand>> best;
    for (std::size_t g = 0; g < std::size(COMMAND_GROUPS); ++g)
        for (const auto& c : COMMAND_GROUPS[g]()) {
            // The name must end where the entry ends or at a blank, so a longer word that merely
            // starts with a command's name does not match. The size test comes before the index
            // and keeps it in range.
            const bool named = entry.starts_with(c.name) && (entry.size() == c.name.size() || entry[c.name.size()] == ' ');
            // Where one command's name begins another's, both can match, and the longer one wins
            // whatever their order in the table.
            if (named && (!best || c.name.size() > best->second.name.size())) best = std::pair{g, c};
        }
    return best;
}
}  // namespace

// README.md's list of the tool's commands holds every command of the tool's
// table, written as its usage begins, all of a group's commands in one line
// of the list and no other group's there; an entry that names no command
// fails too.
TEST(ToolReadme, ListsEveryCommandInItsGroupsLine) {
    const auto lines = readme_command_list();
    ASSERT_FALSE(lines.empty()) << "no command list under \"## vantorium-tool\" in " << VANTORIUM_README;
    // Holds, for each group number, the list item in which that group was first met.
    std::map<std::size_t, std::size_t> line_of_group;
    std::set<std::string_view> listed;
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const std::string& entry : lines[l]) {
            const auto named = command_of_entry(entry);
            if (!named) {
                // Records the failure and goes on, so one run reports all the wrong entries
                // instead of stopping at the first.
                ADD_FAILURE() << "the list's `" << entry << "` names no command of the tool";
                continue;
            }
            const auto& [group, command] = *named;
            listed.insert(command.name);
            const std::string usage = one_spaced(command.usage);
            // An entry may stop early, but only at a word's end: "teach TYPE" is accepted for a
            // usage that goes on with a description, while "teach TY" is not. Spacing is evened
            // out first, because usages are padded into columns.
            EXPECT_TRUE(usage.starts_with(entry) && (usage.size() == entry.size() || usage[entry.size()] == ' '))
                << "the list's `" << entry << "` is not how the usage of \"" << command.name
                << "\" begins: " << usage.substr(0, entry.size());
            // The first entry of a group fixes its line. For later ones try_emplace changes
            // nothing and returns the stored line, which must equal the current one.
            const auto [first, inserted] = line_of_group.try_emplace(group, l);
            EXPECT_EQ(first->second, l) << "\"" << command.name << "\" is listed apart from the rest of its group";
        }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::size_t groups_here = 0;
        for (const auto& [group, line] : line_of_group) groups_here += line == l;
        EXPECT_LE(groups_here, 1u) << "line " << l + 1 << " of the list holds commands of " << groups_here << " groups";
    }
    // The other direction: the entries were looked up in the table before, and now each command in
    // the table must have been met in the list.
    for (const auto& c : all_commands()) EXPECT_TRUE(listed.contains(c.name)) << "the list leaves out \"" << c.name << "\"";
}
