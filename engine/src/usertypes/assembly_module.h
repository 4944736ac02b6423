#pragma once
// The running module of an assembly: several inner modules computed sample by
// sample inside one slot, with one sample of delay on every inner cable.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/module.h"

namespace vantorium {

class AssemblyModule : public Module {
public:
    struct Inner {
        std::unique_ptr<Module> module;
        std::array<float, MAX_PARAMS> params{};
        std::uint32_t input_count = 0;
    };
    struct Feed {
        std::uint8_t assembly_input;
        std::uint8_t inner_input;
    };
    struct Tap {
        std::uint32_t module;
        std::uint8_t port;
    };
    struct ControlTap {
        std::uint8_t control;
        std::uint32_t module;
        std::uint8_t param;
        const ParamInfo* info;  // the inner parameter, whose range the value is kept in
    };
    static constexpr std::uint32_t NO_ROUTE = 0xFFFFFFFFu;

    // All tables are sized here; indices are trusted to be in range.
    AssemblyModule(std::shared_ptr<const ModuleInfo> info, std::vector<Inner> inner, std::vector<std::uint32_t> routes,
                   std::vector<std::uint32_t> connected_masks, std::vector<std::vector<Feed>> input_feeds,
                   std::vector<Tap> output_taps, std::vector<ControlTap> control_taps);

    const ModuleInfo& info() const override { return *info_; }
    void process(const Ctx& ctx, Io& io) override;
    // Every inner module and inner cable as built.
    void reset(float sr) noexcept override;
    void midi_in(const MidiMsg& msg, std::span<const float, MAX_PARAMS> params) override;
    bool sends_midi() const override;
    std::optional<MidiMsg> midi_out() override;

private:
    void take_controls(const float* params) noexcept;

    std::shared_ptr<const ModuleInfo> info_;  // held: a type registered again frees its old one
    std::vector<Inner> inner_;
    std::vector<std::uint32_t> routes_;
    std::vector<std::uint32_t> connected_masks_;
    std::vector<std::vector<Feed>> input_feeds_;
    std::vector<Tap> output_taps_;
    std::vector<ControlTap> control_taps_;
    std::vector<float> outputs_a_, outputs_b_;
    float* prev_;
    float* cur_;
    std::size_t midi_cursor_ = 0;
};

}  // namespace vantorium
