#pragma once
// The framework's test product: an instrument that plays a sine per note and
// an effect that applies gain. Two parameters ("gain", "tune"), one persisted
// field ("label"), one background task that applies a restored label.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/plugin.h"

namespace vantorium::test_product {

inline constexpr const char* SYNTH_CLAP_ID = "org.vantorium.test-synth";
inline constexpr const char* GAIN_CLAP_ID = "org.vantorium.test-synth-fx";
inline constexpr const char* LABEL_FIELD = "label";
// Sent on the note output once the background task has applied a label:
// control change TASK_CC with the number of labels applied so far.
inline constexpr std::int16_t TASK_CC = 119;

// The editor: a dark blue window with an orange square under the pointer;
// dragging with the left button is a gesture on "gain" (left edge 0, right
// edge 1). Opens at 480 x 300.
inline constexpr std::uint32_t EDITOR_WIDTH = 480;
inline constexpr std::uint32_t EDITOR_HEIGHT = 300;
inline constexpr std::uint32_t SQUARE = 40;  // pixels
inline constexpr float BACKGROUND[3] = {0.10f, 0.20f, 0.40f};
inline constexpr float SQUARE_COLOUR[3] = {1.00f, 0.42f, 0.17f};

// A test's lever on activation: the product refuses a maximum block of
// this many frames (0: none), as a plug-in that cannot run at a size does.
inline std::atomic<std::uint32_t> refuse_max_frames{0};

struct Shared {
    std::mutex mutex;
    std::string label;    // applied
    std::string pending;  // restored, not applied yet
    bool has_pending = false;
    std::atomic<std::uint64_t> restore_counter{0};
    std::atomic<std::uint32_t> applied{0};
};

class TestParams final : public fw::Params {
public:
    explicit TestParams(std::shared_ptr<Shared> shared);
    std::vector<fw::ParamEntry> param_map() override;
    std::map<std::string, std::string> save_fields() override;
    void load_fields(const std::map<std::string, std::string>& fields) override;

    fw::FloatParam gain;  // 0..1, output level
    fw::FloatParam tune;  // -12..12 semitones

private:
    std::shared_ptr<Shared> shared_;
};

class TestPlugin final : public fw::Plugin {
public:
    explicit TestPlugin(bool effect);
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool activate(const fw::ActivationConfig& config) override;
    void reset() override;
    fw::ProcessStatus process(fw::AudioBuffer& buffer, fw::ProcessContext& ctx) override;
    std::shared_ptr<fw::TaskExecutor> task_executor() override;
    std::unique_ptr<fw::Editor> editor() override;

    const std::shared_ptr<Shared>& shared() const { return shared_; }

    // Audio thread's record, for in-process tests that read it between calls.
    fw::Transport last_transport;
    std::uint32_t pieces = 0;
    std::uint32_t resets = 0;
    // The events the last call took, in order (the first HEARD_MAX of them).
    static constexpr std::size_t HEARD_MAX = 32;
    std::array<fw::NoteEvent, HEARD_MAX> heard{};
    std::size_t heard_count = 0;

private:
    std::optional<fw::NoteEvent> next_event(fw::ProcessContext& ctx);

    struct Voice {
        bool on = false;
        std::int16_t note = 0;
        float level = 0.0f;
        double phase = 0.0;
    };
    const bool effect_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<TestParams> params_;
    double sample_rate_ = 48000.0;
    std::array<Voice, 16> voices_{};
    std::shared_ptr<fw::EditorWindowState> editor_window_;
    std::shared_ptr<fw::RedrawFlag> redraw_;
    std::uint64_t seen_restore_ = 0;
    std::uint32_t seen_applied_ = 0;
};

}  // namespace vantorium::test_product
