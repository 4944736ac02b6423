// Parameter value texts: named options, notes, ratios, counts, then units and plain numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "look/value_text.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

struct Case {
    std::string_view type_id;
    ParamInfo param;
    float value;
    std::string text;
};

ParamInfo step(std::string_view id, float min, float max, std::string_view unit = "") {
    return p(id, id, min, max, min, unit, Curve::Step);
}
ParamInfo lin(std::string_view id, std::string_view unit, float min = -100000.0f, float max = 100000.0f) {
    return p(id, id, min, max, 0.0f, unit, Curve::Lin);
}

template <std::size_t N>
void check(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type_id) + " " + std::string(c.param.id) + " " + std::to_string(c.value));
        EXPECT_EQ(param_value_text(c.type_id, c.param, c.value), c.text);
    }
}

const ParamInfo& builtin(std::string_view type_id, std::string_view param_id) {
    const ModuleInfo* info = modules::find_info(type_id);
    return info->params[*info->param_index(param_id)];
}

}  // namespace

TEST(ValueText, NamedOptionsOfStepParameters) {
    const Case cases[] = {
        {"arp", step("mode", 0, 3), 2, "Up-down"},
        {"arp", step("mode", 0, 3), 9, "Random"},  // the index is clamped to the list
        {"arp", step("mode", 0, 3), -3, "Up"},
        {"arp", step("chord", 0, 7), 7.4f, "Dim"},
        {"chords", step("chord", 0, 7), 0, "Major"},
        {"chords", step("inversion", 0, 3), 2.5f, "3rd inv."},  // 2.5 rounds away from zero
        {"pair", step("mode", 0, 3), 1, "Band-pass"},
        {"porte", step("mode", 0, 2), 0, "Filter + VCA"},
        {"table", step("bank", 0, 3), 2, "Formant"},
        {"drive", step("mode", 0, 3), 3, "Fuzz"},
        {"quartet", step("mode", 0, 2), 1, "Quadrature"},
        {"quartet", step("shape", 0, 3), 3, "Square"},
        {"midicv", step("priority", 0, 2), 2, "Highest"},
        {"midiclk", step("division", 0, 6), 6, "1 bar"},
        {"midiout", step("clock_in", 0, 3), 1, "1/16 notes"},
        {"anything", step("root", 0, 11), 10, "A#"},
        {"anything", step("model", 0, 3), 1, "FM"},
        {"quant", step("scale", 0, 7), 4, "Major penta"},
        {"pulsar", step("w1", 0, 3), 2, "Saw"},
        {"pulsar", step("x2", -8, 8), -4, "\u00f74"},
        {"pulsar", step("x2", -8, 8), 3, "\u00d73"},
        {"pulsar", step("x2", -8, 8), 1, "\u00d71"},
        {"pulsar", step("x2", -8, 8), -1, "\u00d71"},
        {"stage8", step("m3", 0, 3), 1, "Single"},
        {"stage8", step("c3", 1, 8), 3, "3 pulses"},
        {"stage8", step("c3", 1, 8), 1, "1 pulse"},
        {"stage8", step("cc", 1, 8), 3, "3 pulses"},  // the stage rule comes before the controller rule
        {"stage8", step("ccc", 1, 8), 3, "CC 3"},
        {"midicc", step("channel", 0, 16), 0, "Omni"},
        {"midicc", step("channel", 0, 16), 10, "Ch 10"},
        {"midicc", step("cc3", 0, 127), 74, "CC 74"},
        {"midiout", step("cc_a", 0, 127), 1, "CC 1"},
        {"miditrig", step("base", 0, 127), 36, "C2 (36)"},
        {"miditrig", step("base", 0, 127), 60, "C4 (60)"},
        {"miditrig", step("base", -12, 127), -1, "B-2 (-1)"},  // floor(−1 / 12) − 1 = −2
        {"arp", lin("mode", ""), 2, "2.00"},  // names are for Step parameters only
    };
    check(cases);
}

