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

constexpr ModuleInfo ATTENU{
    "attenu", "ATTEN", CAT_EFFECTS,
    "Three attenuverters with offset, plus their sum. With no cable, each input is +5 V: the module "
    "becomes a manual voltage source.",
    ATTENU_PARAMS, ATTENU_INPUTS, ATTENU_OUTPUTS, 6, 0};

constexpr float UNPATCHED_VOLTS = 5.0f;

class Attenu final : public Module {
public:
    explicit Attenu(float /*sr*/) {}
    const ModuleInfo& info() const override { return ATTENU; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        enum { OUT_SUM = 3 };
        float sum = 0.0f;
        for (std::size_t k = 0; k < 3; ++k) {
            const float x = io.is_connected(k) ? io.inputs[k] : UNPATCHED_VOLTS;
            const float y = x * io.params[2 * k] + io.params[2 * k + 1];
            io.outputs[k] = y;
            sum += y;
        }
        io.outputs[OUT_SUM] = sum;
    }
};

// ---------------------------------------------------------------- LOGIC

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

constexpr ModuleInfo LOGIQUE{
    "logique", "LOGIC", CAT_EFFECTS,
    "Logic gates on two gates (AND, OR, XOR, NOT) and an adjustable voltage comparator.",
    LOGIQUE_PARAMS, LOGIQUE_INPUTS, LOGIQUE_OUTPUTS, 6, 0};

class Logique final : public Module {
public:
    explicit Logique(float /*sr*/) {}
    const ModuleInfo& info() const override { return LOGIQUE; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        enum { P_THRESHOLD };
        enum { IN_A, IN_B, IN_COMPARE };
        enum { OUT_AND, OUT_OR, OUT_XOR, OUT_NOT, OUT_COMP };
        a_.process(io.inputs[IN_A]);
        b_.process(io.inputs[IN_B]);
        const bool a = a_.is_high(), b = b_.is_high();
        io.outputs[OUT_AND] = gate_volts(a && b);
        io.outputs[OUT_OR] = gate_volts(a || b);
        io.outputs[OUT_XOR] = gate_volts(a != b);
        io.outputs[OUT_NOT] = gate_volts(!a);
        io.outputs[OUT_COMP] = gate_volts(io.inputs[IN_COMPARE] > io.params[P_THRESHOLD]);
    }

private:
    dsp::Schmitt a_, b_;
};

// ---------------------------------------------------------------- DIVIDER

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

constexpr ModuleInfo DIVISEUR{
    "diviseur", "DIVIDER", CAT_SEQUENCING,
    "Clock divider: seven synced outputs dividing by 2, 3, 4, 5, 6, 8 and 16, with reset.",
    {}, DIVISEUR_INPUTS, DIVISEUR_OUTPUTS, 4, 0};

constexpr std::array<std::uint32_t, 7> DIVS = {2, 3, 4, 5, 6, 8, 16};
// A common multiple of every divisor, so the outputs stay in phase across the wrap.
constexpr std::uint32_t DIVISEUR_WRAP = 720;

class Diviseur final : public Module {
public:
    explicit Diviseur(float /*sr*/) {}
    const ModuleInfo& info() const override { return DIVISEUR; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        enum { IN_CLOCK, IN_RESET };
        if (reset_.process(io.inputs[IN_RESET])) started_ = false;
        if (clock_.process(io.inputs[IN_CLOCK])) {
            if (started_) {
                count_ = (count_ + 1) % DIVISEUR_WRAP;
            } else {
                count_ = 0;
                started_ = true;
            }
        }
        for (std::size_t k = 0; k < DIVS.size(); ++k) {
            const std::uint32_t n = DIVS[k];
            io.outputs[k] = gate_volts(started_ && count_ % n < (n + 1) / 2);
        }
    }

private:
    dsp::Schmitt clock_, reset_;
    std::uint32_t count_ = 0;
    bool started_ = false;
};

// ---------------------------------------------------------------- EUCLID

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

constexpr ModuleInfo EUCLIDE{
    "euclide", "EUCLID", CAT_SEQUENCING,
    "Two Euclidean rhythms: N hits spread as evenly as possible over M steps, with rotation. Rhythms "
    "from all over the world in three knobs.",
    EUCLIDE_PARAMS, EUCLIDE_INPUTS, EUCLIDE_OUTPUTS, 8, 2};

// The step count wraps here: 2^6 * 3^2 * 5 * 7 * 11 * 13, a multiple of every
// step count up to 16 (and of the even ones up to 32), which so never jump.
constexpr std::uint32_t EUCLIDE_WRAP = 2882880;

class Euclide final : public Module {
public:
    explicit Euclide(float /*sr*/) {}
    const ModuleInfo& info() const override { return EUCLIDE; }

    void process(const Ctx& /*ctx*/, Io& io) override {
        enum { IN_CLOCK, IN_RESET };
        enum { OUT_A, OUT_B, OUT_NA, OUT_NB };
        if (reset_.process(io.inputs[IN_RESET])) started_ = false;
        if (clock_.process(io.inputs[IN_CLOCK])) {
            if (started_) {
                step_ = (step_ + 1) % EUCLIDE_WRAP;
            } else {
                step_ = 0;
                started_ = true;
            }
            for (std::size_t k = 0; k < 2; ++k) {
                const auto s = saturate_cast<std::uint32_t>(io.params[3 * k]);
                const auto h = saturate_cast<std::uint32_t>(io.params[3 * k + 1]);
                const auto r = saturate_cast<std::uint32_t>(io.params[3 * k + 2]);
                hit_[k] = euclid_hit(step_ % (s < 1 ? 1 : s), s, h, r);
            }
        }
        const bool high = clock_.is_high() && started_;
        io.outputs[OUT_A] = gate_volts(high && hit_[0]);
        io.outputs[OUT_B] = gate_volts(high && hit_[1]);
        io.outputs[OUT_NA] = gate_volts(high && !hit_[0]);
        io.outputs[OUT_NB] = gate_volts(high && !hit_[1]);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        const bool high = clock_.is_high();
        out[0] = hit_[0] && high ? 1.0f : 0.0f;
        out[1] = hit_[1] && high ? 1.0f : 0.0f;
    }

private:
    dsp::Schmitt clock_, reset_;
    std::uint32_t step_ = 0;
    bool started_ = false;
    std::array<bool, 2> hit_{};
};

}  // namespace

const BuiltinType attenu_type{&ATTENU, make_module<Attenu>};
const BuiltinType logique_type{&LOGIQUE, make_module<Logique>};
const BuiltinType diviseur_type{&DIVISEUR, make_module<Diviseur>};
const BuiltinType euclide_type{&EUCLIDE, make_module<Euclide>};

}  // namespace vantorium::modules
