// Utilities: attenuverters (ATTEN), gate logic (LOGIC), a clock divider
// (DIVIDER) and two Euclidean rhythms (EUCLID).
#include <array>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/common.h"
#include "modules/euclid.h"

namespace vantorium::modules {
namespace {

// ---------------------------------------------------------------- ATTEN

constexpr std::size_t ATTENU_CHANNELS = 3;
// This is also the stride from one channel's controls to the same controls of the next.
constexpr std::size_t ATTENU_CHANNEL_PARAMS = 2;  // a level and an offset per channel

// Levels and offsets alternate, so channel k (from 0) has its level at 2k and its offset at 2k +
// 1. process() computes indices from this layout instead of naming each control.
enum AttenuParam : std::size_t { ATTENU_P_A1, ATTENU_P_O1, ATTENU_P_A2, ATTENU_P_O2, ATTENU_P_A3, ATTENU_P_O3 };
enum AttenuInput : std::size_t { ATTENU_IN_I1, ATTENU_IN_I2, ATTENU_IN_I3 };
enum AttenuOutput : std::size_t { ATTENU_OUT_S1, ATTENU_OUT_S2, ATTENU_OUT_S3, ATTENU_OUT_SUM };

constexpr ParamInfo ATTENU_PARAMS[] = {
    p("a1", "Level 1", -1.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("o1", "Offset 1", -5.0f, 5.0f, 0.0f, "V", Curve::Lin),
    p("a2", "Level 2", -1.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("o2", "Offset 2", -5.0f, 5.0f, 0.0f, "V", Curve::Lin),
    p("a3", "Level 3", -1.0f, 1.0f, 1.0f, "%", Curve::Lin),
    p("o3", "Offset 3", -5.0f, 5.0f, 0.0f, "V", Curve::Lin),
};
constexpr PortInfo ATTENU_INPUTS[] = {
    port("i1", "Input 1", PortKind::Cv),
    port("i2", "Input 2", PortKind::Cv),
    port("i3", "Input 3", PortKind::Cv),
};
constexpr PortInfo ATTENU_OUTPUTS[] = {
    port("s1", "Out 1", PortKind::Cv),
    port("s2", "Out 2", PortKind::Cv),
    port("s3", "Out 3", PortKind::Cv),
    port("sum", "Sum", PortKind::Cv),
};
// Checks the numbered ids against the interleaved layout: a1, a2, a3 lie two apart, and so do o1,
// o2, o3. Reordering the table without the enum fails here.
static_assert(named_indices(ATTENU_PARAMS, {{ATTENU_P_A1, "a", ATTENU_CHANNELS, 1, ATTENU_CHANNEL_PARAMS},
                                            {ATTENU_P_O1, "o", ATTENU_CHANNELS, 1, ATTENU_CHANNEL_PARAMS}}));
static_assert(named_indices(ATTENU_INPUTS, {{ATTENU_IN_I1, "i", ATTENU_CHANNELS, 1}}));
static_assert(named_indices(ATTENU_OUTPUTS, {{ATTENU_OUT_S1, "s", ATTENU_CHANNELS, 1}, {ATTENU_OUT_SUM, "sum"}}));

constexpr ModuleInfo ATTENU{
    .type_id = "attenu",
    .name = "ATTEN",
    .category = CAT_EFFECTS,
    .description = "Three attenuverters with offset, plus their sum. With no cable, each input is +5 V: the "
                   "module becomes a manual voltage source.",
    .params = ATTENU_PARAMS,
    .inputs = ATTENU_INPUTS,
    .outputs = ATTENU_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// With this as input, a level of -1..1 spans -5..5 V, and the offset can extend that to -10..10 V.
constexpr float UNPATCHED_VOLTS = 5.0f;

// Keeps no state between samples: each output depends on the current inputs and knobs alone.
class Attenu final : public PlainModule<Attenu> {
public:
    explicit Attenu(float /*sr*/) {}
    const ModuleInfo& info() const override { return ATTENU; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        float sum = 0.0f;
        for (std::size_t k = 0; k < ATTENU_CHANNELS; ++k) {
            const std::size_t in = ATTENU_IN_I1 + k;
            const std::size_t prm = ATTENU_CHANNEL_PARAMS * k;
            // The test is for a cable, not for a zero voltage: a patched input resting at 0 V
            // stays 0 and yields just the offset.
            const float x = io.is_connected(in) ? io.inputs[in] : UNPATCHED_VOLTS;
            // The offset is added after scaling, so the level does not affect it: 3 V at level
            // -0.5 with offset 1 V gives -0.5 V.
            const float y = x * io.params[ATTENU_P_A1 + prm] + io.params[ATTENU_P_O1 + prm];
            io.outputs[ATTENU_OUT_S1 + k] = y;
            // Unpatched channels count too. With the default knobs and no cables, each adds 5 V
            // and the sum reads 15 V, as nothing limits it. A channel leaves the sum when its
            // level and offset are both 0.
            sum += y;
        }
        io.outputs[ATTENU_OUT_SUM] = sum;
    }
};

// ---------------------------------------------------------------- LOGIC

enum LogiqueParam : std::size_t { LOGIQUE_P_THRESHOLD };
// The comparator's port id is "in", though its index here is called COMPARE. The static_assert
// below pairs the two.
enum LogiqueInput : std::size_t { LOGIQUE_IN_A, LOGIQUE_IN_B, LOGIQUE_IN_COMPARE };
enum LogiqueOutput : std::size_t {
    LOGIQUE_OUT_AND,
    LOGIQUE_OUT_OR,
    LOGIQUE_OUT_XOR,
    LOGIQUE_OUT_NOT,
    LOGIQUE_OUT_COMP,
};

constexpr ParamInfo LOGIQUE_PARAMS[] = {
    p("threshold", "Threshold", -5.0f, 5.0f, 0.0f, "V", Curve::Lin),
};
constexpr PortInfo LOGIQUE_INPUTS[] = {
    port("a", "A", PortKind::Gate),
    port("b", "B", PortKind::Gate),
    port("in", "Compare", PortKind::Cv),
};
constexpr PortInfo LOGIQUE_OUTPUTS[] = {
    port("and", "AND", PortKind::Gate),
    port("or", "OR", PortKind::Gate),
    port("xor", "XOR", PortKind::Gate),
    port("not", "NOT A", PortKind::Gate),
    port("comp", "Compared", PortKind::Gate),
};
static_assert(named_indices(LOGIQUE_PARAMS, {{LOGIQUE_P_THRESHOLD, "threshold"}}));
static_assert(named_indices(LOGIQUE_INPUTS, {{LOGIQUE_IN_A, "a"}, {LOGIQUE_IN_B, "b"}, {LOGIQUE_IN_COMPARE, "in"}}));
static_assert(named_indices(LOGIQUE_OUTPUTS, {{LOGIQUE_OUT_AND, "and"}, {LOGIQUE_OUT_OR, "or"},
                                              {LOGIQUE_OUT_XOR, "xor"}, {LOGIQUE_OUT_NOT, "not"},
                                              {LOGIQUE_OUT_COMP, "comp"}}));

constexpr ModuleInfo LOGIQUE{
    .type_id = "logique",
    .name = "LOGIC",
    .category = CAT_EFFECTS,
    .description = "Logic gates on two gates (AND, OR, XOR, NOT) and an adjustable voltage comparator.",
    .params = LOGIQUE_PARAMS,
    .inputs = LOGIQUE_INPUTS,
    .outputs = LOGIQUE_OUTPUTS,
    .hp = 6,
    .lights = 0,
};

// The two gate inputs go through Schmitt triggers, whose state lasts between samples, while the
// comparator works on the raw voltage and shares nothing with them.
class Logique final : public PlainModule<Logique> {
public:
    explicit Logique(float /*sr*/) {}
    const ModuleInfo& info() const override { return LOGIQUE; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        // Both triggers must take in the current sample before is_high() is read below, or the
        // logic would work on the previous one. Their return values, used as clock edges elsewhere
        // in this file, are not needed here because these outputs follow levels.
        a_.process(io.inputs[LOGIQUE_IN_A]);
        b_.process(io.inputs[LOGIQUE_IN_B]);
        const bool a = a_.is_high(), b = b_.is_high();
        io.outputs[LOGIQUE_OUT_AND] = gate_volts(a && b);
        io.outputs[LOGIQUE_OUT_OR] = gate_volts(a || b);
        // As a and b are plain booleans, "not equal" is exactly XOR.
        io.outputs[LOGIQUE_OUT_XOR] = gate_volts(a != b);
        io.outputs[LOGIQUE_OUT_NOT] = gate_volts(!a);
        // The comparison is strict, so an input equal to the threshold gives a low gate, as does a
        // NaN.
        io.outputs[LOGIQUE_OUT_COMP] = gate_volts(io.inputs[LOGIQUE_IN_COMPARE] > io.params[LOGIQUE_P_THRESHOLD]);
    }

private:
    dsp::Schmitt a_, b_;
};

// ---------------------------------------------------------------- DIVIDER

enum DiviseurInput : std::size_t { DIVISEUR_IN_CLOCK, DIVISEUR_IN_RESET };
// Must keep the order of DIVS: process() writes output DIVISEUR_OUT_D2 + k from DIVS[k]. The
// static_assert on the port ids does not look at DIVS.
enum DiviseurOutput : std::size_t {
    DIVISEUR_OUT_D2,
    DIVISEUR_OUT_D3,
    DIVISEUR_OUT_D4,
    DIVISEUR_OUT_D5,
    DIVISEUR_OUT_D6,
    DIVISEUR_OUT_D8,
    DIVISEUR_OUT_D16,
};

constexpr PortInfo DIVISEUR_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo DIVISEUR_OUTPUTS[] = {
    port("d2", "÷2", PortKind::Gate),
    port("d3", "÷3", PortKind::Gate),
    port("d4", "÷4", PortKind::Gate),
    port("d5", "÷5", PortKind::Gate),
    port("d6", "÷6", PortKind::Gate),
    port("d8", "÷8", PortKind::Gate),
    port("d16", "÷16", PortKind::Gate),
};
static_assert(named_indices(DIVISEUR_INPUTS, {{DIVISEUR_IN_CLOCK, "clock"}, {DIVISEUR_IN_RESET, "reset"}}));
static_assert(named_indices(DIVISEUR_OUTPUTS, {{DIVISEUR_OUT_D2, "d2"}, {DIVISEUR_OUT_D3, "d3"},
                                               {DIVISEUR_OUT_D4, "d4"}, {DIVISEUR_OUT_D5, "d5"},
                                               {DIVISEUR_OUT_D6, "d6"}, {DIVISEUR_OUT_D8, "d8"},
                                               {DIVISEUR_OUT_D16, "d16"}}));

constexpr ModuleInfo DIVISEUR{
    .type_id = "diviseur",
    .name = "DIVIDER",
    .category = CAT_SEQUENCING,
    .description = "Clock divider: seven synced outputs dividing by 2, 3, 4, 5, 6, 8 and 16, with reset.",
    .params = {},
    .inputs = DIVISEUR_INPUTS,
    .outputs = DIVISEUR_OUTPUTS,
    .hp = 4,
    .lights = 0,
};

// Changing a divisor also means checking that DIVISEUR_WRAP is still a multiple of it, and that
// the port names still tell the truth.
constexpr std::array<std::uint32_t, 7> DIVS = {2, 3, 4, 5, 6, 8, 16};
// A common multiple of every divisor, so the outputs stay in phase across the wrap.
constexpr std::uint32_t DIVISEUR_WRAP = 720;

// One counter of clock pulses drives all seven outputs, each taking its own remainder, so the
// divisions cannot drift apart. Count 0 is the shared downbeat on which every output is high.
class Diviseur final : public PlainModule<Diviseur> {
public:
    explicit Diviseur(float /*sr*/) {}
    const ModuleInfo& info() const override { return DIVISEUR; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        // Reset is handled before the clock so that when both rise in the same sample, that pulse
        // already counts as the downbeat. A reset alone pulls all outputs low until the next clock
        // edge.
        if (reset_.process(io.inputs[DIVISEUR_IN_RESET])) started_ = false;
        if (clock_.process(io.inputs[DIVISEUR_IN_CLOCK])) {
            // The first pulse after construction or a reset lands on count 0 instead of advancing
            // to 1. Otherwise the downbeat would be skipped.
            if (started_) {
                // Counts run 0 to 719. After 719 comes 0, which has the same remainder as 720 for
                // each divisor: 720 is 45 x 16 and 144 x 5.
                count_ = (count_ + 1) % DIVISEUR_WRAP;
            } else {
                count_ = 0;
                started_ = true;
            }
        }
        for (std::size_t k = 0; k < DIVS.size(); ++k) {
            const std::uint32_t n = DIVS[k];
            // The gate is high for the first half of each cycle, rounded up for odd divisors: ÷4
            // is high on counts 0 and 1 of four, ÷3 on 0 and 1 of three, ÷5 on 0 to 2 of five. Its
            // length is measured in whole clock periods, whatever the width of the clock pulse.
            io.outputs[DIVISEUR_OUT_D2 + k] = gate_volts(started_ && count_ % n < (n + 1) / 2);
        }
    }

private:
    dsp::Schmitt clock_, reset_;
    std::uint32_t count_ = 0;
    // False until the first clock edge after construction or a reset. It tells "waiting for the
    // downbeat" from "on the downbeat", both of which can have count_ at 0.
    bool started_ = false;
};

// ---------------------------------------------------------------- EUCLID

enum EuclideParam : std::size_t {
    EUCLIDE_P_STEPS_A,
    EUCLIDE_P_HITS_A,
    EUCLIDE_P_ROT_A,
    EUCLIDE_P_STEPS_B,
    EUCLIDE_P_HITS_B,
    EUCLIDE_P_ROT_B,
};
enum EuclideInput : std::size_t { EUCLIDE_IN_CLOCK, EUCLIDE_IN_RESET };
// The A and B outputs come first, then their complements. process() writes them by name, so no
// stride applies here.
enum EuclideOutput : std::size_t { EUCLIDE_OUT_A, EUCLIDE_OUT_B, EUCLIDE_OUT_NA, EUCLIDE_OUT_NB };
// Rhythm B's controls follow A's in the same order.
constexpr std::size_t EUCLIDE_RHYTHM_PARAMS = EUCLIDE_P_STEPS_B - EUCLIDE_P_STEPS_A;

constexpr ParamInfo EUCLIDE_PARAMS[] = {
    p("steps_a", "Steps A", 1.0f, 32.0f, 16.0f, "steps", Curve::Step),
    p("hits_a", "Hits A", 0.0f, 32.0f, 5.0f, "", Curve::Step),
    p("rot_a", "Rotate A", 0.0f, 31.0f, 0.0f, "", Curve::Step),
    p("steps_b", "Steps B", 1.0f, 32.0f, 8.0f, "steps", Curve::Step),
    p("hits_b", "Hits B", 0.0f, 32.0f, 3.0f, "", Curve::Step),
    p("rot_b", "Rotate B", 0.0f, 31.0f, 2.0f, "", Curve::Step),
};
constexpr PortInfo EUCLIDE_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
};
constexpr PortInfo EUCLIDE_OUTPUTS[] = {
    port("a", "A", PortKind::Gate),
    port("b", "B", PortKind::Gate),
    port("na", "Not A", PortKind::Gate),
    port("nb", "Not B", PortKind::Gate),
};
static_assert(named_indices(EUCLIDE_PARAMS, {{EUCLIDE_P_STEPS_A, "steps_a"}, {EUCLIDE_P_HITS_A, "hits_a"},
                                             {EUCLIDE_P_ROT_A, "rot_a"}, {EUCLIDE_P_STEPS_B, "steps_b"},
                                             {EUCLIDE_P_HITS_B, "hits_b"}, {EUCLIDE_P_ROT_B, "rot_b"}}));
// process() reaches B's steps, hits and rotation by adding the same stride to A's indices. The
// stride is derived from the steps alone, so the other two are checked here.
static_assert(EUCLIDE_P_HITS_B - EUCLIDE_P_HITS_A == EUCLIDE_RHYTHM_PARAMS &&
              EUCLIDE_P_ROT_B - EUCLIDE_P_ROT_A == EUCLIDE_RHYTHM_PARAMS);
static_assert(named_indices(EUCLIDE_INPUTS, {{EUCLIDE_IN_CLOCK, "clock"}, {EUCLIDE_IN_RESET, "reset"}}));
static_assert(named_indices(EUCLIDE_OUTPUTS, {{EUCLIDE_OUT_A, "a"}, {EUCLIDE_OUT_B, "b"}, {EUCLIDE_OUT_NA, "na"},
                                              {EUCLIDE_OUT_NB, "nb"}}));

constexpr ModuleInfo EUCLIDE{
    .type_id = "euclide",
    .name = "EUCLID",
    .category = CAT_SEQUENCING,
    .description = "Two Euclidean rhythms: N hits spread as evenly as possible over M steps, with rotation. "
                   "Rhythms from all over the world in three knobs.",
    .params = EUCLIDE_PARAMS,
    .inputs = EUCLIDE_INPUTS,
    .outputs = EUCLIDE_OUTPUTS,
    .hp = 8,
    .lights = 2,
};

// The step count wraps here: 2^6 * 3^2 * 5 * 7 * 11 * 13, a multiple of every
// step count up to 16 (and of the even ones up to 32), which so never jump.
constexpr std::uint32_t EUCLIDE_WRAP = 2882880;

// Both rhythms read one shared step counter, each reduced by its own length. Whether a step is a
// hit is decided on the rising clock edge and held until the next, while the gates themselves
// follow the clock's high time.
class Euclide final : public PlainModule<Euclide> {
public:
    explicit Euclide(float /*sr*/) {}
    const ModuleInfo& info() const override { return EUCLIDE; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        // Comes before the clock for the same reason as in Diviseur: a reset and a clock edge in
        // the same sample start the pattern at step 0 on that very pulse.
        if (reset_.process(io.inputs[EUCLIDE_IN_RESET])) started_ = false;
        if (clock_.process(io.inputs[EUCLIDE_IN_CLOCK])) {
            if (started_) {
                step_ = (step_ + 1) % EUCLIDE_WRAP;
            } else {
                step_ = 0;
                started_ = true;
            }
            // The knobs are read on a clock edge only, so turning one in the middle of a step
            // cannot change or cut a gate already sounding. The new setting is heard from the next
            // pulse.
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t prm = EUCLIDE_RHYTHM_PARAMS * k;
                const auto s = saturate_cast<std::uint32_t>(io.params[EUCLIDE_P_STEPS_A + prm]);
                const auto h = saturate_cast<std::uint32_t>(io.params[EUCLIDE_P_HITS_A + prm]);
                const auto r = saturate_cast<std::uint32_t>(io.params[EUCLIDE_P_ROT_A + prm]);
                // The guard avoids a modulo by zero if the step count converts to 0. Lengths may
                // differ: with 5 and 8 steps, A repeats every 5 pulses, B every 8, and the pair
                // lines up again after 40.
                hit_[k] = euclid_hit(step_ % (s < 1 ? 1 : s), s, h, r);
            }
        }
        // A reset leaves hit_ holding the old step's result, so started_ is what silences the
        // outputs when the clock is still high at that moment. They return with the next rising
        // edge.
        const bool high = clock_.is_high() && started_;
        io.outputs[EUCLIDE_OUT_A] = gate_volts(high && hit_[0]);
        io.outputs[EUCLIDE_OUT_B] = gate_volts(high && hit_[1]);
        // The complement sounds on the steps A leaves empty, and is low between clock pulses like
        // A itself. On a running pattern each clock pulse therefore goes to exactly one of A and
        // Not A.
        io.outputs[EUCLIDE_OUT_NA] = gate_volts(high && !hit_[0]);
        io.outputs[EUCLIDE_OUT_NB] = gate_volts(high && !hit_[1]);
    }

    // Shows the state process() left behind and advances nothing, so it can be called at a
    // different rate from the audio. The two entries match the light count declared in EUCLIDE.
    void lights(std::array<float, MAX_LIGHTS>& out) override {
        const bool high = clock_.is_high();
        out[0] = hit_[0] && high ? 1.0f : 0.0f;
        out[1] = hit_[1] && high ? 1.0f : 0.0f;
    }

private:
    dsp::Schmitt clock_, reset_;
    std::uint32_t step_ = 0;
    bool started_ = false;
    // One flag per rhythm, A then B, rewritten on each clock edge. Both start false, so no hit is
    // reported before the first pulse.
    std::array<bool, 2> hit_{};
};

}  // namespace

// Each entry pairs a descriptor with the factory for its class. The two must belong together,
// since info() on the created module returns that same descriptor.
const BuiltinType attenu_type{&ATTENU, make_module<Attenu>};
const BuiltinType logique_type{&LOGIQUE, make_module<Logique>};
const BuiltinType diviseur_type{&DIVISEUR, make_module<Diviseur>};
const BuiltinType euclide_type{&EUCLIDE, make_module<Euclide>};

}  // namespace vantorium::modules
