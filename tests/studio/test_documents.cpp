// The studio and plug-in documents: exact text, rack entries, what reading
// keeps and skips, its messages, and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;

namespace {

// An empty patch with a game section, as a studio document text.
std::string with_game(const std::string& game) {
    return R"({"format":"cordalith-patch","version":1,"modules":[],"cables":[],"game":)" + game + "}";
}

StudioResult<std::vector<std::string>> read_text(Studio& s, const std::string& text) { return s.load_rack_file(text); }

// Keys in ascending order; every cable and module on a line of its own here.
const char* const NEW_INSTRUMENT =
    R"({"format":"vantorium-plugin","fx":false,"patch":{"cables":[)"
    R"({"color":16734751,"from":[0,"voct"],"to":[1,"voct"]},)"
    R"({"color":16761370,"from":[0,"gate"],"to":[3,"gate"]},)"
    R"({"color":3126783,"from":[1,"saw"],"to":[2,"in"]},)"
    R"({"color":15220620,"from":[3,"env"],"to":[2,"cv"]},)"
    R"({"color":8048977,"from":[2,"lp24"],"to":[4,"in"]},)"
    R"({"color":16052198,"from":[3,"env"],"to":[4,"cv"]},)"
    R"({"color":10185727,"from":[4,"out"],"to":[5,"in"]},)"
    R"({"color":2085298,"from":[5,"out"],"to":[6,"l"]},)"
    R"({"color":16734751,"from":[6,"l"],"to":[7,"l"]},)"
    R"({"color":16761370,"from":[6,"r"],"to":[7,"r"]}],)"
    R"("format":"cordalith-patch","game":{"name":"First voice","racks":[]},"modules":[)"
    R"({"id":0,"meta":{"hp":2,"row":0},"params":{"bend":2.0,"channel":0.0,"priority":0.0,"transpose":0.0},)"
    R"("type":"midicv"},)"
    R"({"id":1,"meta":{"hp":10,"row":0},"params":{"coarse":0.0,"fine":0.0,"fm":0.0,"pw":0.5,"pwm":0.0},)"
    R"("type":"osc110"},)"
    R"({"id":2,"meta":{"hp":18,"row":0},)"
    R"("params":{"cutoff":700.0,"cv":0.5,"drive":0.20000000298023224,"res":0.3499999940395355},"type":"echelle"},)"
    R"({"id":3,"meta":{"hp":26,"row":0},"params":{"attack":0.009999999776482582,"decay":0.25,)"
    R"("release":0.4000000059604645,"sustain":0.6000000238418579},"type":"adsr"},)"
    R"({"id":4,"meta":{"hp":32,"row":0},"params":{"level":1.0,"response":0.0},"type":"vca"},)"
    R"({"id":5,"meta":{"hp":36,"row":0},)"
    R"("params":{"feedback":0.4000000059604645,"mix":0.25,"time":0.3499999940395355,"tone":4000.0},"type":"echo"},)"
    R"({"id":6,"meta":{"hp":44,"row":0},"params":{"damp":0.4000000059604645,"mix":0.30000001192092896,)"
    R"("mod":0.4000000059604645,"predelay":0.019999999552965164,"size":0.6000000238418579},"type":"brume"},)"
    R"({"id":7,"meta":{"hp":54,"row":0},"params":{"volume":0.699999988079071},"type":"sortie"}],)"
    R"("version":1},"version":1,"view":null})";

const char* const NEW_EFFECT =
    R"({"format":"vantorium-plugin","fx":true,"patch":{"cables":[)"
    R"({"color":16734751,"from":[0,"l"],"to":[1,"l"]},)"
    R"({"color":16761370,"from":[0,"r"],"to":[1,"r"]},)"
    R"({"color":3126783,"from":[1,"l"],"to":[2,"l"]},)"
    R"({"color":15220620,"from":[1,"r"],"to":[2,"r"]}],)"
    R"("format":"cordalith-patch","game":{"name":"Reverb on the track","racks":[]},"modules":[)"
    R"({"id":0,"meta":{"hp":2,"row":0},"params":{"gain":1.0},"type":"hostin"},)"
    R"({"id":1,"meta":{"hp":8,"row":0},"params":{"damp":0.4000000059604645,"mix":0.30000001192092896,)"
    R"("mod":0.4000000059604645,"predelay":0.019999999552965164,"size":0.6000000238418579},"type":"brume"},)"
    R"({"id":2,"meta":{"hp":20,"row":0},"params":{"volume":1.0},"type":"sortie"}],)"
    R"("version":1},"version":1,"view":null})";

}  // namespace

