/*
 * Implements the parameter's range mapping and text conversion, the default handling of persisted
 * fields, and the stepping of the transport. Plain values pass through FloatParam::clamp on their
 * way in and out, so the stored value stays within the range that the constructor has settled.
 */
#include <charconv>
#include <cmath>

#include "framework/logger.h"
#include "framework/plugin.h"

namespace vantorium::fw {

FloatParam::FloatParam(FloatParamSpec desc) : desc_(std::move(desc)), value_(0.0f) {
    // An inverted range collapses to the single value min: min 2 and max 1 become 2 and 2. This
    // must come before the default is clamped against the range.
    if (!(desc_.max > desc_.min)) desc_.max = desc_.min;
    desc_.default_value = clamp(desc_.default_value);
    value_.store(desc_.default_value, std::memory_order_relaxed);
}

float FloatParam::clamp(float plain) const noexcept {
    if (!(plain >= desc_.min)) return desc_.min;  // NaN too
    return plain > desc_.max ? desc_.max : plain;
}

float FloatParam::normalize(float plain) const noexcept {
    const float span = desc_.max - desc_.min;
    // An empty range gives 0 instead of dividing by zero.
    return span > 0.0f ? (clamp(plain) - desc_.min) / span : 0.0f;
}

float FloatParam::unnormalize(float normalized) const noexcept {
    if (!(normalized >= 0.0f)) normalized = 0.0f;
    if (normalized > 1.0f) normalized = 1.0f;
    // Clamped once more because float rounding in the sum can step just past max.
    return clamp(desc_.min + normalized * (desc_.max - desc_.min));
}

std::string FloatParam::to_text(float plain) const {
    plain = clamp(plain);
    if (desc_.value_to_text) return desc_.value_to_text(plain);
    char buf[64];
    // 64 characters are enough: the largest float takes 39 digits, plus a sign, the point and two
    // decimals.
    auto r = std::to_chars(buf, buf + sizeof buf, plain, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr) + desc_.unit;
}

std::optional<float> FloatParam::from_text(std::string_view text) const {
    std::optional<float> v;
    if (desc_.text_to_value) {
        v = desc_.text_to_value(text);
    } else {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed
        // first. It stops at the first character that does not fit: "+12 dB" gives 12.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        float x = 0.0f;
        auto r = std::from_chars(text.data(), text.data() + text.size(), x);
        if (r.ec == std::errc()) v = x;
    }
    // Catches "inf" and "nan", which from_chars parses, and the same from a custom text_to_value.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return clamp(*v);
}

void log_unknown_field(std::string_view key) {
    log_warn(std::string("unknown persisted field name: ") + std::string(key));
}

void Params::load_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [key, text] : fields) log_unknown_field(key);
}

Transport Transport::advanced(std::uint32_t samples) const noexcept {
    Transport t = *this;
    if (!playing || samples == 0) return t;
    const double secs = sample_rate > 0.0 ? samples / sample_rate : 0.0;
    if (t.pos_samples) *t.pos_samples += samples;
    if (t.pos_seconds) *t.pos_seconds += secs;
    // At 48000 Hz and 120 BPM, 24000 samples are 0.5 s and move the position by one beat.
    // Positions the host did not give stay absent.
    if (t.pos_beats && t.tempo && std::isfinite(*t.tempo)) *t.pos_beats += secs * *t.tempo / 60.0;
    return t;
}

}  // namespace vantorium::fw
