// Module places in the racks and the studio's module edits. A place lives in
// the module's meta; the fit test, the search for a free place and the repair
// of invalid places all read the places of the other modules from there.
// Edges and widths are summed in 32 bits, so no sum wraps.
#include <algorithm>
#include <limits>

#include "modules/registry.h"
#include "studio/json_values.h"
#include "studio/studio.h"
#include "studio/texts.h"

namespace vantorium {

namespace {

// A module with a place, as the fit test sees it.
struct Occupant {
    std::uint32_t rack = 0;
    std::uint32_t row = 0;
    std::uint32_t hp = 0;
    std::uint32_t width = 0;
    std::uint16_t id = 0;
};

std::uint32_t width_of(const Studio& s, std::uint16_t id) {
    const ModuleInfo* info = s.module_info(id);
    return info ? info->hp : 1u;  // an empty slot counts one HP
}

std::vector<Occupant> occupants(const Studio& s) {
    std::vector<Occupant> out;
    for (const std::uint16_t id : s.module_ids())
        if (const auto place = s.module_place(id))
            out.push_back({place->rack, place->row, place->hp, width_of(s, id), id});
    return out;
}

// The intervals [hp, hp + width) intersect.
bool overlaps(std::uint32_t hp, std::uint32_t width, const Occupant& o) {
    return hp < o.hp + o.width && o.hp < hp + width;
}

// The place lies inside the rack: its row exists and its right edge is within the width.
bool inside(const Rack& r, std::uint32_t width, RackPlace place) {
    return place.row < r.rows && std::uint32_t{place.hp} + width <= r.hp;
}

// The first occupant in the place's rack and row that the span overlaps, or null.
const Occupant* first_overlap(const std::vector<Occupant>& occupied, std::uint32_t width, RackPlace place,
                              std::optional<std::uint16_t> except) {
    for (const Occupant& o : occupied) {
        if (except && o.id == *except) continue;
        if (o.rack == place.rack && o.row == place.row && overlaps(place.hp, width, o)) return &o;
    }
    return nullptr;
}

bool fits_among(const Studio& s, const std::vector<Occupant>& occupied, std::uint32_t width, RackPlace place,
                std::optional<std::uint16_t> except) {
    const Rack* r = s.rack(place.rack);
    return r && inside(*r, width, place) && !first_overlap(occupied, width, place, except);
}

// Racks in order (the preferred one first when present), rows top down, left
// edges left to right: the first place that fits. A span that overlaps a
// module overlaps it at every edge up to that module's right end, so the
// search moves on from there rather than one HP at a time; the result is the
// same as stepping.
std::optional<RackPlace> first_free(const Studio& s, const std::vector<Occupant>& occupied, std::uint32_t width,
                                    std::optional<std::uint32_t> preferred) {
    std::vector<std::uint32_t> order;
    for (const Rack& r : s.racks) order.push_back(r.id);
    if (preferred && s.rack(*preferred)) {
        const auto at = std::find(order.begin(), order.end(), *preferred);
        std::rotate(order.begin(), at, at + 1);
    }
    for (const std::uint32_t id : order) {
        const Rack& r = *s.rack(id);
        if (width > r.hp) continue;  // a module wider than the rack fits nowhere in it
        for (std::uint32_t row = 0; row < r.rows; ++row) {
            std::uint32_t hp = 0;
            while (hp + width <= r.hp) {
                const RackPlace place{id, static_cast<std::uint16_t>(hp), static_cast<std::uint8_t>(row)};
                std::uint32_t next = hp;
                for (const Occupant& o : occupied)
                    if (o.rack == id && o.row == row && overlaps(hp, width, o)) next = std::max(next, o.hp + o.width);
                if (next == hp) return place;
                hp = next;
            }
        }
    }
    return std::nullopt;
}

std::string no_room(const ModuleInfo& info) {
    return std::string(studio_text::NO_ROOM_BEFORE_NAME) + std::string(info.name) +
           std::string(studio_text::NO_ROOM_BEFORE_WIDTH) + std::to_string(info.hp) +
           std::string(studio_text::NO_ROOM_AFTER_WIDTH);
}

}  // namespace

// ---- accessors ----------------------------------------------------------------

std::vector<std::uint16_t> Studio::module_ids() const {
    std::vector<std::uint16_t> ids;
    for (std::size_t id = 0; id < MAX_MODULES; ++id)
        if (handle_.slot(static_cast<std::uint16_t>(id))) ids.push_back(static_cast<std::uint16_t>(id));
    return ids;
}

const ModuleInfo* Studio::module_info(std::uint16_t id) const {
    const HandleSlot* slot = handle_.slot(id);
    return slot ? slot->info : nullptr;
}

float Studio::param_value(std::uint16_t id, std::size_t index) const {
    const HandleSlot* slot = handle_.slot(id);
    return slot ? slot->params[std::min(index, MAX_PARAMS - 1)] : 0.0f;
}

std::optional<RackPlace> Studio::module_place(std::uint16_t id) const {
    const HandleSlot* slot = handle_.slot(id);
    if (!slot || !slot->meta.is_object()) return std::nullopt;
    const auto row = json_values::non_negative_integer(json_values::member(slot->meta, studio_text::KEY_ROW));
    const auto hp = json_values::non_negative_integer(json_values::member(slot->meta, studio_text::KEY_HP));
    if (!row || !hp) return std::nullopt;
    const auto rack = json_values::non_negative_integer(json_values::member(slot->meta, studio_text::KEY_RACK));
    // Cutting keeps the low bits.
    return RackPlace{static_cast<std::uint32_t>(rack.value_or(MAIN_RACK_ID)), static_cast<std::uint16_t>(*hp),
                     static_cast<std::uint8_t>(*row)};
}

std::optional<HandleCable> Studio::cable_into(std::uint16_t id, std::size_t input) const {
    for (const HandleCable& c : handle_.cables())
        if (c.to_slot == id && c.to_input == input) return c;
    return std::nullopt;
}

// ---- places ---------------------------------------------------------------------

void Studio::set_place(std::uint16_t id, RackPlace place) {
    const HandleSlot* slot = handle_.slot(id);
    nlohmann::json meta = json_values::object_copy(slot ? &slot->meta : nullptr);
    meta[studio_text::KEY_ROW] = place.row;
    meta[studio_text::KEY_HP] = place.hp;
    if (place.rack != MAIN_RACK_ID)
        meta[studio_text::KEY_RACK] = place.rack;
    else
        meta.erase(studio_text::KEY_RACK);
    set_meta(id, std::move(meta));
}

void Studio::set_meta(std::uint16_t id, nlohmann::json meta) {
    (void)handle_.set_meta(id, std::move(meta));
    ++revision_;
}

bool Studio::fits(std::uint8_t width, RackPlace place) const { return fits_except(width, place, std::nullopt); }

bool Studio::fits_except(std::uint8_t width, RackPlace place, std::optional<std::uint16_t> except) const {
    return fits_among(*this, occupants(*this), width, place, except);
}

bool Studio::move_module(std::uint16_t id, RackPlace place) {
    if (!fits_among(*this, occupants(*this), width_of(*this, id), place, id)) return false;
    set_place(id, place);
    return true;
}

std::optional<RackPlace> Studio::find_free_place(std::uint8_t width,
                                                 std::optional<std::uint32_t> preferred_rack) const {
    return first_free(*this, occupants(*this), width, preferred_rack);
}

void Studio::fix_placements() {
    // Lower ids keep their places; every module after them that is outside its
    // rack or overlaps a kept one is homeless.
    std::vector<Occupant> kept;
    std::vector<std::uint16_t> homeless;
    for (const std::uint16_t id : module_ids()) {
        const std::uint32_t width = width_of(*this, id);
        const auto place = module_place(id);
        const Rack* r = place ? rack(place->rack) : nullptr;
        if (r && inside(*r, width, *place) && !first_overlap(kept, width, *place, std::nullopt))
            kept.push_back({place->rack, place->row, place->hp, width, id});
        else
            homeless.push_back(id);
    }
    // The homeless that come later still hold their old keys while the earlier
    // ones search, and those count as occupied.
    for (const std::uint16_t id : homeless) {
        drop_place(id);
        const std::uint32_t width = width_of(*this, id);
        const std::vector<Occupant> occupied = occupants(*this);
        auto place = first_free(*this, occupied, width, std::nullopt);
        if (!place && racks.size() < MAX_RACKS && add_rack(OVERFLOW_RACK_STYLE))
            place = first_free(*this, occupied, width, std::nullopt);
        if (place) set_place(id, *place);
    }
    ++revision_;
}

// ---- module edits -----------------------------------------------------------------

StudioResult<std::uint16_t> Studio::add_module(std::string_view type_id, std::optional<RackPlace> requested) {
    const ModuleInfo* info = modules::find_info(type_id);
    if (!info) return std::unexpected(std::string(studio_text::UNKNOWN_MODULE) + std::string(type_id));
    const std::vector<Occupant> occupied = occupants(*this);
    std::optional<RackPlace> place;
    if (requested && fits_among(*this, occupied, info->hp, *requested, std::nullopt))
        place = requested;
    else
        place = first_free(*this, occupied, info->hp, requested ? std::optional(requested->rack) : std::nullopt);
    if (!place) return std::unexpected(no_room(*info));
    const auto id = handle_.add_module(type_id);
    if (!id) return std::unexpected(id.error().message());
    set_place(*id, *place);
    return *id;
}

StudioResult<std::uint16_t> Studio::duplicate_module(std::uint16_t id) {
    const HandleSlot* slot = handle_.slot(id);
    if (!slot) return std::unexpected(std::string(studio_text::GONE));
    const ModuleInfo& info = *slot->info;
    const std::array<float, MAX_PARAMS> values = slot->params;
    std::optional<RackPlace> requested;
    if (const auto place = module_place(id)) {
        // Right of the original. An edge past the 16-bit range saturates: no
        // rack is that wide, so the search then runs, the same rack first.
        constexpr std::uint32_t widest = std::numeric_limits<std::uint16_t>::max();
        const std::uint32_t right = std::min(std::uint32_t{place->hp} + info.hp, widest);
        requested = RackPlace{place->rack, static_cast<std::uint16_t>(right), place->row};
    }
    const auto copy = add_module(info.type_id, requested);
    if (!copy) return copy;
    const std::size_t count = std::min(info.params.size(), MAX_PARAMS);
    for (std::size_t i = 0; i < count; ++i) (void)handle_.set_param(*copy, i, values[i]);
    return copy;
}

void Studio::remove_module(std::uint16_t id) {
    (void)handle_.remove_module(id);
    ++revision_;
}

StudioResult<void> Studio::connect(std::uint16_t from, std::size_t output, std::uint16_t to, std::size_t input) {
    const HandleSlot* source = handle_.slot(from);
    const HandleSlot* target = handle_.slot(to);
    if (!source || !target) return std::unexpected(std::string(studio_text::GONE));
    if (output >= source->info->outputs.size() || input >= target->info->inputs.size())
        return std::unexpected(std::string(studio_text::NO_SUCH_JACK));
    return connect_named(from, source->info->outputs[output].id, to, target->info->inputs[input].id);
}

void Studio::disconnect(std::uint16_t id, std::size_t input) {
    // The handle refuses inputs past the engine's jacks; larger indices must not wrap onto one.
    if (input <= std::numeric_limits<std::uint8_t>::max())
        (void)handle_.disconnect(id, static_cast<std::uint8_t>(input));
    ++revision_;
}

void Studio::set_param(std::uint16_t id, std::size_t index, float value) {
    (void)handle_.set_param(id, index, value);
    ++revision_;
}

StudioResult<void> Studio::connect_named(std::uint16_t from, std::string_view output, std::uint16_t to,
                                         std::string_view input) {
    if (auto made = handle_.connect_named(from, output, to, input); !made) return std::unexpected(made.error().message());
    ++revision_;
    return {};
}

StudioResult<void> Studio::set_param_named(std::uint16_t id, std::string_view param_id, float value) {
    if (auto set = handle_.set_param_named(id, param_id, value); !set) return std::unexpected(set.error().message());
    ++revision_;
    return {};
}

}  // namespace vantorium
