// Failures flagged on the audio thread while the background worker, a host's
// state thread and the editor's tick report them. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "framework/instance.h"
#include "support/captured_stderr.h"

namespace fw = vantorium::fw;

namespace {

// The one parameter the instance exposes, so the audio thread has a parameter to automate through
// `params()[0]`.
class GainParams final : public fw::Params {
public:
    fw::FloatParam gain{fw::FloatParamSpec{.name = "Gain", .default_value = 0.5f}};
    // The entry holds a pointer to the member itself, so it is valid only as long as this object
    // lives; `Flaky` keeps it in a shared pointer.
    std::vector<fw::ParamEntry> param_map() override { return {{"gain", &gain, ""}}; }
};

// An executor whose tasks do nothing: this test is about the reporting of failures, not about
// background work.
class Idle final : public fw::TaskExecutor {
public:
    void execute(std::uint32_t) override {}
};

// Throws in every other block; the others take their events.
class Flaky final : public fw::Plugin {
public:
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig&) override { return true; }
    void reset() override { throw std::runtime_error("reset broke"); }
    fw::ProcessStatus process(fw::AudioBuffer&, fw::ProcessContext& ctx) override {
        // The count goes up before the test, so call 1 returns normally, call 2 throws, call 3
        // returns again. Failing and working blocks alternate for the whole run.
        if (++calls_ % 2 == 0) throw std::runtime_error("process broke");
        while (ctx.next_event()) {
        }
        return fw::ProcessStatus::Normal;
    }
    std::shared_ptr<fw::TaskExecutor> task_executor() override { return std::make_shared<Idle>(); }

private:
    std::shared_ptr<GainParams> params_ = std::make_shared<GainParams>();
    unsigned calls_ = 0;
};

constexpr fw::AudioLayout LAYOUT[] = {{0, 2}};
constexpr fw::PluginInfo INFO{.name = "Flaky",
                              .vendor = "tests",
                              .version = "1",
                              .url = "",
                              .email = "",
                              .clap_id = "test.flaky",
                              .clap_description = "",
                              .clap_features = {},
                              .vst3_class_id = fw::Vst3ClassId("FlakyFlakyFlaky1"),
                              .vst3_subcategories = {},
                              .layouts = LAYOUT};

}  // namespace

TEST(ThreadedFailures, FlagsOnTheAudioThreadAreLoggedFromTheOthersOnce) {
    // Declared outside the inner scope so that it outlives the instance: whatever is logged up to
    // and during the instance's destruction is in the text before the counts below are taken.
    vantorium::test::CapturedStderr err;
    {
        fw::Instance inst(fw::PluginType{&INFO, [] { return std::unique_ptr<fw::Plugin>(new Flaky); }});
        ASSERT_TRUE(inst.activate(48000.0, 1, 64));
        std::atomic<bool> done{false};
        std::thread audio([&] {
            std::vector<float> l(64), r(64);
            float* outs[2] = {l.data(), r.data()};
            for (int i = 0; i < 400; ++i) {
                // Blocks 0, 50, 100 and so on up to 350 start with a reset, which makes eight
                // throwing resets among the throwing blocks.
                if (i % 50 == 0) inst.reset();
                // The block has 64 frames, so event times must lie in 0 to 63. The controller loop
                // keeps to that while running backwards: k = 0 gives 63, and k = 9999 gives 63 -
                // 63 = 0.
                inst.begin_block(fw::HostAudio{64, outs, 2, nullptr, 0}, fw::Transport{}, nullptr);
                // Past the controller buffer: thinned, which is logged; and a key past MIDI's, refused.
                for (std::uint32_t k = 0; k < 10000; ++k)
                    inst.add_control(
                        fw::NoteEvent::from_host(63 - k * 64 / 10000, fw::NoteKind::ControlChange, 0, k % 128, -1, 1.0)
                            .value());
                // Key 200 is above 127, MIDI's highest. The result goes on without `value()`,
                // unlike the controllers above, so the refusal is left to `add_event`.
                inst.add_event(fw::NoteEvent::from_host(5, fw::NoteKind::NoteOn, 0, 200, -1, 1.0));
                inst.add_change(3, inst.params()[0], (i % 10) / 10.0f);
                inst.end_block();
            }
            done = true;
        });
        std::thread state([&] {
            // At least five round trips even if the audio thread is already done, then more until
            // it is. A saved state must load again no matter how many blocks have thrown.
            for (int k = 0; k < 5 || !done; ++k) EXPECT_TRUE(inst.load_state(inst.save_state()));
        });
        std::thread tick([&] {
            for (int k = 0; k < 5 || !done; ++k) {
                (void)inst.take_frame_request(std::chrono::steady_clock::now());
                // Runs beside the audio thread's flagging and the state thread, so the threads
                // compete to report the same failures.
                inst.report_failures();
            }
        });
        // The audio thread is joined first because it ends by itself and sets `done`, which the
        // other two loops wait for.
        audio.join();
        state.join();
        tick.join();
    }
    // Exactly one line, though every second call to `process` throws: a repeated failure must not
    // flood the log.
    EXPECT_EQ(err.count("the plug-in's processing threw and its output was silenced"), 1u) << err.text();
    // Only a lower bound from here on, since the number of lines may depend on how the reports
    // fall between the failures.
    EXPECT_GE(err.count("the plug-in's reset threw: reset broke"), 1u);
    EXPECT_GE(err.count("controller values dropped: "), 1u);
    EXPECT_GE(err.count("note events refused: "), 1u);
}
