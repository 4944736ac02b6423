#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "presets/presets.h"
#include "render.h"
#include "support/sample_digest.h"

using namespace vantorium;

namespace {

struct Take {
    tool::RenderFigures figures;
    std::vector<float> left, right;
};

Take render_preset(const Preset& p, double seconds) {
    tool::RenderSettings s;
    s.seconds = seconds;
    s.tempo = p.tempo;
    Take take;
    auto r = tool::render(
        s,
        [&](EngineHandle& h) -> std::expected<std::vector<std::string>, std::string> {
            if (auto b = p.builder(h); !b) return std::unexpected(b.error().message());
            return std::vector<std::string>{};
        },
        [&](std::span<const float> l, std::span<const float> rr) {
            take.left.insert(take.left.end(), l.begin(), l.end());
            take.right.insert(take.right.end(), rr.begin(), rr.end());
            return true;
        });
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (r) take.figures = *r;
    return take;
}

}  // namespace

// Ten seconds of each demo patch: audible, finite, and the same every time.
TEST(PresetRender, EveryPresetIsAudibleFiniteAndRepeatable) {
    for (const Preset& p : PRESETS) {
        SCOPED_TRACE(std::string(p.id));
        const Take a = render_preset(p, 10.0);
        EXPECT_EQ(a.figures.frames, 480000u);
        EXPECT_EQ(a.figures.non_finite, 0u);
        // Floor: about a seventh of the quietest level measured when the demos
        // were first rendered (berlin, RMS 0.073; the loudest, dub, 0.149).
        EXPECT_GT(a.figures.rms_left, 0.01);
        EXPECT_GT(a.figures.rms_right, 0.01);
        EXPECT_LE(a.figures.peak, 1.5f);
        const Take b = render_preset(p, 10.0);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

// The demo patches' ten seconds, bit for bit as they were recorded before the
// engine and its modules were reorganised and optimised (regenerate with
// VANTORIUM_GOLDEN_PRINT=1 only for a change that is meant to alter the sound).
TEST(PresetRender, EveryPresetRendersBitForBitAsRecorded) {
    const std::map<std::string, std::uint64_t> recorded = {
#include "golden_presets.inc"
    };
    for (const Preset& p : PRESETS) {
        const Take t = render_preset(p, 10.0);
        test::SampleDigest d;
        for (const auto* ch : {&t.left, &t.right})
            for (float v : *ch) d.mix_in(v);
        const std::uint64_t h = d.h;
        if (std::getenv("VANTORIUM_GOLDEN_PRINT")) {
            std::printf("        {\"%s\", 0x%016llxull},\n", std::string(p.id).c_str(), static_cast<unsigned long long>(h));
            continue;
        }
        const auto it = recorded.find(std::string(p.id));
        ASSERT_TRUE(it != recorded.end()) << p.id << " has no recorded digest";
        EXPECT_EQ(h, it->second) << p.id;
    }
}

TEST(PresetPatches, BuildAndExport) {
    struct Count { const char* id; std::size_t modules, cables; };
    for (const Count c : {Count{"acid", 16, 23}, Count{"berlin", 17, 26}, Count{"westcoast", 15, 21},
                          Count{"ambient", 16, 22}, Count{"techno", 18, 25}, Count{"lofi", 17, 22},
                          Count{"dub", 16, 20}}) {
        auto patch = build_preset(c.id);
        ASSERT_TRUE(patch) << c.id;
        ASSERT_EQ(patch->modules.size(), c.modules) << c.id;
        EXPECT_EQ(patch->cables.size(), c.cables) << c.id;
        for (std::size_t i = 0; i < patch->modules.size(); ++i) EXPECT_EQ(patch->modules[i].id, i);
        EXPECT_TRUE(patch->definitions.empty());
    }
    EXPECT_FALSE(build_preset("Acid"));
    EXPECT_EQ(default_demo_patch().to_json(), build_preset("acid")->to_json());
}
