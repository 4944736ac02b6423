#include "standalone/period.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "logger.h"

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
      midi_capacity_(std::min<std::uint32_t>(midi_capacity, Instance::MAX_EVENTS)) {}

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
        log_error("the plug-in could not be activated at " + std::to_string(rate) + " Hz with periods of " +
                  std::to_string(frames) + " samples");
        return false;
    }
    instance_.reset();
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

PeriodProcessor::Period PeriodProcessor::begin(std::uint32_t frames) noexcept {
    busy_.store(true);
    if (!enabled_.load()) {
        busy_.store(false);
        return Period(nullptr, frames);
    }
    if (frames > max_frames_.load()) {
        // Re-activated by the control side; silent until then.
        resize_request_.store(frames);
        busy_.store(false);
        return Period(nullptr, frames);
    }
    in_period = true;
    instance_.begin_block();
    return Period(this, frames);
}

PeriodProcessor::Period::~Period() {
    if (!owner_) return;
    in_period = false;
    owner_->busy_.store(false);
}

void PeriodProcessor::Period::midi(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept {
    if (!owner_ || midi_count_ >= owner_->midi_capacity_) return;
    if (const auto e = NoteEvent::from_midi(std::min(time, frames_ > 0 ? frames_ - 1 : 0), bytes)) {
        owner_->instance_.add_event(*e);
        ++midi_count_;
    }
}

void PeriodProcessor::Period::run(const HostAudio& audio, EventSink* out) noexcept {
    if (!owner_) return silence(audio);
    const double rate = owner_->rate_.load(std::memory_order_relaxed);
    owner_->instance_.run_block(audio, owner_->transport_.at(rate), out);
    owner_->transport_.advance(audio.frames, rate);
}

}  // namespace vantorium::fw::standalone
