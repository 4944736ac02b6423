#pragma once
// A studio filled for measuring the editor: `modules` modules of the built-in
// types in catalogue order over extra "monolith144" racks, cables from each
// module's outputs to a spread of inputs, and the first parameter of the
// first `knobs` modules on the macros in turn.
#include <cstddef>

#include "modules/registry.h"
#include "studio/studio.h"

namespace vantorium::test {

inline void fill_studio(Studio& s, std::size_t modules, std::size_t cables, std::size_t knobs, std::size_t racks) {
    s.clear();
    for (std::size_t i = 1; i < racks; ++i) (void)s.add_rack("monolith144");
    const auto types = modules::catalogue();
    for (std::size_t i = 0; i < modules; ++i) (void)s.add_module(types[i % types.size()], std::nullopt);
    for (std::size_t i = 0; s.handle().cables().size() < cables && i < modules * 16; ++i) {
        const auto from = static_cast<std::uint16_t>(i % modules);
        const auto to = static_cast<std::uint16_t>((i * 7 + 3) % modules);
        const ModuleInfo* a = s.module_info(from);
        const ModuleInfo* b = s.module_info(to);
        if (!a || !b || from == to || a->outputs.empty() || b->inputs.empty()) continue;
        (void)s.connect(from, i % a->outputs.size(), to, i / modules % b->inputs.size());
    }
    for (std::uint16_t id = 0, n = 0; id < modules && n < knobs; ++id)
        if (const ModuleInfo* info = s.module_info(id); info && !info->params.empty()) {
            s.assign_macro(id, info->params[0].id, KnobMacro{static_cast<std::uint8_t>(n % MACRO_COUNT), 0.1f, 0.9f});
            ++n;
        }
}

}  // namespace vantorium::test
