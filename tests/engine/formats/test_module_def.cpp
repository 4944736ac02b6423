// The module-definition document and its element records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json_text.h"
#include "formats/module_def.h"

using vantorium::CableDef;
using vantorium::ModuleDef;
using vantorium::NodeDef;
using vantorium::ParamDef;
using vantorium::ParamRef;
using vantorium::PortDef;
using vantorium::PortRef;

namespace {

// The record members stand in the order `to_json` writes them, while those inside the free values
// "look" and "blocks" are sorted by name. Spacing, the `.0` of whole floats and the missing final
// newline all count, because the text is compared exactly.
const char* const FULL = R"({
  "format": "cordalith-module",
  "version": 1,
  "id": "tone",
  "name": "Tone",
  "hp": 6,
  "category": "Mine",
  "description": "d",
  "author": "a",
  "look": {
    "elements": [],
    "title_pos": [
      1,
      2
    ]
  },
  "params": [
    {
      "id": "cut",
      "name": "Cut",
      "min": 20.0,
      "max": 20000.0,
      "default": 1000.0,
      "unit": "Hz",
      "curve": "exp",
      "target": {
        "node": "f",
        "param": "cutoff"
      }
    }
  ],
  "inputs": [
    {
      "id": "in",
      "name": "In",
      "kind": "audio",
      "targets": [
        {
          "node": "f",
          "port": "in"
        }
      ]
    }
  ],
  "outputs": [
    {
      "id": "out",
      "name": "Out",
      "kind": "audio",
      "source": {
        "node": "f",
        "port": "out"
      }
    }
  ],
  "kind": "assemblage",
  "code": "",
  "nodes": [
    {
      "id": "f",
      "type": "echelle",
      "params": {
        "res": 0.5
      },
      "pos": [
        10.0,
        20.5
      ]
    }
  ],
  "cables": [
    {
      "from": [
        "osc",
        "out"
      ],
      "to": [
        "vca",
        "in"
      ]
    }
  ],
  "blocks": {
    "b": 1
  }
})";

// Builds the same definition in memory. It leaves the format, version and code alone, so FULL also
// pins their defaults: "cordalith-module", 1 and an empty string. A change here needs the matching
// change in FULL.
ModuleDef full_def() {
    ModuleDef d;
    d.id = "tone";
    d.name = "Tone";
    d.hp = 6;
    d.category = "Mine";
    d.description = "d";
    d.author = "a";
    // The members are given in the opposite order to FULL. The JSON object sorts them by name, so
    // the output still matches.
    d.look = nlohmann::json{{"title_pos", {1, 2}}, {"elements", nlohmann::json::array()}};
    d.params.push_back(ParamDef{"cut", "Cut", 20.0f, 20000.0f, 1000.0f, "Hz", "exp", ParamRef{"f", "cutoff"}});
    // The input has no source and the output below has no targets. FULL shows that the writer
    // leaves out both instead of writing null or an empty list.
    d.inputs.push_back(PortDef{"in", "In", "audio", {PortRef{"f", "in"}}, std::nullopt});
    d.outputs.push_back(PortDef{"out", "Out", "audio", {}, PortRef{"f", "out"}});
    d.kind = "assemblage";
    d.nodes.push_back(NodeDef{"f", "echelle", {{"res", 0.5f}}, std::pair{10.0f, 20.5f}});
    d.cables.push_back(CableDef{{"osc", "out"}, {"vca", "in"}});
    d.blocks = nlohmann::json{{"b", 1}};
    return d;
}

// Keeps the whole message with its prefix, because the tables below have to tell a failed read,
// which has the prefix, from a wrong format tag, which has none.
std::string read_error(const std::string& text) {
    auto d = ModuleDef::from_json(text);
    return d ? "" : d.error();
}

// Reads through a parsed tree. A syntax error is marked, so it shows that the definition reader
// was never reached; messages from the reader itself have no position and no prefix.
std::string def_value_error(const std::string& text) {
    auto tree = vantorium::json_io::parse(text);
    if (!tree) return "NOT A VALUE: " + tree.error();
    auto d = ModuleDef::from_value(*tree);
    return d ? "" : d.error();
}

// Line 1 holds the required members; the member under test starts line 2.
const std::string HEAD = "{\"id\":\"m\",\"name\":\"M\",\"hp\":4,\"kind\":\"formule\",\n";
const std::string NO_HP = "{\"id\":\"m\",\"name\":\"M\",\"kind\":\"formule\",\n";
// Leaves out "name" for the same reason.
const std::string NO_NAME = "{\"id\":\"m\",\"hp\":4,\"kind\":\"formule\",\n";

}  // namespace

