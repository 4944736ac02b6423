#pragma once
// Mathematical constants, defined once for the engine, the modules and the formulas.
namespace vantorium {

inline constexpr double PI_D = 3.14159265358979323846;
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float TWO_PI = 6.28318530717958647692f;

}  // namespace vantorium
