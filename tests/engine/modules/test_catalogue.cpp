#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "modules/registry.h"

using namespace vantorium;

// The whole built-in catalogue: every type in browser order, one contiguous run per category.
TEST(Catalogue, EveryTypeInOrderByCategory) {
    struct Run { std::string_view category; std::vector<std::string_view> ids; };
    const Run runs[] = {
        {"Sources", {"osc110", "prisme", "duocore", "table", "swarm", "vox", "chords", "harmonia", "anneau", "strike",
                     "alea", "wander"}},
        {"Filters", {"echelle", "trimode", "screamer", "pair", "comb", "vowel", "phase"}},
        {"Modulation", {"adsr", "twinad", "vca", "ondule", "quartet", "matheo", "pulsar", "billes", "coin", "follow",
                        "glide", "porte"}},
        {"Sequencing & Rhythm", {"pas8", "stage8", "arp", "beats", "topo", "horloge", "diviseur", "euclide", "burst",
                                 "ruban", "quant", "router", "percu"}},
        {"Effects & Utilities", {"mix4", "quadvca", "fade", "attenu", "adder", "mult", "logique", "plieur", "drive",
                                 "crush", "ring", "skew", "duck", "echo", "spring", "ensemble", "nuage", "looper",
                                 "brume"}},
        {"MIDI", {"midicv", "midi4", "midicc", "midiclk", "miditrig", "midiout"}},
        {"Output", {"sortie", "hostin"}},
    };
    std::size_t listed = 0;
    for (const Run& run : runs) listed += run.ids.size();
    const auto infos = modules::builtin_infos();
    ASSERT_EQ(infos.size(), listed);
    std::size_t i = 0;
    for (const Run& run : runs)
        for (std::string_view id : run.ids) {
            ASSERT_LT(i, infos.size());
            EXPECT_EQ(infos[i]->type_id, id) << i;
            EXPECT_EQ(infos[i]->category, run.category) << id;
            EXPECT_TRUE(modules::is_builtin(id));
            EXPECT_EQ(modules::find_info(id), infos[i]);
            ++i;
        }
    EXPECT_EQ(i, listed);
    EXPECT_EQ(infos.front()->type_id, "osc110");
    EXPECT_EQ(infos.back()->type_id, "hostin");
    EXPECT_FALSE(modules::find_info("OSC110"));
}

TEST(Catalogue, EveryTypeIsCreatedAtCommonRates) {
    for (float sr : {44100.0f, 48000.0f, 96000.0f})
        for (const ModuleInfo* info : modules::builtin_infos()) {
            auto m = modules::create(info->type_id, sr);
            ASSERT_TRUE(m) << info->type_id << " at " << sr;
            EXPECT_EQ(&m->info(), info);
            // One sample at defaults gives finite outputs.
            std::array<float, MAX_PARAMS> params{};
            for (std::size_t k = 0; k < info->params.size(); ++k) params[k] = info->params[k].default_value;
            std::array<float, MAX_PORTS> in{}, out{};
            Ctx ctx;
            ctx.sr = sr;
            ctx.dt = 1.0f / sr;
            Io io{params.data(), in.data(), out.data(), 0};
            for (int n = 0; n < 64; ++n) m->process(ctx, io);
            for (std::size_t k = 0; k < info->outputs.size(); ++k)
                EXPECT_TRUE(std::isfinite(out[k])) << info->type_id << " output " << k;
        }
}