TEST(ModuleDefFormat, FullDefinitionGoldenBothWays) {
    // Writing and reading are checked against the same text separately, so a mistake made alike in
    // both directions cannot cancel itself out.
    EXPECT_EQ(full_def().to_json(), FULL);
    auto read = ModuleDef::from_json(FULL);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, full_def());
}

TEST(ModuleDefFormat, ValueFormOrdersMembersByName) {
    // The value form is a JSON object, which iterates by key. It therefore loses the record order
    // that `to_json` keeps, and the reader must not depend on that order.
    const nlohmann::json v = full_def().to_value();
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"author", "blocks", "cables", "category", "code", "description", "format",
                                              "hp", "id", "inputs", "kind", "look", "name", "nodes", "outputs", "params",
                                              "version"}));
    // The sorting applies to the element records too, here the first parameter.
    keys.clear();
    for (const auto& [k, _] : v["params"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"curve", "default", "id", "max", "min", "name", "target", "unit"}));
    // The unsigned kind matters because the reader tells integers from floats: 8.0 is refused for
    // "hp".
    EXPECT_TRUE(v["hp"].is_number_unsigned());
    auto back = ModuleDef::from_value(v);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, full_def());

    ModuleDef d = full_def();
    // 0.1 has no exact float. Widened to a double for the tree it prints as 0.10000000149011612,
    // while `to_json` works from the float itself and writes 0.1. Both read back as the same
    // float.
    d.params[0].min = 0.1f;
    EXPECT_NE(vantorium::json_io::pretty(d.to_value()).find("\"min\": 0.10000000149011612,"), std::string::npos);
    EXPECT_NE(d.to_json().find("\"min\": 0.1,"), std::string::npos);
}

TEST(ModuleDefFormat, SmallestFileTakesTheDefaults) {
    // These four members are the required ones; leaving out any of them makes the read fail.
    auto d = ModuleDef::from_json(R"({"id":"m","name":"M","hp":4,"kind":"formule"})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->format, "cordalith-module");
    EXPECT_EQ(d->version, 1u);
    EXPECT_TRUE(d->look.is_null());
    EXPECT_TRUE(d->blocks.is_null());
    // Writing spells out the defaults, so the text grows when a small file is saved again. The two
    // free values differ: an absent "look" is written as null, but an absent "blocks" is left out.
    EXPECT_EQ(d->to_json(), R"({
  "format": "cordalith-module",
  "version": 1,
  "id": "m",
  "name": "M",
  "hp": 4,
  "category": "",
  "description": "",
  "author": "",
  "look": null,
  "params": [],
  "inputs": [],
  "outputs": [],
  "kind": "formule",
  "code": "",
  "nodes": [],
  "cables": []
})");
    // The value form has to follow the same rule, with no "blocks" key at all and "look" present
    // as null.
    EXPECT_FALSE(d->to_value().contains("blocks"));
    EXPECT_TRUE(d->to_value()["look"].is_null());
}

TEST(ModuleDefFormat, BlocksLeftOutOnlyWhenNull) {
    // All of these are empty, false or zero, yet none is null. A writer that tested for emptiness
    // instead of null would drop them and lose the difference.
    for (const nlohmann::json& blocks : {nlohmann::json::object(), nlohmann::json(false), nlohmann::json(0),
                                         nlohmann::json(""), nlohmann::json::array()}) {
        // The other members keep their defaults. They are written out even when empty, so the
        // required ones are present when the text is read back.
        ModuleDef d;
        d.id = "m";
        d.blocks = blocks;
        const std::string text = d.to_json();
        // "blocks" has to be the last member. `pretty` puts these small values on a single line,
        // so no indentation needs adding.
        const std::string tail = "  \"cables\": [],\n  \"blocks\": " + vantorium::json_io::pretty(blocks) + "\n}";
        EXPECT_TRUE(text.ends_with(tail)) << text;
        auto back = ModuleDef::from_json(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->blocks, blocks);
    }
}