TEST(Documents, NewStudiosWriteTheirExactPluginDocuments) {
    EXPECT_EQ(StudioRig(StudioKind::Instrument).studio.plugin_document(nullptr), NEW_INSTRUMENT);
    EXPECT_EQ(StudioRig(StudioKind::Effect).studio.plugin_document(nullptr), NEW_EFFECT);
    const auto view = json_io::parse(R"({"zoom":7.5,"pan":[1,-2]})").value();
    const std::string with_view = StudioRig().studio.plugin_document(view);
    EXPECT_TRUE(with_view.ends_with(R"("version":1,"view":{"pan":[1,-2],"zoom":7.5}})")) << with_view;
}

TEST(Documents, TheGameSectionAlwaysHasNameAndRacks) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    EXPECT_EQ(json_io::compact(s.write_json()["game"]), R"({"name":"","racks":[]})");
    s.name = "Mine";
    s.game["plugin_macro_names"] = nlohmann::json::array({"A"});
    s.game["z_theirs"] = 1;
    ASSERT_TRUE(s.add_rack("pod60"));
    EXPECT_EQ(json_io::compact(s.write_json()["game"]),
              R"({"name":"Mine","plugin_macro_names":["A"],"racks":[{"id":1,"style":"pod60","x":-2.356,)"
              R"("yaw":0.6,"z":1.994}],"z_theirs":1})");
}

TEST(Documents, RackEntriesRoundTheirPosition) {
    struct Case {
        double x, z, yaw;
        const char* entry;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.23456, 2.0004, 0.123456, R"({"id":3,"style":"pod60","x":1.235,"yaw":0.1235,"z":2.0})"},
        {-0.0005, 0.0004, -0.00005, R"({"id":3,"style":"pod60","x":-0.001,"yaw":-1e-04,"z":0.0})"},
        {inf, std::nan(""), -inf, R"({"id":3,"style":"pod60","x":null,"yaw":null,"z":null})"},
        // No digits are left to round at this size; the value is written as it is.
        {1e300, -4.5e15, 1e200, R"({"id":3,"style":"pod60","x":1e+300,"yaw":1e+200,"z":-4.5e+15})"},
    };
    for (const Case& c : cases) {
        const Rack r = Rack::of_style(*RackStyle::by_id("pod60"), 3, c.x, c.z, c.yaw);
        EXPECT_EQ(json_io::compact(r.to_json().value()), c.entry);
    }
    EXPECT_EQ(main_rack().to_json(), std::nullopt);
}

TEST(Documents, RefusedDocumentsGiveTheirMessageAndChangeNothing) {
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"{", "unreadable file: EOF while parsing an object at line 1 column 1"},
        {R"({"a":1} x)", "unreadable file: trailing characters at line 1 column 9"},
        {R"({"format":"vantorium-plugin","fx":true})",
         "not a Vantorium patch: invalid type: null, expected struct Patch"},
        {R"({"format":"vantorium-plugin","patch":[]})", "not a Vantorium patch: invalid length 0, expected struct "
                                                        "Patch with 5 elements"},
        {R"({"format":"cordalith-patch","version":1.0,"modules":[],"cables":[]})",
         "not a Vantorium patch: invalid type: floating point `1.0`, expected u32"},
        {R"({"format":"cordalith-patch","version":1,"modules":[{"id":1.0,"type":"vca","params":{}}],"cables":[]})",
         "not a Vantorium patch: invalid type: floating point `1.0`, expected u16"},
        {R"({"format":"cordalith-patch","version":1,"modules":[{"id":65536,"type":"vca","params":{}}],"cables":[]})",
         "not a Vantorium patch: invalid value: integer `65536`, expected u16"},
        {R"({"format":"cordalith-patch","version":1,"modules":{},"cables":[]})",
         "not a Vantorium patch: invalid type: map, expected a sequence"},
        {R"({"format":"cordalith-patch","version":1,"cables":[]})", "not a Vantorium patch: missing field `modules`"},
        {"17", "not a Vantorium patch: invalid type: integer `17`, expected struct Patch"},
    };
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(s.add_rack("pod60"));
    s.game["theirs"] = true;
    const std::string before = json_io::compact(s.write_json());
    const std::uint64_t revision = s.revision();
    for (const Case& c : cases) {
        const auto r = read_text(s, c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
        EXPECT_EQ(json_io::compact(s.write_json()), before) << c.text;
        EXPECT_EQ(s.revision(), revision) << c.text;
    }
}

