#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorium {

// The error of handle operations; its text reaches the user as a status message.
class EngineError {
public:
    enum class Kind : std::uint8_t {
        UnknownType,
        UnknownModule,
        UnknownPort,
        UnknownParam,
        NoFreeSlot,
        QueueFull,
        OutOfMemory,  // the module would take the patch's modules past their memory budget
    };

    static EngineError unknown_type(std::string type_id) { return {Kind::UnknownType, std::move(type_id), 0}; }
    static EngineError unknown_module(std::uint16_t slot) { return {Kind::UnknownModule, {}, slot}; }
    static EngineError unknown_port(std::string port) { return {Kind::UnknownPort, std::move(port), 0}; }
    static EngineError unknown_param(std::string param) { return {Kind::UnknownParam, std::move(param), 0}; }
    static EngineError no_free_slot() { return {Kind::NoFreeSlot, {}, 0}; }
    static EngineError queue_full() { return {Kind::QueueFull, {}, 0}; }
    // The type that could not be built, and the budget in bytes.
    static EngineError out_of_memory(std::string type_id, std::size_t budget) {
        EngineError e{Kind::OutOfMemory, std::move(type_id), 0};
        e.budget_ = budget;
        return e;
    }

    Kind kind() const noexcept { return kind_; }

    std::string message() const;  // the display text
    std::string debug() const;     // the variant name and its payload

    friend bool operator==(const EngineError&, const EngineError&) = default;

private:
    EngineError(Kind k, std::string t, std::uint16_t s) : kind_(k), text_(std::move(t)), slot_(s) {}
    Kind kind_;
    std::string text_;
    std::uint16_t slot_;
    std::size_t budget_ = 0;
};

}  // namespace vantorium
