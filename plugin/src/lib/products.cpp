// What hosts enumerate of the two plug-ins, the instrument always first, and
// the product's list of plug-in types for the framework's entry points.
#include "lib/products.h"

#include "lib/plugin_object.h"
#include "lib/texts.h"

namespace vantorium {

namespace {

// CLAP's fixed feature keywords, which hosts match by exact spelling; the VST3 subcategories below
// are a separate vocabulary with its own capitals.
constexpr const char* INSTRUMENT_FEATURES[] = {"instrument", "synthesizer", "stereo"};
constexpr const char* EFFECT_FEATURES[] = {"audio-effect", "stereo", "reverb", "delay"};
constexpr const char* INSTRUMENT_SUBCATEGORIES[] = {"Instrument", "Synth"};
constexpr const char* EFFECT_SUBCATEGORIES[] = {"Fx", "Delay", "Reverb"};
// No main input, stereo out; the effect: stereo in, or mono in, stereo out.
constexpr fw::AudioLayout INSTRUMENT_LAYOUTS[] = {{.main_input_channels = 0, .main_output_channels = 2}};
// A layout added here must suit Plugin::process(): with one input channel it feeds channel 0 to
// both sides, and it writes the right output to every channel after the first.
constexpr fw::AudioLayout EFFECT_LAYOUTS[] = {{.main_input_channels = 2, .main_output_channels = 2},
                                              {.main_input_channels = 1, .main_output_channels = 2}};

// Hosts find a plug-in in saved projects by its CLAP id or VST3 class id, so both must stay as
// they are once projects use them. The class id text has 16 characters, as a VST3 class id has 16
// bytes.
constexpr fw::PluginInfo INSTRUMENT{
    .name = plugin_text::INSTRUMENT_NAME,
    .vendor = plugin_text::VENDOR,
    .version = plugin_text::VERSION,
    .url = plugin_text::WEB_PAGE,
    .email = plugin_text::EMAIL,
    .clap_id = plugin_text::INSTRUMENT_CLAP_ID,
    .clap_description = plugin_text::INSTRUMENT_DESCRIPTION,
    .clap_features = INSTRUMENT_FEATURES,
    .vst3_class_id = fw::Vst3ClassId("TelmoraVantorium"),
    .vst3_subcategories = INSTRUMENT_SUBCATEGORIES,
    .layouts = INSTRUMENT_LAYOUTS,
    .note_input_name = plugin_text::NOTE_INPUT_NAME,
    .note_output_name = plugin_text::NOTE_OUTPUT_NAME,
    .sample_accurate_automation = true,
    .endless_tail = true,  // a rack can hold feedback
    .min_sample_rate = MIN_SAMPLE_RATE,
    .max_sample_rate = MAX_SAMPLE_RATE,
};

// The effect has note ports too, since process() handles events for both kinds. Its ids must
// differ from the instrument's, or a host could not tell the two apart.
constexpr fw::PluginInfo EFFECT{
    .name = plugin_text::EFFECT_NAME,
    .vendor = plugin_text::VENDOR,
    .version = plugin_text::VERSION,
    .url = plugin_text::WEB_PAGE,
    .email = plugin_text::EMAIL,
    .clap_id = plugin_text::EFFECT_CLAP_ID,
    .clap_description = plugin_text::EFFECT_DESCRIPTION,
    .clap_features = EFFECT_FEATURES,
    .vst3_class_id = fw::Vst3ClassId("TelmoraVantorFX1"),
    .vst3_subcategories = EFFECT_SUBCATEGORIES,
    .layouts = EFFECT_LAYOUTS,
    .note_input_name = plugin_text::NOTE_INPUT_NAME,
    .note_output_name = plugin_text::NOTE_OUTPUT_NAME,
    .sample_accurate_automation = true,
    .endless_tail = true,  // a rack can hold feedback
    .min_sample_rate = MIN_SAMPLE_RATE,
    .max_sample_rate = MAX_SAMPLE_RATE,
};

std::unique_ptr<fw::Plugin> create_instrument() { return std::make_unique<InstrumentPlugin>(); }
std::unique_ptr<fw::Plugin> create_effect() { return std::make_unique<EffectPlugin>(); }

}  // namespace

const fw::PluginInfo& instrument_info() noexcept { return INSTRUMENT; }
const fw::PluginInfo& effect_info() noexcept { return EFFECT; }

}  // namespace vantorium

namespace vantorium::fw {

// Each row pairs metadata with the factory of the same kind; both factories share one signature,
// so a mixed-up row would still compile. The array is static because the returned span only points
// at it.
std::span<const PluginType> product_plugins() {
    static constexpr PluginType types[] = {
        {&INSTRUMENT, &create_instrument},
        {&EFFECT, &create_effect},
    };
    return types;
}

}  // namespace vantorium::fw
