/*
 * Checks the module registry from two sides: its listing, then each listed type as a running
 * module. The first test walks the parallel lists of infos and ids and matches them against a
 * described catalogue, which fixes the order within and between categories. The second goes
 * through the same infos, creates each module at three sample rates and runs it briefly on default
 * knob values and silent inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "modules/registry.h"
#include "support/described_types.h"

using namespace vantorium;

// The whole built-in catalogue in browser order: every described type in its
// place, one contiguous run per category in the order of the categories; a
// type added since stands somewhere within its category's run.
TEST(Catalogue, EveryTypeInOrderByCategory) {
    const auto infos = modules::builtin_infos();
    const auto ids = modules::catalogue();
    ASSERT_EQ(infos.size(), ids.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i]->type_id, ids[i]) << i;
        EXPECT_TRUE(modules::is_builtin(ids[i]));
        EXPECT_EQ(modules::find_info(ids[i]), infos[i]);
    }
    // The index carries over from run to run, so each category must begin where the previous one
    // ended. Within a run the described ids are matched as a subsequence: for described A, C
    // against listed A, B, C, found goes 1, 1, 2 and the extra B is accepted.
    std::size_t i = 0;
    for (const test::CategoryRun& run : test::DESCRIBED_CATALOGUE) {
        std::size_t found = 0;
        for (; i < infos.size() && infos[i]->category == run.category; ++i)
            if (found < run.ids.size() && infos[i]->type_id == run.ids[found]) ++found;
        EXPECT_EQ(found, run.ids.size()) << run.category << ": missing or out of order from "
                                         << (found < run.ids.size() ? run.ids[found] : "");
    }
    EXPECT_EQ(i, infos.size()) << infos[std::min(i, infos.size() - 1)]->type_id << " is outside its category's run";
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
            // The 64 calls share one set of buffers, and the outputs are examined after the last
            // call.
            for (int n = 0; n < 64; ++n) m->process(ctx, io);
            for (std::size_t k = 0; k < info->outputs.size(); ++k)
                EXPECT_TRUE(std::isfinite(out[k])) << info->type_id << " output " << k;
        }
}
