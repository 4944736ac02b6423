/*
 * Turns a module type id into its faceplate colours. The id is looked for in a compile-time table
 * first, and a row found there is expanded to a full look, with its unset colours filled in, while
 * the caller's JSON is not read at all. For any other id a copy of the fallback look is made and
 * the colours that the JSON object supplies are written over it one at a time. Nothing is cached
 * or shared between calls, so the result depends only on the two arguments and the constants here.
 */
#include "look/module_look.h"

#include <cstdint>

#include "modules/catalogue.h"
#include "studio/json_values.h"

namespace vantorium::editor {

namespace {

// A table colour that a row leaves unset.
constexpr std::int64_t NONE = -1;

// One table line, filled by position, so the order of these fields is the order of the columns
// below. Moving or inserting a field of the same type would shift colours without a compile error.
struct LookRow {
    std::string_view type_id;
    // Signed 64-bit, so that NONE (-1) lies outside the range 0 to 0xffffff of real colours. The
    // first three must be real colours because row_look converts them without a test: NONE there
    // would come out as opaque white.
    std::int64_t bg, ink, knob, led, accent;  // 0xRRGGBB, or NONE for led and accent
    // Either 0 or at least 0.4 in the rows below, so each row falls clearly on one side of the 0.3
    // limit given with ModuleLook.
    float brushed;
};

// LED colour of a row that sets none; a row without an accent uses its ink.
constexpr std::uint32_t DEFAULT_LED = 0xff3b1f;

// The built-in types' own colours; a type without a row, built in or not,
// takes the fallback look.
constexpr LookRow LOOK_TABLE[] = {
    {"osc110", 0xc9c6bf, 0x151515, 0x1a1a1a, NONE, NONE, 0.55f},
    {"prisme", 0xe9e4d8, 0x22201c, 0xf2efe8, 0x2fd16b, 0xe4572e, 0.0f},
    {"alea", 0x7a1f2b, 0xf4e9e0, 0xf4e9e0, NONE, NONE, 0.0f},
    {"echelle", 0x141312, 0xeadcc0, 0x1c1c1c, NONE, 0xc9a44a, 0.0f},
    {"trimode", 0x2b4b6f, 0xf1f1ea, 0xe8e6e0, NONE, 0xffc21a, 0.0f},
    {"adsr", 0xc9c6bf, 0x151515, 0x1a1a1a, NONE, NONE, 0.55f},
    {"vca", 0xc9c6bf, 0x151515, 0x1a1a1a, NONE, NONE, 0.55f},
    {"ondule", 0x0f5a4f, 0xf3efe2, 0xf3efe2, 0xffc21a, 0xffc21a, 0.0f},
    {"pas8", 0x1a1a1a, 0xf0e7d0, 0xd23a1e, NONE, 0xd23a1e, 0.0f},
    {"horloge", 0xd9a21b, 0x1a1406, 0x1a1a1a, NONE, NONE, 0.0f},
    {"quant", 0x35305a, 0xf1eefc, 0xf1eefc, NONE, 0x9b6bff, 0.0f},
    {"percu", 0xe4572e, 0x1b0f08, 0xf3ede0, 0xffffff, NONE, 0.0f},
    {"mix4", 0x3a3a3a, 0xeeeeee, 0xececec, NONE, 0x2fb5ff, 0.0f},
    {"echo", 0x5a4632, 0xf3e6cc, 0xf3e6cc, NONE, 0xe9a23b, 0.0f},
    {"brume", 0xcfd8dc, 0x26323a, 0xffffff, NONE, NONE, 0.0f},
    {"sortie", 0x1b1c1f, 0xece6d6, 0x9aa0a6, 0x7ad151, 0xff5a1f, 0.0f},
    {"anneau", 0xe0d9c8, 0x2a2520, 0x2a2520, 0xff7a3d, 0xc94f2e, 0.0f},
    {"nuage", 0x2f3e52, 0xe6eef7, 0xe6eef7, 0x8fd3ff, 0x8fd3ff, 0.0f},
    {"plieur", 0x4a1f3d, 0xf6e2ef, 0xf6e2ef, NONE, 0xff7ac8, 0.0f},
    {"porte", 0x1f3b33, 0xe3f2ea, 0xe3f2ea, 0xffb347, NONE, 0.0f},
    {"ensemble", 0x203a4c, 0xe8f1f6, 0xe8f1f6, NONE, 0x7fd6c2, 0.0f},
    {"matheo", 0x121212, 0xe8e8e8, 0xe8e8e8, 0xff3b1f, 0xd23a1e, 0.0f},
    {"billes", 0xd9d5ce, 0x1d1d1d, 0x1d1d1d, 0x2fd16b, 0x2fa36b, 0.0f},
    {"ruban", 0x1e2a24, 0xd8f0dc, 0xd8f0dc, 0xff3b1f, NONE, 0.0f},
    {"attenu", 0x2a2a2a, 0xeeeeee, 0xffc21a, NONE, NONE, 0.0f},
    {"logique", 0x3b3b3b, 0xf0f0f0, 0xf0f0f0, NONE, 0x2fb5ff, 0.0f},
    {"diviseur", 0xa43b2a, 0xfbeee6, 0xfbeee6, NONE, NONE, 0.0f},
    {"euclide", 0xe9c46a, 0x1d1a12, 0x1d1a12, 0xe63946, NONE, 0.0f},
    {"duocore", 0x1b1b1d, 0xf2e9d8, 0xf2e9d8, 0xff4d6d, 0xff4d6d, 0.0f},
    {"table", 0x0f3d3e, 0xe3fdfd, 0xe3fdfd, 0x71c9ce, 0x71c9ce, 0.0f},
    {"swarm", 0x26145a, 0xf0e6ff, 0xf0e6ff, NONE, 0xc77dff, 0.0f},
    {"vox", 0xf2d7b6, 0x3b2418, 0x3b2418, NONE, 0xd9480f, 0.0f},
    {"chords", 0x2d3a2e, 0xe7f5dc, 0xe7f5dc, NONE, 0xa7c957, 0.0f},
    {"harmonia", 0xd8c99b, 0x2b2416, 0x8c1c13, NONE, 0x8c1c13, 0.4f},
    {"wander", 0x5c3c92, 0xf3ecff, 0xffd166, 0xffd166, NONE, 0.0f},
    {"strike", 0xc1121f, 0xfdf0d5, 0x1d1d1d, 0xfdf0d5, NONE, 0.0f},
    {"screamer", 0x101010, 0xf7f7f7, 0xd62828, NONE, 0xd62828, 0.0f},
    {"comb", 0x8d99ae, 0x1b1f24, 0x1b1f24, NONE, NONE, 0.6f},
    {"vowel", 0xffcad4, 0x40202a, 0x40202a, NONE, NONE, 0.0f},
    {"pair", 0x223843, 0xeff1f3, 0xeff1f3, NONE, 0xd77a61, 0.0f},
    {"phase", 0xff9f1c, 0x1f1300, 0x1f1300, 0xffffff, NONE, 0.0f},
    {"quartet", 0x1f2041, 0xffc857, 0xffc857, 0xffc857, NONE, 0.0f},
    {"twinad", 0xc9c6bf, 0x151515, 0x2a6f97, 0x2a6f97, NONE, 0.55f},
    {"follow", 0x3d405b, 0xf4f1de, 0xf4f1de, 0x81b29a, NONE, 0.0f},
    {"coin", 0xe0a458, 0x1f1a12, 0x1f1a12, 0xffffff, NONE, 0.0f},
    {"glide", 0x6b9080, 0xf6fff8, 0xf6fff8, NONE, NONE, 0.0f},
    {"pulsar", 0xef476f, 0xfff8f0, 0x1d1d1d, 0xfff8f0, NONE, 0.0f},
    {"topo", 0xffbe0b, 0x1d1d1d, 0x1d1d1d, 0xfb5607, NONE, 0.0f},
    {"stage8", 0x14213d, 0xe5e5e5, 0xfca311, 0xfca311, NONE, 0.0f},
    {"arp", 0x588157, 0xf1f5ee, 0xf1f5ee, 0xdad7cd, NONE, 0.0f},
    {"beats", 0xe9e4d8, 0x1d1d1d, 0xd23a1e, 0xff3b1f, NONE, 0.0f},
    {"router", 0x5e548e, 0xf2ecff, 0xf2ecff, 0xbe95c4, NONE, 0.0f},
    {"burst", 0x272727, 0xff9f1c, 0xff9f1c, 0xff9f1c, NONE, 0.0f},
    {"spring", 0xb7b7a4, 0x2b2b25, 0x2b2b25, NONE, NONE, 0.6f},
    {"drive", 0xf15a24, 0x1a0b04, 0x1a0b04, 0xffe066, NONE, 0.0f},
    {"ring", 0xc0c0c0, 0x161616, 0x161616, NONE, NONE, 0.7f},
    {"skew", 0x0b132b, 0x6fffe9, 0x6fffe9, NONE, NONE, 0.0f},
    {"crush", 0x80ed99, 0x102a17, 0x102a17, NONE, NONE, 0.0f},
    {"looper", 0x3a0ca3, 0xf1eaff, 0xf72585, 0xf72585, NONE, 0.0f},
    {"duck", 0x2b2d42, 0xedf2f4, 0xef233c, 0xef233c, NONE, 0.0f},
    {"quadvca", 0xc9c6bf, 0x151515, 0x1a1a1a, 0x2fb5ff, NONE, 0.55f},
    {"fade", 0x3a3a3a, 0xeeeeee, 0xececec, NONE, NONE, 0.0f},
    {"mult", 0x1c1c1c, 0xd6d6d6, 0xd6d6d6, NONE, NONE, 0.0f},
    {"adder", 0x2f4858, 0xf6ae2d, 0xf6ae2d, NONE, NONE, 0.0f},
    {"midicv", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0x4cc9f0, 0x4cc9f0, 0.0f},
    {"midi4", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0x4cc9f0, 0x4cc9f0, 0.0f},
    {"midicc", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0x4cc9f0, 0x4cc9f0, 0.0f},
    {"midiclk", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0x4cc9f0, 0x4cc9f0, 0.0f},
    {"miditrig", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0x4cc9f0, 0x4cc9f0, 0.0f},
    {"midiout", 0x0b1e3a, 0xdbe9ff, 0xdbe9ff, 0xf72585, 0xf72585, 0.0f},
    {"hostin", 0x1b1c1f, 0xece6d6, 0x9aa0a6, 0x7ad151, 0x2fb5ff, 0.0f},
};
// Checked while compiling: a misspelt id or a second row for one type stops the build. The lookup
// returns at the first match, so a second row would never be used.
static_assert(modules::rows_name_builtins_once(LOOK_TABLE, [](const LookRow& r) { return r.type_id; }),
              "each look row a built-in type of modules/catalogue.h, none twice");

// Every type without a row.
constexpr ModuleLook FALLBACK_LOOK{
    .bg = Colour::rgb(0x2b2f36),
    .ink = Colour::rgb(0xefe6d2),
    .knob = Colour::rgb(0xefe6d2),
    .led = Colour::rgb(0xff5a1f),
    .accent = Colour::rgb(0xefe6d2),
    .brushed = 0.0f,
};

// Expects a real colour, not NONE. The low three bytes become an opaque colour: 0xc9c6bf gives red
// 201, green 198, blue 191, alpha 255.
constexpr Colour table_colour(std::int64_t v) { return Colour::rgb(static_cast<std::uint32_t>(v)); }

// Fills in what a row leaves open. For "alea" both led and accent are NONE, so its LED becomes
// 0xff3b1f and its accent the row's ink, 0xf4e9e0.
ModuleLook row_look(const LookRow& row) {
    // Converted ahead of the rest because it serves twice, as the ink and as the accent of a row
    // without one.
    const Colour ink = table_colour(row.ink);
    return ModuleLook{
        .bg = table_colour(row.bg),
        .ink = ink,
        .knob = table_colour(row.knob),
        .led = row.led == NONE ? Colour::rgb(DEFAULT_LED) : table_colour(row.led),
        .accent = row.accent == NONE ? ink : table_colour(row.accent),
        .brushed = row.brushed,
    };
}

// Replaces `out` with the member `key` of `look` when it is a colour text.
bool take_colour(const nlohmann::json& look, std::string_view key, Colour& out) {
    // A null result is treated like a member of the wrong type: there is no colour to take.
    const nlohmann::json* v = json_values::member(look, key);
    // The type test has to come before get_ref, which throws when the value is not a string.
    if (!v || !v->is_string()) return false;
    const auto c = parse_hex_colour(v->get_ref<const std::string&>());
    // A text that is no colour leaves `out` as it was, so one bad member costs only itself and the
    // others still apply.
    if (!c) return false;
    out = *c;
    return true;
}

}  // namespace

// `look` may be null. Malformed JSON members are passed over rather than reported, so the caller
// gets a complete look in every case.
ModuleLook module_look(std::string_view type_id, const nlohmann::json* look) {
    // A linear search by exact, case-sensitive id.
    for (const LookRow& row : LOOK_TABLE)
        if (row.type_id == type_id) return row_look(row);
    // A copy to be recoloured member by member; what the object does not set keeps its fallback
    // value.
    ModuleLook out = FALLBACK_LOOK;
    // An array, a string or JSON null counts as no look and yields the plain fallback.
    if (look && look->is_object()) {
        // The result is ignored for these four, since keeping the fallback colour is all that a
        // missing member asks for.
        take_colour(*look, "bg", out.bg);
        take_colour(*look, "ink", out.ink);
        take_colour(*look, "knob", out.knob);
        take_colour(*look, "led", out.led);
        // Needs the final ink, so it must stay after the "ink" line. An object with only "ink":
        // "#102030" gets accent 0x102030 too, not the fallback's 0xefe6d2.
        if (!take_colour(*look, "accent", out.accent)) out.accent = out.ink;
    }
    // `brushed` is still the fallback's 0, as no member of the object is read for it.
    return out;
}

}  // namespace vantorium::editor