TEST(ModuleDefFormat, ReadErrorsInBothForms) {
    struct Case {
        std::string text, in_text, in_value;
    };
    // The text form puts this in front of the reader's message, while the value form gives the
    // message alone.
    const std::string U = "unreadable definition: ";
    // In the list form, the length in the message is the index of the first required element that
    // is missing, not the number given. `[]` reports 2 because format and version have defaults
    // and "id" comes third. Five elements report 12, since those from "category" to "outputs" have
    // defaults too and "kind" is at index 12. The same rule gives 4 for a parameter that lacks its
    // default.
    const Case cases[] = {
        {NO_HP + R"("hp":255})", "", ""},
        {NO_HP + R"("hp":256})", U + "invalid value: integer `256`, expected u8 at line 2 column 8",
         "invalid value: integer `256`, expected u8"},
        {NO_HP + R"("hp":-1})", U + "invalid value: integer `-1`, expected u8 at line 2 column 7",
         "invalid value: integer `-1`, expected u8"},
        {NO_HP + R"("hp":8.0})", U + "invalid type: floating point `8.0`, expected u8 at line 2 column 8",
         "invalid type: floating point `8.0`, expected u8"},
        {HEAD + R"("version":99})", "", ""},
        {HEAD + R"("version":-1})", U + "invalid value: integer `-1`, expected u32 at line 2 column 12",
         "invalid value: integer `-1`, expected u32"},
        {HEAD + R"("id":"n"})", U + "duplicate field `id` at line 2 column 4", ""},
        {R"({"name":"M","hp":4,"kind":"k"})", U + "missing field `id` at line 1 column 30", "missing field `id`"},
        {NO_NAME + R"("name":null})", U + "invalid type: null, expected a string at line 2 column 11",
         "invalid type: null, expected a string"},
        {HEAD + R"("params":{}})", U + "invalid type: map, expected a sequence at line 2 column 10",
         "invalid type: map, expected a sequence"},
        {HEAD + R"("inputs":null})", U + "invalid type: null, expected a sequence at line 2 column 13",
         "invalid type: null, expected a sequence"},
        {HEAD + R"("kind":"anything"})", U + "duplicate field `kind` at line 2 column 6", ""},
        {HEAD + R"("comment":{"deep":[[[{"x":[1,2,{"y":null}]}]]]}})", "", ""},
        // array form
        {R"(["cordalith-module",1,"m","M",4])",
         U + "invalid length 12, expected struct ModuleDef with 17 elements at line 1 column 32",
         "invalid length 12, expected struct ModuleDef with 17 elements"},
        {"[]", U + "invalid length 2, expected struct ModuleDef with 17 elements at line 1 column 2",
         "invalid length 2, expected struct ModuleDef with 17 elements"},
        {R"(["x",1,"m","M",4,"","","",null,[],[],[],"formule","",[],[],null])", "this file is not a module definition",
         ""},
        {R"(["cordalith-module",1,"m","M",4,"","","",null,[],[],[],"formule","",[],[],null,0])",
         U + "trailing characters at line 1 column 80", "invalid length 18, expected fewer elements in array"},
        {R"(["cordalith-module",1,"m","M",4,"","","",null,[],[],[],"formule","",[],[],null,])",
         U + "trailing comma at line 1 column 80", "NOT A VALUE: trailing comma at line 1 column 80"},
        // controls and jacks
        {HEAD + "\"params\":[\n" + R"({"id":"a","name":"A","min":0,"max":1}]})",
         U + "missing field `default` at line 3 column 37", "missing field `default`"},
        {HEAD + "\"params\":[\n" + R"(["a","A",0,1]]})",
         U + "invalid length 4, expected struct ParamDef with 8 elements at line 3 column 13",
         "invalid length 4, expected struct ParamDef with 8 elements"},
        {HEAD + "\"params\":[\n" + R"(["a","A",0,1,0,"","lin",null,5]]})",
         U + "trailing characters at line 3 column 30", "invalid length 9, expected fewer elements in array"},
        {HEAD + "\"params\":[\n" + R"({"id":"a","name":"A","Min":0,"max":1,"default":0}]})",
         U + "missing field `min` at line 3 column 49", "missing field `min`"},
        {HEAD + "\"params\":[\n" + R"({"id":"a","name":"A","min":"1","max":1,"default":0}]})",
         U + "invalid type: string \"1\", expected f32 at line 3 column 30", "invalid type: string \"1\", expected f32"},
        {HEAD + "\"inputs\":[\n" + R"({"id":"i","name":"I","targets":null}]})",
         U + "invalid type: null, expected a sequence at line 3 column 35", "invalid type: null, expected a sequence"},
        {HEAD + "\"outputs\":[\n" + R"({"id":"i","name":"I","source":{"node":"n"}}]})",
         U + "missing field `port` at line 3 column 42", "missing field `port`"},
        {HEAD + "\"outputs\":[\n" + R"({"id":"i","name":"I","source":5}]})",
         U + "invalid type: integer `5`, expected struct PortRef at line 3 column 31",
         "invalid type: integer `5`, expected struct PortRef"},
        // nodes and cables
        {HEAD + "\"nodes\":[\n" + R"(["n"]]})",
         U + "invalid length 1, expected struct NodeDef with 4 elements at line 3 column 5",
         "invalid length 1, expected struct NodeDef with 4 elements"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","pos":[1]}]})",
         U + "invalid length 1, expected a tuple of size 2 at line 3 column 30",
         "invalid length 1, expected a tuple of size 2"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","pos":[1,2,3]}]})",
         U + "trailing characters at line 3 column 33", "invalid length 3, expected fewer elements in array"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","pos":["a",2]}]})",
         U + "invalid type: string \"a\", expected f32 at line 3 column 31", "invalid type: string \"a\", expected f32"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","pos":{}}]})",
         U + "invalid type: map, expected a tuple of size 2 at line 3 column 28",
         "invalid type: map, expected a tuple of size 2"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","params":null}]})",
         U + "invalid type: null, expected a map at line 3 column 34", "invalid type: null, expected a map"},
        {HEAD + "\"nodes\":[\n" + R"({"id":"n","type":"t","params":{"f":"x"}}]})",
         U + "invalid type: string \"x\", expected f32 at line 3 column 38", "invalid type: string \"x\", expected f32"},
        {HEAD + "\"cables\":[\n" + R"({"from":{"node":"a","port":"b"},"to":["c","d"]}]})",
         U + "invalid type: map, expected a tuple of size 2 at line 3 column 9",
         "invalid type: map, expected a tuple of size 2"},
        {HEAD + "\"cables\":[\n" + R"({"from":["a","b"]}]})", U + "missing field `to` at line 3 column 18",
         "missing field `to`"},
        {HEAD + "\"cables\":[\n" + R"({}]})", U + "missing field `from` at line 3 column 2", "missing field `from`"},
        {HEAD + "\"cables\":[\n" + R"({"from":["a",1],"to":["c","d"]}]})",
         U + "invalid type: integer `1`, expected a string at line 3 column 14",
         "invalid type: integer `1`, expected a string"},
        {HEAD + "\"cables\":[\n" + R"([["a","b"]]]})",
         U + "invalid length 1, expected struct CableDef with 2 elements at line 3 column 11",
         "invalid length 1, expected struct CableDef with 2 elements"},
    };
    for (const Case& c : cases) {
        // Many cases expect nearly the same message, so the input is needed to tell which one
        // failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.in_text);
        // The two results differ on purpose in places. The parser keeps one value per key, so a
        // repeated field passes here, and `from_value` does not test the format tag.
        EXPECT_EQ(def_value_error(c.text), c.in_value);
    }
}