TEST(ValueText, UnitsAndPlainNumbers) {
    const Case cases[] = {
        {"x", lin("time", "s"), 0.25f, "250 ms"},
        {"x", lin("time", "s"), 1.5f, "1.50 s"},
        {"x", lin("time", "s"), -0.0015f, "-2 ms"},
        {"x", lin("mix", "%"), 0.5f, "50 %"},
        {"x", lin("level", "V"), 2.5f, "2.50 V"},
        {"x", lin("freq", "Hz"), 0.5f, "0.50 Hz"},
        {"x", lin("freq", "Hz"), 440.0f, "440 Hz"},
        {"x", lin("freq", "Hz"), 1234.0f, "1.23 kHz"},
        {"x", lin("freq", "Hz"), 999.6f, "1000 Hz"},
        {"x", step("n0", 0, 48, "st"), 0, "C1"},
        {"x", step("s9", 0, 48, "dt"), 12, "C2"},
        {"x", step("s1", -24, 24, "st"), -1, "B0"},
        {"x", step("s10", 0, 48, "st"), 3, "+3 semitones"},  // three characters: no note
        {"x", step("sx", 0, 48, "st"), 0, "+0 semitones"},
        {"x", lin("fine", "st"), 1.5f, "+1.50 semitones"},
        {"x", lin("fine", "st"), -0.25f, "-0.25 semitones"},
        {"x", lin("gain", "dB"), -6.0f, "-6.0 dB"},
        {"x", lin("gain", "dB"), 3.04f, "+3.0 dB"},
        {"x", lin("len", "ms"), 12.5f, "13 ms"},
        {"x", lin("tempo", "BPM"), 120.2f, "120 BPM"},
        {"x", step("oct", -4, 4, "oct"), 2, "+2 oct"},
        {"x", step("len", 1, 16, "steps"), 16, "16 steps"},
        {"x", step("len", 1, 16, "pas"), 3, "3 steps"},
        {"x", step("on", 0, 1), 0.6f, "on"},
        {"x", step("on", 0, 1), 0.5f, "off"},
        {"x", step("on", 0, 1, "x"), 1, "on x"},
        {"x", step("count", 0, 7), 3.5f, "4"},
        {"x", lin("amount", ""), 0.333f, "0.33"},
        {"x", lin("amount", "ratio"), 0.333f, "0.33 ratio"},
    };
    check(cases);
}

// Each rule that switches on a value, at its threshold and at the float just
// below (or above) it.
TEST(ValueText, EachUnitRuleOnBothSidesOfItsThresholds) {
    const auto below = [](float v) { return std::nextafter(v, -INFINITY); };
    const auto above = [](float v) { return std::nextafter(v, INFINITY); };
    const Case cases[] = {
        // Seconds from 1 up, milliseconds below: 0.99999994 s is 1000 ms.
        {"x", lin("time", "s"), 1.0f, "1.00 s"},
        {"x", lin("time", "s"), below(1.0f), "1000 ms"},
        // Kilohertz from 1000 up; whole hertz from 10 to below 1000; two decimals below 10.
        {"x", lin("freq", "Hz"), 1000.0f, "1.00 kHz"},
        {"x", lin("freq", "Hz"), below(1000.0f), "1000 Hz"},
        {"x", lin("freq", "Hz"), 10.0f, "10 Hz"},
        {"x", lin("freq", "Hz"), below(10.0f), "10.00 Hz"},
        {"x", lin("freq", "Hz"), 9.99f, "9.99 Hz"},
        // Signs always written: 0 is "+" (a Step "st" at 0 is above), below it "-".
        {"x", step("bend", -12, 12, "st"), -1, "-1 semitones"},
        {"x", lin("fine", "st"), 0.0f, "+0.00 semitones"},
        {"x", lin("fine", "st"), -0.01f, "-0.01 semitones"},
        {"x", lin("gain", "dB"), 0.0f, "+0.0 dB"},
        {"x", lin("gain", "dB"), -0.1f, "-0.1 dB"},
        {"x", step("oct", -4, 4, "oct"), 0, "+0 oct"},
        {"x", step("oct", -4, 4, "oct"), -1, "-1 oct"},
        // Note names turn over to the next octave at each C, also below C1.
        {"x", step("s1", -24, 48, "st"), 11, "B1"},
        {"x", step("s1", -24, 48, "st"), 12, "C2"},
        {"x", step("s1", -24, 48, "st"), -12, "C0"},
        {"x", step("s1", -24, 48, "st"), -13, "B-1"},
        // A Step parameter shows on/off up to a range of 1, its number beyond;
        // "on" from just above 0.5.
        {"x", step("on", 0, 1), above(0.5f), "on"},
        {"x", step("on", 0, above(1.0f)), 1, "1"},
    };
    check(cases);
}

TEST(ValueText, BuiltInParameters) {
    EXPECT_EQ(param_value_text("pas8", builtin("pas8", "s3"), 7), "G1");
    EXPECT_EQ(param_value_text("midicv", builtin("midicv", "bend"), 2), "+2 semitones");
    EXPECT_EQ(param_value_text("midicv", builtin("midicv", "transpose"), -1), "-1 oct");
    EXPECT_EQ(param_value_text("miditrig", builtin("miditrig", "base"), 36), "C2 (36)");
}

TEST(ValueText, ValuesBeyondTheIntegersSaturate) {
    // NaN counts as 0; the 32-bit range saturates, and negating its bottom does not overflow.
    EXPECT_EQ(param_value_text("midicc", step("channel", 0, 16), NAN), "Omni");
    EXPECT_EQ(param_value_text("midicc", step("channel", 0, 16), 1e20f), "Ch 2147483647");
    EXPECT_EQ(param_value_text("pulsar", step("x1", -8, 8), -1e20f), "\u00f72147483648");
    // −2147483648 mod 12 = 4 (E); floor(−2147483648 / 12) + 1 = −178956970.
    EXPECT_EQ(param_value_text("x", step("s1", -24, 24, "st"), -1e20f), "E-178956970");
    EXPECT_EQ(param_value_text("x", lin("time", "s"), -1e30f), "-9223372036854775808 ms");
}
