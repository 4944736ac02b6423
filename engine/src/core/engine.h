#pragma once
// The audio-side half of an engine: module slots computed sample by sample.
// Every edit arrives on the command ring from the EngineHandle; retired
// modules and light values go back on rings of their own. Nothing here locks,
// waits or allocates once built.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/midi.h"
#include "core/module.h"
#include "core/module_types.h"
#include "base/ring.h"

namespace vantorium {

class EngineHandle;

inline constexpr std::size_t COMMAND_QUEUE_LEN = 16384;
inline constexpr std::size_t RETIRED_QUEUE_LEN = 512;
inline constexpr std::size_t LIGHT_QUEUE_LEN = 1024;
inline constexpr std::size_t MIDI_QUEUE_LEN = 2048;
inline constexpr std::size_t MAX_MIDI_PER_BLOCK = 256;
inline constexpr float SMOOTHING_TIME = 0.004f;
inline constexpr float LIGHT_RATE = 60.0f;
inline constexpr std::uint32_t UNPLUGGED = 0xFFFFFFFFu;
// What the modules of one engine may take together (delay lines, recordings,
// grain buffers, formula state) unless the engine is made with another budget.
inline constexpr std::size_t DEFAULT_MODULE_MEMORY_BUDGET = std::size_t{1} << 30;  // 1 GiB

// What a module has beyond process, asked once when it is inserted.
enum SlotFlag : std::uint8_t { SLOT_AUDIO_IN = 1, SLOT_MIDI_OUT = 2, SLOT_AUDIO_OUT = 4 };

// What the engine keeps of a module besides the module: asked of it once,
// on the thread that builds the insert command, so that the audio thread
// reads neither the module nor its description while it drains commands.
struct SlotFacts {
    const ModuleInfo* info = nullptr;
    std::uint32_t smoothing_mask = 0;  // the parameters that exist and are not Step
    std::uint32_t input_mask = 0;      // the inputs the type has
    std::uint8_t flags = 0;            // SlotFlag bits

    static SlotFacts of(const Module& m);
};

struct Command {
    enum class Kind : std::uint8_t { Insert = 0, Remove = 1, Connect = 2, Disconnect = 3, SetParam = 4 };
    Kind kind = Kind::Remove;
    std::uint16_t slot = 0;       // Insert, Remove, Disconnect, SetParam; Connect: to slot
    std::uint16_t from_slot = 0;  // Connect
    std::uint8_t from_output = 0; // Connect
    std::uint8_t port = 0;        // Connect: to input; Disconnect: input; SetParam: param index
    float value = 0.0f;           // SetParam
    std::array<float, MAX_PARAMS> params{};  // Insert: initial values
    std::unique_ptr<Module> module;          // Insert
    SlotFacts facts;                         // Insert: of `module`

    static Command insert(std::uint16_t slot, const std::array<float, MAX_PARAMS>& params,
                          std::unique_ptr<Module> module);
    static Command remove(std::uint16_t slot);
    static Command connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                           std::uint8_t to_input);
    static Command disconnect(std::uint16_t slot, std::uint8_t input);
    static Command set_param(std::uint16_t slot, std::uint8_t index, float value);
};

struct LightSnapshot {
    std::array<float, MAX_LIGHTS> values{};
    std::uint16_t slot = 0;
};

using RetiredModule = std::unique_ptr<Module>;

// One slot. A sample reads two of its cache lines: the inputs, then the
// parameter line, which starts with the masks and holds the first parameters;
// what only commands read comes after them. The module, its flags and its
// cables are read from the engine's running list instead.
struct alignas(64) EngineSlot {
    // The module's inputs, kept from sample to sample: only the plugged ones
    // are written, an unplugged one is set to 0 when its cable goes.
    std::array<float, MAX_PORTS> inputs{};
    // The smoothed parameters still on their way: a parameter leaves once a
    // step no longer changes it, and comes back when its target is set.
    std::uint32_t moving = 0;
    std::uint32_t connected = 0;
    std::array<float, MAX_PARAMS> smoothed{};
    std::array<float, MAX_PARAMS> target{};
    std::unique_ptr<Module> module;
    const ModuleInfo* info = nullptr;
    std::uint32_t smoothing_mask = 0;
    std::uint32_t input_mask = 0;  // the inputs the type has
    std::uint8_t flags = 0;        // SlotFlag bits, taken from the module once
};

class Engine {
public:
    // Both halves of a new engine; either may be kept and the other dropped.
    // The handle builds its modules from `types`, which must outlive it, and
    // refuses a module that would take them past `module_memory_budget` bytes.
    static std::pair<EngineHandle, Engine> create(float sample_rate, const ModuleTypes& types,
                                                  std::size_t module_memory_budget = DEFAULT_MODULE_MEMORY_BUDGET);

    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    ~Engine();

    using HostInput = std::pair<std::span<const float>, std::span<const float>>;

