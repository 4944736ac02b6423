// The scope preview of a formula definition: bounds, traces, test signals, rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "modules/registry.h"
#include "usertypes/scope_preview.h"
#include "usertypes/user_types.h"

using namespace vantorium;

namespace {

PortDef named_jack(const std::string& id, const std::string& kind) { return PortDef{id, "Jack " + id, kind, {}, {}}; }

ModuleDef scope_formula_def(const std::string& code, std::vector<PortDef> inputs = {}, std::vector<PortDef> outputs = {named_jack("out", "cv")}) {
    ModuleDef d;
    d.id = "scope.test";
    d.name = "Scope";
    d.hp = 4;
    d.kind = std::string(KIND_FORMULA);
    d.code = code;
    d.inputs = std::move(inputs);
    d.outputs = std::move(outputs);
    return d;
}

nlohmann::json preview(const ModuleDef& d, float seconds, std::size_t columns) {
    auto r = scope_preview(d, seconds, columns);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? std::move(*r) : nlohmann::json();
}

}  // namespace

TEST(ScopePreview, RefusesOtherKindsAndCodeErrorsAsValidationDoes) {
    ModuleDef a = scope_formula_def("out = 1");
    a.kind = std::string(KIND_ASSEMBLY);
    EXPECT_EQ(scope_preview(a, 1.0f, 100).error(), "the scope shows formulas only");
    const ModuleDef bad = scope_formula_def("let a = 1\nout = a +");
    const auto err = scope_preview(bad, 1.0f, 100).error();
    EXPECT_EQ(err, "code, line 2, column 10: value expected, found the end of the code");
    EXPECT_EQ(err, validate_module_def(bad, modules::registry()).value_or("accepted"));
}

// A counter shows how many samples ran: the highest value of any column.
TEST(ScopePreview, SecondsAndColumnsAreClamped) {
    const ModuleDef counter = scope_formula_def("mem n = 0\nn = n + 1\nout = n / 10000");
    auto highest = [](const nlohmann::json& column_max) {
        double h = 0.0;
        for (const auto& v : column_max) h = std::max(h, v.get<double>());
        return h;
    };
    struct Case {
        float seconds;
        std::size_t columns;
        std::size_t want_columns;
        double shown;  // samples / 10000, at three decimals
    };
    const Case cases[] = {
        {20.0f, 5, 16, 48.0},       // 10 s at most: 480000 samples
        {0.0f, 5000, 2000, 0.005},  // 1 ms at least: 48 samples
        {0.5f, 100, 100, 2.4},
    };
    for (const Case& c : cases) {
        const nlohmann::json j = preview(counter, c.seconds, c.columns);
        EXPECT_EQ(j["secs"], static_cast<double>(c.seconds));
        const auto& max = j["traces"][0]["max"];
        ASSERT_EQ(max.size(), c.want_columns);
        EXPECT_EQ(highest(max), c.shown) << c.seconds;
    }
    // 48 samples in 2000 columns: sample i lands in column i * 2000 / 48, and
    // the columns between see no sample and show 0.
    const nlohmann::json sparse = preview(scope_formula_def("mem n = 0\nn = n + 1\nout = n"), 0.001f, 2000);
    const auto& max = sparse["traces"][0]["max"];
    EXPECT_EQ(max[0].get<double>(), 1.0);
    EXPECT_EQ(max[1].get<double>(), 0.0);
    EXPECT_EQ(max[41].get<double>(), 2.0);
    EXPECT_EQ(max[1958].get<double>(), 48.0);
    EXPECT_EQ(max[1999].get<double>(), 0.0);
    // No number of seconds, no samples: every column empty.
    const nlohmann::json none = preview(counter, std::numeric_limits<float>::quiet_NaN(), 16);
    EXPECT_TRUE(std::isnan(none["secs"].get<double>()));
    EXPECT_EQ(highest(none["traces"][0]["max"]), 0.0);
}

TEST(ScopePreview, TracesOutputsThenLeds) {
    const ModuleDef d = scope_formula_def("a = 1\nb = -1\nled2 = 1 / 0", {}, {named_jack("a", "cv"), named_jack("b", "audio")});
    const nlohmann::json j = preview(d, 0.01f, 16);
    const auto& traces = j["traces"];
    ASSERT_EQ(traces.size(), 6u);
    const char* ids[] = {"a", "b", "led1", "led2", "led3", "led4"};
    const char* names[] = {"Jack a", "Jack b", "LED 1", "LED 2", "LED 3", "LED 4"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(traces[i]["id"], ids[i]);
        EXPECT_EQ(traces[i]["name"], names[i]);
        EXPECT_EQ(traces[i]["led"], i >= 2);
    }
    EXPECT_EQ(traces[0]["min"][0], 1.0);
    EXPECT_EQ(traces[1]["max"][15], -1.0);
    EXPECT_EQ(traces[3]["max"][0], 0.0);  // an infinite LED shows 0
    // Without an LED assignment there are no LED traces.
    EXPECT_EQ(preview(scope_formula_def("out = led1"), 0.01f, 16)["traces"].size(), 1u);
}

