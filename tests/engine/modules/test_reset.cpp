// A module that has run with every input driven and is then reset goes on
// exactly as a freshly built one of its type: every output, light, stereo
// pair and MIDI message, bit for bit, for every built-in type, a formula
// module and an assembly. So a type whose reset forgets a phase, a filter,
// a buffer or a held note fails here by name, and none allocates. A type
// that holds seconds of sound is first run until all it holds is what it
// heard, so that what a forgotten buffer replays shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/midi.h"
#include "core/module.h"
#include "formats/module_def.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::module_reset {
namespace {

constexpr float SR = 48000.0f;
constexpr std::size_t BEFORE = 12000;  // samples run before the reset
// Samples compared after it: longer than the delays at their defaults, so
// what a forgotten line or tape speed holds comes back out.
constexpr std::size_t AFTER = 30000;

// The types that hold sound, each with its longest buffer as its
// constructor sizes it (GRAINS' and LOOPER's far longer than BEFORE). Such a
// type is first filled, that long with its gates still and low (nothing
// frozen, cleared or toggled out of recording), before the run above; and it
// is compared that much longer after the reset, by when all it held has come
// back out or been written over.
struct Holder {
    std::string_view type;
    float seconds;
    // A gate whose edges toggle recording against a knob that records too
    // (LOOPER's Rec and Record): held high through the fill if the knob is off.
    std::string_view rec_gate = {};
    std::string_view rec_knob = {};
    // The light that shows it recording, lit through the whole fill.
    std::optional<std::size_t> rec_light = std::nullopt;
};
constexpr Holder HOLDERS[] = {
    {"echo", 2.2f},                             // echo.cpp: TAPE_SECONDS of tape
    {"spring", 0.06f},                          // effects.cpp: Spring's longer line, sr * 0.06
    {"looper", 16.0f, "rec_gate", "rec", 0},    // effects.cpp: Looper's buffer, sr * 16; light 0 is Record
    {"comb", 1.0f / 15.0f},                     // filters2.cpp: Comb's line, sr / 15
    {"prisme", 1.0f / 15.0f},                   // prisme.cpp: the string, sr / LOWEST_STRING_HZ (15 Hz)
    {"nuage", 4.0f},                            // sons.cpp: GRAINS' recording, sr * 4
    {"ensemble", 0.05f},                        // sons.cpp: ENSEMBLE's lines, sr * 0.05 each
    {"brume", 0.26f},                           // brume.cpp: the pre-delay, PRE_SECONDS
};
const Holder* holder(std::string_view type) {
    const auto* h = std::ranges::find(HOLDERS, type, &Holder::type);
    return h == std::end(HOLDERS) ? nullptr : h;
}

// A value in [0, 1) that depends only on its arguments, so the module that
// was reset and the fresh one are fed the same from the reset on.
float noise(std::size_t j, std::size_t k) {
    std::uint32_t h = static_cast<std::uint32_t>(j * 2654435761u) ^ static_cast<std::uint32_t>(k * 40503u + 1u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Input k at sample j: gates and triggers of changing lengths, slow CVs
// with a little noise, noisy audio. Around the reset every other gate is
// held high, the others low after a short pulse, and `turn` swaps them: an
// edge detector that keeps its state misses the fresh one's first edge, and
// what the pulse started (a burst, a count) shows before the next edge.
// The reset comes at sample `reset_at`.
float drive(PortKind kind, std::size_t k, std::size_t j, std::size_t turn = 0, std::size_t reset_at = BEFORE) {
    switch (kind) {
        case PortKind::Gate: {
            if (j + 80 >= reset_at && j < reset_at + 50)
                return (k + turn) % 2 == 0 || j + 50 < reset_at ? 10.0f : 0.0f;
            const std::size_t period = 180 + 97 * k + (j / 3000 % 3) * 400;
            return (j + 37 * k) % period < period / 3 ? 10.0f : 0.0f;
        }
        case PortKind::Cv:
            return 4.0f * std::sin(6.2831853f * static_cast<float>(j) / (3000.0f + 700.0f * static_cast<float>(k))) +
                   0.5f * noise(j, k);
        case PortKind::Audio: return 10.0f * noise(j, k) - 5.0f;
    }
    return 0.0f;
}

MidiMsg two(std::uint8_t status, std::uint8_t a) { return MidiMsg{{status, a, 0}, 2}; }

// The MIDI a module hears at sample j: a clock, notes that overlap, the
// pedal, controllers, bends, pressure, program changes, Start and Stop.
std::optional<MidiMsg> midi_at(std::size_t j) {
    if (j % 100 == 50) return MidiMsg::one(midi::CLOCK);
    if (j % 240 != 0) return std::nullopt;
    const std::size_t n = j / 240;
    const auto key = static_cast<std::uint8_t>(36 + (n * 7) % 48);
    const auto channel = static_cast<std::uint8_t>(n % 3 == 0 ? 9 : 0);
    switch (n % 12) {
        case 0: return MidiMsg::one(midi::START);
        case 1: case 4: case 7: case 9: return MidiMsg::three(0x90 | channel, key, static_cast<std::uint8_t>(40 + n % 80));
        case 2: case 6: return MidiMsg::three(0x80 | channel, static_cast<std::uint8_t>(36 + ((n - 1) * 7) % 48), 0);
        case 3: return MidiMsg::three(0xB0, static_cast<std::uint8_t>(n % 2 ? 64 : 1), static_cast<std::uint8_t>(n % 128));
        case 5: return MidiMsg::three(0xE0, 0, static_cast<std::uint8_t>(n % 128));
        case 8: return two(0xD0, static_cast<std::uint8_t>(n % 128));
        case 10: return MidiMsg::three(0xA0, key, 90);
        default: return n % 24 == 11 ? MidiMsg::one(midi::STOP) : two(0xC0, static_cast<std::uint8_t>(n % 8));
    }
}

// One module driven as the engine drives it, everything it gives noted.
// Until sample `fill` its gates hold `fill_gates`; the reset comes at `reset_at`.
class Driven {
public:
    Driven(std::unique_ptr<Module> m, const std::array<float, MAX_PARAMS>& params, std::size_t turn,
           std::size_t reset_at = BEFORE, std::size_t fill = 0, const std::array<float, MAX_PORTS>& fill_gates = {})
        : m_(std::move(m)), params_(params), turn_(turn), reset_at_(reset_at), fill_(fill), fill_gates_(fill_gates) {
        ctx_.sr = SR;
        ctx_.dt = 1.0f / SR;
        ctx_.host = HostTransport{0.0, 120.0f, true};
        const ModuleInfo& info = m_->info();
        for (std::size_t k = 0; k < info.inputs.size() && k < MAX_PORTS; ++k) connected_ |= 1u << k;
    }
    Module& module() { return *m_; }

    // Sample j; what it gave goes into `seen`.
    void step(std::size_t j, std::vector<std::uint32_t>& seen) {
        const ModuleInfo& info = m_->info();
        if (const auto msg = midi_at(j)) m_->midi_in(*msg, params_);
        for (std::size_t k = 0; k < info.inputs.size() && k < MAX_PORTS; ++k)
            inputs_[k] = j < fill_ && info.inputs[k].kind == PortKind::Gate
                             ? fill_gates_[k]
                             : drive(info.inputs[k].kind, k, j, turn_, reset_at_);
        if (m_->wants_audio_in()) m_->audio_in(drive(PortKind::Audio, 20, j), drive(PortKind::Audio, 21, j));
        // The host's transport, playing at 120 BPM from sample 0.
        ctx_.host->beat = static_cast<double>(j) * 2.0 / SR;
        Io io{params_.data(), inputs_.data(), outputs_.data(), connected_};
        m_->process(ctx_, io);
        for (std::size_t k = 0; k < info.outputs.size() && k < MAX_PORTS; ++k)
            seen.push_back(std::bit_cast<std::uint32_t>(outputs_[k]));
        if (m_->has_audio_out())
            if (const auto pair = m_->audio_out()) {
                seen.push_back(std::bit_cast<std::uint32_t>(pair->first));
                seen.push_back(std::bit_cast<std::uint32_t>(pair->second));
            }
        if (m_->sends_midi())
            while (const auto msg = m_->midi_out()) seen.push_back(0x80000000u | msg->word());
        if (j % 64 == 0) {
            std::array<float, MAX_LIGHTS> lights{};
            m_->lights(lights);
            for (const float v : lights) seen.push_back(std::bit_cast<std::uint32_t>(v));
        }
    }
    // What the engine does beside the module's own reset: its outputs start at 0 V.
    void reset() {
        m_->reset(SR);
        outputs_.fill(0.0f);
    }
    // What the module was left to send.
    std::vector<MidiMsg> drain() {
        std::vector<MidiMsg> sent;
        if (m_->sends_midi())
            while (const auto msg = m_->midi_out()) sent.push_back(*msg);
        return sent;
    }

private:
    std::unique_ptr<Module> m_;
    std::array<float, MAX_PARAMS> params_;
    std::size_t turn_;
    std::size_t reset_at_;
    std::size_t fill_;
    std::array<float, MAX_PORTS> fill_gates_;
    std::array<float, MAX_PORTS> inputs_{};
    std::array<float, MAX_PORTS> outputs_{};
    std::uint32_t connected_ = 0;
    Ctx ctx_;
};

// The settings a type is run with: its defaults, each parameter somewhere in
// its range, and each at its top (the last choice of a switch: a string
// model, a longest mode).
enum class Setting { Defaults, Spread, Top };
std::array<float, MAX_PARAMS> parameters(const ModuleInfo& info, Setting setting) {
    std::array<float, MAX_PARAMS> p{};
    for (std::size_t i = 0; i < info.params.size() && i < MAX_PARAMS; ++i) {
        const ParamInfo& q = info.params[i];
        switch (setting) {
            case Setting::Defaults: p[i] = q.default_value; break;
            case Setting::Spread: p[i] = q.min + (q.max - q.min) * noise(i, 99); break;
            case Setting::Top: p[i] = q.max; break;
        }
    }
    return p;
}

// Runs a module of the type, resets it and compares it with a fresh one.
void expect_reset_is_fresh(const std::string& type) {
    const ModuleInfo* info = modules::find_info(type);
    ASSERT_TRUE(info) << type;
    const Holder* holds = holder(type);
    const std::size_t fill = holds ? static_cast<std::size_t>(std::ceil(holds->seconds * SR)) : 0;
    const std::size_t reset_at = fill + BEFORE;
    struct Run {
        Setting setting;
        std::size_t turn;
    };
    for (const Run run : {Run{Setting::Defaults, 0}, Run{Setting::Spread, 1}, Run{Setting::Top, 0}, Run{Setting::Top, 1}}) {
        const Setting setting = run.setting;
        const std::size_t turn = run.turn;
        SCOPED_TRACE(type + (setting == Setting::Defaults ? ", defaults" : setting == Setting::Spread ? ", spread" : ", at the top") +
                     ", turn " + std::to_string(turn));
        const auto params = parameters(*info, setting);
        std::array<float, MAX_PORTS> fill_gates{};
        if (holds && !holds->rec_gate.empty())
            fill_gates.at(info->input_index(holds->rec_gate).value()) =
                params.at(info->param_index(holds->rec_knob).value()) > 0.5f ? 0.0f : 10.0f;
        Driven used(modules::create(type, SR), params, turn, reset_at, fill, fill_gates);
        std::vector<std::uint32_t> seen;
        for (std::size_t j = 0; j < reset_at; ++j) {
            used.step(j, seen);
            if (holds && holds->rec_light && j < fill && j % 64 == 0) {
                std::array<float, MAX_LIGHTS> lights{};
                used.module().lights(lights);
                ASSERT_EQ(lights.at(*holds->rec_light), 1.0f) << "not recording at sample " << j << " of the fill";
            }
        }
        {
            const AllocScope scope;
            used.reset();
            EXPECT_EQ(scope.counts().allocs, 0u) << "the reset allocates";
            EXPECT_EQ(scope.counts().frees, 0u) << "the reset frees";
        }
        (void)used.drain();
        Driven fresh(modules::create(type, SR), params, turn, reset_at);
        std::vector<std::uint32_t> a, b;
        for (std::size_t j = reset_at; j < reset_at + fill + AFTER; ++j) {
            a.clear();
            b.clear();
            used.step(j, a);
            fresh.step(j, b);
            ASSERT_EQ(a, b) << "sample " << j - reset_at << " after the reset";
        }
    }
}

class EveryTypeReset : public testing::TestWithParam<std::string_view> {};

TEST_P(EveryTypeReset, GoesOnAsAFreshModuleBitForBit) { expect_reset_is_fresh(std::string(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Registry, EveryTypeReset, testing::ValuesIn(modules::catalogue().begin(), modules::catalogue().end()),
                         [](const testing::TestParamInfo<std::string_view>& i) { return std::string(i.param); });

ParamDef control(const std::string& id, float min, float max, float def, std::optional<ParamRef> target = std::nullopt) {
    return ParamDef{id, id, min, max, def, "", "lin", std::move(target)};
}

// A formula with every kind of state a call keeps, a mem variable, a delay
// line and its lights; and an assembly of it with a MIDI voice, an echo and
// a looper, so that inner modules, inner cables and buffers are reset too.
void register_user_types() {
    if (modules::is_user_type("rt.formula")) return;
    ModuleDef f;
    f.id = "rt.formula";
    f.name = "RT Formula";
    f.hp = 8;
    f.kind = "formule";
    f.params.push_back(control("rate", 0.1f, 20.0f, 3.0f));
    f.inputs.push_back(PortDef{"gate", "Gate", "gate", {}, std::nullopt});
    f.inputs.push_back(PortDef{"in", "In", "audio", {}, std::nullopt});
    f.outputs.push_back(PortDef{"out", "Out", "audio", {}, std::nullopt});
    f.outputs.push_back(PortDef{"mod", "Mod", "cv", {}, std::nullopt});
    f.code = "mem acc = noise()\n"
             "acc = acc + 0.001 * sine(rate)\n"
             "let e = env(gate, 0.01, 0.2)\n"
             "let held = sh(noise(), trig(gate))\n"
             "let x = lp2(saw(110 + 50 * phasor(rate)), 800 + 400 * tri(rate), 0.5) + bp(in, 900, 0.7) + hp2(in, 300, 0.3)\n"
             "out = delay(x * e, 0.05) + lp(in, 500) + hp(in, 2000) + slew(held, 0.01) + prev(in)\n"
             "mod = count(trig(gate), 4) + pulse(trig(gate), 0.01) + square(rate, 0.3) + acc\n"
             "led1 = e\n";
    ASSERT_TRUE(modules::register_user_type(f)) << "formula";

    ModuleDef a;
    a.id = "rt.assembly";
    a.name = "RT Assembly";
    a.hp = 12;
    a.kind = "assemblage";
    a.params.push_back(control("cut", 20.0f, 8000.0f, 900.0f, ParamRef{"filt", "cutoff"}));
    a.params.push_back(control("fb", 0.0f, 1.0f, 0.6f, ParamRef{"tape", "feedback"}));
    a.inputs.push_back(PortDef{"rec", "Rec", "gate", {PortRef{"loop", "rec_gate"}}, std::nullopt});
    a.inputs.push_back(PortDef{"gate", "Gate", "gate", {PortRef{"form", "gate"}}, std::nullopt});
    a.outputs.push_back(PortDef{"out", "Out", "audio", {}, PortRef{"loop", "out"}});
    a.outputs.push_back(PortDef{"mod", "Mod", "cv", {}, PortRef{"form", "mod"}});
    a.nodes = {NodeDef{"keys", "midicv", {}, std::nullopt},   NodeDef{"env", "adsr", {}, std::nullopt},
               NodeDef{"osc", "osc110", {}, std::nullopt},    NodeDef{"filt", "echelle", {}, std::nullopt},
               NodeDef{"tape", "echo", {}, std::nullopt},     NodeDef{"loop", "looper", {}, std::nullopt},
               NodeDef{"form", "rt.formula", {}, std::nullopt}};
    a.cables = {CableDef{{"keys", "voct"}, {"osc", "voct"}}, CableDef{{"keys", "gate"}, {"env", "gate"}},
                CableDef{{"osc", "saw"}, {"filt", "in"}},    CableDef{{"env", "env"}, {"filt", "cv"}},
                CableDef{{"filt", "lp24"}, {"tape", "in"}},   CableDef{{"tape", "out"}, {"loop", "in"}},
                CableDef{{"form", "out"}, {"tape", "time"}}};
    ASSERT_TRUE(modules::register_user_type(a)) << "assembly";
}

TEST(UserTypeReset, AFormulaModuleGoesOnAsAFreshOneBitForBit) {
    register_user_types();
    expect_reset_is_fresh("rt.formula");
}

TEST(UserTypeReset, AnAssemblyGoesOnAsAFreshOneBitForBit) {
    register_user_types();
    expect_reset_is_fresh("rt.assembly");
}

// MIDI-OUT's note goes to other gear, which would hold it for good: its
// reset sends the note's note off, and nothing else.
TEST(ModuleReset, MidiOutEndsTheNoteItWasSounding) {
    const ModuleInfo* info = modules::find_info("midiout");
    ASSERT_TRUE(info);
    auto m = modules::create("midiout", SR);
    std::array<float, MAX_PARAMS> params = parameters(*info, Setting::Defaults);
    std::array<float, MAX_PORTS> in{}, out{};
    const std::size_t gate = info->input_index("gate").value(), voct = info->input_index("voct").value();
    in[gate] = 10.0f;
    in[voct] = 1.0f;  // C5
    Ctx ctx;
    Io io{params.data(), in.data(), out.data(), (1u << gate) | (1u << voct)};
    m->process(ctx, io);
    const auto on = m->midi_out();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->word(), MidiMsg::three(0x90, 72, 100).word());
    while (m->midi_out()) {
    }
    m->reset(SR);
    const auto off = m->midi_out();
    ASSERT_TRUE(off);
    EXPECT_EQ(off->word(), MidiMsg::three(0x80, 72, 0).word());
    EXPECT_FALSE(m->midi_out());
    // Nothing held any more: a second reset sends nothing.
    m->reset(SR);
    EXPECT_FALSE(m->midi_out());
}

}  // namespace
}  // namespace vantorium::test::module_reset
