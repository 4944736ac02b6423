#pragma once
// The interface of every rack module, the static description of a module type,
// and the per-sample context and I/O view the engine hands to a module.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/midi.h"

namespace vantorium {

inline constexpr std::size_t MAX_PARAMS = 32;
inline constexpr std::size_t MAX_LIGHTS = 8;
inline constexpr std::size_t MAX_PORTS = 16;
inline constexpr std::size_t MAX_MODULES = 256;

enum class Curve : std::uint8_t { Lin = 0, Exp = 1, Step = 2 };
enum class PortKind : std::uint8_t { Audio = 0, Cv = 1, Gate = 2 };

std::string_view curve_text(Curve c) noexcept;
std::string_view port_kind_text(PortKind k) noexcept;

// Descriptions hold views: built-in descriptions point at literals, user-type
// descriptions at strings that live for the rest of the process.
struct ParamInfo {
    std::string_view id;
    std::string_view name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::string_view unit;
    Curve curve = Curve::Lin;
};

struct PortInfo {
    std::string_view id;
    std::string_view name;
    PortKind kind = PortKind::Cv;
};

struct ModuleInfo {
    std::string_view type_id;
    std::string_view name;
    std::string_view category;
    std::string_view description;
    std::span<const ParamInfo> params;
    std::span<const PortInfo> inputs;
    std::span<const PortInfo> outputs;
    std::uint8_t hp = 0;
    std::uint8_t lights = 0;

    std::optional<std::size_t> input_index(std::string_view id) const noexcept;
    std::optional<std::size_t> param_index(std::string_view id) const noexcept;
    std::optional<std::size_t> output_index(std::string_view id) const noexcept;
};

// Description builders for the constant tables of built-in types.
constexpr ParamInfo p(std::string_view id, std::string_view name, float min, float max,
                      float def, std::string_view unit, Curve curve) noexcept {
    return ParamInfo{id, name, min, max, def, unit, curve};
}
constexpr PortInfo port(std::string_view id, std::string_view name, PortKind kind) noexcept {
    return PortInfo{id, name, kind};
}

// The value a module gets for a parameter that is given v: a value that is not
// finite becomes the default, any other is raised to min and lowered to max.
// The engine, the handle and assemblies all pass values on through it, so a
// module never sees one outside its parameter's range.
inline float param_value(const ParamInfo& p, float v) noexcept {
    if (!std::isfinite(v)) return p.default_value;
    if (v < p.min) v = p.min;
    if (v > p.max) v = p.max;
    return v;
}

struct HostTransport {
    double beat = 0.0;
    float bpm = 120.0f;
    bool playing = false;
};

struct Ctx {
    std::optional<HostTransport> host;
    float sr = 48000.0f;
    float dt = 1.0f / 48000.0f;
};

struct Io {
    const float* params;   // MAX_PARAMS values
    const float* inputs;   // MAX_PORTS values
    float* outputs;        // MAX_PORTS values, not cleared between samples
    std::uint32_t connected = 0;

    bool is_connected(std::size_t i) const noexcept {
        return i < 32 && ((connected >> i) & 1u) != 0;
    }
};

class Module {
public:
    virtual ~Module() = default;
    virtual const ModuleInfo& info() const = 0;
    virtual void process(const Ctx& ctx, Io& io) = 0;
    // Back to the state it was built in at `sr`, in place: buffers emptied,
    // phases, positions, held notes and filters at their start. A host's
    // reset and All Sound Off run it on the audio thread at their sample,
    // so it neither allocates nor frees.
    virtual void reset(float sr) noexcept = 0;
    virtual std::optional<std::pair<float, float>> audio_out() { return std::nullopt; }
    // Asked once when the module enters a slot: only a module that answers
    // true is asked for audio_out, so the others cost no call per sample.
    virtual bool has_audio_out() const { return false; }
    virtual void lights(std::array<float, MAX_LIGHTS>& /*out*/) {}
    // One incoming message, before the block's first sample, with the
    // slot's parameter values as they stand: a module filters by what its
    // patch says from the first block on, not by what the last sample saw.
    virtual void midi_in(const MidiMsg& /*msg*/, std::span<const float, MAX_PARAMS> /*params*/) {}
    virtual bool sends_midi() const { return false; }
    virtual std::optional<MidiMsg> midi_out() { return std::nullopt; }
    virtual bool wants_audio_in() const { return false; }
    virtual void audio_in(float /*left*/, float /*right*/) {}
};

}  // namespace vantorium
