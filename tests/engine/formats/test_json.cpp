// The reading and writing rules every stored record shares, seen through Patch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "formats/json_text.h"
#include "formats/patch.h"

using vantorium::Patch;
namespace jio = vantorium::json_io;

namespace {

// Reads `text` both ways: as a patch file (without the prefix and the format
// checks) and as a value tree parsed first. "" means the read succeeds.
std::string text_error(const std::string& text) {
    // The test checks one message two ways, so this helper reduces a failed read to the bare
    // message that `jio::parse` would also give. A successful read gives the empty string, which
    // the case tables use to mean success.
    auto p = Patch::from_json(text);
    if (p) return "";
    const std::string prefix = "unreadable patch: ";
    return p.error().starts_with(prefix) ? p.error().substr(prefix.size()) : "NOT A READ ERROR: " + p.error();
}

// Takes the two-step route: text to tree, then tree to patch. The second step has no text
// positions, so its messages end before "at line"; a position in the result means that the first
// step failed.
std::string patch_value_error(const std::string& text) {
    auto tree = jio::parse(text);
    // The marker shows which step failed. A trailing comma, for instance, never reaches
    // `from_value`, and the expected text says so.
    if (!tree) return "NOT A VALUE: " + tree.error();
    auto p = Patch::from_value(*tree);
    return p ? "" : p.error();
}

// The text breaks off after the key, so a case appends the value under test plus whatever closes
// the rest. Here that is `}]}` for the module, the list and the document. "id" is put last so that
// the other members are already read when the value arrives.
const std::string MODULE_ID = R"({"format":"cordalith-patch","version":1,"cables":[],"modules":[{"type":"x","params":{},"id":)"
                              "\n";
// Works like MODULE_ID with the parameter map left open, so it takes the same `}]}` ending after
// the map.
const std::string PARAMS = R"({"format":"cordalith-patch","version":1,"cables":[],"modules":[{"type":"x","id":0,"params":)"
                           "\n";
// The open member belongs to the document itself, so only one `}` has to follow the list.
const std::string CABLES = R"({"format":"cordalith-patch","version":1,"modules":[],"cables":)"
                           "\n";

}  // namespace

