// The macro mapping and the snapshot's two sides. The mapping runs on the
// audio thread: plain 32-bit arithmetic, one 64-bit power, nothing else.
#include "studio/macro_snapshot.h"

#include <algorithm>
#include <cmath>

namespace vantorium {

float knob_value_at(float min, float max, Curve curve, float position) noexcept {
    const float linear = (max - min) * position + min;
    switch (curve) {
        case Curve::Exp: {
            if (!(min > 0.0f)) return linear;
            const float ratio = max / min;
            // The power of a finite ratio by a position in 0..1 stays within
            // the float range (or is infinite or NaN), so the narrowing is defined.
            const auto power = static_cast<float>(std::pow(static_cast<double>(ratio), static_cast<double>(position)));
            return min * power;
        }
        case Curve::Step: return std::round(linear);
        case Curve::Lin: break;
    }
    return linear;
}

float knob_position(float min, float max, Curve curve, float value) noexcept {
    const bool log_scaled = curve == Curve::Exp && min > 0.0f;
    const float q = log_scaled ? std::log(value / min) / std::log(max / min) : (value - min) / (max - min);
    if (!std::isfinite(q)) return 0.0f;
    return std::clamp(q, 0.0f, 1.0f);
}

float macro_knob_value(const MacroTarget& target, float macro_value) noexcept {
    const float value = std::clamp(macro_value, 0.0f, 1.0f);
    const float position = std::clamp(value * (target.to - target.from) + target.from, 0.0f, 1.0f);
    return knob_value_at(target.min, target.max, static_cast<Curve>(target.curve), position);
}

void MacroSnapshot::publish(const MacroTargets& next) {
    {
        const std::lock_guard<std::mutex> hold(lock);
        targets = next;
    }
    revision.fetch_add(1, std::memory_order_seq_cst);
}

void MacroSnapshot::withdraw() { publish(MacroTargets{}); }

bool MacroSnapshot::try_copy(MacroTargets& out, std::uint64_t& seen) noexcept {
    const std::uint64_t now = revision.load(std::memory_order_seq_cst);
    if (now == seen) return false;
    if (!lock.try_lock()) return false;
    out = targets;
    // The revision read under the lock covers the table just copied.
    seen = revision.load(std::memory_order_seq_cst);
    lock.unlock();
    return true;
}

}  // namespace vantorium
