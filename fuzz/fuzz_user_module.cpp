// A module-definition file as another person's patch or data folder brings it:
// read, shown in the editor's scope, validated, and when accepted, registered,
// built and run for a block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/module_def.h"
#include "modules/registry.h"
#include "usertypes/scope_preview.h"
#include "usertypes/user_types.h"

using namespace vantorium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto def = ModuleDef::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!def) return 0;
    // The shortest preview: 48 samples in 16 columns, whatever the definition holds.
    if (auto preview = scope_preview(*def, 0.0f, 16); preview && preview->at("traces").size() > 20) std::abort();
    if (validate_module_def(*def, modules::registry())) return 0;
    if (assembly_expansion(modules::registry(), *def) > MAX_ASSEMBLY_EXPANSION) std::abort();  // validation must have refused it
    const auto shared = build_module_info(*def);
    const ModuleInfo& info = *shared;
    auto m = instantiate_user_module(*def, shared, 48000.0f, modules::registry());
    if (!m) std::abort();  // a definition that validates must build
    std::array<float, MAX_PARAMS> params{};
    for (std::size_t k = 0; k < info.params.size(); ++k) params[k] = info.params[k].default_value;
    std::array<float, MAX_PORTS> in{}, out{};
    for (std::size_t k = 0; k < MAX_PORTS; ++k) in[k] = static_cast<float>(k) - 4.0f;
    Ctx ctx;
    Io io{params.data(), in.data(), out.data(), 0xFFFFu};
    for (int n = 0; n < 64; ++n) m->process(ctx, io);
    (void)m->sends_midi();
    m->midi_in(MidiMsg::three(0x90, 60, 100), params);
    for (int n = 0; n < 8 && m->midi_out(); ++n) {
    }
    return 0;
}