// The faulty token starts line 2, so each column is counted from there.
TEST(JsonRecords, ErrorTextsInBothForms) {
    // `in_text` is the message from reading the text directly and `in_value` the one from reading
    // a parsed tree. Both are empty where the read has to succeed.
    struct Case {
        std::string text, in_text, in_value;
    };
    // A scalar is reported at its last character: `70000` fails at column 5 and `null` at column
    // 4. A list or map of the wrong kind is reported at its opening bracket, column 1, before its
    // contents are read. Surplus elements differ by form: the text reader stops at the first one,
    // column 21 for the `5,6` case, while the tree already knows the full length and reports 4.
    const Case cases[] = {
        // unsigned integers
        {MODULE_ID + "70000}]}", "invalid value: integer `70000`, expected u16 at line 2 column 5",
         "invalid value: integer `70000`, expected u16"},
        {MODULE_ID + "-1}]}", "invalid value: integer `-1`, expected u16 at line 2 column 2",
         "invalid value: integer `-1`, expected u16"},
        {MODULE_ID + "1.0}]}", "invalid type: floating point `1.0`, expected u16 at line 2 column 3",
         "invalid type: floating point `1.0`, expected u16"},
        {MODULE_ID + "2e2}]}", "invalid type: floating point `200.0`, expected u16 at line 2 column 3",
         "invalid type: floating point `200.0`, expected u16"},
        {MODULE_ID + "\"7\"}]}", "invalid type: string \"7\", expected u16 at line 2 column 3",
         "invalid type: string \"7\", expected u16"},
        {MODULE_ID + "null}]}", "invalid type: null, expected u16 at line 2 column 4",
         "invalid type: null, expected u16"},
        {MODULE_ID + "true}]}", "invalid type: boolean `true`, expected u16 at line 2 column 4",
         "invalid type: boolean `true`, expected u16"},
        {MODULE_ID + "[]}]}", "invalid type: sequence, expected u16 at line 2 column 1",
         "invalid type: sequence, expected u16"},
        {MODULE_ID + "{}}]}", "invalid type: map, expected u16 at line 2 column 1", "invalid type: map, expected u16"},
        {MODULE_ID + "65535}]}", "", ""},
        // parameter maps and floats
        {PARAMS + "[]}]}", "invalid type: sequence, expected a map at line 2 column 1",
         "invalid type: sequence, expected a map"},
        {PARAMS + "{\"a\":null}}]}", "invalid type: null, expected f32 at line 2 column 9",
         "invalid type: null, expected f32"},
        {PARAMS + "{\"a\":\"x\"}}]}", "invalid type: string \"x\", expected f32 at line 2 column 8",
         "invalid type: string \"x\", expected f32"},
        // lists, records and pairs
        {CABLES + "{}}", "invalid type: map, expected a sequence at line 2 column 1",
         "invalid type: map, expected a sequence"},
        {CABLES + "[\"m\"]}", "invalid type: string \"m\", expected struct PatchCable at line 2 column 4",
         "invalid type: string \"m\", expected struct PatchCable"},
        {CABLES + R"([[[0,"a"]]]})", "invalid length 1, expected struct PatchCable with 3 elements at line 2 column 10",
         "invalid length 1, expected struct PatchCable with 3 elements"},
        {CABLES + R"([[[0,"a"],[1,"b"],5,6]]})", "trailing characters at line 2 column 21",
         "invalid length 4, expected fewer elements in array"},
        {CABLES + R"([[[0,"a"],[1,"b"],5,]]})", "trailing comma at line 2 column 21",
         "NOT A VALUE: trailing comma at line 2 column 21"},
        {CABLES + R"([{"from":[0]}]})", "invalid length 1, expected a tuple of size 2 at line 2 column 12",
         "invalid length 1, expected a tuple of size 2"},
        {CABLES + R"([{"from":[0,"a",1]}]})", "trailing characters at line 2 column 17",
         "invalid length 3, expected fewer elements in array"},
        {CABLES + R"([{"from":{"node":"a"}}]})", "invalid type: map, expected a tuple of size 2 at line 2 column 10",
         "invalid type: map, expected a tuple of size 2"},
        {CABLES + R"([{"from":["a","b"]}]})", "invalid type: string \"a\", expected u16 at line 2 column 13",
         "invalid type: string \"a\", expected u16"},
        // a parsed value tree keeps each key once, so only the text can repeat one
        {CABLES + R"([{"from":[0,"a"],"from":[1,"b"],"to":[2,"c"]}]})", "duplicate field `from` at line 2 column 23",
         ""},
        {CABLES + R"([{"from":[0,"a"]}]})", "missing field `to` at line 2 column 17", "missing field `to`"},
        {CABLES + R"([{"from":[0,"a"],"to":[1,"b"],"color":-1}]})",
         "invalid value: integer `-1`, expected u32 at line 2 column 40", "invalid value: integer `-1`, expected u32"},
        // the document record itself
        {"5", "invalid type: integer `5`, expected struct Patch at line 1 column 1",
         "invalid type: integer `5`, expected struct Patch"},
        {"\"x\"", "invalid type: string \"x\", expected struct Patch at line 1 column 3",
         "invalid type: string \"x\", expected struct Patch"},
        {R"(["cordalith-patch",1])", "invalid length 2, expected struct Patch with 5 elements at line 1 column 21",
         "invalid length 2, expected struct Patch with 5 elements"},
        {R"({"format":"cordalith-patch","version":1})", "missing field `modules` at line 1 column 40",
         "missing field `modules`"},
    };
    // The checks in the loop are EXPECTs, so one wrong message does not hide the cases after it.
    for (const Case& c : cases) {
        // The messages repeat across cases, so the input is attached to a failure to tell which
        // row it came from.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_error(c.text), c.in_text);
        EXPECT_EQ(patch_value_error(c.text), c.in_value);
    }
}

// Malformed text fails the record reader and the value-tree parser alike. An
// unknown key "x" is skipped, so its value shows the bare syntax rules.
TEST(JsonRecords, MalformedTextErrors) {
    // One expected text is enough here, because the fault lies in the syntax and both parsers have
    // to report it at the same position.
    struct Case {
        std::string text, error;
    };
    // At the end of input the column is the number of characters read on that line: 0 for the
    // empty text, 1 for `[`. Otherwise it points at the character that broke the rule: in
    // `{"x":tru}` that is the brace at column 9, where the `e` was due. In the last case the brace
    // is character 7, though it is byte 9.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"x":"abc)", "EOF while parsing a string at line 1 column 9"},
        {R"({"x")", "EOF while parsing an object at line 1 column 4"},
        {R"({"x":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"x":nul)", "EOF while parsing a value at line 1 column 8"},
        {R"({"x" 1})", "expected `:` at line 1 column 6"},
        {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"x":1 "y":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"x":tru})", "expected ident at line 1 column 9"},
        {R"({"x":})", "expected value at line 1 column 6"},
        {R"({"x":+1})", "expected value at line 1 column 6"},
        {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
        {R"({"x":"\u12G4"})", "invalid escape at line 1 column 11"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":1e+})", "invalid number at line 1 column 9"},
        {R"({"x":-x})", "invalid number at line 1 column 7"},
        {R"({"x":1e999})", "number out of range at line 1 column 10"},
        {R"({"x":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 12"},
        {R"({"x":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 18"},
        {R"({"x":"\uD800x"})", "unexpected end of hex escape at line 1 column 13"},
        {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"x\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"x":1,})", "trailing comma at line 1 column 8"},
        {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        // columns count characters, not bytes
        {"{\"\xc3\xa9\xc3\xa9\":}", "expected value at line 1 column 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // These texts also lack the patch's required members, but that is reported only at the
        // closing brace of the document. The syntax fault comes earlier and is the one expected.
        EXPECT_EQ(text_error(c.text), c.error);
        auto tree = jio::parse(c.text);
        // This has to be an ASSERT: `error()` may be read only when the parse failed, and leaving
        // the test here prevents the next line from running on a success.
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error(), c.error);
    }
}

