#include "core/engine_error.h"

#include "core/module.h"

namespace vantorium {

std::string EngineError::message() const {
    switch (kind_) {
        case Kind::UnknownType: return "unknown module type: " + text_;
        case Kind::UnknownModule: return "module not found: " + std::to_string(slot_);
        case Kind::UnknownPort: return "unknown jack: " + text_;
        case Kind::UnknownParam: return "unknown parameter: " + text_;
        case Kind::NoFreeSlot: return "the rack is full (" + std::to_string(MAX_MODULES) + " modules)";
        case Kind::QueueFull: return "command queue full";
    }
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
    }
    return {};
}

}  // namespace vantorium
