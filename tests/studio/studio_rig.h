#pragma once
// A studio with the engine made beside its handle, for the studio tests.
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "formats/json_text.h"
#include "studio/studio.h"
#include "support/rack_place_printer.h"

namespace vantorium::test {

// A ten-HP module type: HAZE.
inline constexpr std::string_view TEN_HP = "brume";

struct StudioRig {
    Studio studio;
    Engine engine;

    explicit StudioRig(StudioKind kind = StudioKind::Instrument, float rate = INITIAL_SAMPLE_RATE)
        : StudioRig(Studio::create(rate, kind)) {}

    // Lets the engine take the queued commands and the handle destroy what the
    // engine retired, as a running plug-in would between edits.
    void drain() {
        engine.process_no_input({}, {});
        studio.poll();
    }

    // The studio emptied: no modules, the main rack alone.
    StudioRig& emptied() {
        studio.clear();
        drain();
        return *this;
    }

    // A module whose meta is set as given, at no place the studio chose.
    std::uint16_t module_with_meta(const std::string& type, const std::string& meta_json) {
        const auto id = studio.add_module(type, std::nullopt).value();
        studio.set_meta(id, json_io::parse(meta_json).value());
        return id;
    }

    std::string meta_text(std::uint16_t id) const { return json_io::compact(studio.handle().slot(id)->meta); }

private:
    explicit StudioRig(std::pair<Studio, Engine> made) : studio(std::move(made.first)), engine(std::move(made.second)) {}
};

}  // namespace vantorium::test
