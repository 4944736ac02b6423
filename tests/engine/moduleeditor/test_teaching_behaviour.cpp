// The teaching formulas run beside their modules. Entries marked exact must
// follow the module sample by sample; the others must at least stay finite
// and move.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formula/module.h"
#include "moduleeditor/derived.h"
#include "moduleeditor/teaching.h"
#include "modules/registry.h"
#include "support/numbers.h"
#include "usertypes/user_types.h"

using namespace vantorium;
using vantorium::test::SECOND;
using vantorium::test::SR;

namespace {

// What drives the inputs. Each input gets its own phase offset so that two
// gate inputs (a clock and a reset, say) do not move together.
struct Scenario {
    const char* name;
    float (*signal)(PortKind kind, std::size_t input, double t);
    std::uint32_t connected;  // inputs with a cable; the others read 0
};

double fract(double x) { return x - std::floor(x); }
double offset(std::size_t input) { return 0.37 * static_cast<double>(input); }

// The scope's test signals: a 110 Hz saw of +-5 V, a 2 Hz gate high 40 % from 20 ms, CV at 0.
float scope_signals(PortKind kind, std::size_t input, double t) {
    switch (kind) {
        case PortKind::Audio: return static_cast<float>((2.0 * fract(110.0 * t + offset(input)) - 1.0) * 5.0);
        case PortKind::Gate:
            return t >= 0.02 && fract((t - 0.02) * 2.0 + offset(input)) < 0.4 ? 10.0f : 0.0f;
        case PortKind::Cv: break;
    }
    return 0.0f;
}

// A 220 Hz sine of 4 V, a 40 Hz gate high 30 %, and a CV ramp from -5 V to +5 V over the second.
float ramps_and_fast_gates(PortKind kind, std::size_t input, double t) {
    switch (kind) {
        case PortKind::Audio: return static_cast<float>(4.0 * std::sin(6.283185307179586 * (220.0 * t + offset(input))));
        case PortKind::Gate: return fract(40.0 * t + offset(input)) < 0.3 ? 10.0f : 0.0f;
        case PortKind::Cv: return static_cast<float>(-5.0 + 10.0 * t);
    }
    return 0.0f;
}

// Slow triangles, so that gate inputs cross both detector thresholds slowly:
// 0 to 10 V at 3 Hz on gates, -2 to 8 V at 1.5 Hz on CVs; a 55 Hz saw on audio.
float slow_triangles(PortKind kind, std::size_t input, double t) {
    auto tri = [](double ph) { return 1.0 - 4.0 * std::fabs(fract(ph) - 0.5); };  // -1..1
    switch (kind) {
        case PortKind::Audio: return static_cast<float>((2.0 * fract(55.0 * t + offset(input)) - 1.0) * 5.0);
        case PortKind::Gate: return static_cast<float>(5.0 + 5.0 * tri(3.0 * t + offset(input)));
        case PortKind::Cv: return static_cast<float>(3.0 + 5.0 * tri(1.5 * t + offset(input)));
    }
    return 0.0f;
}

const Scenario SCENARIOS[] = {
    {"scope signals", scope_signals, 0xFFFFu},
    {"ramps and fast gates", ramps_and_fast_gates, 0xFFFFu},
    {"slow triangles", slow_triangles, 0xFFFFu},
    {"every other input unpatched", ramps_and_fast_gates, 0x5555u},
};

// The controls at their defaults, or every one at the same share of its range
// (Step controls rounded to a whole value, as a knob gives them).
std::array<float, MAX_PARAMS> controls(const ModuleInfo& info, float share) {
    std::array<float, MAX_PARAMS> c{};
    for (std::size_t k = 0; k < info.params.size(); ++k) {
        const ParamInfo& p = info.params[k];
        if (share < 0.0f) {
            c[k] = p.default_value;
            continue;
        }
        float v = p.min + share * (p.max - p.min);
        if (p.curve == Curve::Step) v = std::round(v);
        c[k] = std::clamp(v, p.min, p.max);
    }
    return c;
}
constexpr float SETTINGS[] = {-1.0f, 0.25f, 0.8f};  // -1: the defaults

std::unique_ptr<formula::FormulaModule> formula_module(std::string_view id) {
    auto def = formula_version_of(id);
    if (!def) return nullptr;
    static const ModuleInfo none{};
    auto m = formula::FormulaModule::create(def->code, formula_names(*def), SR, none);
    return m ? std::move(*m) : nullptr;
}

// The lowest and highest value a signal reached.
struct Range {
    float lo = INFINITY, hi = -INFINITY;
    void add(float v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    float width() const { return hi - lo; }
    float peak() const { return std::max(std::fabs(lo), std::fabs(hi)); }
};

void set_inputs(const ModuleInfo& info, const Scenario& sc, std::size_t sample, std::array<float, MAX_PORTS>& in) {
    const double t = static_cast<double>(sample) / SR;
    for (std::size_t k = 0; k < info.inputs.size(); ++k)
        in[k] = (sc.connected >> k) & 1u ? sc.signal(info.inputs[k].kind, k, t) : 0.0f;
}

// The largest difference between the module's outputs and the formula's.
struct Comparison {
    float worst = 0.0f;
    std::string where;
    std::array<Range, MAX_PORTS> covered;  // what each module output covered
};

void compare(std::string_view id, const Scenario& sc, float share, Comparison& result) {
    auto builtin = modules::create(id, SR);
    auto formula = formula_module(id);
    ASSERT_TRUE(builtin && formula) << id;
    const ModuleInfo& info = builtin->info();
    const auto params = controls(info, share);
    std::array<float, MAX_PORTS> in{}, out_b{}, out_f{};
    Ctx ctx;
    ctx.sr = SR;
    ctx.dt = 1.0f / SR;
    for (std::size_t i = 0; i < SECOND; ++i) {
        set_inputs(info, sc, i, in);
        Io io{params.data(), in.data(), out_b.data(), sc.connected};
        builtin->process(ctx, io);
        formula->tick(in, sc.connected, params, out_f);
        for (std::size_t k = 0; k < info.outputs.size(); ++k) {
            result.covered[k].add(out_b[k]);
            const float d = std::fabs(out_b[k] - out_f[k]);
            if (!(d <= result.worst)) {
                result.worst = std::isnan(d) ? INFINITY : d;
                result.where = std::string(info.outputs[k].id) + " at sample " + std::to_string(i) + ", " + sc.name +
                               (share < 0 ? ", defaults" : ", controls at " + std::to_string(share));
            }
        }
    }
}

// The tolerance: 1 mV, a fiftieth of a percent of a 5 V signal. Worst
// differences measured (g++ 12, x86-64, in the RelWithDebInfo build and in the
// Debug build with ASan alike) over 4 input scenarios x 3 control settings x
// one second at 48 kHz, each output on each sample:
//   ensemble  0.203 mV  (its delay times go through seconds and back, d / sr * sr)
//   trimode, vca, ondule, glide, porte, beats, horloge, diviseur, euclide,
//   ruban, mix4, quadvca, fade, attenu, adder, mult, logique, ring, skew:
//             0 (the same value on every sample)
constexpr float EXACT_TOLERANCE = 1e-3f;

}  // namespace

// The built-in types whose teaching entries have a formula, exact ones or not.
std::vector<std::string> types_with_formula(bool exact) {
    std::vector<std::string> ids;
    for (std::string_view id : modules::catalogue()) {
        const auto e = teaching_formula(id);
        if (e && e->formula_text && e->exact == exact) ids.emplace_back(id);
    }
    return ids;
}

std::string teaching_type_name(const ::testing::TestParamInfo<std::string>& p) { return p.param; }

class ExactEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(ExactEntry, FollowsItsModule) {
    const std::string& id = GetParam();
    Comparison c;
    for (const Scenario& sc : SCENARIOS)
        for (float share : SETTINGS) compare(id, sc, share, c);
    std::printf("  %-10s worst %.3g V (%s)\n", id.c_str(), c.worst,
                c.where.empty() ? "the same on every sample" : c.where.c_str());
    RecordProperty("worst_volts", std::to_string(c.worst));
    EXPECT_LE(c.worst, EXACT_TOLERANCE) << c.where;
    // The comparison means something only where the module's outputs move.
    const ModuleInfo& info = *modules::find_info(id);
    for (std::size_t k = 0; k < info.outputs.size(); ++k)
        EXPECT_GT(c.covered[k].width(), 0.5f) << info.outputs[k].id << " never moved";
}

INSTANTIATE_TEST_SUITE_P(TeachingBehaviour, ExactEntry, ::testing::ValuesIn(types_with_formula(true)), teaching_type_name);

namespace {

// The range of each output of a formula over one run, from the raw variables
// (before the module limits and cleans them), and whether any was not finite.
struct Ranges {
    std::array<Range, MAX_PORTS> out;
    bool finite = true;
};

void run_formula(std::string_view id, const Scenario& sc, float share, Ranges& r) {
    auto formula = formula_module(id);
    ASSERT_TRUE(formula) << id;
    const ModuleInfo& info = *modules::find_info(id);
    const auto params = controls(info, share);
    const formula::FormulaProgram& p = formula->program();
    std::array<float, MAX_PORTS> in{}, out{};
    for (std::size_t i = 0; i < SECOND; ++i) {
        set_inputs(info, sc, i, in);
        formula->tick(in, sc.connected, params, out);
        for (std::size_t k = 0; k < p.output_count; ++k) {
            const float v = formula->variables()[p.output_base + k];
            r.finite = r.finite && std::isfinite(v);
            r.out[k].add(v);
        }
    }
}

}  // namespace

class SimplifiedEntry : public ::testing::TestWithParam<std::string> {};

// Every scenario at the defaults, and the other two settings under the scope's signals.
TEST_P(SimplifiedEntry, StaysFiniteAndMoves) {
    const std::string& id = GetParam();
    const ModuleInfo& info = *modules::find_info(id);
    float widest = 0.0f;
    auto check = [&](const Scenario& sc, float share) {
        Ranges r;
        run_formula(id, sc, share, r);
        EXPECT_TRUE(r.finite) << sc.name << ", controls " << share;
        for (std::size_t k = 0; k < info.outputs.size(); ++k) {
            EXPECT_LT(r.out[k].peak(), formula::OUTPUT_LIMIT)
                << info.outputs[k].id << " runs away, " << sc.name << ", controls " << share;
            widest = std::max(widest, r.out[k].width());
        }
    };
    for (const Scenario& sc : SCENARIOS) check(sc, SETTINGS[0]);
    for (float share : {SETTINGS[1], SETTINGS[2]}) check(SCENARIOS[0], share);
    EXPECT_GT(widest, 0.5f) << "never moves";
}

INSTANTIATE_TEST_SUITE_P(TeachingBehaviour, SimplifiedEntry, ::testing::ValuesIn(types_with_formula(false)),
                         teaching_type_name);
