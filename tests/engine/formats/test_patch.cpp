// The patch record: its file form, its value form and the checks of a patch file.
#include <gtest/gtest.h>

#include <string>

#include "formats/json_text.h"
#include "formats/patch.h"

using vantorium::Patch;
using vantorium::PatchCable;
using vantorium::PatchModule;

namespace {

// Compared as a whole string, so indentation, member order and the missing final newline all
// count. The colour is written in decimal: 16734751 is the 0xff5a1f of golden_patch().
const char* const GOLDEN = R"({
  "format": "cordalith-patch",
  "version": 1,
  "modules": [
    {
      "id": 0,
      "type": "osc110",
      "params": {
        "coarse": 0.0,
        "fine": 0.0,
        "fm": 0.0,
        "pw": 0.5,
        "pwm": 0.0
      }
    },
    {
      "id": 1,
      "type": "sortie",
      "params": {
        "volume": 0.7
      }
    }
  ],
  "cables": [
    {
      "from": [
        0,
        "saw"
      ],
      "to": [
        1,
        "l"
      ],
      "color": 16734751
    }
  ]
})";

// Equal to GOLDEN as a value. The params are listed here in reverse, yet the text must show them
// from coarse to pwm, so the order of this list must not reach the file. The empty last member of
// each module is a null meta, which is why GOLDEN has none.
Patch golden_patch() {
    return Patch::create(
        {PatchModule{0, "osc110", {{"pwm", 0.0f}, {"pw", 0.5f}, {"fm", 0.0f}, {"fine", 0.0f}, {"coarse", 0.0f}}, {}},
         PatchModule{1, "sortie", {{"volume", 0.7f}}, {}}},
        {PatchCable{{0, "saw"}, {1, "l"}, 0xff5a1f}});
}

// head is spliced in right after the brace and a comma follows it, so it must be at least one
// member without a trailing comma. The result stays on one line, which lets the expected errors be
// counted in columns.
std::string doc(const std::string& head, const std::string& modules = "[]") {
    return "{" + head + R"(,"modules":)" + modules + R"(,"cables":[]})";
}

}  // namespace

TEST(PatchFormat, GoldenTextBothWays) {
    EXPECT_EQ(golden_patch().to_json(), GOLDEN);
    auto read = Patch::from_json(GOLDEN);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, golden_patch());
}

TEST(PatchFormat, ValueFormOrdersKeysAndWidensFloats) {
    const nlohmann::json v = golden_patch().to_value();
    // The value form holds doubles: 0.7f widens to 0.699999988079071, while to_json() prints the
    // same float as 0.7.
    EXPECT_EQ(v["modules"][1]["params"]["volume"].get<double>(), static_cast<double>(0.7f));
    const std::string printed = vantorium::json_io::pretty(v);
    // The newline in the pattern pins the end of the number, so extra digits would fail.
    EXPECT_NE(printed.find("\"volume\": 0.699999988079071\n"), std::string::npos) << printed;
    // Members in byte order: cables before format before modules before version;
    // a cable's color before from before to.
    EXPECT_LT(printed.find("\"cables\""), printed.find("\"format\""));
    EXPECT_LT(printed.find("\"format\""), printed.find("\"modules\""));
    EXPECT_LT(printed.find("\"modules\""), printed.find("\"version\""));
    EXPECT_LT(printed.find("\"color\""), printed.find("\"from\""));
    EXPECT_FALSE(v.contains("definitions"));
    EXPECT_FALSE(v["modules"][0].contains("meta"));
    // Narrowing the widened doubles gives the original floats back, so the equality is exact.
    auto back = Patch::from_value(v);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, golden_patch());
}

TEST(PatchFormat, OmissionRules) {
    Patch empty = Patch::create({}, {});
    // Empty modules and cables are still written, unlike definitions: a read without modules fails
    // with a missing field.
    EXPECT_EQ(empty.to_json(), "{\n  \"format\": \"cordalith-patch\",\n  \"version\": 1,\n  \"modules\": [],\n"
                               "  \"cables\": []\n}");
    auto read = Patch::from_json(empty.to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, empty);

    // meta is written only when not null; definitions only when not empty; color always.
    Patch p = Patch::create({PatchModule{5, "t", {}, nlohmann::json{{"rack", 2}}}}, {PatchCable{{5, "o"}, {5, "i"}, 0}});
    p.definitions.push_back(42);
    const std::string text = p.to_json();
    // No comma follows the closing brace of meta, which pins it as the last member of its module.
    // The next two checks do the same for color in a cable and definitions in the file.
    EXPECT_NE(text.find("\"params\": {},\n      \"meta\": {\n        \"rack\": 2\n      }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"color\": 0\n"), std::string::npos);
    EXPECT_NE(text.find("\"definitions\": [\n    42\n  ]\n}"), std::string::npos);
    auto back = Patch::from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
}

