// Bit-exact digests of what every built-in type and the engine compute for a
// fixed stimulus, recorded before any restructuring or optimisation. A change
// that is meant to keep results must keep these; one that is meant to change
// them regenerates the table (VANTORIUM_GOLDEN_PRINT=1 prints it) and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/maths.h"
#include "base/ring.h"
#include "core/engine.h"
#include "core/handle.h"
#include "modules/registry.h"
#include "support/numbers.h"
#include "support/sample_digest.h"

using namespace vantorium;
using vantorium::test::SR;

namespace {

// Only the variable's presence counts, so setting it to 0 or to nothing also turns printing on.
bool printing() { return std::getenv("VANTORIUM_GOLDEN_PRINT") != nullptr; }

// A finite signal for input k at sample n, shaped by the jack's kind.
float stimulus(PortKind kind, std::size_t k, std::size_t n) {
    // Time is kept in double so the phase stays accurate over long runs; pos reaches 480000
    // samples in the engine test.
    const double t = static_cast<double>(n) / SR;
    switch (kind) {
        case PortKind::Audio: {
            // Input 0 gets 111.1 Hz, input 1 222.2 Hz and so on, so jacks of one module don't
            // receive the same signal. The sum stays within ±5.5.
            const double f = 110.0 * static_cast<double>(k + 1) * 1.01;
            return static_cast<float>(5.0 * std::sin(TWO_PI * f * t) + 0.5 * std::sin(TWO_PI * 3.3 * f * t));
        }
        case PortKind::Cv: {
            const double period = 0.7 + 0.3 * static_cast<double>(k);
            const double ph = std::fmod(t / period, 1.0);
            // A triangle between -5 and 5: phase 0 gives -5, 0.25 gives 0, 0.5 gives 5 and 0.75
            // gives 0 again.
            return static_cast<float>(ph < 0.5 ? -5.0 + 20.0 * ph : 15.0 - 20.0 * ph);
        }
        case PortKind::Gate: {
            const std::size_t period = static_cast<std::size_t>(SR) / (4 + k);
            // For input 0 at 48 kHz the period is 12000 samples with the first 3600 high.
            // Multiplying before dividing keeps the integer result from becoming zero.
            return (n % period) < period * 3 / 10 ? 10.0f : 0.0f;
        }
    }
    return 0.0f;
}

// Notes, controllers, bend, pressure, program changes and clock on channel 1.
std::vector<std::pair<std::size_t, MidiMsg>> midi_script(std::size_t samples) {
    std::vector<std::pair<std::size_t, MidiMsg>> out;
    const std::uint8_t notes[] = {48, 55, 60, 63, 67, 36, 38, 42, 46, 72};
    out.push_back({0, MidiMsg::one(midi::START)});
    for (std::size_t n = 0, i = 0; n < samples; n += 2400, ++i) {
        const std::uint8_t key = notes[i % std::size(notes)];
        // Velocity runs from 60 to 126. It must not reach 0, which MIDI reads as a note-off, nor
        // pass 127.
        out.push_back({n, MidiMsg::three(0x90, key, static_cast<std::uint8_t>(60 + (i * 13) % 67))});
        out.push_back({n + 1700, MidiMsg::three(0x80, key, 0)});
        out.push_back({n + 300, MidiMsg::three(0xB0, static_cast<std::uint8_t>(1 + i % 8), static_cast<std::uint8_t>((i * 29) % 128))});
        out.push_back({n + 500, MidiMsg::three(0xE0, 0, static_cast<std::uint8_t>((i * 17) % 128))});
        out.push_back({n + 700, MidiMsg::three(0xA0, key, 90)});
        // Channel pressure and program change carry one data byte, hence the length of 2 with a
        // padding byte.
        out.push_back({n + 900, MidiMsg{{0xD0, static_cast<std::uint8_t>((i * 11) % 128), 0}, 2}});
        if (i % 5 == 4) out.push_back({n + 1100, MidiMsg{{0xC0, static_cast<std::uint8_t>(i % 8), 0}, 2}});
    }
    // At 48 kHz this is 48 clocks a second, or 120 bpm at MIDI's 24 clocks per quarter note.
    for (std::size_t n = 0; n < samples; n += 1000) out.push_back({n, MidiMsg::one(midi::CLOCK)});
    // The readers walk the list once with an index, so it must be in time order. Stability matters
    // for equal times: at sample 0 the start message stays ahead of the first note and the first
    // clock.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// One second of one type, driven directly: parameters fixed, every input (or
// every other one) plugged, MIDI, host audio, lights every 64 samples.
std::uint64_t type_digest(const ModuleInfo& info, bool second_setting) {
    auto m = modules::create(info.type_id, SR);
    Ctx ctx;
    ctx.sr = SR;
    ctx.dt = 1.0f / SR;
    std::array<float, MAX_PARAMS> params{};
    std::array<float, MAX_PORTS> inputs{}, outputs{};
    // The seed depends on the type's id alone, so adding or reordering types leaves the second
    // setting of the others as it was.
    std::uint32_t seed = 0x9E3779B9u;
    for (char c : info.type_id) seed = seed * 31u + static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < info.params.size(); ++i) {
        const ParamInfo& p = info.params[i];
        if (!second_setting) {
            params[i] = p.default_value;
            continue;
        }
        // The generator steps once per parameter, in table order. Inserting a parameter therefore
        // changes the values of those after it, and with them the digest.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The top 24 bits divided by 2^24 give a fraction from 0 to just under 1, which a float
        // holds exactly.
        const float frac = static_cast<float>(seed >> 8) / 16777216.0f;
        float v = p.min + (p.max - p.min) * frac;
        if (p.curve == Curve::Step) v = std::round(v);
        // Rounding can leave the range: with a minimum of 0.4, a value of 0.45 rounds to 0 and is
        // brought back to 0.4.
        params[i] = std::fmin(std::fmax(v, p.min), p.max);
    }
    // Bit k marks input k as plugged. The second setting plugs inputs 0, 2, 4 and so on, so the
    // behaviour of unpatched jacks is digested too.
    std::uint32_t connected = 0;
    for (std::size_t k = 0; k < info.inputs.size(); ++k)
        if (!second_setting || k % 2 == 0) connected |= 1u << k;
    // Only the second setting has a host transport; the default one runs without it.
    if (second_setting) ctx.host = HostTransport{0.0, 132.0f, true};

    const std::size_t samples = static_cast<std::size_t>(SR);
    const auto script = midi_script(samples);
    std::size_t next = 0;
    test::SampleDigest d;
    for (std::size_t n = 0; n < samples; ++n) {
        // MIDI due at this sample is delivered before process, as is host audio below. Moving
        // either after it would delay the effect by a sample and change the digests.
        for (; next < script.size() && script[next].first <= n; ++next) m->midi_in(script[next].second, params);
        for (std::size_t k = 0; k < info.inputs.size(); ++k)
            inputs[k] = (connected >> k) & 1u ? stimulus(info.inputs[k].kind, k, n) : 0.0f;
        if (m->wants_audio_in()) m->audio_in(stimulus(PortKind::Audio, 0, n), stimulus(PortKind::Audio, 1, n));
        Io io{params.data(), inputs.data(), outputs.data(), connected};
        m->process(ctx, io);
        // The digest depends on the order in which values are mixed in: outputs, then audio, then
        // MIDI, then lights.
        for (std::size_t k = 0; k < info.outputs.size(); ++k) d.mix_in(outputs[k]);
        if (auto a = m->audio_out()) {
            d.mix_in(a->first);
            d.mix_in(a->second);
        }
        if (m->sends_midi())
            while (auto msg = m->midi_out()) d.mix_in_word(msg->word());
        // Lights are read after each full 64 samples. The whole array is mixed in, zeros for
        // unused lights included, so changing MAX_LIGHTS changes the digests.
        if (n % 64 == 63) {
            std::array<float, MAX_LIGHTS> l{};
            m->lights(l);
            for (float v : l) d.mix_in(v);
        }
        // Advanced after processing, so the first sample sees beat 0. At 132 bpm the beat grows by
        // 2.2 a second.
        if (ctx.host) ctx.host->beat += static_cast<double>(ctx.host->bpm) / 60.0 / SR;
    }
    return d.h;
}

struct TypeDigests {
    const char* id;
    std::uint64_t defaults, other;
};

// Recorded with VANTORIUM_GOLDEN_PRINT=1.
const TypeDigests TYPE_DIGESTS[] = {
#include "golden_types.inc"
};

TEST(Golden, EveryBuiltinTypeComputesWhatItDidBefore) {
    std::map<std::string, TypeDigests> expected;
    for (const TypeDigests& t : TYPE_DIGESTS) expected[t.id] = t;
    for (const ModuleInfo* info : modules::builtin_infos()) {
        const std::uint64_t a = type_digest(*info, false), b = type_digest(*info, true);
        // In printing mode nothing is compared. Each line is a complete initialiser row for the
        // included table.
        if (printing()) {
            std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", std::string(info->type_id).c_str(),
                        static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
            continue;
        }
        const auto it = expected.find(std::string(info->type_id));
        // A bool: gtest would print the iterators' bytes before the message.
        ASSERT_TRUE(it != expected.end()) << info->type_id << " has no recorded digest";
        EXPECT_EQ(a, it->second.defaults) << info->type_id << " at its defaults";
        EXPECT_EQ(b, it->second.other) << info->type_id << " at the second setting";
    }
}

// An engine patch whose parameters keep moving, through the handle and by
// direct writes as the plug-in's macros do, so the smoothing and the routing
// are covered as well as the modules.
std::uint64_t engine_digest() {
    auto [handle, engine] = Engine::create(SR, modules::registry());
    // The test keeps the sending end of this ring and the engine gets the receiving end; the
    // output ring below is split the other way round.
    auto [midi_tx, midi_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    auto [out_tx, out_rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
    engine.set_midi_in(std::move(midi_rx));
    engine.set_midi_out(std::move(out_tx));
    engine.ctx.host = HostTransport{0.0, 124.0f, true};
    auto add = [&](const char* t) { return *handle.add_module(t); };
    const auto midi = add("midicv"), osc = add("osc110"), lfo = add("ondule"), filt = add("echelle"),
               env = add("adsr"), amp = add("vca"), echo = add("echo"), verb = add("brume"), out = add("sortie"),
               clock = add("horloge"), seq = add("pas8"), mout = add("midiout"), host = add("hostin"),
               mix = add("mix4");
    auto cable = [&](std::uint16_t a, const char* o, std::uint16_t b, const char* i) {
        // A failed ASSERT returns from the enclosing function, which must be void. Inside this
        // lambda it is, while engine_digest returns a value. The remaining cables are still
        // attempted after a failure.
        ASSERT_TRUE(handle.connect_named(a, o, b, i)) << o << " -> " << i;
    };
    cable(midi, "voct", osc, "voct");
    cable(osc, "saw", filt, "in");
    cable(lfo, "sin", filt, "cv");
    cable(midi, "gate", env, "gate");
    cable(filt, "lp24", amp, "in");
    cable(env, "env", amp, "cv");
    cable(amp, "out", mix, "i1");
    cable(host, "l", mix, "i2");
    cable(mix, "out", echo, "in");
    cable(echo, "out", verb, "l");
    cable(echo, "out", verb, "r");
    cable(verb, "l", out, "l");
    cable(verb, "r", out, "r");
    cable(clock, "x4", seq, "clock");
    cable(seq, "cv", mout, "voct");
    cable(seq, "gate", mout, "gate");

    std::vector<float> l(64), r(64), hl(64), hr(64);
    const auto script = midi_script(10 * static_cast<std::size_t>(SR));
    std::size_t next = 0, pos = 0;
    test::SampleDigest d;
    for (int block = 0; block < 7500; ++block) {  // 10 s in blocks of 64
        // Queues the messages that fall within this block before it is processed, so their timing
        // inside the block is lost: one due at sample 70 is pushed ahead of the block starting at
        // 64.
        for (; next < script.size() && script[next].first < pos + 64; ++next) (void)midi_tx.try_push(script[next].second);
        // The cutoff steps through seven values from 0.2 to about 0.714, a new one every 50
        // blocks. The other parameters change at 70, 30 and 90 blocks, so their jumps mostly fall
        // apart.
        if (block % 50 == 0) (void)handle.set_param_named(filt, "cutoff", 0.2f + 0.6f * static_cast<float>((block / 50) % 7) / 7.0f);
        if (block % 70 == 0) (void)handle.set_param_named(echo, "time", 0.1f + 0.05f * static_cast<float>((block / 70) % 5));
        if (block % 30 == 0) engine.set_param(amp, 0, 0.3f + 0.1f * static_cast<float>((block / 30) % 6));
        if (block % 90 == 0) engine.set_param(verb, 0, static_cast<float>((block / 90) % 4) / 4.0f);
        for (std::size_t i = 0; i < 64; ++i) {
            hl[i] = stimulus(PortKind::Audio, 2, pos + i) * 0.1f;
            hr[i] = -hl[i];
        }
        // One block in three runs without host input, so both entry points are covered and the
        // input keeps appearing and vanishing under the hostin module.
        if (block % 3 == 0)
            engine.process_no_input(l, r);
        else
            engine.process(l, r, Engine::HostInput{hl, hr});
        for (std::size_t i = 0; i < 64; ++i) {
            d.mix_in(l[i]);
            d.mix_in(r[i]);
        }
        while (auto m = out_rx.pop()) d.mix_in_word(m->word());
        handle.poll();
        for (std::uint16_t s : {filt, env, seq}) {
            for (float v : handle.lights(s)) d.mix_in(v);
        }
        pos += 64;
    }
    return d.h;
}

// The included file supplies just the expression, in the form the test prints, which is why the
// semicolon stands alone after it.
constexpr std::uint64_t ENGINE_DIGEST =
#include "golden_engine.inc"
    ;

TEST(Golden, EnginePatchWithMovingParametersComputesWhatItDidBefore) {
    const std::uint64_t got = engine_digest();
    if (printing()) {
        std::printf("0x%016llxull\n", static_cast<unsigned long long>(got));
        return;
    }
    EXPECT_EQ(got, ENGINE_DIGEST);
}

}  // namespace
