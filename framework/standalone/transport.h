#pragma once
// The standalone host's own transport: playing from the first period on, at
// a fixed tempo and time signature, with positions that run on from period
// to period (across re-activations too). Audio thread only.
#include <cstdint>

#include "framework/plugin.h"

namespace vantorium::fw::standalone {

class StandaloneTransport {
public:
    StandaloneTransport(double tempo, std::uint32_t timesig_num, std::uint32_t timesig_denom) noexcept
        : tempo_(tempo), num_(timesig_num), denom_(timesig_denom) {}

    // The transport at the start of the next period.
    Transport at(double sample_rate) const noexcept;
    // The period of `frames` samples at `sample_rate` has been played.
    void advance(std::uint32_t frames, double sample_rate) noexcept;

private:
    double tempo_;
    std::uint32_t num_;
    std::uint32_t denom_;
    std::int64_t samples_ = 0;
    // Kept in seconds rather than derived from samples: a change of sample
    // rate must not move the song position.
    double seconds_ = 0.0;
};

}  // namespace vantorium::fw::standalone