TEST(JsonRecords, OnlyWhitespaceMayFollowTheDocument) {
    // This document is 65 characters long, so anything put directly behind it starts at column 66.
    const std::string patch = R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[]})";
    // Space, tab, carriage return and line feed are the four characters JSON counts as whitespace.
    EXPECT_TRUE(Patch::from_json(patch + " \t\r\n\n "));
    EXPECT_EQ(text_error(patch + "\n }"), "trailing characters at line 2 column 2");
    EXPECT_EQ(text_error(patch + patch), "trailing characters at line 1 column 66");
    // A form feed is whitespace to C's `isspace` but not to JSON, so a reader built on `isspace`
    // would wrongly accept this.
    EXPECT_EQ(text_error(patch + "\f"), "trailing characters at line 1 column 66");
    // A UTF-8 byte order mark is not skipped; it counts as the first character of the document and
    // is no start of a value.
    EXPECT_EQ(text_error("\xef\xbb\xbf" + patch), "expected value at line 1 column 1");
}

TEST(JsonRecords, NestingLimitCountsTheRecordItself) {
    // 69 characters before the value of the ignored key "x"; the patch object is level 1.
    const std::string prefix = R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[],"x":)";
    // The columns below are 69 plus a number of brackets. If the prefix is edited, the test stops
    // here instead of failing later with puzzling positions.
    ASSERT_EQ(prefix.size(), 69u);
    // Gives a complete document whose "x" holds `arrays` lists inside each other, so its total
    // depth is `arrays` + 1.
    auto nested = [&](int arrays) {
        return prefix + std::string(static_cast<std::size_t>(arrays), '[') +
               std::string(static_cast<std::size_t>(arrays), ']') + "}";
    };
    // 126 lists plus the patch object make 127 levels, the deepest document that is still
    // accepted.
    EXPECT_EQ(text_error(nested(126)), "");
    EXPECT_EQ(patch_value_error(nested(126)), "");
    // The 127th list would be level 128. Its bracket stands at column 69 + 127 = 196, and the
    // refusal comes there, not at the end of the text.
    EXPECT_EQ(text_error(nested(127)), "recursion limit exceeded at line 1 column 196");
    EXPECT_EQ(patch_value_error(nested(127)), "NOT A VALUE: recursion limit exceeded at line 1 column 196");
    // A huge depth is refused just as fast, without deep recursion.
    EXPECT_EQ(text_error(prefix + std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 196");
}

TEST(JsonRecords, FieldRulesThatReadSuccessfully) {
    // Unknown members may stand anywhere and hold anything, even before "format". The cable uses
    // the list form with two elements, leaving out its third.
    auto p = Patch::from_json(R"({"game": {"deep": [1, {"a": null}]}, "format":"cordalith-patch","version":1,
        "modules":[{"id":3,"type":"t","params":{"a":1,"a":2,"big":1e39,"tiny":1e-50,"three":3},"meta":null}],
        "cables":[[[0,"o"],[1,"i"]]]})");
    ASSERT_TRUE(p) << p.error();
    // A repeated parameter name is not an error, unlike a repeated record field: the last value
    // wins, so "a" ends as 2.
    const auto& params = p->modules.at(0).params;
    EXPECT_EQ(params.at("a"), 2.0f);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so narrowing gives infinity.
    // The number 1e999 is refused as out of range because it does not fit a double either.
    EXPECT_EQ(params.at("big"), std::numeric_limits<float>::infinity());
    // 1e-50 lies below the smallest float above zero, about 1.4e-45, and rounds to zero without an
    // error.
    EXPECT_EQ(params.at("tiny"), 0.0f);
    EXPECT_EQ(params.at("three"), 3.0f);
    EXPECT_TRUE(p->modules[0].meta.is_null());
    // The colour was left out of the list form, which has to equal the default of 0.
    EXPECT_EQ(p->cables.at(0).color, 0u);
    EXPECT_EQ(p->cables[0].to, (std::pair<std::uint16_t, std::string>{1, "i"}));
    // An ignored key must still be well-formed.
    EXPECT_EQ(text_error(R"({"game": [1,}, "format":"cordalith-patch"})"), "expected value at line 1 column 13");
}

