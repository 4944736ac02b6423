// Hostile patches and definitions through the built tool, as a user would
// run them: each gives its message or a sane render, and the tool's peak
// memory stays at a few hundred MB, not the gigabytes asked for.
#include <sys/resource.h>

#include <string>

#include "support/hostile_patches.h"
#include "tool_cli_fixture.h"

using namespace vantorium;
using namespace vantorium::test;

namespace {

constexpr long MIB_IN_KIB = 1024;
// The bombs are refused once their first inner assembly is built (about
// 400 MB of delay lines, 200 MB of loopers), well before the engine's 1 GiB
// budget is filled; beside that the tool and a sanitizer runtime take little.
#if defined(__SANITIZE_ADDRESS__)
constexpr long PEAK_KIB = 960 * MIB_IN_KIB;  // the address sanitizer's shadow and redzones on top
#else
constexpr long PEAK_KIB = 640 * MIB_IN_KIB;
#endif

long children_peak_kib() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss;
}

const std::string NO_ERRORS;

}  // namespace

TEST_F(ToolCli, HostileDefinitionsValidateInLittleMemory) {
    ModuleDef too_long = semicolon_flood_def("th.long", 0);
    too_long.code = "out = 1";
    for (int i = 0; i < 400'000; ++i) too_long.code += "*1";
    const Refusal cases[] = {
        {"def validate '" + file("flood.json", semicolon_flood_def("th.semi", 4'000'000).to_json()) + "'", 0, ""},
        {"def validate '" + file("long.json", too_long.to_json()) + "'", 1, "code, line 1, column 1: code too long\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 40));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.code == 0 ? "ok\n" : "");
        EXPECT_EQ(r.err, c.err);
    }
    // Several megabytes of text, held about once: a token list took 56 bytes a character.
    EXPECT_LT(children_peak_kib(), 128 * MIB_IN_KIB);
}

TEST_F(ToolCli, HostilePatchesRenderWithinTheBudget) {
    struct Case {
        std::string name;
        Patch patch;
        std::string err;
    };
    const Case cases[] = {
        {"memory bomb", memory_bomb_patch("th.mem"),
         "not enough memory for module th.mem.b: a patch's modules may use at most 1024 MiB; kept silent\n"},
        {"looper bomb", looper_bomb_patch("th.loop"),
         "not enough memory for module th.loop.b: a patch's modules may use at most 1024 MiB; kept silent\n"},
        {"table flood", table_flood_patch("th.tables", 40, 255), NO_ERRORS},
        {"whole-range controls", wide_controls_patch("th.wide", wrappable_types(), 3.4e38f), NO_ERRORS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r =
            run("render --patch '" + file("p.json", c.patch.to_json()) + "' --seconds 0.25 --out '" + path("o.wav") + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.starts_with("{\"frames\":12000,")) << r.out;
        EXPECT_TRUE(r.out.ends_with(",\"non_finite\":0}\n")) << r.out;
    }
    EXPECT_LT(children_peak_kib(), PEAK_KIB);
}
