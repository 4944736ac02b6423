#pragma once
// The controller-side half of an engine. Every edit is checked against the
// mirror, pushed as commands, and mirrored only once the push went through,
// so the mirror equals the engine's patch once the engine drains the ring.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/engine_error.h"
#include "core/module.h"
#include "core/module_types.h"
#include "base/ring.h"

namespace vantorium {

inline constexpr std::array<std::uint32_t, 8> CABLE_COLORS = {
    0xff5a1f, 0xffc21a, 0x2fb5ff, 0xe83f8c, 0x7ad151, 0xf4efe6, 0x9b6bff, 0x1fd1b2,
};

struct HandleSlot {
    nlohmann::json meta;  // free-form; the studio keeps placement here
    const ModuleInfo* info = nullptr;
    std::array<float, MAX_PARAMS> params{};
    std::size_t memory = 0;  // bytes its module took when it was built
    bool silent = false;     // a stand-in runs in its place: the module could not be built
};

struct HandleCable {
    std::uint32_t color = 0;
    std::uint16_t from_slot = 0;
    std::uint16_t to_slot = 0;
    std::uint8_t from_output = 0;
    std::uint8_t to_input = 0;
    friend bool operator==(const HandleCable&, const HandleCable&) = default;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

class EngineHandle {
public:
    EngineHandle(EngineHandle&&) noexcept = default;
    EngineHandle& operator=(EngineHandle&&) noexcept = default;
    ~EngineHandle();

    EngineResult<std::uint16_t> add_module(std::string_view type_id);
    EngineResult<std::uint16_t> add_module_with_params(std::string_view type_id,
                                                       const std::map<std::string, float>* values);
    // A module of a known type that could not be built (not within the memory
    // budget, or a definition that does not compile at this rate) keeps its
    // slot through a stand-in: its parameters and meta are kept and saved as
    // any module's, its jacks give 0 V, and the next engine built from the
    // saved patch builds it again. The errors of add_module but for the build's.
    EngineResult<std::uint16_t> add_stand_in(std::string_view type_id, const std::map<std::string, float>* values);
    EngineResult<void> remove_module(std::uint16_t slot);
    EngineResult<void> clear();

    EngineResult<void> connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                               std::uint8_t to_input, std::uint32_t color);
    EngineResult<void> connect_named(std::uint16_t from_slot, std::string_view output_id, std::uint16_t to_slot,
                                     std::string_view input_id);
    EngineResult<void> disconnect(std::uint16_t slot, std::uint8_t input);
    EngineResult<void> disconnect_named(std::uint16_t slot, std::string_view input_id);

    EngineResult<float> set_param(std::uint16_t slot, std::size_t index, float value);
    EngineResult<float> set_param_named(std::uint16_t slot, std::string_view param_id, float value);
    std::optional<float> param_named(std::uint16_t slot, std::string_view param_id) const;
    EngineResult<void> set_meta(std::uint16_t slot, nlohmann::json meta);

    const HandleSlot* slot(std::uint16_t slot_id) const;
    const std::vector<HandleCable>& cables() const noexcept { return cables_; }
    std::array<float, MAX_LIGHTS> lights(std::uint16_t slot_id) const;
    std::vector<const ModuleInfo*> module_types() const;
    float sample_rate() const noexcept { return sample_rate_; }

    // The memory budget of the engine's modules, and what the modules in the
    // slots took when they were built. A lower budget refuses only new modules.
    std::size_t module_memory_budget() const noexcept { return module_memory_budget_; }
    void set_module_memory_budget(std::size_t bytes) noexcept { module_memory_budget_ = bytes; }
    std::size_t module_memory() const noexcept { return module_memory_; }

    // Destroys retired modules and takes in light snapshots; once per editor frame.
    void poll();

    // How many commands the ring takes now, at least (the engine may drain
    // more meanwhile), and how many clear() pushes: one per cable and one per
    // module. A batch of edits that fits the room goes in whole.
    std::size_t command_room() noexcept { return commands_.room(); }
    std::size_t commands_to_clear() const noexcept;

    EngineResult<void> send(Command cmd);

private:
    friend class Engine;
    EngineHandle(float sample_rate, const ModuleTypes& types, std::size_t module_memory_budget,
                 RingProducer<Command> commands, RingConsumer<RetiredModule> retired,
                 RingConsumer<LightSnapshot> lights);

    // A module of the type built within what the budget leaves, with the bytes
    // it took; OutOfMemory when it does not fit or an allocation fails.
    EngineResult<std::pair<std::unique_ptr<Module>, std::size_t>> build_module(std::string_view type_id);

    // The lowest free slot for a module of the type: UnknownType, NoFreeSlot.
    EngineResult<std::uint16_t> slot_for(std::string_view type_id) const;
    // Sends the module's insert and fills its slot: the parameters are the
    // type's defaults with `values` (by parameter id) clamped over them.
    EngineResult<std::uint16_t> insert(std::uint16_t slot_id, const ModuleInfo& info, std::unique_ptr<Module> module,
                                       std::size_t memory, const std::map<std::string, float>* values);

    HandleSlot* occupied(std::uint16_t slot_id);
    const HandleSlot* occupied(std::uint16_t slot_id) const;
    void drop_cables_into(std::uint16_t to_slot, std::uint8_t to_input);

    const ModuleTypes* types_;
    std::vector<std::optional<HandleSlot>> slots_;  // MAX_MODULES entries
    std::vector<HandleCable> cables_;
    std::vector<std::array<float, MAX_LIGHTS>> lights_;  // MAX_MODULES entries
    RingProducer<Command> commands_;
    RingConsumer<RetiredModule> retired_;
    RingConsumer<LightSnapshot> light_ring_;
    std::uint64_t color_counter_ = 0;
    float sample_rate_ = 48000.0f;
    std::size_t module_memory_budget_ = DEFAULT_MODULE_MEMORY_BUDGET;
    std::size_t module_memory_ = 0;
};

}  // namespace vantorium
