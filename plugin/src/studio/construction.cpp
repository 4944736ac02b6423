// How a studio comes into being and how its engine is replaced: the two
// starting patches as tables, the rebuild at a new rate through the studio
// document, and the engine's own demo patches loaded with their racks.
#include <span>

#include "modules/registry.h"
#include "presets/presets.h"
#include "studio/studio.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

struct ParamValue {
    std::string_view id;
    float value;
};

// One module of a starting patch, in row 0 of the main rack at `hp`.
struct StartingModule {
    std::string_view type;
    std::uint16_t hp;
    std::span<const ParamValue> params;
};

// Rows of the module table, and output and input indices of their types.
struct StartingCable {
    std::size_t from;
    std::size_t output;
    std::size_t to;
    std::size_t input;
};

struct StartingPatch {
    std::string_view name;
    std::span<const StartingModule> modules;
    std::span<const StartingCable> cables;
};

// The instrument: a simple voice. The modules abut from HP 2 to HP 60.
constexpr ParamValue FILTER_PARAMS[] = {{"cutoff", 700.0f}, {"res", 0.35f}};
constexpr ParamValue ECHO_PARAMS[] = {{"mix", 0.25f}};
namespace voice {
enum Row : std::size_t { midi, osc, filter, env, vca, echo, verb, out };
}
constexpr StartingModule VOICE_MODULES[] = {
    {"midicv", 2, {}},  {"osc110", 10, {}},         {"echelle", 18, FILTER_PARAMS}, {"adsr", 26, {}},
    {"vca", 32, {}},    {"echo", 36, ECHO_PARAMS},  {"brume", 44, {}},              {"sortie", 54, {}},
};
constexpr StartingCable VOICE_CABLES[] = {
    {voice::midi, 0, voice::osc, 0},     // voct -> voct
    {voice::midi, 1, voice::env, 0},     // gate -> gate
    {voice::osc, 2, voice::filter, 0},   // saw -> in
    {voice::env, 0, voice::filter, 1},   // env -> cv
    {voice::filter, 0, voice::vca, 0},   // lp24 -> in
    {voice::env, 0, voice::vca, 1},      // env -> cv
    {voice::vca, 0, voice::echo, 0},     // out -> in
    {voice::echo, 0, voice::verb, 0},    // out -> l
    {voice::verb, 0, voice::out, 0},     // l -> l
    {voice::verb, 1, voice::out, 1},     // r -> r
};

// The effect: a reverb on the host's track.
constexpr ParamValue REVERB_PARAMS[] = {{"mix", 0.3f}};
constexpr ParamValue OUTPUT_PARAMS[] = {{"volume", 1.0f}};
namespace effect {
enum Row : std::size_t { track, reverb, out };
}
constexpr StartingModule EFFECT_MODULES[] = {
    {"hostin", 2, {}},
    {"brume", 8, REVERB_PARAMS},
    {"sortie", 20, OUTPUT_PARAMS},
};
constexpr StartingCable EFFECT_CABLES[] = {
    {effect::track, 0, effect::reverb, 0},  // l -> l
    {effect::track, 1, effect::reverb, 1},  // r -> r
    {effect::reverb, 0, effect::out, 0},    // l -> l
    {effect::reverb, 1, effect::out, 1},    // r -> r
};

constexpr StartingPatch INSTRUMENT_START{studio_text::INSTRUMENT_PATCH_NAME, VOICE_MODULES, VOICE_CABLES};
constexpr StartingPatch EFFECT_START{studio_text::EFFECT_PATCH_NAME, EFFECT_MODULES, EFFECT_CABLES};

}  // namespace

Studio::Studio(EngineHandle h, float rate, StudioKind k)
    : racks{main_rack()}, sample_rate(rate), kind(k), handle_(std::move(h)) {}

std::pair<Studio, Engine> Studio::create(float sample_rate, StudioKind kind) {
    auto [handle, engine] = Engine::create(sample_rate, modules::registry());
    Studio studio(std::move(handle), sample_rate, kind);
    studio.load_starting_patch();
    return {std::move(studio), std::move(engine)};
}

void Studio::load_starting_patch() {
    clear();
    const StartingPatch& start = kind == StudioKind::Effect ? EFFECT_START : INSTRUMENT_START;
    // Every add is attempted; a patch that lacks one of its modules gets no
    // parameters, cables or name.
    std::vector<std::uint16_t> ids;
    bool complete = true;
    for (const StartingModule& m : start.modules) {
        const auto id = add_module(m.type, RackPlace{MAIN_RACK_ID, m.hp, 0});
        if (id) ids.push_back(*id);
        complete = complete && id.has_value();
    }
    if (!complete) return;
    for (std::size_t i = 0; i < start.modules.size(); ++i)
        for (const ParamValue& p : start.modules[i].params) (void)handle_.set_param_named(ids[i], p.id, p.value);
    for (const StartingCable& c : start.cables) (void)connect(ids[c.from], c.output, ids[c.to], c.input);
    name = std::string(start.name);
    ++revision_;
}

Engine Studio::rebuild_engine(float rate) {
    const nlohmann::json document = write_json();
    auto [fresh, engine] = Engine::create(rate, modules::registry());
    handle_ = std::move(fresh);
    sample_rate = rate;
    (void)read_json(document);
    return std::move(engine);
}

void Studio::poll() { handle_.poll(); }

StudioResult<void> Studio::rehearsed(const std::function<StudioResult<void>(Studio&)>& load) {
    // The trial's engine never runs: what the trial pushes waits on its ring,
    // so the room left there counts exactly what the load pushed.
    auto made = Engine::create(sample_rate, modules::registry(), handle_.module_memory_budget());
    Studio trial(std::move(made.first), sample_rate, kind);
    const std::size_t room = trial.handle_.command_room();
    if (auto tried = load(trial); !tried) return tried;
    const std::size_t pushed = room - trial.handle_.command_room();
    if (handle_.commands_to_clear() + pushed > handle_.command_room())
        return std::unexpected(EngineError::queue_full().message());
    return load(*this);
}

StudioResult<void> Studio::load_engine_preset(std::string_view preset_id) {
    return rehearsed([&](Studio& studio) { return studio.build_engine_preset(preset_id); });
}

StudioResult<void> Studio::build_engine_preset(std::string_view preset_id) {
    const Preset* preset = preset_by_id(preset_id);
    if (!preset) return std::unexpected(std::string(studio_text::UNKNOWN_DEMO));
    clear();
    // Neither the rack limit nor unique ids are tested: the presets are ours.
    for (const ExtraRack& extra : preset->extra_racks)
        if (const RackStyle* style = RackStyle::by_id(extra.style))
            racks.push_back(
                Rack::of_style(*style, static_cast<std::uint32_t>(extra.rack), extra.x, extra.z, extra.yaw));
    if (auto built = preset->builder(handle_); !built) return std::unexpected(built.error().message());
    name = std::string(preset->name);
    fix_placements();
    return {};
}

}  // namespace vantorium
