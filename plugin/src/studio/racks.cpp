// Racks: the main rack, adding and removing rack cases, clearing the studio
// and naming its patch.
#include <algorithm>
#include <cmath>
#include <limits>

#include "studio/json_values.h"
#include "studio/studio.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

// A new rack's place in the game's room: the k-th added rack (k from 0) sits
// at angle a = k * 0.5 - 1 on an ellipse around the player, turned to face them.
constexpr double ARC_START = -1.0;
constexpr double ARC_STEP = 0.5;
constexpr double ROOM_RADIUS_X = 2.8;
constexpr double ROOM_RADIUS_Z = 1.1;
constexpr double ROOM_CENTRE_Z = 1.4;
constexpr double YAW_PER_ANGLE = -0.6;

// One more than the highest id. Past the 32-bit range (a document may carry
// any id) the lowest free id is taken instead: a wrapped 0 would be a second
// main rack, unreachable and dropped on save.
std::uint32_t next_rack_id(const std::vector<Rack>& racks) {
    std::uint64_t highest = 0;
    for (const Rack& r : racks) highest = std::max<std::uint64_t>(highest, r.id);
    const std::uint64_t next = highest + 1;
    if (next <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(next);
    std::uint32_t id = MAIN_RACK_ID + 1;
    while (std::any_of(racks.begin(), racks.end(), [&](const Rack& r) { return r.id == id; })) ++id;
    return id;
}

}  // namespace

Rack Rack::of_style(const RackStyle& style, std::uint32_t id, double x, double z, double yaw) {
    // The rack's row count is a byte; no style has more than 3 rows.
    const auto rows = static_cast<std::uint8_t>(std::min<std::uint16_t>(style.rows, 255));
    return Rack{std::string(style.id), x, z, yaw, id, style.hp, rows};
}

const RackStyle& Rack::rack_style() const noexcept {
    const RackStyle* s = RackStyle::by_id(style);
    return s ? *s : main_rack_style();
}

Rack main_rack() { return Rack::of_style(main_rack_style(), MAIN_RACK_ID, 0.0, 0.0, 0.0); }

const Rack* Studio::rack(std::uint32_t id) const noexcept {
    for (const Rack& r : racks)
        if (r.id == id) return &r;
    return nullptr;
}

void Studio::clear() {
    (void)handle_.clear();
    racks = {main_rack()};
    game.clear();
    name.clear();
    ++revision_;
}

void Studio::set_name(std::string patch_name) {
    name = std::move(patch_name);
    ++revision_;
}

StudioResult<std::uint32_t> Studio::add_rack(std::string_view style_id) {
    const RackStyle* style = RackStyle::by_id(style_id);
    if (!style || style->id == MAIN_RACK_STYLE) return std::unexpected(std::string(studio_text::UNKNOWN_RACK_STYLE));
    const std::size_t n = racks.size();
    if (n >= MAX_RACKS) return std::unexpected(std::string(studio_text::TOO_MANY_RACKS));
    const std::uint32_t id = next_rack_id(racks);
    const double a = (static_cast<double>(n) - 1.0) * ARC_STEP + ARC_START;
    racks.push_back(Rack::of_style(*style, id, ROOM_RADIUS_X * std::sin(a), ROOM_RADIUS_Z * std::cos(a) + ROOM_CENTRE_Z,
                                   YAW_PER_ANGLE * a));
    ++revision_;
    return id;
}

StudioResult<void> Studio::remove_rack(std::uint32_t id, bool remove_modules) {
    if (id == MAIN_RACK_ID) return std::unexpected(std::string(studio_text::MAIN_RACK_STAYS));
    std::vector<std::uint16_t> inside;
    for (const std::uint16_t m : module_ids())
        if (const auto place = module_place(m); place && place->rack == id) inside.push_back(m);
    std::erase_if(racks, [&](const Rack& r) { return r.id == id; });
    for (const std::uint16_t m : inside) {
        if (remove_modules)
            (void)handle_.remove_module(m);
        else
            drop_place(m);
    }
    fix_placements();
    return {};
}

std::size_t Studio::modules_in_rack(std::uint32_t id) const {
    std::size_t n = 0;
    for (const std::uint16_t m : module_ids())
        if (const auto place = module_place(m); place && place->rack == id) ++n;
    return n;
}

void Studio::drop_place(std::uint16_t id) {
    const HandleSlot* slot = handle_.slot(id);
    if (!slot) return;
    nlohmann::json meta = json_values::object_copy(&slot->meta);
    meta.erase(studio_text::KEY_ROW);
    meta.erase(studio_text::KEY_HP);
    meta.erase(studio_text::KEY_RACK);
    (void)handle_.set_meta(id, std::move(meta));
}

}  // namespace vantorium