TEST(JsonText, FloatsAndStringsAsWritten) {
    struct Case {
        float v;
        const char* text;
    };
    // The expected digits are the fewest that still read back as the same float, with `.0` added
    // to whole numbers so that they stay floats. 123456789 has no exact float; floats are 8 apart
    // there, so 123456792 is the stored value. JSON has no infinity or NaN, so both become null.
    const Case cases[] = {
        {700.0f, "700.0"}, {0.35f, "0.35"},     {0.1f, "0.1"},       {-0.0f, "-0.0"},  {1.5e-7f, "1.5e-07"},
        {3.4028235e38f, "3.4028235e+38"},       {1e-45f, "1e-45"},   {123456789.0f, "123456792.0"},
        {std::numeric_limits<float>::infinity(), "null"},            {std::nanf(""), "null"},
    };
    for (const Case& c : cases) {
        // `append_f32` adds to the end of the string it is given, so each case starts with a fresh
        // one.
        std::string out;
        jio::append_f32(out, c.v);
        EXPECT_EQ(out, c.text);
    }
    std::string s;
    using namespace std::string_view_literals;
    // The `sv` suffix is needed because the text contains a zero byte: a plain `const char*` would
    // end there and the last two characters would go untested.
    jio::append_quoted(s, "q\"b\\n\nr\rt\tb\bf\f\x01\x1f\x7f\xc3\xa9/\0z"sv);
    EXPECT_EQ(s, R"("q\"b\\n\nr\rt\tb\bf\f\u0001\u001f)"
                 "\x7f\xc3\xa9/\\u0000z\"");
}

TEST(JsonText, FreeValuesKeepTheirKinds) {
    // The way a number is spelled decides its kind: `1` is unsigned, `-2` signed, `2.0` and `1e2`
    // floats. 18446744073709551615 is 2^64 - 1, the largest unsigned value, and one more no longer
    // fits and becomes a float.
    auto v = jio::parse(R"({"z":[1,-2,2.0,-0,1e2,"\u00e9\ud83d\ude00"],"a":{},"m":[],"n":null,"b":false,
                           "big":18446744073709551615,"huge":18446744073709551616})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE((*v)["z"][0].is_number_unsigned());
    EXPECT_TRUE((*v)["z"][1].is_number_integer());
    EXPECT_TRUE((*v)["z"][2].is_number_float());
    // An integer cannot hold a negative zero, so `-0` has to become a float. The sign bit is
    // tested because -0.0 == 0.0.
    EXPECT_TRUE(std::signbit((*v)["z"][3].get<double>()));
    EXPECT_EQ((*v)["big"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE((*v)["huge"].is_number_float());
    EXPECT_EQ(jio::pretty(*v), "{\n"
                               "  \"a\": {},\n"
                               "  \"b\": false,\n"
                               "  \"big\": 18446744073709551615,\n"
                               "  \"huge\": 18446744073709551616.0,\n"
                               "  \"m\": [],\n"
                               "  \"n\": null,\n"
                               "  \"z\": [\n"
                               "    1,\n"
                               "    -2,\n"
                               "    2.0,\n"
                               "    -0.0,\n"
                               "    100.0,\n"
                               "    \"\xc3\xa9\xf0\x9f\x98\x80\"\n"
                               "  ]\n"
                               "}");
    // The tree stores floats as doubles, so 0.7f prints with the digits of its widened value.
    // `append_f32` would write the shorter 0.7.
    EXPECT_EQ(jio::pretty(nlohmann::json(0.7f)), "0.699999988079071");
}

TEST(JsonText, CompactTextHasNoSpacesAndKeepsTheKinds) {
    auto v = jio::parse(R"({"z":[1,-2,2.0,-0,1e2,"a\"b"],"a":{},"m":[],"n":null,"b":true,
                           "f":0.30000001192092896,"big":18446744073709551615})");
    ASSERT_TRUE(v) << v.error();
    const std::string text = jio::compact(*v);
    // Only the spacing may differ from `pretty`: `-0` still becomes -0.0 and `1e2` becomes 100.0,
    // so the numbers keep their kinds when read again.
    EXPECT_EQ(text, R"({"a":{},"b":true,"big":18446744073709551615,"f":0.30000001192092896,"m":[],"n":null,)"
                    R"("z":[1,-2,2.0,-0.0,100.0,"a\"b"]})");
    EXPECT_EQ(jio::parse(text).value(), *v);
    EXPECT_EQ(jio::compact(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
    // The input is built with the library's own parser, so this checks the writer without leaning
    // on `jio::parse`. The nested empty containers test where commas and closing brackets go.
    EXPECT_EQ(jio::compact(nlohmann::json::parse(R"({"a":[[],{}],"b":{"c":[1,{"d":null}]}})")),
              R"({"a":[[],{}],"b":{"c":[1,{"d":null}]}})");
}
