#pragma once
// A module type made up for a layout test: the description points into the
// lists it owns, so it cannot be copied.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/module.h"

namespace vantorium {

struct FakeType {
    std::vector<ParamInfo> params;
    std::vector<PortInfo> inputs, outputs;
    ModuleInfo info;

    FakeType(std::string_view id, std::uint8_t hp, std::vector<ParamInfo> ps, std::vector<PortInfo> ins,
             std::vector<PortInfo> outs, std::uint8_t lights = 0)
        : params(std::move(ps)), inputs(std::move(ins)), outputs(std::move(outs)) {
        info = ModuleInfo{.type_id = id,
                          .name = "Fake",
                          .category = "Test",
                          .description = "",
                          .params = params,
                          .inputs = inputs,
                          .outputs = outputs,
                          .hp = hp,
                          .lights = lights};
    }
    FakeType(const FakeType&) = delete;
};

}  // namespace vantorium