TEST(ModuleDefFormat, FileTestsAfterAWholeRead) {
    // The opening brace is missing so that a case can put a "format" member in front. With the
    // brace added the document is 45 characters long, so anything after it is reported at column
    // 46.
    const std::string body = R"("id":"m","name":"M","hp":4,"kind":"formule"})";
    struct Case {
        std::string text, error;
    };
    const std::string U = "unreadable definition: ";
    // This message has no prefix and no position, because the text was read successfully and only
    // its tag is wrong.
    const std::string NOT = "this file is not a module definition";
    // A missing tag is accepted, but one that is present has to match exactly, including case and
    // blanks. The tag is tested last: the patch files at the end carry a wrong one, yet they
    // report the structural error met first.
    const Case cases[] = {
        {"{" + body + "\n\n  \n", ""},
        {R"({"format":"cordalith-patch",)" + body, NOT},
        {R"({"format":"Cordalith-module",)" + body, NOT},
        {R"({"format":"cordalith-module ",)" + body, NOT},
        {"{" + body + "}", U + "trailing characters at line 1 column 46"},
        {"{" + body + "{" + body, U + "trailing characters at line 1 column 46"},
        {"{" + body + "\f", U + "trailing characters at line 1 column 46"},
        {"", U + "EOF while parsing a value at line 1 column 0"},
        {"\xef\xbb\xbf{" + body, U + "expected value at line 1 column 1"},
        // A patch file: its cable ends are not text pairs, and it has no id.
        {R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[{"from":[0,"a"],"to":[1,"b"]}]})",
         U + "invalid type: integer `0`, expected a string at line 1 column 73"},
        {R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[]})", U + "missing field `id` at line 1 column 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.error);
    }
    // The value form tests no tag and keeps the last of a repeated member.
    auto v = vantorium::json_io::parse(R"({"format":"other","version":7,"id":"a","id":"b","name":"N","hp":2,"kind":"x"})");
    // Dereferencing a failed parse is not allowed, so the test must end here if the tree could not
    // be read.
    ASSERT_TRUE(v);
    auto d = ModuleDef::from_value(*v);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->id, "b");
    EXPECT_EQ(d->format, "other");
}

