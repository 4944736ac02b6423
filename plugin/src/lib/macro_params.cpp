// The eight macro parameters and the studio as the one persisted field.
#include "lib/macro_params.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "base/numeric.h"
#include "formats/json_text.h"
#include "framework/logger.h"
#include "lib/texts.h"

namespace vantorium {

namespace {

constexpr float MACRO_DEFAULT = 0.5f;
constexpr float PERCENT = 100.0f;

std::string macro_id(std::size_t number) { return std::string(plugin_text::MACRO_ID_PREFIX) + std::to_string(number); }

}  // namespace

std::string macro_value_text(float value) {
    return std::to_string(round_cast<int>(value * PERCENT)) + std::string(plugin_text::MACRO_UNIT);
}

std::optional<float> macro_text_value(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '%')) text.remove_suffix(1);
    float percent = 0.0f;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, percent);
    // "nan" and "inf" read as numbers; unbounded they would reach every macro-driven knob.
    if (ec != std::errc() || ptr != end || !std::isfinite(percent)) return std::nullopt;
    return percent / PERCENT;
}

fw::FloatParam new_macro_param(std::size_t number) {
    return fw::FloatParam(fw::FloatParamSpec{
        .name = std::string(plugin_text::MACRO_NAME_PREFIX) + std::to_string(number),
        .min = 0.0f,
        .max = 1.0f,
        .default_value = MACRO_DEFAULT,
        .unit = std::string(plugin_text::MACRO_UNIT),
        .value_to_text = &macro_value_text,
        // The framework clamps what this gives to the range.
        .text_to_value = &macro_text_value,
    });
}

MacroParams::MacroParams(std::shared_ptr<StudioShared> shared)
    : macros{new_macro_param(1), new_macro_param(2), new_macro_param(3), new_macro_param(4),
             new_macro_param(5), new_macro_param(6), new_macro_param(7), new_macro_param(8)},
      shared_(std::move(shared)) {}

std::array<float, MACRO_COUNT> MacroParams::macro_values() const {
    std::array<float, MACRO_COUNT> values{};
    for (std::size_t i = 0; i < MACRO_COUNT; ++i) values[i] = macros[i].value();
    return values;
}

std::vector<fw::ParamEntry> MacroParams::param_map() {
    std::vector<fw::ParamEntry> entries;
    for (std::size_t i = 0; i < macros.size(); ++i) entries.push_back({macro_id(i + 1), &macros[i], ""});
    return entries;
}

std::map<std::string, std::string> MacroParams::save_fields() {
    std::string literal;
    // The knobs go where the values saved beside them put them.
    json_io::append_quoted(literal, shared_->save_document(macro_values()));
    return {{std::string(plugin_text::STUDIO_FIELD), std::move(literal)}};
}

void MacroParams::load_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [key, text] : fields) {
        if (key != plugin_text::STUDIO_FIELD) {
            fw::log_unknown_field(key);
            continue;
        }
        // One JSON string literal, white space around it allowed; anything else is ignored.
        const auto value = json_io::parse(text);
        if (!value || !value->is_string()) {
            fw::log_warn(std::string(plugin_text::STUDIO_FIELD_IGNORED));
            continue;
        }
        // Applied here when the studio is free, so the next block plays it whole.
        shared_->restore_document(value->get<std::string>(), macro_values());
    }
}

}  // namespace vantorium
