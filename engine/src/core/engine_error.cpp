/*
 * Puts an EngineError into words in two forms: a sentence for the user, and the kind's name with
 * its payload. Both switch on kind_ and read just the fields that the matching factory filled, so
 * a new kind needs a case in each switch.
 */
#include "core/engine_error.h"

#include "core/module.h"

namespace vantorium {

namespace {

// A budget in MiB when it is a whole number of them, else in bytes.
std::string memory_text(std::size_t bytes) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    // Zero counts as a whole number of MiB. For example, 1 << 30 bytes gives "1024 MiB", while
    // 1500000 leaves a remainder and gives "1500000 bytes".
    if (bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string EngineError::message() const {
    switch (kind_) {
        case Kind::UnknownType: return "unknown module type: " + text_;
        case Kind::UnknownModule: return "module not found: " + std::to_string(slot_);
        case Kind::UnknownPort: return "unknown jack: " + text_;
        case Kind::UnknownParam: return "unknown parameter: " + text_;
        case Kind::NoFreeSlot: return "the rack is full (" + std::to_string(MAX_MODULES) + " modules)";
        case Kind::QueueFull: return "command queue full";
        case Kind::OutOfMemory:
            return "not enough memory for module " + text_ + ": a patch's modules may use at most " +
                   memory_text(budget_);
    }
    // Reached only when kind_ holds none of the listed values; without it the function could end
    // without returning a string.
    return {};
}

std::string EngineError::debug() const {
    auto quoted = [this] { return "(\"" + text_ + "\")"; };
    switch (kind_) {
        case Kind::UnknownType: return "UnknownType" + quoted();
        case Kind::UnknownModule: return "UnknownModule(" + std::to_string(slot_) + ")";
        case Kind::UnknownPort: return "UnknownPort" + quoted();
        case Kind::UnknownParam: return "UnknownParam" + quoted();
        case Kind::NoFreeSlot: return "NoFreeSlot";
        case Kind::QueueFull: return "QueueFull";
        case Kind::OutOfMemory: return "OutOfMemory" + quoted();
    }
    return {};
}

}  // namespace vantorium