TEST(ModuleDefFormat, ElementDefaultsAndOmissions) {
    // Mixes the object and list forms of the element records, with unknown members, explicit nulls
    // and omitted parts among them. HEAD supplies the required members and ends in a comma, so the
    // text can go straight on.
    auto d = ModuleDef::from_json(HEAD + R"(
        "params": [{"id":"a","name":"A","min":20,"max":1,"default":0,"comment":[1,{"x":2}]},
                   ["b","B",0,1,0],
                   {"id":"c","name":"C","min":0,"max":1,"default":0,"target":null,"curve":"log"}],
        "inputs": [{"id":"i","name":"I"}, ["j","J"], {"id":"k","name":"K","targets":[],"source":null,"kind":"CV"}],
        "outputs": [{"id":"o","name":"O","source":["n","out"]}],
        "nodes": [["n","t"], {"id":"m","type":"t","params":{"f":1,"f":700},"pos":null}]})");
    ASSERT_TRUE(d) << d.error();
    // The lines below index this list directly, so a wrong size has to stop the test.
    ASSERT_EQ(d->params.size(), 3u);
    // A minimum of 20 above a maximum of 1 is kept as written: reading checks types, not whether
    // the range makes sense. The unknown "comment" leaves no trace in the record.
    EXPECT_EQ(d->params[0], (ParamDef{"a", "A", 20.0f, 1.0f, 0.0f, "", "lin", std::nullopt}));
    // The list form may stop after the five required elements; unit, curve and target then take
    // the same defaults as in the object form.
    EXPECT_EQ(d->params[1], (ParamDef{"b", "B", 0.0f, 1.0f, 0.0f, "", "lin", std::nullopt}));
    EXPECT_EQ(d->params[2].curve, "log");
    // An explicit null for an optional member means the same as leaving it out.
    EXPECT_FALSE(d->params[2].target);
    EXPECT_EQ(d->inputs[0], (PortDef{"i", "I", "cv", {}, std::nullopt}));
    EXPECT_EQ(d->inputs[1], (PortDef{"j", "J", "cv", {}, std::nullopt}));
    // The kind is kept as free text. "CV" is neither refused nor changed to the default "cv".
    EXPECT_EQ(d->inputs[2].kind, "CV");
    // A reference may use the list form even inside a port written as an object.
    EXPECT_EQ(d->outputs[0].source, (PortRef{"n", "out"}));
    EXPECT_EQ(d->nodes[0], (NodeDef{"n", "t", {}, std::nullopt}));
    // Parameter names follow the map rule, not the field rule: the second "f" replaces the first
    // without an error.
    EXPECT_EQ(d->nodes[1].params.at("f"), 700.0f);

    const std::string text = d->to_json();
    // "curve" has to be the last member here, with no comma after it, because the absent target is
    // left out. The whole numbers of the input, 20 and 1, are written as floats.
    EXPECT_NE(text.find(R"(      "min": 20.0,
      "max": 1.0,
      "default": 0.0,
      "unit": "",
      "curve": "lin"
    },)"),
              std::string::npos)
        << text;
    // Unknown members are skipped on reading and not stored, so they disappear when the definition
    // is written again.
    EXPECT_EQ(text.find("comment"), std::string::npos);
    // None of these parameters has a target. The search also rules out "targets", so the empty
    // list given for input "k" has to be omitted as well.
    EXPECT_EQ(text.find("target"), std::string::npos);
    EXPECT_EQ(text.find("targets"), std::string::npos);
    // A port with neither targets nor source ends after its kind, and the default kind is written
    // out.
    EXPECT_NE(text.find(R"(    {
      "id": "i",
      "name": "I",
      "kind": "cv"
    },)"),
              std::string::npos);
    EXPECT_EQ(text.find("\"pos\""), std::string::npos);
    // An empty parameter map is written as `{}`, while an absent position is left out, so "params"
    // closes the record.
    EXPECT_NE(text.find(R"(      "type": "t",
      "params": {}
    },)"),
              std::string::npos);
}
