/*
 * Runs one plug-in instance period by period while another thread may reconfigure it. begin()
 * either admits a period or hands back one that will be silent; an admitted Period adds MIDI to
 * the open block, run() closes the block and moves the transport on, and the destructor lets the
 * control side in again. configure() and shut() take turns on a mutex, clear `enabled_` and wait
 * for `busy_` to fall.
 */
#include "framework/standalone/period.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/logger.h"

namespace vantorium::fw::standalone {
namespace {

// Set while this thread is inside a period: a back end that calls
// configure() from its audio thread between periods must not wait for itself.
thread_local bool in_period = false;

constexpr auto IDLE_POLL = std::chrono::microseconds(100);

}  // namespace

void silence(const HostAudio& audio) noexcept {
    if (!audio.outputs) return;
    for (std::uint32_t c = 0; c < audio.output_channels; ++c)
        if (audio.outputs[c]) std::memset(audio.outputs[c], 0, std::size_t{audio.frames} * sizeof(float));
}

PeriodProcessor::PeriodProcessor(Instance& instance, const StandaloneTransport& transport,
                                 std::uint32_t midi_capacity) noexcept
    : instance_(instance),
      transport_(transport),
      midi_capacity_(midi_capacity) {}

// Call it only after clearing `enabled_`; otherwise new periods could keep entering and the wait
// might not end.
void PeriodProcessor::wait_idle() const {
    if (in_period) return;
    while (busy_.load()) std::this_thread::sleep_for(IDLE_POLL);
}

bool PeriodProcessor::configure(double rate, std::uint32_t frames) {
    std::lock_guard lock(configure_mutex_);
    if (shut_.load()) return false;
    if (enabled_.load() && rate == rate_.load() && frames == max_frames_.load()) return true;
    enabled_.store(false);
    wait_idle();
    if (!instance_.activate(rate, 1, frames)) {
        char line[160];
        std::snprintf(line, sizeof line, "the plug-in could not be activated at %.10g Hz with periods of %u samples",
                      rate, static_cast<unsigned>(frames));
        log_error(line);
        return false;
    }
    instance_.reset();
    // Rate and size are stored before `enabled_` rises, so a period that finds it set reads the
    // values of this activation.
    rate_.store(rate);
    max_frames_.store(frames);
    enabled_.store(true);
    return true;
}

void PeriodProcessor::shut() {
    std::lock_guard lock(configure_mutex_);
    shut_.store(true);
    enabled_.store(false);
    wait_idle();
}

PeriodProcessor::Period PeriodProcessor::begin(const HostAudio& audio, EventSink* out) noexcept {
    // These accesses need their default sequentially consistent order: with a weaker one each side
    // could miss the other's store, and both would enter the instance.
    busy_.store(true);
    if (!enabled_.load()) {
        busy_.store(false);
        return Period(nullptr, audio);
    }
    if (audio.frames > max_frames_.load()) {
        // Re-activated by the control side; silent until then.
        resize_request_.store(audio.frames);
        // With a maximum of 512, a period of 1024 leaves 1024 as the request and never reaches the
        // plug-in.
        busy_.store(false);
        return Period(nullptr, audio);
    }
    in_period = true;
    instance_.begin_block(audio, transport_.at(rate_.load(std::memory_order_relaxed)), out);
    return Period(this, audio);
}

PeriodProcessor::Period::~Period() {
    if (!owner_) return;
    // The flag is thread-local, so a Period has to be destroyed on the thread that began it.
    in_period = false;
    owner_->busy_.store(false);
}

void PeriodProcessor::Period::midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept {
    if (!owner_ || midi_count_ >= owner_->midi_capacity_) return;
    const std::uint32_t frames = audio_.frames;
    // A time past the end is moved to the last frame: 600 in a period of 512 becomes 511.
    if (const auto e = NoteEvent::from_midi(std::min(time, frames > 0 ? frames - 1 : 0), bytes)) {
        owner_->instance_.add_event(*e);
        ++midi_count_;
    }
}

void PeriodProcessor::Period::run() noexcept {
    if (!owner_) return silence(audio_);
    owner_->instance_.end_block();
    owner_->transport_.advance(audio_.frames, owner_->rate_.load(std::memory_order_relaxed));
}

}  // namespace vantorium::fw::standalone