// The whole record is read first, then the tag is tested, then the version. A wrong tag with
// version 5 is therefore reported as not a patch, and -1 fails in the read before any version
// test.
TEST(PatchFormat, FileChecksComeInOrder) {
    const std::string ok = R"("format":"cordalith-patch")";
    struct Case {
        std::string text, error;
    };
    // An empty error means the text is accepted. Columns point at the last character read: the
    // text up to "version": takes 38 characters, so -1 ends at column 40. A missing field is
    // noticed only at the closing brace of its object, here column 70. 65536 is one past the
    // largest u16.
    const Case cases[] = {
        {doc(ok + R"(,"version":0)"), ""},
        {doc(ok + R"(,"version":1)"), ""},
        {doc(ok + R"(,"version":2)"), "patch made by a newer version (v2)"},
        {doc(ok + R"(,"version":4294967295)"), "patch made by a newer version (v4294967295)"},
        {doc(ok + R"(,"version":-1)"),
         "unreadable patch: invalid value: integer `-1`, expected u32 at line 1 column 40"},
        {doc(R"("format":"Cordalith-patch","version":5)"), "this file is not a patch (Cordalith-patch)"},
        {doc(R"("format":"cordalith-patch ","version":1)"), "this file is not a patch (cordalith-patch )"},
        {doc(ok + R"(,"version":1)", R"([{"id":0,"type":"x"}])"),
         "unreadable patch: missing field `params` at line 1 column 70"},
        {doc(ok + R"(,"version":1)", R"([{"id":65536,"type":"x","params":{}}])"),
         "unreadable patch: invalid value: integer `65536`, expected u16 at line 1 column 62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = Patch::from_json(c.text);
        EXPECT_EQ(p ? "" : p.error(), c.error);
    }
}

// A definition file lacks "modules", so the read fails before the format test
// could name it: the order of the checks decides.
TEST(PatchFormat, DefinitionFileReadAsPatchIsUnreadable) {
    const std::string def = R"({"format":"cordalith-module","version":1,"id":"m","name":"M","hp":4,"kind":"formule",
"cables":[]
})";
    auto p = Patch::from_json(def);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "unreadable patch: missing field `modules` at line 3 column 1");
    // Readable as a patch, it is named by its tag.
    auto q = Patch::from_json(R"({"format":"cordalith-module","version":1,"modules":[],"cables":[]})");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), "this file is not a patch (cordalith-module)");
}

// from_value() checks only the shape, so version 7 passes here although from_json() refuses
// version 2. The unknown member game is ignored.
TEST(PatchFormat, ValueReadTestsNeitherTagNorVersion) {
    auto v = vantorium::json_io::parse(
        R"({"format":"anything","version":7,"game":{"x":1},"modules":[],"cables":[],"definitions":[1,"two",null]})");
    ASSERT_TRUE(v);
    auto p = Patch::from_value(*v);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->format, "anything");
    EXPECT_EQ(p->version, 7u);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(p->definitions, (std::vector<nlohmann::json>{1, "two", nullptr}));
    // An optional list given null is refused; an absent one is empty.
    auto n = vantorium::json_io::parse(R"({"format":"","version":1,"modules":[],"cables":[],"definitions":null})");
    ASSERT_TRUE(n);
    // Without a source text the error has neither the "unreadable patch" prefix nor a line and
    // column.
    EXPECT_EQ(Patch::from_value(*n).error(), "invalid type: null, expected a sequence");
}

TEST(PatchFormat, ArrayFormReadsInDeclarationOrder) {
    // Values are matched by position: format, version, modules, cables; in a module id, type,
    // params, meta; in a cable from, to, color. The trailing definitions may be left out and read
    // as empty.
    auto p = Patch::from_json(R"(["cordalith-patch", 1, [[4, "t", {"a": 1}, {"x": true}]], [[[4, "o"], [4, "i"], 9]]])");
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->modules.size(), 1u);
    EXPECT_EQ(p->modules[0].id, 4);
    EXPECT_EQ(p->modules[0].meta, (nlohmann::json{{"x", true}}));
    // The number of cables is not asserted first, so at() turns a missing one into an exception
    // instead of an out-of-range read.
    EXPECT_EQ(p->cables.at(0).color, 9u);
    EXPECT_TRUE(p->definitions.empty());
}