TEST(ScopePreview, TestSignalsByJackKind) {
    const ModuleDef d = scope_formula_def("a = x\ng = y\nc = z", {named_jack("x", "audio"), named_jack("y", "gate"), named_jack("z", "cv")},
                                {named_jack("a", "audio"), named_jack("g", "gate"), named_jack("c", "cv")});
    // 1 s in 16 columns of 62.5 ms: the 110 Hz saw spans about +-5 V in each.
    const nlohmann::json j = preview(d, 1.0f, 16);
    for (std::size_t c = 0; c < 16; ++c) {
        EXPECT_NEAR(j["traces"][0]["min"][c].get<double>(), -5.0, 0.02);
        EXPECT_NEAR(j["traces"][0]["max"][c].get<double>(), 5.0, 0.02);
        EXPECT_EQ(j["traces"][2]["max"][c].get<double>(), 0.0);
    }
    // 0.1 s in 16 columns of 6.25 ms: the gate stays low until 20 ms.
    const nlohmann::json early = preview(d, 0.1f, 16);
    const auto& gate = early["traces"][1]["max"];
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(gate[c].get<double>(), 0.0) << c;
    EXPECT_EQ(gate[3].get<double>(), 10.0);
    // The 2 Hz gate is high for 40 % of each period: 20 ms to 220 ms, 520 ms to 720 ms.
    const nlohmann::json gates = preview(d, 1.0f, 100);
    const auto& g = gates["traces"][1];
    EXPECT_EQ(g["min"][10].get<double>(), 10.0);  // 100 to 110 ms
    EXPECT_EQ(g["max"][30].get<double>(), 0.0);   // 300 to 310 ms
    EXPECT_EQ(g["min"][60].get<double>(), 10.0);  // 600 to 610 ms
}

TEST(ScopePreview, ValuesRoundToThreeDecimalsHalfAwayFromZero) {
    const ModuleDef d = scope_formula_def("a = 0.0005\nb = -0.0005\nc = 1.2344\ne = 1 / 3",
                                {}, {named_jack("a", "cv"), named_jack("b", "cv"), named_jack("c", "cv"), named_jack("e", "cv")});
    const nlohmann::json j = preview(d, 0.01f, 16);
    EXPECT_EQ(j["traces"][0]["max"][0].get<double>(), 0.001);
    EXPECT_EQ(j["traces"][1]["max"][0].get<double>(), -0.001);
    EXPECT_EQ(j["traces"][2]["max"][0].get<double>(), 1.234);
    EXPECT_EQ(j["traces"][3]["max"][0].get<double>(), 0.333);
}

// Definitions beyond the limits of validation still stay within the scope's bounds.
TEST(ScopePreview, BoundedForAnyDefinition) {
    std::vector<PortDef> ins, outs;
    std::string code = "led1 = 1\n";
    for (int k = 0; k < 20; ++k) {
        ins.push_back(named_jack("i" + std::to_string(k), "gate"));
        outs.push_back(named_jack("o" + std::to_string(k), "cv"));
        code += "o" + std::to_string(k) + " = i" + std::to_string(k) + " + connected(i" + std::to_string(k) + ")\n";
    }
    ModuleDef wide = scope_formula_def(code, ins, outs);
    for (int k = 0; k < 40; ++k) wide.params.push_back(ParamDef{"p" + std::to_string(k), "P", 0, 1, 0.5f, "", "lin", {}});
    const nlohmann::json j = preview(wide, 0.1f, 16);
    ASSERT_EQ(j["traces"].size(), 20u);  // the first 16 outputs, then the 4 LEDs
    EXPECT_EQ(j["traces"][15]["id"], "o15");
    EXPECT_EQ(j["traces"][15]["max"][15].get<double>(), 11.0);  // the gate plus its connected flag
    EXPECT_EQ(j["traces"][16]["id"], "led1");
    // A formula near the op limit runs its samples and ends.
    std::string longest = "out = 1";
    for (int k = 0; k < 2700; ++k) longest += "+sin(1)";  // 8102 ops of the 8192 allowed
    EXPECT_EQ(preview(scope_formula_def(longest), 0.01f, 16)["traces"][0]["max"].size(), 16u);
}
