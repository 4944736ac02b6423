// The teaching table over the whole catalogue: entries, texts, exact marks,
// compiles, and SCALE's generated note table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formula/blocks.h"
#include "formula/compiler.h"
#include "moduleeditor/derived.h"
#include "moduleeditor/teaching.h"
#include "modules/registry.h"
#include "support/described_types.h"
#include "usertypes/user_types.h"

using namespace vantorium;

namespace {

// Of the described types: those without a formula, and those whose formula is exact.
const std::set<std::string_view> WITHOUT_FORMULA = {"midicv", "midi4",    "midicc",  "midiclk",
                                                    "miditrig", "midiout", "sortie", "hostin"};
const std::set<std::string_view> EXACT = {"vca",     "mix4",    "ring",     "skew",     "fade",    "mult",
                                          "porte",   "ruban",   "glide",    "beats",    "adder",   "ondule",
                                          "attenu",  "trimode", "horloge",  "logique",  "euclide", "quadvca",
                                          "ensemble", "diviseur", "sortie", "hostin"};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST(TeachingFormulas, AnEntryForEveryBuiltinTypeOnly) {
    for (std::string_view id : modules::catalogue()) {
        const auto e = teaching_formula(id);
        ASSERT_TRUE(e) << id;
        EXPECT_GT(e->explanation.size(), 150u) << id;
        if (!test::is_described(id)) continue;
        EXPECT_EQ(e->formula_text.has_value(), !WITHOUT_FORMULA.contains(id)) << id;
        EXPECT_EQ(e->exact, EXACT.contains(id)) << id;
    }
    ModuleDef user;
    user.id = "teach.user";
    user.name = "User";
    user.hp = 4;
    user.kind = std::string(KIND_FORMULA);
    ASSERT_TRUE(modules::register_user_type(user));
    for (std::string_view other : {"", "VCA", "vca ", "teach.user", "perso.vca_formule"})
        EXPECT_FALSE(teaching_formula(other)) << other;
    modules::unregister_user_type("teach.user");
}

// "# NAME", then a colon and a few words or a remark in brackets; a simplified
// entry says so in its comment line or its explanation.
TEST(TeachingFormulas, CommentLinesAndSimplifiedVersionsSaySo) {
    for (std::string_view id : modules::catalogue()) {
        const auto e = teaching_formula(id);
        if (!e->formula_text) continue;
        const std::string line = first_line(*e->formula_text);
        const std::string head = "# " + std::string(modules::find_info(id)->name);
        ASSERT_TRUE(line.starts_with(head)) << id << ": " << line;
        const std::string rest = line.substr(head.size());
        EXPECT_TRUE(rest.empty() || rest.starts_with(": ") || rest.starts_with(" (")) << id << ": " << line;
        if (e->exact) continue;
        const std::string said = line + " " + std::string(e->explanation);
        EXPECT_TRUE(said.find("teaching version") != std::string::npos ||
                    said.find("simplified version") != std::string::npos)
            << id;
    }
    EXPECT_NE(teaching_formula("trimode")->explanation.find("exact version"), std::string_view::npos);
}

TEST(TeachingFormulas, EveryFormulaCompilesAgainstItsDerivedNames) {
    for (std::string_view id : modules::catalogue()) {
        auto def = formula_version_of(id);
        if (!def) continue;
        auto p = formula::compile_program(def->code, formula_names(*def), 48000.0f);
        EXPECT_TRUE(p.has_value()) << id << ": " << (p ? "" : p.error().display());
    }
}

// SCALE's table holds, per scale and note, the nearest note of the scale, the
// lower of two equally near ones.
TEST(TeachingFormulas, ScaleTableComesFromTheScales) {
    const auto text = teaching_formula("quant")->formula_text.value();
    auto blocks = formula::formula_to_blocks(text);
    ASSERT_TRUE(blocks) << blocks.error();
    const nlohmann::json& table = (*blocks)[0];
    ASSERT_EQ(table["k"], "table");
    ASSERT_EQ(table["name"], "nearest");
    std::vector<int> nearest;
    for (const auto& v : table["values"]) nearest.push_back(static_cast<int>(v.get<double>()));
    ASSERT_EQ(nearest.size(), 96u);
    auto at = [&](int scale, int note) { return nearest[static_cast<std::size_t>(scale * 12 + note)]; };
    for (int n = 0; n < 12; ++n) EXPECT_EQ(at(0, n), n);  // chromatic
    EXPECT_EQ(at(7, 1), 0);    // whole tone: 0 and 2 are as near, the lower wins
    EXPECT_EQ(at(4, 11), 12);  // major pentatonic: the next octave's root
    EXPECT_EQ(at(2, 1), 0);    // minor
    EXPECT_EQ(at(1, 6), 5);    // major: 5 and 7, the lower
    EXPECT_EQ(at(5, 1), 0);    // minor pentatonic
    EXPECT_EQ(at(5, 11), 10);  // minor pentatonic: 10 is nearer than 12
    EXPECT_EQ(text.find("# SCALE"), 0u);
}
