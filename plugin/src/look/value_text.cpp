/*
 * Turns a parameter value into display text by trying ever more general rules until one applies.
 * The value is rounded once to an integer; a Step parameter is first looked up among the named
 * options and special ids, then the unit decides the format for either kind, and what remains is
 * printed as on/off, an integer or two decimals with its unit behind it. The two middle stages
 * return nothing when they do not apply, which is what passes control on. No state is kept between
 * calls.
 */
#include "look/value_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/numeric.h"

namespace vantorium::editor {

namespace {

using Names = std::span<const std::string_view>;

// The option lists, index 0 first.
constexpr std::string_view ARPEGGIO_MODES[] = {"Up", "Down", "Up-down", "Random"};
constexpr std::string_view CHORDS[] = {"Major", "Minor", "7th", "Major 7", "Minor 7", "Sus 2", "Sus 4", "Dim"};
constexpr std::string_view INVERSIONS[] = {"Root", "1st inv.", "2nd inv.", "3rd inv."};
constexpr std::string_view FILTER_MODES[] = {"Low-pass", "Band-pass", "High-pass", "Notch"};
constexpr std::string_view LOW_PASS_GATE_MODES[] = {"Filter + VCA", "Filter", "VCA"};
constexpr std::string_view WAVETABLE_BANKS[] = {"Classic", "Harmonic", "Formant", "Digital"};
constexpr std::string_view DRIVE_MODES[] = {"Overdrive", "Hard clip", "Diode", "Fuzz"};
constexpr std::string_view QUADRATURE_MODES[] = {"Free", "Quadrature", "Divide"};
constexpr std::string_view LFO_SHAPES[] = {"Sine", "Triangle", "Saw", "Square"};
constexpr std::string_view NOTE_PRIORITIES[] = {"Last note", "Lowest", "Highest"};
constexpr std::string_view CLOCK_DIVISIONS[] = {"Every tick", "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar"};
constexpr std::string_view CLOCK_INPUTS[] = {"24 ppq", "1/16 notes", "1/8 notes", "1/4 notes"};
// Must keep exactly twelve entries starting at C: note_name indexes it with a remainder of 12 and
// makes no further check.
constexpr std::string_view NOTE_NAMES[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr std::string_view MODELS[] = {"Analog", "FM", "Fold", "String"};
constexpr std::string_view SCALES[] = {"Chromatic",   "Major",       "Minor", "Dorian",
                                       "Major penta", "Minor penta", "Blues", "Whole tone"};
constexpr std::string_view PULSE_WAVES[] = {"Gate", "Triangle", "Saw", "Square"};
constexpr std::string_view STAGE_GATE_MODES[] = {"Rest", "Single", "Ratchet", "Hold"};

// Step parameters named by their type and id.
struct NamedParam {
    std::string_view type_id, param_id;
    // A view of one of the arrays above, which live as long as the program; nothing is copied.
    Names names;
};
// Searched before NAMED_IDS, so an entry here wins over a general id. Both type and parameter id
// must match.
constexpr NamedParam NAMED_PARAMS[] = {
    {"arp", "mode", ARPEGGIO_MODES},       {"arp", "chord", CHORDS},
    {"chords", "chord", CHORDS},           {"chords", "inversion", INVERSIONS},
    {"pair", "mode", FILTER_MODES},        {"porte", "mode", LOW_PASS_GATE_MODES},
    {"table", "bank", WAVETABLE_BANKS},    {"drive", "mode", DRIVE_MODES},
    {"quartet", "mode", QUADRATURE_MODES}, {"quartet", "shape", LFO_SHAPES},
    {"midicv", "priority", NOTE_PRIORITIES}, {"midiclk", "division", CLOCK_DIVISIONS},
    {"midiout", "clock_in", CLOCK_INPUTS},
};

// Step parameters named by their id on any type.
struct NamedId {
    std::string_view param_id;
    Names names;
};
// These ids carry the same meaning on all types, but only for Step parameters, as others never get
// to this lookup.
constexpr NamedId NAMED_IDS[] = {{"root", NOTE_NAMES}, {"model", MODELS}, {"scale", SCALES}};

constexpr std::string_view TIMES = "\u00d7";   // ×
constexpr std::string_view DIVIDE = "\u00f7";  // ÷

// The index n clamped to the list.
std::string pick(Names names, std::int64_t n) {
    // The list must not be empty, or the upper bound would be -1. With FILTER_MODES, 7 gives
    // "Notch" and -2 gives "Low-pass".
    return std::string(names[static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, std::ssize(names) - 1))]);
}

// The remainder in 0..11 for negative n too. C++ gives -1 % 12 = -1; adding 12 and reducing again
// makes it 11.
std::int64_t mod12(std::int64_t n) { return ((n % 12) + 12) % 12; }
// Rounds down, where plain division rounds towards zero. Taking off the remainder first makes the
// division exact: for -1 it is (-1 - 11) / 12 = -1, not 0.
std::int64_t floor_div12(std::int64_t n) { return (n - mod12(n)) / 12; }

std::string note_name(std::int64_t n) { return std::string(NOTE_NAMES[static_cast<std::size_t>(mod12(n))]); }

std::string decimal(std::int64_t n) { return std::to_string(n); }
// Zero counts as positive and reads "+0".
std::string signed_decimal(std::int64_t n) { return (n >= 0 ? "+" : "") + std::to_string(n); }

// The value with a fixed number of decimals, exactly rounded.
std::string fixed(float v, int decimals) {
    // Large enough for any float at the one or two decimals used here: sign, 39 digits, point and
    // two decimals make 43.
    char buf[64];
    // Unlike printf, to_chars ignores the locale, so the point stays a point. It writes no
    // terminator; r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}
std::string signed_fixed(float v, int decimals) {
    std::string s = fixed(v, decimals);
    // The sign is taken from the finished text, so a minus already there is never doubled.
    return s.starts_with('-') ? s : "+" + s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> named_value(std::string_view type_id, std::string_view id, std::int64_t n) {
    for (const NamedParam& e : NAMED_PARAMS)
        if (e.type_id == type_id && e.param_id == id) return pick(e.names, n);
    for (const NamedId& e : NAMED_IDS)
        if (e.param_id == id) return pick(e.names, n);
    if (type_id == "pulsar") {
        if (id.starts_with('w')) return pick(PULSE_WAVES, n);
        if (id.starts_with('x')) {
            // Ratios run through 1 without a gap: 3 reads ×3, -3 reads ÷3, and -1, 0 and 1 all
            // read ×1.
            if (n >= 2) return std::string(TIMES) + decimal(n);
            if (n <= -2) return std::string(DIVIDE) + decimal(-n);
            return std::string(TIMES) + "1";
        }
    }
    // The length test makes id[0] valid and keeps longer ids such as "mode" out.
    if (type_id == "stage8" && id.size() == 2) {
        if (id[0] == 'm') return pick(STAGE_GATE_MODES, n);
        if (id[0] == 'c') return decimal(n) + (n == 1 ? " pulse" : " pulses");
    }
    if (id == "channel") return n == 0 ? std::string("Omni") : "Ch " + decimal(n);
    if (id.size() >= 2 && id.starts_with("cc")) return "CC " + decimal(n);
    // Octaves here start at -1 for note 0, so 60 reads "C4 (60)".
    if (type_id == "miditrig" && id == "base")
        return note_name(n) + decimal(floor_div12(n) - 1) + " (" + decimal(n) + ")";
    return std::nullopt;
}

// Formats that show decimals use `value`, whole-number ones mostly the rounded n. Nothing is
// returned for a unit without a rule.
std::optional<std::string> unit_value(const ParamInfo& p, float value, std::int64_t n) {
    const std::string_view unit = p.unit;
    const bool step = p.curve == Curve::Step;
    if (unit == "s") {
        // Seconds below 1 are shown in milliseconds: 0.25 reads "250 ms", 1.5 reads "1.50 s".
        if (value < 1.0f) return decimal(round_cast<std::int64_t>(value * 1000.0f)) + " ms";
        return fixed(value, 2) + " s";
    }
    // The stored value is a fraction: 0.5 reads "50 %".
    if (unit == "%") return decimal(round_cast<std::int64_t>(value * 100.0f)) + " %";
    if (unit == "V") return fixed(value, 2) + " V";
    if (unit == "Hz") {
        // Precision follows size: 2500 reads "2.50 kHz", 440 "440 Hz" and 0.5 "0.50 Hz".
        if (value >= 1000.0f) return fixed(value / 1000.0f, 2) + " kHz";
        if (value < 10.0f) return fixed(value, 2) + " Hz";
        return decimal(n) + " Hz";
    }
    if (unit == "st" || unit == "dt") {
        const std::string_view id = p.id;
        // Ids such as "s1" or "n4" hold a pitch, not an interval. Octaves start at 1 here, so 0
        // reads "C1" and -1 reads "B0".
        if (id.size() == 2 && (id[0] == 's' || id[0] == 'n') && is_digit(id[1]))
            return note_name(n) + decimal(floor_div12(n) + 1);
        if (step) return signed_decimal(n) + " semitones";
        return signed_fixed(value, 2) + " semitones";
    }
    if (unit == "dB") return signed_fixed(value, 1) + " dB";
    if (unit == "ms") return decimal(n) + " ms";
    if (unit == "BPM") return decimal(n) + " BPM";
    if (unit == "oct") return signed_decimal(n) + " oct";
    if (unit == "pas" || unit == "steps") return decimal(n) + " steps";
    return std::nullopt;
}

}  // namespace

std::string param_value_text(std::string_view type_id, const ParamInfo& param, float value) {
    // Wider than the 32-bit n so that negating it cannot overflow.
    const std::int64_t n = round_cast<std::int32_t>(value);
    // Used twice: it opens the named options, and later makes a range of at most 1 read as on or
    // off.
    const bool step = param.curve == Curve::Step;
    if (step)
        if (auto text = named_value(type_id, param.id, n)) return std::move(*text);
    if (auto text = unit_value(param, value, n)) return std::move(*text);
    std::string text;
    if (step && param.max - param.min <= 1.0f)
        text = value > 0.5f ? "on" : "off";
    else if (step)
        text = decimal(n);
    else
        text = fixed(value, 2);
    // Only a unit that unit_value has no rule for gets this far; it follows the number unchanged.
    if (!param.unit.empty()) {
        text += ' ';
        text += param.unit;
    }
    return text;
}

}  // namespace vantorium::editor