// More modules than a studio holds: refused before anything is touched. Those
// of unknown types take no slot, and do not count.
TEST(Documents, ADocumentTooBigForTheStudioChangesNothing) {
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(s.add_rack("pod60"));
    const std::string before = json_io::compact(s.write_json());
    nlohmann::json doc = json_io::parse(with_game(R"({"name":"Big"})")).value();
    for (int i = 0; i < 257; ++i)
        doc["modules"].push_back({{"id", i}, {"type", "vca"}, {"params", nlohmann::json::object()}});
    doc["modules"].push_back({{"id", 999}, {"type", "nope"}, {"params", nlohmann::json::object()}});
    const auto r = s.read_json(doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too big to load: 257 modules, a studio holds 256.");
    EXPECT_EQ(json_io::compact(s.write_json()), before);
    doc["modules"].erase(0);
    EXPECT_TRUE(s.read_json(doc));
    EXPECT_EQ(s.module_ids().size(), 256u);
    EXPECT_EQ(s.name, "Big");
}

TEST(Documents, APluginDocumentReadsAsItsBareStudioDocument) {
    StudioRig source;
    ASSERT_TRUE(source.studio.add_rack("travel84"));
    source.studio.assign_macro(2, "cutoff", KnobMacro{1, 0.25f, 0.5f});
    const std::string plugin = source.studio.plugin_document(nullptr);
    const std::string bare = json_io::compact(source.studio.write_json());

    StudioRig a, b;
    ASSERT_TRUE(read_text(a.studio, plugin));
    ASSERT_TRUE(read_text(b.studio, bare));
    EXPECT_EQ(json_io::compact(a.studio.write_json()), bare);
    EXPECT_EQ(json_io::compact(b.studio.write_json()), bare);
    // A different format tag is read as a bare document, and "fx" is never read.
    StudioRig c;
    ASSERT_TRUE(read_text(c.studio, R"({"format":"other","version":9,"modules":[],"cables":[],"fx":true})"));
    EXPECT_TRUE(c.studio.module_ids().empty());
    EXPECT_EQ(c.studio.kind, StudioKind::Instrument);
}

TEST(Documents, ReadingTheGameSectionKeepsOnlyTheGamesOwnKeys) {
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(read_text(s, with_game(R"({"player":{"x":1},"name":5,"theirs":[1,{"b":2}],"racks":"no"})")));
    EXPECT_EQ(s.name, "");
    ASSERT_EQ(s.game.size(), 1u);
    EXPECT_EQ(json_io::compact(s.game.at("theirs")), R"([1,{"b":2}])");
    EXPECT_EQ(s.racks, std::vector<Rack>{main_rack()});
    ASSERT_TRUE(read_text(s, with_game(R"({"name":"Dub"})")));
    EXPECT_EQ(s.name, "Dub");
    EXPECT_TRUE(s.game.empty());
    ASSERT_TRUE(read_text(s, with_game("[1]")));
    EXPECT_EQ(s.name, "");
}

TEST(Documents, RackEntriesThatBreakARuleAreSkipped) {
    StudioRig rig;
    Studio& s = rig.studio;
    const auto read = read_text(s, with_game(R"({"racks":[
        {"style":"pod60","id":3},
        {"style":"main","id":4},
        {"style":"pod60","id":0},
        {"style":"pod60","id":3},
        {"style":"bento42","id":4294967299},
        {"style":"nope","id":5},
        {"style":"Pod60","id":5},
        {"style":"pod60","id":5.0},
        {"style":"pod60","id":-5},
        {"style":7,"id":5},
        {"id":5},
        [ "pod60", 5 ],
        "pod60",
        {"style":"skiff104","id":6,"x":1.5,"z":-2,"yaw":"left"},
        {"style":"pod60","id":7},{"style":"pod60","id":8},{"style":"pod60","id":9},
        {"style":"pod60","id":10},{"style":"pod60","id":11},{"style":"pod60","id":12},
        {"style":"pod60","id":13}
    ]})"));
    ASSERT_TRUE(read) << read.error();
    std::vector<std::uint32_t> ids;
    for (const Rack& r : s.racks) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 3, 6, 7, 8, 9, 10, 11, 12}));  // 4294967299 is 3 on 32 bits
    const Rack& plain = s.racks[1];
    EXPECT_EQ(plain.style, "pod60");
    EXPECT_EQ(plain.hp, 60);
    EXPECT_EQ(plain.rows, 1);
    EXPECT_EQ(plain.x, 0.0);
    EXPECT_EQ(plain.z, 0.0);
    EXPECT_EQ(plain.yaw, 0.0);
    const Rack& skiff = s.racks[2];
    EXPECT_EQ(skiff.x, 1.5);
    EXPECT_EQ(skiff.z, -2.0);
    EXPECT_EQ(skiff.yaw, 0.0);
}

