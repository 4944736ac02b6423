#pragma once
// What the audio thread needs of the knob macros: the compact table of macro
// targets that the studio publishes, and the one mapping from a macro value to
// a knob value. The model (moving knobs, saving) and the plug-in's audio path
// both call `macro_knob_value`, so they compute the same bits.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/module.h"

namespace vantorium {

inline constexpr std::size_t MACRO_COUNT = 8;
// Knobs driven by macros at most; assignments past these are ignored.
inline constexpr std::size_t MAX_MACRO_TARGETS = 64;

// One assigned knob as the audio thread sees it.
struct MacroTarget {
    float min = 0.0f;  // the parameter's range
    float max = 0.0f;
    float from = 0.0f;  // the assignment's sub-range, fractions of the range
    float to = 0.0f;
    std::uint16_t module = 0;
    std::uint16_t param = 0;         // parameter index
    std::uint8_t macro_number = 0;   // 1 to 8; 0 marks an empty entry
    std::uint8_t curve = 0;          // the parameter's Curve as its byte value
    friend bool operator==(const MacroTarget&, const MacroTarget&) = default;
};

using MacroTargets = std::array<MacroTarget, MAX_MACRO_TARGETS>;

// The table that crosses to the audio thread. The publisher holds the studio
// lock and takes `lock` blocking; the audio thread never waits: it try-locks
// and copies only when `revision` moved since its last copy.
struct MacroSnapshot {
    std::atomic<std::uint64_t> revision{1};
    std::mutex lock;
    MacroTargets targets{};  // guarded by lock; entries past the assignments are all zero

    // Copies the table in (blocking on the lock), then adds 1 to the revision.
    void publish(const MacroTargets& next);
    // Publishes an empty table. Before a whole patch is replaced: once the
    // engine holds a module of the new patch, the audio thread sees a newer
    // revision than the old table's and no longer writes the old targets,
    // which may name slots the new modules take.
    void withdraw();
    // Audio thread: when the revision differs from `seen` and the lock is free,
    // copies the table into `out`, sets `seen` to that revision and returns true.
    bool try_copy(MacroTargets& out, std::uint64_t& seen) noexcept;
};

// The knob value that a macro value gives the target's knob, in 32-bit floats:
// the macro value clamped to 0..1 is mapped onto from..to, clamped to 0..1, and
// that position onto the parameter's range by its curve. No allocation, no lock.
float macro_knob_value(const MacroTarget& target, float macro_value) noexcept;

// The value at a position 0..1 of a parameter's range: linear; exponential
// (for min > 0) with the power taken in 64 bits and rounded to 32 before the
// multiplication by min; or, for Step, the linear value rounded half away from zero.
float knob_value_at(float min, float max, Curve curve, float position) noexcept;
// Its inverse, the position 0..1 of a value: logarithmic for an Exp parameter
// with min > 0, linear otherwise; clamped to 0..1, and 0 when not finite.
float knob_position(float min, float max, Curve curve, float value) noexcept;

}  // namespace vantorium
