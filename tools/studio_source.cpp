/*
 * Builds the studios the commands work on: demo and file studios both start in new_studio() and
 * are then filled by one load, whose failure comes back as a message in place of the studio.
 */
#include "studio_source.h"

#include "cli.h"
#include "playable/demo_racks.h"

namespace vantorium::tool {

// The pair create() returns is a temporary, so its other member is destroyed once first has been
// moved out.
Studio new_studio(StudioKind kind) { return std::move(Studio::create(INITIAL_SAMPLE_RATE, kind).first); }

std::expected<Studio, std::string> demo_studio(std::string_view demo_id) {
    const DemoRack* demo = DemoRack::by_id(demo_id);
    if (!demo) return std::unexpected("unknown demo rack: " + std::string(demo_id));
    Studio studio = new_studio(demo->is_effect ? StudioKind::Effect : StudioKind::Instrument);
    if (auto loaded = load_demo(studio, *demo); !loaded) return std::unexpected(loaded.error());
    return studio;
}

std::expected<LoadedStudio, std::string> studio_from_file(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    Studio studio = new_studio(StudioKind::Instrument);
    auto warnings = studio.load_rack_file(*text);
    if (!warnings) return std::unexpected(warnings.error());
    return LoadedStudio{std::move(studio), std::move(*warnings)};
}

}  // namespace vantorium::tool
