#pragma once
// TOPO's groove map: one read-only table of drum intensities per process.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorium::modules {

inline constexpr std::size_t NODES = 5;        // the map is NODES x NODES grooves
inline constexpr std::size_t TOPO_LANES = 3;   // kick, snare, hat
inline constexpr std::size_t TOPO_STEPS = 32;

using TopoMap = std::array<float, NODES * NODES * TOPO_LANES * TOPO_STEPS>;

// The hash the grooves are made from, in [0, 1].
float groove_hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept;

// Built on first call, thread-safely; only read afterwards.
const TopoMap& topo_map();

inline constexpr std::size_t topo_index(std::size_t nx, std::size_t ny, std::size_t lane, std::size_t step) noexcept {
    return ((nx * NODES + ny) * TOPO_LANES + lane) * TOPO_STEPS + step;
}

// A lane's level at map position (x, y), both in [0, 1], by bilinear
// interpolation between the four surrounding nodes.
float topo_level(const TopoMap& map, std::size_t lane, float x, float y, std::size_t step) noexcept;

}  // namespace vantorium::modules
