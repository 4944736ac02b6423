#pragma once
// A point or offset of the editor's planes: panel units, world HP or screen points.
namespace vantorium::editor {

struct Vec2 {
    float x = 0.0f, y = 0.0f;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(float k, Vec2 v) noexcept { return {k * v.x, k * v.y}; }
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

}  // namespace vantorium::editor
