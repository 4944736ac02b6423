// Engine::reset: a rack that has played (a held note, an echo's tail, a knob
// still gliding, cables carrying values, MIDI waiting on the ring) goes on,
// sample for sample, as an engine freshly built from the same patch; with
// the modules in the order of their ids, as the patch's document lists them,
// even where edits left another; and it neither allocates nor frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "core/engine.h"
#include "core/handle.h"
#include "modules/patch_io.h"
#include "modules/registry.h"
#include "support/alloc_counter.h"

// A namespace of its own: the test program is built as one unity source.
namespace vantorium::test::engine_reset {
namespace {

constexpr float SR = 48000.0f;
constexpr std::size_t CALL = 64;

struct Rack {
    Rack() : pair(Engine::create(SR, modules::registry())) {
        auto [tx, rx] = make_ring<MidiMsg>(MIDI_QUEUE_LEN);
        midi = std::move(tx);
        e().set_midi_in(std::move(rx));
    }
    EngineHandle& h() { return pair.first; }
    Engine& e() { return pair.second; }
    // n samples in calls of CALL, both sides.
    std::vector<float> run(std::size_t n) {
        std::vector<float> out;
        std::vector<float> l(CALL), r(CALL);
        for (std::size_t done = 0; done < n; done += CALL) {
            e().process_no_input(l, r);
            for (std::size_t i = 0; i < CALL; ++i) {
                out.push_back(l[i]);
                out.push_back(r[i]);
            }
        }
        return out;
    }
    std::uint16_t add(const char* type) {
        const auto slot = h().add_module(type);
        EXPECT_TRUE(slot) << type;
        return slot.value_or(0);
    }
    void cable(std::uint16_t from, const char* output, std::uint16_t to, const char* input) {
        EXPECT_TRUE(h().connect_named(from, output, to, input)) << output << " -> " << input;
    }
    std::pair<EngineHandle, Engine> pair;
    RingProducer<MidiMsg> midi;
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

// A MIDI voice through a VCA into an echo, and three outputs. The last
// output is built into the slot a removed module left, so it runs last
// while its id is the first. The id of a knob to turn: an output's volume.
std::uint16_t build(Rack& rack) {
    const std::uint16_t gap = rack.add("mix4");
    const std::uint16_t keys = rack.add("midicv"), env = rack.add("adsr"), osc = rack.add("osc110");
    const std::uint16_t vca = rack.add("vca"), tape = rack.add("echo");
    const std::uint16_t out1 = rack.add("sortie"), out2 = rack.add("sortie");
    EXPECT_TRUE(rack.h().remove_module(gap));
    const std::uint16_t out0 = rack.add("sortie");
    EXPECT_EQ(out0, gap);
    rack.cable(keys, "voct", osc, "voct");
    rack.cable(keys, "gate", env, "gate");
    rack.cable(osc, "saw", vca, "in");
    rack.cable(env, "env", vca, "cv");
    rack.cable(vca, "out", tape, "in");
    rack.cable(tape, "out", out1, "l");
    rack.cable(tape, "wet", out1, "r");
    rack.cable(vca, "out", out2, "l");
    rack.cable(vca, "out", out2, "r");
    rack.cable(tape, "wet", out0, "l");
    rack.cable(tape, "out", out0, "r");
    EXPECT_TRUE(rack.h().set_param_named(tape, "feedback", 0.8f));
    return out2;
}

TEST(EngineReset, ARackThatPlayedGoesOnAsOneBuiltFromItsPatch) {
    Rack used;
    const std::uint16_t knob = build(used);
    used.midi.try_push(MidiMsg::three(0x90, 60, 100));
    (void)used.run(24000);
    used.midi.try_push(MidiMsg::three(0x80, 60, 0));
    (void)used.run(4800);
    // A knob on its way, and a note that waits on the ring: neither reaches the fresh rack.
    ASSERT_TRUE(used.h().set_param_named(knob, "volume", 0.2f));
    (void)used.run(CALL);
    used.midi.try_push(MidiMsg::three(0x90, 67, 100));
    {
        const AllocScope scope;
        used.e().reset();
        EXPECT_EQ(scope.counts().allocs, 0u);
        EXPECT_EQ(scope.counts().frees, 0u);
    }

    Rack fresh;
    ASSERT_TRUE(load_patch(fresh.h(), to_patch(used.h())));
    fresh.e().apply_commands();

    const std::vector<float> silence_a = used.run(4800), silence_b = fresh.run(4800);
    EXPECT_TRUE(same_bits(silence_a, silence_b)) << "before a note";
    for (const float x : silence_a) ASSERT_EQ(x, 0.0f) << "no voice or tail after the reset";
    for (Rack* r : {&used, &fresh}) r->midi.try_push(MidiMsg::three(0x90, 64, 90));
    const std::vector<float> a = used.run(24000), b = fresh.run(24000);
    EXPECT_TRUE(same_bits(a, b)) << "a note after the reset";
    float peak = 0.0f;
    for (const float x : a) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f) << "the note sounds";
}

}  // namespace
}  // namespace vantorium::test::engine_reset
