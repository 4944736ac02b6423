// The studios the editor benchmarks draw: the "pad" demo, or a number of
// modules of the built-in types in catalogue order over nine racks with
// cables between them (the fullest: 256 modules, 240 cables).
#pragma once

#include <cstddef>
#include <optional>

#include "modules/registry.h"
#include "playable/demo_racks.h"
#include "studio/shared.h"

namespace vantorium::bench {

// A studio to draw: the "pad" demo, or this many modules and cables.
struct Fill {
    std::size_t modules = 0, cables = 0;
};
inline constexpr Fill PAD{};
inline constexpr Fill MANY{128, 100};
inline constexpr Fill FULLEST{MAX_MODULES, 240};

inline void fill_many(Studio& s, Fill fill) {
    s.clear();
    for (std::size_t i = 1; i < MAX_RACKS; ++i) (void)s.add_rack("monolith144");
    const auto types = modules::catalogue();
    for (std::size_t i = 0; i < fill.modules; ++i) (void)s.add_module(types[i % types.size()], std::nullopt);
    const auto ids = s.module_ids();
    for (std::size_t i = 0; s.handle().cables().size() < fill.cables && i < ids.size() * 16; ++i) {
        const auto from = ids[i % ids.size()], to = ids[(i * 7 + 3) % ids.size()];
        const ModuleInfo* a = s.module_info(from);
        const ModuleInfo* b = s.module_info(to);
        if (from == to || a->outputs.empty() || b->inputs.empty()) continue;
        (void)s.connect(from, i % a->outputs.size(), to, i / ids.size() % b->inputs.size());
    }
}

// The studio of `fill`, into a studio that has one already.
inline void fill_studio(Studio& s, Fill fill) {
    if (fill.modules > 0)
        fill_many(s, fill);
    else
        (void)load_demo(s, *DemoRack::by_id("pad"));
}

}  // namespace vantorium::bench
