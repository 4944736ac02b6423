#pragma once
// Small helpers shared by the formula tests.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <pthread.h>

#include "formula/compiler.h"
#include "formula/module.h"

namespace vantorium::test {

using namespace vantorium::formula;

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

inline FormulaNames names(std::vector<std::string> in, std::vector<std::string> ctl, std::vector<std::string> out) {
    return FormulaNames{std::move(in), std::move(ctl), std::move(out)};
}

// The display text of the compile error, or "ok".
inline std::string compile_result(std::string_view code, const FormulaNames& n = {}, float sr = 48000.0f) {
    auto p = compile_program(code, n, sr);
    return p ? std::string("ok") : p.error().display();
}

inline std::unique_ptr<FormulaModule> make_module(std::string_view code, const FormulaNames& n, float sr = 48000.0f) {
    static const ModuleInfo info{};
    auto m = FormulaModule::create(code, n, sr, info);
    if (!m) {
        ADD_FAILURE() << "does not compile: " << code << "\n" << m.error().display();
        return nullptr;
    }
    return std::move(*m);
}

// The value of `let r = expr` on the first sample, unclean (no output limits).
// `prelude` may declare tables; inputs a and b hold 0 unless given.
inline float eval(std::string_view expr, std::string_view prelude = "", float a = 0.0f, float b = 0.0f) {
    const std::string code = std::string(prelude) + "\nlet r = " + std::string(expr);
    auto m = make_module(code, names({"a", "b"}, {}, {}));
    if (!m) return 0.0f;
    const float in[2] = {a, b};
    m->tick(in, 0, {}, {});
    return m->variables().back();
}

inline std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Runs f on a thread with a 1 MiB stack, so that recursion growing with the
// input overflows at a depth these tests reach in any build.
template <typename F>
void on_small_stack(F& f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{1} << 20);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            (*static_cast<F*>(p))();
            return nullptr;
        },
        &f);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(rc, 0);
    pthread_join(thread, nullptr);
}

}  // namespace vantorium::test
