/*
 * Turns running sample and second counts into transport snapshots; at() changes nothing, so
 * advance() has to follow each period.
 */
#include "framework/standalone/transport.h"

namespace vantorium::fw::standalone {

Transport StandaloneTransport::at(double sample_rate) const noexcept {
    Transport t;
    t.playing = true;
    t.tempo = tempo_;
    t.pos_samples = samples_;
    t.pos_seconds = seconds_;
    // Quarter notes, whatever the denominator: the tempo counts them.
    t.pos_beats = seconds_ * tempo_ / 60.0;
    t.timesig_num = num_;
    t.timesig_denom = denom_;
    t.sample_rate = sample_rate;
    return t;
}

void StandaloneTransport::advance(std::uint32_t frames, double sample_rate) noexcept {
    samples_ += frames;
    // 480 frames at 48000 Hz add 0.01 s; the test avoids a division by zero.
    if (sample_rate > 0.0) seconds_ += frames / sample_rate;
}

}  // namespace vantorium::fw::standalone
