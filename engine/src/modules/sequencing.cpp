// Clocked sequencers and rhythm utilities: topographic drums, stage
// sequencer, arpeggiator, trigger sequencer, sequential switch, bursts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "modules/builtin.h"
#include "modules/chords.h"
#include "modules/common.h"
#include "modules/groove_map.h"

namespace vantorium::modules {

// --- groove map -------------------------------------------------------------
// Declared in groove_map.h, where the tests read it too.

float groove_hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
    // Each argument has its own odd multiplier, so the same numbers in another order give a
    // different mix. Unsigned overflow wraps by definition, which keeps the result repeatable.
    std::uint32_t x = (a * 0x9E3779B9u) ^ (b * 0x85EBCA6Bu) ^ (c * 0xC2B2AE35u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    // Only the low 16 bits count, so the result is one of 65536 levels from 0 to 1, both ends
    // included: 0xFFFF gives exactly 1.
    return static_cast<float>(x & 0xFFFFu) / 65535.0f;
}

const TopoMap& topo_map() {
    static const TopoMap map = [] {
        TopoMap m{};
        for (std::uint32_t nx = 0; nx < NODES; ++nx)
            for (std::uint32_t ny = 0; ny < NODES; ++ny) {
                // One number per node, used as the first hash argument: nx = 2 and ny = 3 give 13.
                const std::uint32_t style = nx * 5 + ny;
                const float busy = static_cast<float>(nx + ny) / 8.0f;
                for (std::uint32_t s = 0; s < TOPO_STEPS; ++s) {
                    // Each rule below passes its own draw number, so kick, snare and hat do not
                    // rise and fall together on a step. With no other source of chance, the map is
                    // the same in each run.
                    auto r = [&](std::uint32_t v) { return groove_hash(style, s, v); };
                    float kick;
                    // The tests run from coarse to fine, and the order matters because step 16
                    // also divides by 8 and by 4. Steps 0 and 16 get the full level, step 8 lies
                    // between 0.55 and 0.95, and the remaining even steps start at 0.15 and grow
                    // with `busy`.
                    if (s % 16 == 0)
                        kick = 1.0f;
                    else if (s % 8 == 0)
                        kick = 0.55f + 0.4f * r(1);
                    else if (s % 4 == 0 || s % 4 == 2)
                        kick = 0.15f + 0.6f * r(2) * busy;
                    else
                        kick = 0.3f * r(3) * busy;
                    float snare;
                    // Step 8 of each 16 is full at every node, and step 12 gets a fixed 0.5 only
                    // where nx is above 2. Elsewhere the level stays low: with busy at 0.5 it
                    // reaches at most 0.05 + 0.45 * 0.8 = 0.41.
                    if (s % 16 == 8)
                        snare = 1.0f;
                    else if (s % 16 == 12 && nx > 2)
                        snare = 0.5f;
                    else
                        snare = 0.05f + 0.45f * r(4) * (0.3f + busy);
                    float hat;
                    // Multiples of four lie between 0.85 and 1, the steps halfway between them
                    // from 0.4 to 0.9, and odd steps start at 0.1. A rising hat fill therefore
                    // tends to bring them in by that order.
                    if (s % 4 == 0)
                        hat = 0.85f + 0.15f * r(5);
                    else if (s % 4 == 2)
                        hat = 0.4f + 0.5f * r(6);
                    else
                        hat = 0.1f + 0.7f * r(7) * busy;
                    m[topo_index(nx, ny, 0, s)] = kick;
                    m[topo_index(nx, ny, 1, s)] = snare;
                    m[topo_index(nx, ny, 2, s)] = hat;
                }
            }
        return m;
    }();
    return map;
}

float topo_level(const TopoMap& map, std::size_t lane, float x, float y, std::size_t step) noexcept {
    // Each unit coordinate is stretched over four cells: x = 0.6 becomes 2.4, which is node 2 with
    // a remainder of 0.4 towards node 3.
    const float fx = x * 4.0f, fy = y * 4.0f;
    // Truncation is floor for the clamped, non-negative coordinates; NaN lands on node 0.
    const std::size_t x0 = step_trunc(fx, NODES - 1), y0 = step_trunc(fy, NODES - 1);
    const float kx = fx - static_cast<float>(x0), ky = fy - static_cast<float>(y0);
    auto at = [&](std::size_t i, std::size_t j) { return map[topo_index(i, j, lane, step)]; };
    // Bilinear blend: first along x on the two neighbouring rows, then between the rows along y.
    // With kx = 0.4 a row gives 60% of its left node and 40% of its right one, so moving over the
    // map has no jumps at cell borders.
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * kx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * kx;
    return a + (b - a) * ky;
}

namespace {

// --- TOPO -------------------------------------------------------------------

enum TopoParam : std::size_t { TOPO_P_X, TOPO_P_Y, TOPO_P_CHAOS, TOPO_P_FILL_BD, TOPO_P_FILL_SD, TOPO_P_FILL_HH };
enum TopoInput : std::size_t { TOPO_IN_CLOCK, TOPO_IN_RESET, TOPO_IN_X_CV, TOPO_IN_Y_CV };
enum TopoOutput : std::size_t { TOPO_OUT_BD, TOPO_OUT_SD, TOPO_OUT_HH, TOPO_OUT_ACCENT };

constexpr ParamInfo TOPO_PARAMS[] = {
    p("x", "Map X", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("y", "Map Y", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("chaos", "Chaos", 0.0f, 1.0f, 0.0f, "%", Curve::Lin),
    p("fill_bd", "Kick fill", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("fill_sd", "Snare fill", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
    p("fill_hh", "Hat fill", 0.0f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo TOPO_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
    port("x_cv", "X CV", PortKind::Cv),
    port("y_cv", "Y CV", PortKind::Cv),
};
constexpr PortInfo TOPO_OUTPUTS[] = {
    port("bd", "Kick", PortKind::Gate),
    port("sd", "Snare", PortKind::Gate),
    port("hh", "Hat", PortKind::Gate),
    port("accent", "Accent", PortKind::Gate),
};
// The enumerators index io.params directly, so they must follow the table's order. These checks
// stop the build when an entry is moved in one place only, which would otherwise read another
// knob.
static_assert(named_indices(TOPO_PARAMS, {{TOPO_P_X, "x"}, {TOPO_P_Y, "y"}, {TOPO_P_CHAOS, "chaos"},
                                          {TOPO_P_FILL_BD, "fill_bd"}, {TOPO_P_FILL_SD, "fill_sd"},
                                          {TOPO_P_FILL_HH, "fill_hh"}}));
static_assert(named_indices(TOPO_INPUTS, {{TOPO_IN_CLOCK, "clock"}, {TOPO_IN_RESET, "reset"}, {TOPO_IN_X_CV, "x_cv"},
                                          {TOPO_IN_Y_CV, "y_cv"}}));
static_assert(named_indices(TOPO_OUTPUTS, {{TOPO_OUT_BD, "bd"}, {TOPO_OUT_SD, "sd"}, {TOPO_OUT_HH, "hh"},
                                           {TOPO_OUT_ACCENT, "accent"}}));

constexpr ModuleInfo TOPO{
    .type_id = "topo",
    .name = "TOPO",
    .category = CAT_SEQUENCING,
    .description = "Topographic drum sequencer: a map of grooves. Move X and Y to travel between patterns, turn the "
                   "fills up for busier kick, snare and hats.",
    .params = TOPO_PARAMS,
    .inputs = TOPO_INPUTS,
    .outputs = TOPO_OUTPUTS,
    .hp = 10,
    .lights = 3,
};

class Topo final : public PlainModule<Topo> {
public:
    // Fetching the map here means the one-time build is done by the time the module exists, rather
    // than inside its first process call.
    explicit Topo(float /*sr*/) : map_(&topo_map()) {}

    const ModuleInfo& info() const override { return TOPO; }

    void process(const Ctx&, Io& io) override {
        // Reset is handled before the clock, so when both rise in the same sample the step goes to
        // -1 and then straight on to 0.
        if (reset_.process(io.inputs[TOPO_IN_RESET])) step_ = -1;
        if (clk_.process(io.inputs[TOPO_IN_CLOCK])) {
            step_ = (step_ + 1) % static_cast<int>(TOPO_STEPS);
            // Redrawn once per pass, at step 0, so each lane keeps one offset for the whole
            // pattern while the other random part changes on each step.
            if (step_ == 0)
                for (float& j : jitter_) j = rng_.bipolar();
            // Position, chaos and fills are read only when a clock arrives, so a knob moved
            // between clocks takes effect from the next step.
            const float x = cv_unit(io.params[TOPO_P_X], io.inputs[TOPO_IN_X_CV]);
            const float y = cv_unit(io.params[TOPO_P_Y], io.inputs[TOPO_IN_Y_CV]);
            const float chaos = io.params[TOPO_P_CHAOS];
            bool accent = false;
            for (std::size_t v = 0; v < TOPO_LANES; ++v) {
                // With chaos at 1 and both draws at 1, the shift is 0.35 * 1.5 = 0.525, enough to
                // lift a quiet step over the threshold. At 0 the map level stands unaltered,
                // though the generator still advances.
                const float lvl = topo_level(*map_, v, x, y, static_cast<std::size_t>(step_)) +
                                  chaos * 0.35f * (rng_.bipolar() + jitter_[v] * 0.5f);
                // The fill sets the threshold from the top: 0.5 lets levels above 0.5 through, and
                // 0 demands more than 1, so even a full-level step is silent without chaos. The
                // fill parameters must stay in lane order for the offset by v.
                hit_[v] = lvl > 1.0f - io.params[TOPO_P_FILL_BD + v];
                if (hit_[v] && lvl > 0.9f) accent = true;
            }
            hit_[TOPO_OUT_ACCENT] = accent;
        }
        // The hits are held from clock to clock, and the gates copy the clock's own width. After a
        // reset the outputs stay low until the next clock, whatever hits are still stored.
        const bool high = clk_.is_high() && step_ >= 0;
        for (std::size_t k = 0; k < hit_.size(); ++k) io.outputs[TOPO_OUT_BD + k] = gate_volts(high && hit_[k]);
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        for (std::size_t v = 0; v < TOPO_LANES; ++v) out[v] = clk_.is_high() && hit_[v] ? 1.0f : 0.0f;
    }

private:
    const TopoMap* map_;  // shared, built once
    int step_ = -1;
    dsp::Schmitt clk_, reset_;
    // The seed is fixed, so fresh modules fed the same signals make the same choices.
    dsp::Rng rng_{808};
    std::array<bool, std::size(TOPO_OUTPUTS)> hit_{};  // one per output, lanes then accent
    std::array<float, TOPO_LANES> jitter_{};
};

// --- STAGE-8 ----------------------------------------------------------------

constexpr int STAGES = 8;

// Three runs of eight come first: notes at 0 to 7, pulses at 8 to 15 and gate modes at 16 to 23,
// then length at 24, glide at 25 and octave at 26. A stage number can thus be added to the start
// of each run.
enum Stage8Param : std::size_t {
    STAGE8_P_N0,
    STAGE8_P_C0 = STAGE8_P_N0 + STAGES,
    STAGE8_P_M0 = STAGE8_P_C0 + STAGES,
    STAGE8_P_LENGTH = STAGE8_P_M0 + STAGES,
    STAGE8_P_GLIDE,
    STAGE8_P_OCTAVE,
};
enum Stage8Input : std::size_t { STAGE8_IN_CLOCK, STAGE8_IN_RESET, STAGE8_IN_TRANSPOSE };
enum Stage8Output : std::size_t { STAGE8_OUT_CV, STAGE8_OUT_GATE, STAGE8_OUT_EOC };

// With these defaults one pass takes 1 + 1 + 2 + 1 + 1 + 1 + 3 + 1 = 11 clocks, not 8.
constexpr ParamInfo STAGE8_PARAMS[] = {
    p("n0", "Note 1", 0.0f, 24.0f, 0.0f, "st", Curve::Step),
    p("n1", "Note 2", 0.0f, 24.0f, 3.0f, "st", Curve::Step),
    p("n2", "Note 3", 0.0f, 24.0f, 7.0f, "st", Curve::Step),
    p("n3", "Note 4", 0.0f, 24.0f, 10.0f, "st", Curve::Step),
    p("n4", "Note 5", 0.0f, 24.0f, 12.0f, "st", Curve::Step),
    p("n5", "Note 6", 0.0f, 24.0f, 10.0f, "st", Curve::Step),
    p("n6", "Note 7", 0.0f, 24.0f, 7.0f, "st", Curve::Step),
    p("n7", "Note 8", 0.0f, 24.0f, 5.0f, "st", Curve::Step),
    p("c0", "Pulses 1", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("c1", "Pulses 2", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("c2", "Pulses 3", 1.0f, 8.0f, 2.0f, "", Curve::Step),
    p("c3", "Pulses 4", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("c4", "Pulses 5", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("c5", "Pulses 6", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("c6", "Pulses 7", 1.0f, 8.0f, 3.0f, "", Curve::Step),
    p("c7", "Pulses 8", 1.0f, 8.0f, 1.0f, "", Curve::Step),
    p("m0", "Gate 1", 0.0f, 3.0f, 1.0f, "", Curve::Step),
    p("m1", "Gate 2", 0.0f, 3.0f, 1.0f, "", Curve::Step),
    p("m2", "Gate 3", 0.0f, 3.0f, 2.0f, "", Curve::Step),
    p("m3", "Gate 4", 0.0f, 3.0f, 1.0f, "", Curve::Step),
    p("m4", "Gate 5", 0.0f, 3.0f, 3.0f, "", Curve::Step),
    p("m5", "Gate 6", 0.0f, 3.0f, 1.0f, "", Curve::Step),
    p("m6", "Gate 7", 0.0f, 3.0f, 2.0f, "", Curve::Step),
    p("m7", "Gate 8", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("length", "Length", 1.0f, 8.0f, 8.0f, "steps", Curve::Step),
    p("glide", "Glide", 0.0f, 1.0f, 0.0f, "s", Curve::Lin),
    p("octave", "Octave", -3.0f, 3.0f, -1.0f, "oct", Curve::Step),
};
constexpr PortInfo STAGE8_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
    port("transpose", "Transpose", PortKind::Cv),
};
constexpr PortInfo STAGE8_OUTPUTS[] = {
    port("cv", "Pitch", PortKind::Cv),
    port("gate", "Gate", PortKind::Gate),
    port("eoc", "End", PortKind::Gate),
};
// An entry with a count covers a numbered run, so "n" with STAGES stands for n0 to n7.
static_assert(named_indices(STAGE8_PARAMS, {{STAGE8_P_N0, "n", STAGES}, {STAGE8_P_C0, "c", STAGES},
                                            {STAGE8_P_M0, "m", STAGES}, {STAGE8_P_LENGTH, "length"},
                                            {STAGE8_P_GLIDE, "glide"}, {STAGE8_P_OCTAVE, "octave"}}));
static_assert(named_indices(STAGE8_INPUTS, {{STAGE8_IN_CLOCK, "clock"}, {STAGE8_IN_RESET, "reset"},
                                            {STAGE8_IN_TRANSPOSE, "transpose"}}));
static_assert(named_indices(STAGE8_OUTPUTS, {{STAGE8_OUT_CV, "cv"}, {STAGE8_OUT_GATE, "gate"},
                                             {STAGE8_OUT_EOC, "eoc"}}));

constexpr ModuleInfo STAGE8{
    .type_id = "stage8",
    .name = "STAGE-8",
    .category = CAT_SEQUENCING,
    .description = "Stage sequencer: each of the 8 stages has a note, a number of pulses (it lasts that many clocks) "
                   "and a gate mode: rest, single, ratchet or hold.",
    .params = STAGE8_PARAMS,
    .inputs = STAGE8_INPUTS,
    .outputs = STAGE8_OUTPUTS,
    .hp = 20,
    .lights = 1,
};

// The fourth mode, hold, has no name here: value 3 falls to the default branch of the switch in
// process().
enum StageGate : int { GATE_REST = 0, GATE_SINGLE = 1, GATE_RATCHET = 2 };

class Stage8 final : public PlainModule<Stage8> {
public:
    explicit Stage8(float /*sr*/) {}

    const ModuleInfo& info() const override { return STAGE8; }

    void process(const Ctx& ctx, Io& io) override {
        // Pointers to the start of each run, so that the stage number alone indexes them.
        const float* note = io.params + STAGE8_P_N0;
        const float* pulses = io.params + STAGE8_P_C0;
        const float* mode = io.params + STAGE8_P_M0;
        const float length = io.params[STAGE8_P_LENGTH], glide = io.params[STAGE8_P_GLIDE],
                    octave = io.params[STAGE8_P_OCTAVE];

        if (reset_.process(io.inputs[STAGE8_IN_RESET])) {
            stage_ = -1;
            pulse_ = 0;
        }
        // Worked out on each sample, but used only when a stage ends, so a changed length waits
        // for the next stage boundary.
        const int len = std::clamp(round_cast<int>(length), 1, STAGES);
        if (clk_.process(io.inputs[STAGE8_IN_CLOCK])) {
            // The first clock after a start or a reset enters stage 0 without counting a pulse, so
            // stage 0 gets its full number of clocks and no end pulse is sent.
            if (stage_ < 0) {
                stage_ = 0;
                pulse_ = 0;
            } else {
                ++pulse_;
                // A stage with 2 pulses is entered at pulse 0, stays for the clock that makes it 1
                // and leaves on the one that makes it 2. Testing with >= also ends a stage whose
                // pulse count was lowered below the clocks already played.
                if (pulse_ >= round_cast<int>(pulses[stage_])) {
                    pulse_ = 0;
                    // A stage beyond a shortened length still plays out its pulses first.
                    if (++stage_ >= len) {
                        stage_ = 0;
                        // Set only on wrapping round to stage 0, so a reset sends no end pulse.
                        // The value is time left, which the countdown below consumes.
                        eoc_ = TRIG;
                    }
                }
            }
        }
        eoc_ = std::max(eoc_ - ctx.dt, 0.0f);
        // Before the first clock the pitch already heads for stage 0's note, so that note need not
        // glide in from elsewhere when its gate opens.
        const int s = std::max(stage_, 0);
        // One volt per octave: note 7 at octave -1 with no transpose gives 7 / 12 - 1, about
        // -0.417. Transpose is added on each sample and so acts between clocks too.
        const float target = note[s] / 12.0f + octave + io.inputs[STAGE8_IN_TRANSPOSE];
        // A glide below a millisecond jumps to the target at once, which avoids asking for a
        // coefficient with a time constant near zero.
        const float k = glide < 0.001f ? 1.0f : dsp::tau_coef(glide * 0.3f, ctx.dt);
        // The old value feeds the new one, so a single NaN on the transpose input would otherwise
        // stay in the pitch for good.
        cv_ = keep_finite(cv_ + (target - cv_) * k);
        const bool high = clk_.is_high() && stage_ >= 0;
        bool gate;
        // On a stage of three pulses, single gates only the first clock, ratchet gates all three,
        // and both last as long as the clock is high. Hold ignores the clock's low phases.
        switch (round_cast<int>(mode[s])) {
            case GATE_REST: gate = false; break;
            case GATE_SINGLE: gate = high && pulse_ == 0; break;
            case GATE_RATCHET: gate = high; break;
            // Hold stays up for the whole stage, so two hold stages in a row join without a new
            // gate edge. Before the first clock it is still low.
            default: gate = stage_ >= 0; break;
        }
        io.outputs[STAGE8_OUT_CV] = cv_;
        io.outputs[STAGE8_OUT_GATE] = gate_volts(gate);
        io.outputs[STAGE8_OUT_EOC] = gate_volts(eoc_ > 0.0f);
    }

    // This light carries the stage number from 0 to 7, not a brightness; the idle state also reads
    // as 0.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = static_cast<float>(std::max(stage_, 0)); }

private:
    int stage_ = -1;
    int pulse_ = 0;
    dsp::Schmitt clk_, reset_;
    float cv_ = 0.0f;
    float eoc_ = 0.0f;
};

// --- ARP --------------------------------------------------------------------

enum ArpParam : std::size_t { ARP_P_CHORD, ARP_P_MODE, ARP_P_OCTAVES, ARP_P_GATELEN };
enum ArpInput : std::size_t { ARP_IN_CLOCK, ARP_IN_RESET, ARP_IN_ROOT, ARP_IN_CHORD_CV };
enum ArpOutput : std::size_t { ARP_OUT_CV, ARP_OUT_GATE };

constexpr ParamInfo ARP_PARAMS[] = {
    p("chord", "Chord", 0.0f, 7.0f, 1.0f, "", Curve::Step),
    p("mode", "Mode", 0.0f, 3.0f, 0.0f, "", Curve::Step),
    p("octaves", "Octaves", 1.0f, 4.0f, 2.0f, "", Curve::Step),
    p("gatelen", "Gate", 0.05f, 1.0f, 0.5f, "%", Curve::Lin),
};
constexpr PortInfo ARP_INPUTS[] = {
    port("clock", "Clock", PortKind::Gate),
    port("reset", "Reset", PortKind::Gate),
    port("root", "Root V/OCT", PortKind::Cv),
    port("chord_cv", "Chord CV", PortKind::Cv),
};
constexpr PortInfo ARP_OUTPUTS[] = {port("cv", "Pitch", PortKind::Cv), port("gate", "Gate", PortKind::Gate)};
static_assert(named_indices(ARP_PARAMS, {{ARP_P_CHORD, "chord"}, {ARP_P_MODE, "mode"}, {ARP_P_OCTAVES, "octaves"},
                                         {ARP_P_GATELEN, "gatelen"}}));
static_assert(named_indices(ARP_INPUTS, {{ARP_IN_CLOCK, "clock"}, {ARP_IN_RESET, "reset"}, {ARP_IN_ROOT, "root"},
                                         {ARP_IN_CHORD_CV, "chord_cv"}}));
static_assert(named_indices(ARP_OUTPUTS, {{ARP_OUT_CV, "cv"}, {ARP_OUT_GATE, "gate"}}));

constexpr ModuleInfo ARP{
    .type_id = "arp",
    .name = "ARP",
    .category = CAT_SEQUENCING,
    .description = "Arpeggiator: plays the notes of a chord one by one on each clock, up, down, up-down or at random, "
                   "over one to four octaves.",
    .params = ARP_PARAMS,
    .inputs = ARP_INPUTS,
    .outputs = ARP_OUTPUTS,
    .hp = 8,
    .lights = 1,
};

// Random is value 3 and is handled by the default branch in process().
enum ArpMode : int { ARP_UP = 0, ARP_DOWN = 1, ARP_UP_DOWN = 2 };
constexpr int CHORD_NOTES_PLAYED = 3;  // the triad of each chord row
// Clock gaps outside these two limits, in seconds, do not change the measured period. A pause of
// ten seconds thus leaves the gate length at the last tempo.
constexpr float ARP_MIN_PERIOD = 0.005f;
constexpr float ARP_MAX_PERIOD = 4.0f;
constexpr float ARP_FLASH = 0.05f;

class Arp final : public PlainModule<Arp> {
public:
    explicit Arp(float /*sr*/) {}

    const ModuleInfo& info() const override { return ARP; }

    void process(const Ctx& ctx, Io& io) override {
        if (reset_.process(io.inputs[ARP_IN_RESET])) {
            idx_ = -1;
            dir_ = 1;
        }
        since_ += ctx.dt;
        // The CV moves the chord by 0.8 rows per volt: knob 1 with 5 V gives row 5. The clamp
        // keeps knob and CV together inside the table.
        const int last_chord = static_cast<int>(CHORD_TABLE.size()) - 1;
        const int chord =
            std::clamp(round_cast<int>(io.params[ARP_P_CHORD] + io.inputs[ARP_IN_CHORD_CV] * 0.8f), 0, last_chord);
        // The number of positions in the walk: three notes per octave, so the default of two
        // octaves gives 6.
        const int n = CHORD_NOTES_PLAYED * std::clamp(round_cast<int>(io.params[ARP_P_OCTAVES]), 1, 4);
        if (clk_.process(io.inputs[ARP_IN_CLOCK])) {
            // The gap is stored before the timer restarts. A reset leaves both alone, so the tempo
            // measured earlier survives it.
            if (since_ > ARP_MIN_PERIOD && since_ < ARP_MAX_PERIOD) period_ = since_;
            since_ = 0.0f;
            switch (round_cast<int>(io.params[ARP_P_MODE])) {
                case ARP_UP: idx_ = (idx_ + 1) % n; break;
                // An idle index of -1 also goes to the top note, so a reset in this mode starts
                // the run from above.
                case ARP_DOWN: idx_ = idx_ <= 0 ? n - 1 : idx_ - 1; break;
                case ARP_UP_DOWN:
                    // Turning round at the ends plays each end note once: with n = 3 the order is
                    // 0, 1, 2, 1, 0. From the idle -1 the first move lands on 0.
                    idx_ += dir_;
                    if (idx_ >= n - 1) {
                        idx_ = n - 1;
                        dir_ = -1;
                    } else if (idx_ <= 0) {
                        idx_ = 0;
                        dir_ = 1;
                    }
                    break;
                // The remainder catches a draw that scales up to n itself. Draws are independent,
                // so the same note may come twice in a row.
                default: idx_ = saturate_cast<int>(rng_.unit() * static_cast<float>(n)) % n; break;
            }
            const int i = std::max(idx_, 0);
            const auto& row = CHORD_TABLE[static_cast<std::size_t>(chord)];
            // The remainder picks the chord note and the quotient the octave: i = 4 is the second
            // note, one octave up. It is stored at the clock, so a changed chord waits for the
            // next one.
            note_ = static_cast<float>(row[static_cast<std::size_t>(i % CHORD_NOTES_PLAYED)]) / 12.0f +
                    static_cast<float>(i / CHORD_NOTES_PLAYED);
        }
        // The root is added on each sample, so it bends a note that is already sounding.
        io.outputs[ARP_OUT_CV] = io.inputs[ARP_IN_ROOT] + note_;
        // The gate is timed from the measured period, not from the clock's width: 0.5 s at a gate
        // of 0.5 stays open for 0.25 s. At 1 a steady clock restarts the timer before it closes,
        // which ties the notes. The index test keeps a fresh or reset module silent.
        io.outputs[ARP_OUT_GATE] = gate_volts(idx_ >= 0 && since_ < period_ * io.params[ARP_P_GATELEN]);
    }

    // Only after a clock: a fresh module or a reset has nothing to flash for.
    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = idx_ >= 0 && since_ < ARP_FLASH ? 1.0f : 0.0f;
    }

private:
    int idx_ = -1;
    int dir_ = 1;
    dsp::Schmitt clk_, reset_;
    float since_ = 0.0f;
    float period_ = 0.25f;
    float note_ = 0.0f;
    dsp::Rng rng_{64};
};

// --- BEATS ------------------------------------------------------------------

constexpr int BEATS_STEPS = 16;

// Track A takes parameters 0 to 15 and track B 16 to 31, so one step number reaches both through
// its track's base.
enum BeatsParam : std::size_t { BEATS_P_A0, BEATS_P_B0 = BEATS_P_A0 + BEATS_STEPS };
enum BeatsInput : std::size_t { BEATS_IN_CLOCK, BEATS_IN_RESET };
enum BeatsOutput : std::size_t { BEATS_OUT_A, BEATS_OUT_B };

// By default A plays steps 1, 5, 9, 13 and 16, and B plays steps 5 and 13.
constexpr ParamInfo BEATS_PARAMS[] = {
    p("a0", "A 1", 0.0f, 1.0f, 1.0f, "", Curve::Step),   p("a1", "A 2", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a2", "A 3", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("a3", "A 4", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a4", "A 5", 0.0f, 1.0f, 1.0f, "", Curve::Step),   p("a5", "A 6", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a6", "A 7", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("a7", "A 8", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a8", "A 9", 0.0f, 1.0f, 1.0f, "", Curve::Step),   p("a9", "A 10", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a10", "A 11", 0.0f, 1.0f, 0.0f, "", Curve::Step), p("a11", "A 12", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a12", "A 13", 0.0f, 1.0f, 1.0f, "", Curve::Step), p("a13", "A 14", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("a14", "A 15", 0.0f, 1.0f, 0.0f, "", Curve::Step), p("a15", "A 16", 0.0f, 1.0f, 1.0f, "", Curve::Step),
    p("b0", "B 1", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("b1", "B 2", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b2", "B 3", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("b3", "B 4", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b4", "B 5", 0.0f, 1.0f, 1.0f, "", Curve::Step),   p("b5", "B 6", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b6", "B 7", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("b7", "B 8", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b8", "B 9", 0.0f, 1.0f, 0.0f, "", Curve::Step),   p("b9", "B 10", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b10", "B 11", 0.0f, 1.0f, 0.0f, "", Curve::Step), p("b11", "B 12", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b12", "B 13", 0.0f, 1.0f, 1.0f, "", Curve::Step), p("b13", "B 14", 0.0f, 1.0f, 0.0f, "", Curve::Step),
    p("b14", "B 15", 0.0f, 1.0f, 0.0f, "", Curve::Step), p("b15", "B 16", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo BEATS_INPUTS[] = {port("clock", "Clock", PortKind::Gate), port("reset", "Reset", PortKind::Gate)};
constexpr PortInfo BEATS_OUTPUTS[] = {port("a", "Track A", PortKind::Gate), port("b", "Track B", PortKind::Gate)};
static_assert(named_indices(BEATS_PARAMS, {{BEATS_P_A0, "a", BEATS_STEPS}, {BEATS_P_B0, "b", BEATS_STEPS}}));
static_assert(named_indices(BEATS_INPUTS, {{BEATS_IN_CLOCK, "clock"}, {BEATS_IN_RESET, "reset"}}));
static_assert(named_indices(BEATS_OUTPUTS, {{BEATS_OUT_A, "a"}, {BEATS_OUT_B, "b"}}));

constexpr ModuleInfo BEATS{
    .type_id = "beats",
    .name = "BEATS",
    .category = CAT_SEQUENCING,
    .description = "Two-track, 16-step trigger sequencer: switch each step on or off and drive drums. A reset input "
                   "shortens the loop.",
    .params = BEATS_PARAMS,
    .inputs = BEATS_INPUTS,
    .outputs = BEATS_OUTPUTS,
    .hp = 24,
    .lights = 1,
};

class Beats final : public PlainModule<Beats> {
public:
    explicit Beats(float /*sr*/) {}

    const ModuleInfo& info() const override { return BEATS; }

    void process(const Ctx&, Io& io) override {
        // Reset comes before the clock, so a reset rising together with the thirteenth clock plays
        // step 1 and makes a loop of twelve. A reset between clocks silences both tracks until the
        // next one.
        if (reset_.process(io.inputs[BEATS_IN_RESET])) step_ = -1;
        if (clk_.process(io.inputs[BEATS_IN_CLOCK])) step_ = (step_ + 1) % BEATS_STEPS;
        const bool high = clk_.is_high() && step_ >= 0;
        const int s = std::max(step_, 0);
        // The switches are read on each sample, so turning a step off while its clock is high
        // closes the gate at once.
        io.outputs[BEATS_OUT_A] = gate_volts(high && io.params[BEATS_P_A0 + s] > 0.5f);
        io.outputs[BEATS_OUT_B] = gate_volts(high && io.params[BEATS_P_B0 + s] > 0.5f);
    }

    // Carries the current step number, 0 to 15, rather than a brightness.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = static_cast<float>(std::max(step_, 0)); }

private:
    int step_ = -1;
    dsp::Schmitt clk_, reset_;
};

// --- ROUTER -----------------------------------------------------------------

constexpr std::size_t ROUTER_WAYS = 4;

enum RouterParam : std::size_t { ROUTER_P_STEPS, ROUTER_P_RANDOM };
enum RouterInput : std::size_t {
    // The four signal inputs come first, so a position can be added directly to this index.
    ROUTER_IN_I1,
    ROUTER_IN_CLOCK = ROUTER_IN_I1 + ROUTER_WAYS,
    ROUTER_IN_RESET,
    ROUTER_IN_SELECT,
};
enum RouterOutput : std::size_t { ROUTER_OUT_OUT, ROUTER_OUT_O1 };

constexpr ParamInfo ROUTER_PARAMS[] = {
    p("steps", "Steps", 2.0f, 4.0f, 4.0f, "", Curve::Step),
    p("random", "Random", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
constexpr PortInfo ROUTER_INPUTS[] = {
    port("i1", "In 1", PortKind::Audio),   port("i2", "In 2", PortKind::Audio),  port("i3", "In 3", PortKind::Audio),
    port("i4", "In 4", PortKind::Audio),   port("clock", "Clock", PortKind::Gate), port("reset", "Reset", PortKind::Gate),
    port("select", "Select CV", PortKind::Cv),
};
constexpr PortInfo ROUTER_OUTPUTS[] = {
    port("out", "Out", PortKind::Audio),    port("o1", "Out 1", PortKind::Audio), port("o2", "Out 2", PortKind::Audio),
    port("o3", "Out 3", PortKind::Audio),   port("o4", "Out 4", PortKind::Audio),
};
static_assert(named_indices(ROUTER_PARAMS, {{ROUTER_P_STEPS, "steps"}, {ROUTER_P_RANDOM, "random"}}));
// The last number is where the ids start counting: these run from i1 to i4, not from i0.
static_assert(named_indices(ROUTER_INPUTS, {{ROUTER_IN_I1, "i", ROUTER_WAYS, 1}, {ROUTER_IN_CLOCK, "clock"},
                                            {ROUTER_IN_RESET, "reset"}, {ROUTER_IN_SELECT, "select"}}));
static_assert(named_indices(ROUTER_OUTPUTS, {{ROUTER_OUT_OUT, "out"}, {ROUTER_OUT_O1, "o", ROUTER_WAYS, 1}}));

constexpr ModuleInfo ROUTER{
    .type_id = "router",
    .name = "ROUTER",
    .category = CAT_SEQUENCING,
    .description = "Sequential switch: each clock selects the next of 4 inputs for OUT, and sends IN 1 to the next of "
                   "4 outputs. CV can pick the position directly.",
    .params = ROUTER_PARAMS,
    .inputs = ROUTER_INPUTS,
    .outputs = ROUTER_OUTPUTS,
    .hp = 8,
    .lights = 4,
};

class Router final : public PlainModule<Router> {
public:
    explicit Router(float /*sr*/) {}

    const ModuleInfo& info() const override { return ROUTER; }

    void process(const Ctx&, Io& io) override {
        const std::size_t n =
            std::clamp<std::size_t>(round_cast<std::size_t>(io.params[ROUTER_P_STEPS]), 2, ROUTER_WAYS);
        // Unlike the gate sequencers here, there is no idle state: position 0 passes signal from
        // the start, and the first clock moves on to the second one.
        if (reset_.process(io.inputs[ROUTER_IN_RESET])) pos_ = 0;
        if (clk_.process(io.inputs[ROUTER_IN_CLOCK])) {
            if (io.params[ROUTER_P_RANDOM] > 0.5f)
                pos_ = saturate_cast<std::size_t>(rng_.unit() * static_cast<float>(n)) % n;
            else
                pos_ = (pos_ + 1) % n;
        }
        // A patched select input overrides the clocked position without stopping it: pos_ keeps
        // moving, and unplugging the cable returns to wherever the clocks have taken it.
        if (io.is_connected(ROUTER_IN_SELECT)) {
            // Ten volts are split evenly over the n positions: with n = 4, 5 V gives 2, the third
            // one. The cap at 9.99 keeps a full 10 V on the last position instead of one past it.
            const float v = dsp::clamp_nan(io.inputs[ROUTER_IN_SELECT], 0.0f, 9.99f);
            sel_ = step_trunc(v / 10.0f * static_cast<float>(n), n);
        } else {
            // The position may lie beyond a steps value that was just lowered: 3 with two steps
            // reads as 1 until the next clock.
            sel_ = pos_ % n;
        }
        // Both directions share the selection and input 1. At position 2, OUT carries In 3 while
        // Out 3 carries In 1.
        io.outputs[ROUTER_OUT_OUT] = io.inputs[ROUTER_IN_I1 + sel_];
        // All four outputs are written on each sample, so the one just left falls to zero instead
        // of holding its last value.
        for (std::size_t k = 0; k < ROUTER_WAYS; ++k)
            io.outputs[ROUTER_OUT_O1 + k] = k == sel_ ? io.inputs[ROUTER_IN_I1] : 0.0f;
    }

    void lights(std::array<float, MAX_LIGHTS>& out) override {
        for (std::size_t k = 0; k < ROUTER_WAYS; ++k) out[k] = k == sel_ ? 1.0f : 0.0f;
    }

private:
    std::size_t pos_ = 0;
    std::size_t sel_ = 0;
    dsp::Schmitt clk_, reset_;
    dsp::Rng rng_{4};
};

// --- BURST ------------------------------------------------------------------

enum BurstParam : std::size_t { BURST_P_COUNT, BURST_P_RATE, BURST_P_ACCEL };
enum BurstInput : std::size_t { BURST_IN_TRIG, BURST_IN_COUNT_CV };
enum BurstOutput : std::size_t { BURST_OUT_OUT, BURST_OUT_EOB };

constexpr ParamInfo BURST_PARAMS[] = {
    p("count", "Count", 1.0f, 16.0f, 4.0f, "", Curve::Step),
    p("rate", "Rate", 1.0f, 100.0f, 16.0f, "Hz", Curve::Exp),
    p("accel", "Accel", -1.0f, 1.0f, 0.0f, "%", Curve::Lin),
};
constexpr PortInfo BURST_INPUTS[] = {port("trig", "Trig", PortKind::Gate), port("count_cv", "Count CV", PortKind::Cv)};
constexpr PortInfo BURST_OUTPUTS[] = {port("out", "Out", PortKind::Gate), port("eob", "End", PortKind::Gate)};
static_assert(named_indices(BURST_PARAMS, {{BURST_P_COUNT, "count"}, {BURST_P_RATE, "rate"},
                                           {BURST_P_ACCEL, "accel"}}));
static_assert(named_indices(BURST_INPUTS, {{BURST_IN_TRIG, "trig"}, {BURST_IN_COUNT_CV, "count_cv"}}));
static_assert(named_indices(BURST_OUTPUTS, {{BURST_OUT_OUT, "out"}, {BURST_OUT_EOB, "eob"}}));

constexpr ModuleInfo BURST{
    .type_id = "burst",
    .name = "BURST",
    .category = CAT_SEQUENCING,
    .description = "Burst generator: each trigger fires a quick train of gates (ratchets, rolls, flams), with an "
                   "end-of-burst output.",
    .params = BURST_PARAMS,
    .inputs = BURST_INPUTS,
    .outputs = BURST_OUTPUTS,
    .hp = 6,
    .lights = 1,
};

// The full knob range plus 10 V of count CV: 16 + 16.
constexpr int BURST_MAX = 32;

class Burst final : public PlainModule<Burst> {
public:
    explicit Burst(float /*sr*/) {}

    const ModuleInfo& info() const override { return BURST; }

    void process(const Ctx& ctx, Io& io) override {
        const float count = io.params[BURST_P_COUNT], rate_knob = io.params[BURST_P_RATE],
                    accel = io.params[BURST_P_ACCEL];
        if (trig_.process(io.inputs[BURST_IN_TRIG])) {
            // Each volt adds 1.6 gates, so count 4 with 5 V gives 12. The lower limit makes even a
            // strongly negative CV fire one gate.
            left_ = std::clamp(round_cast<int>(count + io.inputs[BURST_IN_COUNT_CV] * 1.6f), 1, BURST_MAX);
            // A trigger during a burst starts over with a full count and the original rate. The
            // burst it cuts short sends no end pulse.
            ph_ = 0.0f;
            k_ = 0;
        }
        if (left_ > 0) {
            // The rate is bent by 0.15 octave per finished gate at full accel: after four gates,
            // 16 Hz becomes 16 * 2^0.6, about 24.3 Hz, or about 10.6 Hz with accel at -1.
            const float rate = rate_knob * std::exp2(accel * static_cast<float>(k_) * 0.15f);
            // Written before the phase advances, so the first gate opens in the same sample as the
            // trigger. Each gate fills the first half of its cycle.
            io.outputs[BURST_OUT_OUT] = gate_volts(ph_ < 0.5f);
            ph_ = ph_ + dsp::clamp_nan(rate, 0.5f, 400.0f) * ctx.dt;
            if (ph_ >= 1.0f) {
                // Subtracting 1 instead of clearing keeps the overshoot, so rounding to whole
                // samples does not add up over a long burst.
                ph_ = ph_ - 1.0f;
                --left_;
                ++k_;
                // The end pulse follows the low half of the last cycle: four gates at a steady 16
                // Hz end 0.25 s after the trigger, not when the fourth gate falls.
                if (left_ == 0) eob_ = TRIG;
            }
        }
        // The block above is skipped while idle, so the low level has to be written here.
        if (left_ == 0) io.outputs[BURST_OUT_OUT] = 0.0f;
        eob_ = std::max(eob_ - ctx.dt, 0.0f);
        io.outputs[BURST_OUT_EOB] = gate_volts(eob_ > 0.0f);
    }

    // The leftover phase after a burst is usually below 0.5, so without the count test the light
    // would stay on while idle.
    void lights(std::array<float, MAX_LIGHTS>& out) override { out[0] = left_ > 0 && ph_ < 0.5f ? 1.0f : 0.0f; }

private:
    int left_ = 0;
    float ph_ = 0.0f;
    int k_ = 0;
    dsp::Schmitt trig_;
    float eob_ = 0.0f;
};

}  // namespace

// The registry builds these names by adding _type to a catalogue id, so the variable name is part
// of the contract. Each pairs a description with the function that creates the module from a
// sample rate.
const BuiltinType topo_type{&TOPO, make_module<Topo>};
const BuiltinType stage8_type{&STAGE8, make_module<Stage8>};
const BuiltinType arp_type{&ARP, make_module<Arp>};
const BuiltinType beats_type{&BEATS, make_module<Beats>};
const BuiltinType router_type{&ROUTER, make_module<Router>};
const BuiltinType burst_type{&BURST, make_module<Burst>};

}  // namespace vantorium::modules