TEST(Documents, ReadingRepairsPlacesAndPassesTheLoadWarningsOn) {
    StudioRig rig;
    Studio& s = rig.studio;
    const auto read = read_text(s, R"({"format":"cordalith-patch","version":1,"cables":[
        {"from":[0,"out"],"to":[2,"in"],"color":255},{"from":[0,"nope"],"to":[2,"cv"]}],"modules":[
        {"id":0,"type":"vca","params":{"level":0.25},"meta":{"row":1,"hp":20}},
        {"id":1,"type":"gone","params":{}},
        {"id":2,"type":"vca","params":{},"meta":{"row":1.0,"hp":0,"mine":"kept"}}]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (std::vector<std::string>{"module skipped: gone", "cable skipped: nope\u2192cv"}));
    EXPECT_EQ(s.module_place(0), (RackPlace{0, 20, 1}));
    EXPECT_EQ(s.module_place(1), (RackPlace{0, 0, 0}));
    EXPECT_EQ(json_io::compact(s.handle().slot(1)->meta), R"({"hp":0,"mine":"kept","row":0})");
    EXPECT_EQ(s.param_value(0, 0), 0.25f);
    ASSERT_EQ(s.handle().cables().size(), 1u);
    EXPECT_EQ(s.handle().cables()[0].color, 255u);
}

TEST(Documents, ADocumentSurvivesWritingAndReadingBack) {
    StudioRig rig;
    Studio& s = rig.studio;
    const auto skiff = s.add_rack("skiff104").value();
    s.racks.back().x = 1.23456;
    ASSERT_TRUE(s.add_rack("cabinet104"));
    ASSERT_TRUE(s.move_module(7, RackPlace{skiff, 40, 0}));
    s.assign_macro(2, "cutoff", KnobMacro{0, 0.1f, 0.9f});
    s.assign_macro(5, "mix", KnobMacro{7, 1.0f, 0.0f});
    s.set_macro_names(std::vector<std::string>{"Cut", "", "", "", "", "", "", "Wet"});
    s.game["theirs"] = nlohmann::json::object({{"deep", {1, 2.5, "x"}}});
    s.name = "Round trip";
    s.set_param(1, 0, -7.0f);
    const nlohmann::json first = s.write_json();

    StudioRig other(StudioKind::Effect);
    ASSERT_TRUE(other.studio.read_json(first));
    const nlohmann::json second = other.studio.write_json();
    EXPECT_EQ(json_io::compact(second), json_io::compact(first));
    EXPECT_EQ(other.studio.racks[1].x, 1.235);  // rounded as the document rounds it
    EXPECT_EQ(other.studio.module_place(7), (RackPlace{skiff, 40, 0}));
    EXPECT_EQ(other.studio.knob_macro(5, "mix"), (KnobMacro{7, 1.0f, 0.0f}));
    EXPECT_EQ(other.studio.knob_macro(2, "cutoff"), (KnobMacro{0, 0.1f, 0.9f}));
    EXPECT_EQ(other.studio.macro_names()[7], "Wet");
    EXPECT_EQ(other.studio.name, "Round trip");
    EXPECT_EQ(other.studio.handle().cables(), s.handle().cables());
}

// Wrong kinds under every key the studio looks at: read or refused, never a crash.
TEST(Documents, OddValuesAnywhereAreReadOrRefused) {
    const char* const games[] = {
        "null", "[]", R"({"racks":null})", R"({"racks":[null,[],{},1]})", R"({"racks":[{"style":"pod60","id":{}}]})",
        R"({"racks":[{"style":"pod60","id":2,"x":[],"z":{},"yaw":null}]})", R"({"name":[]})",
        R"({"plugin_macro_names":{"a":1}})", R"({"plugin_macro_names":[[],{},1,true]})",
    };
    const char* const metas[] = {
        "[]", "1", R"({"macros":[]})", R"({"macros":{"level":{}}})", R"({"macros":{"level":[[]]}})",
        R"({"macros":{"level":[0,[],{}]}})", R"({"rack":"x","row":[],"hp":{}})", R"({"row":0,"hp":18446744073709551615})",
    };
    for (const char* game : games)
        for (const char* meta : metas) {
            StudioRig rig;
            std::string text = R"({"format":"cordalith-patch","version":1,"cables":[],"modules":[)";
            text.append(R"({"id":0,"type":"vca","params":{},"meta":)").append(meta).append("}],\"game\":");
            text.append(game).append("}");
            const auto read = read_text(rig.studio, text);
            ASSERT_TRUE(read) << text << ": " << read.error();
            EXPECT_TRUE(rig.studio.module_place(0)) << text;
            rig.studio.apply_macros({1, 1, 1, 1, 1, 1, 1, 1});
            (void)rig.studio.macro_names();
            EXPECT_TRUE(rig.studio.read_json(rig.studio.write_json())) << text;
        }
}