    // Applies every queued command, then computes min(left.size(),
    // right.size()) samples.
    void process(std::span<float> left, std::span<float> right, std::optional<HostInput> input);
    void process_no_input(std::span<float> left, std::span<float> right) { process(left, right, std::nullopt); }

    // Applies every command queued so far, as the start of each process call
    // does. The plug-in calls it before it writes the macro targets of a
    // newly published table, whose slots those commands build.
    void apply_commands() noexcept;

    // Direct parameter write from the audio thread, bypassing the command ring.
    void set_param(std::uint16_t slot, std::size_t index, float value) noexcept;

    void set_midi_in(RingConsumer<MidiMsg> in) noexcept { midi_in_ = std::move(in); }
    void set_midi_out(RingProducer<MidiMsg> out) noexcept { midi_out_ = std::move(out); }
    // Every slot as a freshly built engine of the same patch starts it: each
    // module as built, the cables and inputs at 0 V, the knobs at their
    // targets, and the MIDI still waiting on the ring in dropped (nothing
    // sent before a reset may start a voice). The commands queued so far are
    // applied first, and the modules run in the order of their slots from
    // then on, as in an engine built from the patch's document. A host's
    // reset and All Sound Off call it on the audio thread between two process
    // calls, so the next call plays the fresh rack from its first sample; it
    // neither allocates nor waits.
    void reset() noexcept;

    // Belongs to the engine's owner between process calls (the host transport).
    Ctx ctx;

private:
    Engine(float sample_rate, RingConsumer<Command> commands, RingProducer<RetiredModule> retired,
           RingProducer<LightSnapshot> lights);

    // Commands, one function per kind.
    void apply(Command& cmd) noexcept;
    void apply_insert(Command& cmd) noexcept;
    void apply_remove(std::uint16_t slot) noexcept;
    void apply_connect(std::uint16_t from_slot, std::uint8_t from_output, std::uint16_t to_slot,
                       std::uint8_t to_input) noexcept;
    void apply_disconnect(std::uint16_t slot, std::uint8_t input) noexcept;
    void apply_set_param(std::uint16_t slot, std::uint8_t index, float value) noexcept;
    static void set_target(EngineSlot& s, std::size_t index, float value) noexcept;
    void unplug(EngineSlot& s, std::size_t input) noexcept;

    // The occupied slots of `order_`, with what a sample needs of each that
    // only commands change, so the sample loop reads them from one dense list.
    struct Gather {
        std::uint16_t from;  // into the previous sample's outputs
        std::uint16_t to;    // the input
    };
    struct Running {
        Module* module;
        EngineSlot* slot;
        std::uint32_t outputs;   // offset of the slot's outputs
        std::uint32_t gathers;   // first of its entries in `gathers_`
        std::uint8_t gathered;   // how many, an even number
        std::uint8_t flags;
    };

    // The steps of one process call.
    void deliver_midi() noexcept;
    void step_slot(const Running& r, float in_l, float in_r, float& sum_l, float& sum_r) noexcept;
    void list_running() noexcept;
    void send_lights(std::size_t samples) noexcept;

    void route(std::size_t entry, std::uint32_t source) noexcept;
    void list(std::uint16_t slot) noexcept;
    void close_gaps() noexcept;
    void retire(std::unique_ptr<Module> m) noexcept;
    void clear_slot_io(std::uint16_t slot) noexcept;

    std::vector<std::optional<EngineSlot>> slots_;  // MAX_MODULES entries
    std::vector<std::uint16_t> order_;              // capacity 2 * MAX_MODULES, never reallocates
    // Each slot's entry in `order_`, UNLISTED when it has none; between
    // process calls the entries are exactly the listed slots, in order.
    static constexpr std::uint16_t UNLISTED = 0xFFFF;
    std::array<std::uint16_t, MAX_MODULES> place_{};
    // Made again after any command that inserts, removes or moves a cable.
    std::vector<Running> running_;                  // capacity MAX_MODULES
    // Each running slot's plugged inputs below its type's input count, in
    // ascending order: what one sample copies from the cables.
    std::vector<Gather> gathers_;                   // capacity MAX_MODULES * MAX_PORTS
    std::vector<float> out_a_, out_b_;              // MAX_MODULES * MAX_PORTS each
    float* prev_ = nullptr;
    float* cur_ = nullptr;
    std::vector<std::uint32_t> routing_;            // MAX_MODULES * MAX_PORTS
    // Per slot, how many routing entries read its outputs.
    std::array<std::uint16_t, MAX_MODULES> readers_{};
    RingConsumer<Command> commands_;
    RingProducer<RetiredModule> retired_;
    RingProducer<LightSnapshot> lights_;
    std::uint64_t light_counter_ = 0;
    std::uint64_t light_interval_ = 0;
    RingConsumer<MidiMsg> midi_in_;
    RingProducer<MidiMsg> midi_out_;
    std::array<MidiMsg, MAX_MIDI_PER_BLOCK> midi_scratch_{};
    float smoothing_coef_ = 0.0f;
};

}  // namespace vantorium
