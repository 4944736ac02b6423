/*
 * Holds the demo patches as static data and turns one into a patch on request. A recipe function
 * lists modules, parameter steps and cables, and build_from wraps it into a plain function pointer
 * that the preset table can store. A lookup by id finds the table entry, its builder fills the
 * handle of a fresh engine through run_recipe, and to_patch exports the result. Recipes refer to
 * modules by their position in the module list, so the three lists of a recipe must be edited
 * together.
 */
#include "presets/presets.h"

#include <cstdio>
#include <cstdlib>

#include "modules/patch_io.h"
#include "modules/registry.h"
#include "presets/builder.h"

namespace vantorium {

namespace {

using Place = PresetModuleRow::Place;

// The hp stays 0 because the position comes from the cursor of this rack and row when the recipe
// runs. The order of such entries in the list is therefore also their left-to-right order on the
// row.
PresetModuleRow at(std::string_view type, std::int32_t rack, std::uint8_t row) {
    return {type, Place::Auto, rack, row, 0};
}
// The position is written by hand and does not move the cursors that at() entries use, so mixing
// the two kinds on one row needs a check for overlap. It lands on rack 0, since add_placed_module
// takes no rack.
PresetModuleRow fixed(std::string_view type, std::uint8_t row, std::uint8_t hp) {
    return {type, Place::Fixed, 0, row, hp};
}
// Row and hp are ignored for this kind: add_output_module puts the module on row 0 at hp 120. It
// takes a slot number like the others, which the final cables and the volume step use.
PresetModuleRow output() { return {"sortie", Place::Output, 0, 0, 0}; }

// Inserting a module shifts the slot numbers of those after it in the parameter and cable rows.
// The bass runs through slots 1, 2, 3 and 5 into mixer input i1, with the envelope in slot 4
// driving both the filter cv and the vca cv. Drums enter on i2, and the chain 13, 14, 15, 7 on i3.
// The echo time is three quarters of a beat, 60 / 118 * 0.75 = 0.38135594, so it must change with
// bpm. Slot 10 and the kick share output x1, and g0 to g7 alternate 0 and 1 to gate the snare.
const PresetRecipe& acid() {
    // Built on the first call and reused afterwards. The string views inside point at literals,
    // which live as long as the program.
    static const PresetRecipe r{
        {fixed("horloge", 0, 0), fixed("pas8", 0, 4), fixed("osc110", 0, 20), fixed("echelle", 0, 28),
         fixed("adsr", 0, 36), fixed("vca", 0, 42), fixed("ondule", 0, 46), fixed("echo", 0, 52),
         fixed("brume", 0, 60), fixed("sortie", 0, 118), fixed("pas8", 1, 0), fixed("percu", 1, 16),
         fixed("mix4", 1, 26), fixed("alea", 1, 34), fixed("quant", 1, 38), fixed("prisme", 1, 42)},
        {
            {0, {{"bpm", 118}, {"swing", 0.08f}}, {}},
            {1,
             {{"s0", 0}, {"s1", 0}, {"s2", 12}, {"s3", 0}, {"s4", 3}, {"s5", 15}, {"s6", 10}, {"s7", 7},
              {"g3", 0}, {"gatelen", 0.45f}, {"slide", 0.03f}, {"octave", -2}},
             {}},
            {3, {{"cutoff", 180}, {"res", 0.78f}, {"drive", 0.45f}, {"cv", 0.42f}}, {}},
            {4, {{"attack", 0.002f}, {"decay", 0.2f}, {"sustain", 0.08f}, {"release", 0.12f}}, {}},
            {5, {{"response", 0.3f}}, {}},
            {6, {{"rate", 0.07f}, {"amp", 0.35f}}, {}},
            {10, {{"g0", 0}, {"g1", 1}, {"g2", 0}, {"g3", 1}, {"g4", 0}, {"g5", 1}, {"g6", 0}, {"g7", 1}}, {}},
            {11, {{"kdecay", 0.55f}, {"hdecay", 0.045f}, {"level", 0.6f}}, {}},
            {13, {{"range", 2}}, {}},
            {14, {{"scale", 5}}, {}},
            {15, {{"model", 3}, {"pitch", 12}, {"timbre", 0.55f}, {"harm", 0.75f}}, {}},
            {7, {{"time", 0.38135594f}, {"feedback", 0.5f}, {"mix", 0.45f}, {"tone", 3000}}, {}},
            {12, {{"l1", 0.75f}, {"l2", 0.9f}, {"l3", 0.5f}}, {}},
            {8, {{"size", 0.72f}, {"mix", 0.2f}}, {}},
            {9, {{"volume", 0.72f}}, {}},
        },
        {
            {0, "x2", 1, "clock"},   {1, "cv", 2, "voct"},    {1, "gate", 4, "gate"},  {2, "saw", 3, "in"},
            {4, "env", 3, "cv"},     {6, "sin", 3, "res"},    {3, "lp24", 5, "in"},    {4, "env", 5, "cv"},
            {5, "out", 12, "i1"},    {0, "x1", 11, "kick"},   {0, "x1", 10, "clock"},  {10, "gate", 11, "snare"},
            {0, "x4", 11, "hat"},    {11, "mix", 12, "i2"},   {0, "x2", 13, "clock"},  {13, "sh", 14, "in"},
            {14, "out", 15, "voct"}, {0, "x2", 15, "trig"},   {15, "out", 7, "in"},    {7, "out", 12, "i3"},
            {12, "out", 8, "l"},     {8, "l", 9, "l"},        {8, "r", 9, "r"},
        },
    };
    return r;
}

// Slots 0 to 4 and 12 sit on rack 1 and the rest on rack 0. Slot 12 is listed after the rack 0
// modules but still lands right after slot 4, because each rack and row has its own cursor. Three
// voices meet in mixer slot 14: the bass from slot 8, the arpeggio from echo slot 11, and the
// drone, whose left and right filter outputs take i3 and i4 at the same level. The echo time is
// three quarters of a beat: 60 / 112 * 0.75 = 0.4017857.
const PresetRecipe& berlin() {
    // Slot 1 has two parameter steps because run_recipe does not read the plain list of a step
    // that has indexed values. The first sets n0, c0, m0, then n1, c1, m1 and so on up to index 7;
    // the second sets the single controls.
    static const PresetRecipe r{
        {at("horloge", 1, 0), at("stage8", 1, 0), at("arp", 1, 0), at("quartet", 1, 0), at("ruban", 1, 0),
         at("osc110", 0, 0), at("echelle", 0, 0), at("adsr", 0, 0), at("vca", 0, 0), at("table", 0, 0),
         at("porte", 0, 0), at("echo", 0, 0), at("swarm", 1, 0), at("pair", 0, 1), at("mix4", 0, 1),
         at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 112}}, {}},
            {1,
             {},
             {{"n", {0, 12, 3, 7, 0, 10, 15, 7}}, {"c", {1, 1, 1, 1, 1, 1, 1, 1}}, {"m", {1, 1, 1, 2, 1, 1, 1, 1}}}},
            {1, {{"octave", -2}, {"glide", 0.02f}, {"length", 8}}, {}},
            {5, {{"pw", 0.35f}}, {}},
            {6, {{"cutoff", 260}, {"res", 0.62f}, {"drive", 0.35f}, {"cv", 0.5f}}, {}},
            {7, {{"attack", 0.002f}, {"decay", 0.16f}, {"sustain", 0.12f}, {"release", 0.1f}}, {}},
            {8, {{"response", 0.4f}}, {}},
            {2, {{"chord", 4}, {"mode", 2}, {"octaves", 2}, {"gatelen", 0.4f}}, {}},
            {9, {{"tune", 0}, {"bank", 1}, {"pos", 0.35f}, {"pos_amt", 0.6f}}, {}},
            {10, {{"decay", 0.32f}, {"res", 0.35f}, {"mode", 0}}, {}},
            {11, {{"time", 0.4017857f}, {"feedback", 0.55f}, {"tone", 2600}, {"mix", 0.4f}}, {}},
            {3, {{"mode", 0}, {"shape", 0}, {"r1", 0.05f}, {"r2", 0.031f}, {"r3", 0.02f}, {"r4", 0.11f}}, {}},
            {4, {{"change", 0.15f}, {"length", 8}, {"range", 1}}, {}},
            {12, {{"tune", -24}, {"detune", 0.35f}, {"blend", 0.7f}}, {}},
            {13, {{"cutoff", 520}, {"spread", 5}, {"res", 0.25f}, {"mode", 0}, {"cv_amt", 0.45f}}, {}},
            {14, {{"l1", 0.8f}, {"l2", 0.55f}, {"l3", 0.32f}, {"l4", 0.32f}, {"master", 0.9f}}, {}},
            {15, {{"size", 0.82f}, {"damp", 0.45f}, {"predelay", 0.03f}, {"mix", 0.28f}}, {}},
            {16, {{"volume", 0.72f}}, {}},
        },
        {
            {0, "x4", 1, "clock"},   {1, "cv", 5, "voct"},       {1, "gate", 7, "gate"},    {5, "saw", 6, "in"},
            {7, "env", 6, "cv"},     {3, "o1", 6, "res"},        {6, "lp24", 8, "in"},      {7, "env", 8, "cv"},
            {8, "out", 14, "i1"},    {0, "d2", 4, "clock"},      {4, "cv", 2, "root"},      {0, "x2", 2, "clock"},
            {2, "cv", 9, "voct"},    {3, "o2", 9, "pos_cv"},     {9, "out", 10, "in"},      {2, "gate", 10, "strike"},
            {10, "out", 11, "in"},   {11, "out", 14, "i2"},      {12, "l", 13, "l"},        {12, "r", 13, "r"},
            {3, "o3", 13, "cv"},     {13, "l_out", 14, "i3"},    {13, "r_out", 14, "i4"},   {14, "out", 15, "l"},
            {15, "l", 16, "l"},      {15, "r", 16, "r"},
        },
    };
    return r;
}

// Output a of slot 1 both clocks slot 2, which supplies the pitch through slot 3, and strikes the
// gate in slot 6, so a note and its pitch come from the same pulse. Both voct inputs of slot 5 get
// the same signal; only tune_a and tune_b, -12 and -5, keep the two sides 7 apart. Output b clocks
// slot 9 and reaches the strum input of slot 8 through slot 11.
const PresetRecipe& westcoast() {
    // The type alea appears twice, as slots 2 and 9, with separate ranges: the first passes
    // through the quantizer in slot 3, the second goes straight to slot 8. Mixer input i4 has no
    // cable, which is why l4 is 0.
    static const PresetRecipe r{
        {at("horloge", 0, 0), at("euclide", 0, 0), at("alea", 0, 0), at("quant", 0, 0), at("wander", 0, 0),
         at("duocore", 0, 0), at("porte", 0, 0), at("spring", 0, 0), at("anneau", 0, 0), at("alea", 0, 0),
         at("strike", 0, 1), at("coin", 0, 1), at("mix4", 0, 1), at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 96}, {"swing", 0.14f}}, {}},
            {1, {{"steps_a", 16}, {"hits_a", 7}, {"rot_a", 0}, {"steps_b", 16}, {"hits_b", 3}, {"rot_b", 2}}, {}},
            {2, {{"range", 2}, {"slew", 0}}, {}},
            {3, {{"scale", 5}, {"root", 2}}, {}},
            {4, {{"rate", 0.35f}, {"smooth", 0.8f}, {"bounce", 0.4f}, {"chance", 0.5f}}, {}},
            {5, {{"tune_a", -12}, {"tune_b", -5}, {"fm", 0.32f}, {"fold", 0.4f}, {"shape", 0.2f}}, {}},
            {6, {{"decay", 0.22f}, {"res", 0.3f}, {"mode", 0}, {"offset", 0}}, {}},
            {7, {{"decay", 0.55f}, {"tone", 3500}, {"drip", 0.75f}, {"blend", 0.3f}}, {}},
            {8, {{"pitch", 12}, {"structure", 0.62f}, {"bright", 0.55f}, {"damp", 0.55f}, {"position", 0.3f}}, {}},
            {9, {{"range", 1}}, {}},
            {10,
             {{"pitch", 52}, {"sweep", 0.45f}, {"decay", 0.5f}, {"ratio", 1}, {"index", 0.08f}, {"drive", 0.25f}},
             {}},
            {11, {{"p1", 0.7f}, {"p2", 0.5f}}, {}},
            {12, {{"l1", 0.85f}, {"l2", 0.55f}, {"l3", 0.5f}, {"l4", 0}, {"master", 0.9f}}, {}},
            {13, {{"size", 0.6f}, {"mix", 0.18f}}, {}},
            {14, {{"volume", 0.75f}}, {}},
        },
        {
            {0, "x4", 1, "clock"},         {1, "a", 2, "clock"},         {2, "sh", 3, "in"},
            {3, "out", 5, "voct_a"},       {3, "out", 5, "voct_b"},      {4, "smooth_out", 5, "fold_cv"},
            {4, "woggle", 5, "fm_cv"},     {5, "final", 6, "in"},        {1, "a", 6, "strike"},
            {6, "out", 7, "in"},           {7, "out", 12, "i1"},         {1, "b", 11, "g1"},
            {11, "a1", 8, "strum"},        {1, "b", 9, "clock"},         {9, "sh", 8, "voct"},
            {8, "odd", 12, "i2"},          {0, "x1", 10, "trig"},        {10, "out", 12, "i3"},
            {12, "out", 13, "l"},          {13, "l", 14, "l"},           {13, "r", 14, "r"},
        },
    };
    return r;
}

// The signal stays in two channels to the end: slot 12 mixes the left side and slot 13 the right,
// and each feeds its own input of slot 14. Their levels must stay equal, or the image leans to one
// side. The melody starts at slot 7, which has no incoming cable and so runs free of the clock in
// slot 0; its gate strikes slot 10 while its stepped output goes through slots 8 and 9.
const PresetRecipe& ambient() {
    // At 60 bpm a beat lasts one second, so the echo time of 0.75 is three quarters of a beat. The
    // melody reaches the left mixer from the echo's out and the right one from its wet output,
    // both on i2.
    static const PresetRecipe r{
        {at("pulsar", 0, 0), at("stage8", 0, 0), at("chords", 0, 0), at("pair", 0, 0), at("quartet", 0, 0),
         at("ensemble", 0, 0), at("nuage", 0, 0), at("wander", 0, 1), at("quant", 0, 1), at("harmonia", 0, 1),
         at("porte", 0, 1), at("echo", 0, 1), at("mix4", 0, 1), at("mix4", 0, 1), at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 60}, {"x1", -4}, {"w1", 0}, {"x2", -16}, {"w2", 1}}, {}},
            {1,
             {},
             {{"n", {0, 5, 9, 7, 0, 5, 2, 7}}, {"c", {1, 1, 1, 1, 1, 1, 1, 1}}, {"m", {3, 3, 3, 3, 3, 3, 3, 3}}}},
            {1, {{"octave", -1}, {"glide", 0.25f}, {"length", 8}}, {}},
            {2, {{"tune", 0}, {"chord", 3}, {"inversion", 1}, {"wave", 0.15f}, {"spread", 0.4f}}, {}},
            {3, {{"cutoff", 900}, {"spread", 7}, {"res", 0.3f}, {"mode", 0}, {"cv_amt", 0.6f}}, {}},
            {4, {{"mode", 1}, {"shape", 0}, {"r1", 0.03f}}, {}},
            {5, {{"rate", 0.25f}, {"depth", 0.6f}, {"mix", 0.5f}}, {}},
            {6,
             {{"position", 0.5f}, {"size", 0.25f}, {"pitch", 12}, {"density", 0.55f}, {"texture", 0.7f},
              {"mix", 0.35f}},
             {}},
            {7, {{"rate", 0.5f}, {"smooth", 0}, {"chance", 0.4f}}, {}},
            {8, {{"scale", 4}, {"root", 0}}, {}},
            {9,
             {{"tune", 12}, {"h1", 1}, {"h2", 0.2f}, {"h3", 0.35f}, {"h4", 0}, {"h5", 0.15f}, {"h6", 0}, {"h7", 0},
              {"h8", 0.05f}},
             {}},
            {10, {{"decay", 1.4f}, {"res", 0.15f}, {"mode", 0}}, {}},
            {11, {{"time", 0.75f}, {"feedback", 0.62f}, {"tone", 2200}, {"mix", 0.5f}}, {}},
            {12, {{"l1", 0.8f}, {"l2", 0.35f}, {"l3", 0}, {"l4", 0}, {"master", 0.9f}}, {}},
            {13, {{"l1", 0.8f}, {"l2", 0.35f}, {"l3", 0}, {"l4", 0}, {"master", 0.9f}}, {}},
            {14, {{"size", 0.95f}, {"damp", 0.35f}, {"predelay", 0.06f}, {"mix", 0.5f}, {"mod", 0.6f}}, {}},
            {15, {{"volume", 0.8f}}, {}},
        },
        {
            {0, "o1", 1, "clock"},     {1, "cv", 2, "voct"},      {2, "out", 3, "l"},        {4, "o1", 3, "cv"},
            {4, "o2", 3, "spread_cv"}, {3, "l_out", 5, "l"},      {3, "r_out", 5, "r"},      {5, "l", 6, "l"},
            {5, "r", 6, "r"},          {6, "l", 12, "i1"},        {6, "r", 13, "i1"},        {7, "stepped", 8, "in"},
            {8, "out", 9, "voct"},     {9, "out", 10, "in"},      {7, "gate", 10, "strike"}, {10, "out", 11, "in"},
            {11, "out", 12, "i2"},     {11, "wet", 13, "i2"},     {12, "out", 14, "l"},      {13, "out", 14, "r"},
            {14, "l", 15, "l"},        {14, "r", 15, "r"},
        },
    };
    return r;
}

// The kick in slot 3 goes to two places: mixer input i1 and the side input of slot 13, which
// lowers the chord when the kick sounds. The chord passes through the echo before slot 13, so its
// repeats are ducked too. No cable reaches slot 10, so its pitch stays where its parameters put it
// and only the strikes from slot 2 give it rhythm. The echo time is three quarters of a beat: 60 /
// 128 * 0.75 = 0.3515625.
const PresetRecipe& techno() {
    // The patterns a and b need the same length, here 16, because the first sets the count for
    // both. Ones at a0, a4, a8 and a12 trigger the kick on every fourth step; ones at b4 and b12
    // put the snare on the second and fourth of those groups. Slot 6 has no parameter step and
    // keeps its starting values.
    static const PresetRecipe r{
        {at("horloge", 0, 0), at("beats", 0, 0), at("euclide", 0, 0), at("strike", 0, 0), at("percu", 0, 0),
         at("pas8", 0, 0), at("osc110", 0, 0), at("trimode", 0, 0), at("adsr", 0, 0), at("vca", 0, 0),
         at("chords", 0, 1), at("porte", 0, 1), at("echo", 0, 1), at("duck", 0, 1), at("ondule", 0, 1),
         at("mix4", 0, 1), at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 128}}, {}},
            {1,
             {},
             {{"a", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
              {"b", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}}},
            {2, {{"steps_a", 4}, {"hits_a", 1}, {"rot_a", 2}, {"steps_b", 16}, {"hits_b", 3}, {"rot_b", 3}}, {}},
            {3,
             {{"pitch", 46}, {"sweep", 0.62f}, {"decay", 0.42f}, {"ratio", 1}, {"index", 0.12f}, {"noise", 0.02f},
              {"drive", 0.45f}},
             {}},
            {4,
             {{"stone", 210}, {"sdecay", 0.22f}, {"snappy", 0.85f}, {"hdecay", 0.14f}, {"htone", 9000},
              {"level", 1}},
             {}},
            {5, {}, {{"s", {0, 0, 12, 0, 0, 10, 0, 12}}, {"g", {1, 1, 1, 1, 1, 1, 1, 1}}}},
            {5, {{"gatelen", 0.35f}, {"octave", -2}, {"slide", 0}}, {}},
            {7, {{"cutoff", 280}, {"res", 0.55f}, {"cv", 0.45f}, {"drive", 0.3f}}, {}},
            {8, {{"attack", 0.001f}, {"decay", 0.12f}, {"sustain", 0}, {"release", 0.08f}}, {}},
            {10, {{"tune", 0}, {"chord", 4}, {"inversion", 1}, {"wave", 0.6f}, {"spread", 0.2f}}, {}},
            {11, {{"decay", 0.45f}, {"res", 0.4f}, {"mode", 0}, {"offset", 0.05f}}, {}},
            {12, {{"time", 0.3515625f}, {"feedback", 0.5f}, {"tone", 2400}, {"mix", 0.45f}}, {}},
            {13, {{"threshold", -16}, {"ratio", 4}, {"attack", 0.002f}, {"release", 0.15f}, {"makeup", 9}}, {}},
            {14, {{"rate", 0.06f}, {"amp", 0.5f}}, {}},
            {15, {{"l1", 0.9f}, {"l2", 0.95f}, {"l3", 0.7f}, {"l4", 0.85f}, {"master", 0.85f}}, {}},
            {16, {{"size", 0.55f}, {"mix", 0.12f}}, {}},
            {17, {{"volume", 0.7f}}, {}},
        },
        {
            {0, "x4", 1, "clock"},   {0, "x4", 2, "clock"},    {1, "a", 3, "trig"},      {1, "b", 4, "snare"},
            {2, "a", 4, "hat"},      {0, "x4", 5, "clock"},    {5, "cv", 6, "voct"},     {5, "gate", 8, "gate"},
            {6, "sqr", 7, "in"},     {8, "env", 7, "cv"},      {7, "lp", 9, "in"},       {8, "env", 9, "cv"},
            {10, "out", 11, "in"},   {2, "b", 11, "strike"},   {14, "uni", 11, "cv"},    {11, "out", 12, "in"},
            {12, "out", 13, "in"},   {3, "out", 13, "side"},   {3, "out", 15, "i1"},     {4, "mix", 15, "i2"},
            {9, "out", 15, "i3"},    {13, "out", 15, "i4"},    {15, "out", 16, "l"},     {16, "l", 17, "l"},
            {16, "r", 17, "r"},
        },
    };
    return r;
}

// The cv of slot 4 drives both the chords in slot 5 and the bass in slot 9, so the bass follows
// the chord roots, lowered by coarse -24. The bd output of slot 1 triggers the kick and also
// strikes the bass gate in slot 10, which keeps the two together. Noise from slot 11 passes
// through slot 12 with no cv cable, so its loudness rests on the level parameter.
const PresetRecipe& lofi() {
    // The echo and the reverb come after the mixer and act on the whole mix, hence their low mix
    // values of 0.15. The echo time is half a beat here: 60 / 84 * 0.5 = 0.35714287. Only the left
    // output of slot 7 is used, since slot 8 takes a single input.
    static const PresetRecipe r{
        {at("horloge", 0, 0), at("topo", 0, 0), at("percu", 0, 0), at("drive", 0, 0), at("stage8", 0, 0),
         at("chords", 0, 0), at("trimode", 0, 0), at("ensemble", 0, 0), at("crush", 0, 0), at("osc110", 0, 1),
         at("porte", 0, 1), at("alea", 0, 1), at("vca", 0, 1), at("mix4", 0, 1), at("echo", 0, 1),
         at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 84}, {"swing", 0.22f}}, {}},
            {1,
             {{"x", 0.25f}, {"y", 0.7f}, {"chaos", 0.08f}, {"fill_bd", 0.45f}, {"fill_sd", 0.4f},
              {"fill_hh", 0.65f}},
             {}},
            {2,
             {{"ktune", 55}, {"kdecay", 0.35f}, {"kdrive", 0.2f}, {"stone", 170}, {"sdecay", 0.22f},
              {"snappy", 0.45f}, {"hdecay", 0.05f}, {"htone", 6500}, {"level", 0.75f}},
             {}},
            {3, {{"gain", 2.5f}, {"mode", 0}, {"tone", 5000}, {"level", 0.8f}}, {}},
            {4,
             {},
             {{"n", {12, 9, 5, 7, 12, 9, 2, 7}}, {"c", {2, 2, 2, 2, 2, 2, 2, 2}}, {"m", {3, 3, 3, 3, 3, 3, 3, 3}}}},
            {4, {{"octave", -1}, {"glide", 0}, {"length", 8}}, {}},
            {5, {{"tune", 0}, {"chord", 4}, {"inversion", 2}, {"wave", 0.1f}, {"spread", 0.3f}}, {}},
            {6, {{"cutoff", 1500}, {"res", 0.2f}, {"cv", 0}}, {}},
            {7, {{"rate", 0.4f}, {"depth", 0.4f}, {"mix", 0.4f}}, {}},
            {8, {{"bits", 10}, {"rate", 14000}, {"blend", 0.6f}}, {}},
            {9, {{"coarse", -24}}, {}},
            {10, {{"decay", 0.7f}, {"res", 0.1f}, {"mode", 0}}, {}},
            {11, {{"range", 0}}, {}},
            {12, {{"level", 0.15f}, {"response", 0}}, {}},
            {13, {{"l1", 0.8f}, {"l2", 0.6f}, {"l3", 0.8f}, {"l4", 0.5f}, {"master", 0.85f}}, {}},
            {14, {{"time", 0.35714287f}, {"feedback", 0.3f}, {"tone", 2000}, {"mix", 0.15f}}, {}},
            {15, {{"size", 0.5f}, {"damp", 0.6f}, {"mix", 0.15f}}, {}},
            {16, {{"volume", 0.78f}}, {}},
        },
        {
            {0, "x4", 1, "clock"},   {1, "bd", 2, "kick"},     {1, "sd", 2, "snare"},    {1, "hh", 2, "hat"},
            {2, "mix", 3, "in"},     {3, "out", 13, "i1"},     {0, "d2", 4, "clock"},    {4, "cv", 5, "voct"},
            {5, "out", 6, "in"},     {6, "lp", 7, "l"},        {7, "l", 8, "in"},        {8, "out", 13, "i2"},
            {4, "cv", 9, "voct"},    {9, "sin", 10, "in"},     {1, "bd", 10, "strike"},  {10, "out", 13, "i3"},
            {11, "pink", 12, "in"},  {12, "out", 13, "i4"},    {13, "out", 14, "in"},    {14, "out", 15, "l"},
            {15, "l", 16, "l"},      {15, "r", 16, "r"},
        },
    };
    return r;
}

// Two modules of type porte do different jobs: slot 6 shapes the chord on output a of slot 1, and
// slot 11 shapes the bass on x1, the same pulse as the kick. The chord then runs through echo,
// spring and slot 12 in that order, so the kick on the side input ducks the tails as well as the
// dry sound. Neither slot 4 nor slot 10 gets a pitch cable, so both hold one pitch.
const PresetRecipe& dub() {
    // The echo time is three quarters of a beat: 60 / 120 * 0.75 = 0.375. The movement of the
    // chord comes from slot 9, whose o1 is the cable into the filter cv of slot 5. Slot 3 is
    // triggered only on its hat input, so only the hat and level controls are set.
    static const PresetRecipe r{
        {at("horloge", 0, 0), at("euclide", 0, 0), at("strike", 0, 0), at("percu", 0, 0), at("chords", 0, 0),
         at("trimode", 0, 0), at("porte", 0, 0), at("echo", 0, 0), at("spring", 0, 0), at("quartet", 0, 1),
         at("osc110", 0, 1), at("porte", 0, 1), at("duck", 0, 1), at("mix4", 0, 1), at("brume", 0, 1), output()},
        {
            {0, {{"bpm", 120}, {"swing", 0.05f}}, {}},
            {1, {{"steps_a", 16}, {"hits_a", 3}, {"rot_a", 1}, {"steps_b", 8}, {"hits_b", 4}, {"rot_b", 1}}, {}},
            {2,
             {{"pitch", 44}, {"sweep", 0.5f}, {"decay", 0.55f}, {"ratio", 1}, {"index", 0.05f}, {"drive", 0.3f}},
             {}},
            {3, {{"hdecay", 0.06f}, {"htone", 7000}, {"level", 1}}, {}},
            {4, {{"tune", -3}, {"chord", 4}, {"inversion", 1}, {"wave", 0.7f}, {"spread", 0.25f}}, {}},
            {5, {{"cutoff", 1200}, {"res", 0.45f}, {"cv", 0.6f}}, {}},
            {6, {{"decay", 1}, {"res", 0.3f}, {"mode", 0}, {"offset", 0.04f}}, {}},
            {7, {{"time", 0.375f}, {"feedback", 0.78f}, {"tone", 1800}, {"mix", 0.55f}}, {}},
            {8, {{"decay", 0.7f}, {"tone", 2500}, {"drip", 0.5f}, {"blend", 0.4f}}, {}},
            {9, {{"mode", 2}, {"shape", 0}, {"r1", 0.12f}}, {}},
            {10, {{"coarse", -24}}, {}},
            {11, {{"decay", 0.5f}, {"res", 0}, {"mode", 0}}, {}},
            {12, {{"threshold", -16}, {"ratio", 3}, {"attack", 0.003f}, {"release", 0.25f}, {"makeup", 12}}, {}},
            {13, {{"l1", 0.85f}, {"l2", 0.8f}, {"l3", 0.7f}, {"l4", 1}, {"master", 0.85f}}, {}},
            {14, {{"size", 0.7f}, {"mix", 0.2f}}, {}},
            {15, {{"volume", 0.72f}}, {}},
        },
        {
            {0, "x4", 1, "clock"},   {0, "x1", 2, "trig"},     {1, "b", 3, "hat"},       {4, "out", 5, "in"},
            {9, "o1", 5, "cv"},      {5, "lp", 6, "in"},       {1, "a", 6, "strike"},    {6, "out", 7, "in"},
            {7, "out", 8, "in"},     {8, "out", 12, "in"},     {2, "out", 12, "side"},   {10, "sin", 11, "in"},
            {0, "x1", 11, "strike"}, {2, "out", 13, "i1"},     {3, "mix", 13, "i2"},     {11, "out", 13, "i3"},
            {12, "out", 13, "i4"},   {13, "out", 14, "l"},     {14, "l", 15, "l"},       {14, "r", 15, "r"},
        },
    };
    return r;
}

// The recipe is a template argument rather than a captured value, so each instance is an ordinary
// function whose address fits Preset::builder and can stand in a constexpr table.
template <const PresetRecipe& (*Recipe)()>
EngineResult<void> build_from(EngineHandle& handle) {
    return run_recipe(handle, Recipe());
}

// Rack number 1 must match the rack that berlin() passes to at(); the recipe itself carries no
// coordinates for that rack. The table entry keeps a span over this array, so it has to have
// static storage.
constexpr ExtraRack BERLIN_RACKS[] = {{"skiff104", 1, -2.1f, 1.1f, 0.3f}};

}  // namespace

// The last field repeats the bpm that the recipe sets on slot 0, for instance 118 in both places
// for acid. Nothing here derives one from the other, so a tempo change has to touch the table, the
// recipe's bpm and its echo time. Ids must be unique, because the lookup stops at the first match.
constexpr Preset PRESET_TABLE[] = {
    {"acid", "Acid Night", "Acid techno",
     "Squelchy ladder-filter bassline, drums, and a plucked-string arpeggio wandering on a pentatonic scale "
     "through echo and plate reverb.",
     {}, build_from<acid>, 118.0f},
    {"berlin", "Berlin Sequence", "Berlin School",
     "Hypnotic 1970s sequencer music: a stage sequencer drives a resonant bass, an arpeggiated wavetable voice "
     "echoes in time over a slowly breathing supersaw drone. The sequencers sit on a skiff next to the main rack.",
     BERLIN_RACKS, build_from<berlin>, 112.0f},
    {"westcoast", "West Coast Bongos", "West coast / Corvale",
     "Euclidean rhythms strike a complex oscillator through a vactrol low-pass gate: wooden, liquid bongo tones on "
     "a pentatonic scale, with a bell resonator and spring reverb.",
     {}, build_from<westcoast>, 96.0f},
    {"ambient", "Ambient Tides", "Ambient / drone",
     "Slow major-seventh chords drifting through a stereo filter pair, chorus, grains and a huge reverb, with a "
     "sparse additive melody echoing above. No drums, just water.",
     {}, build_from<ambient>, 60.0f},
    {"techno", "Warehouse 128", "Techno",
     "Four-on-the-floor FM kick, claps and offbeat hats, a rolling filtered bass and a minor-seventh stab that "
     "pumps against the kick through the sidechain compressor.",
     {}, build_from<techno>, 128.0f},
    {"lofi", "Lo-Fi Tape", "Lo-fi hip-hop",
     "Swung drums from a topographic groove map, dusty seventh chords through a bitcrusher, a round sine bass and "
     "a bed of vinyl noise.",
     {}, build_from<lofi>, 84.0f},
    {"dub", "Dub Station", "Dub techno",
     "A deep kick and sub bass, and one chord stab thrown into a long tape echo and a spring tank, its filter "
     "slowly opening and closing.",
     {}, build_from<dub>, 120.0f},
};
// The extern declaration in the header gives this constant external linkage; a constexpr variable
// alone would be visible only in this source file.
constexpr std::span<const Preset> PRESETS{PRESET_TABLE};

// The match is exact, case included. The result points into the static table, so it stays valid
// for the whole run and must not be freed.
const Preset* preset_by_id(std::string_view id) {
    for (const Preset& p : PRESETS)
        if (p.id == id) return &p;
    return nullptr;
}

namespace {
// Shared by both functions below, so the default patch and the acid preset are built at the same
// rate.
constexpr float PRESET_RATE = 48000.0f;
}  // namespace

// The builder's error text is dropped, so a caller cannot tell an unknown id from a failed build.
// The tempo and extra racks of the preset are not read here; a caller that needs them has to look
// the preset up.
std::optional<Patch> build_preset(std::string_view id) {
    const Preset* preset = preset_by_id(id);
    if (!preset) return std::nullopt;
    // The engine is not used by name again, but the binding keeps it alive until the export below
    // has finished.
    auto [handle, engine] = Engine::create(PRESET_RATE, modules::registry());
    if (!preset->builder(handle)) return std::nullopt;
    return to_patch(handle);
}

// Calls the acid builder directly instead of going through the table, so renaming or removing the
// table entry does not affect it. The return type leaves no room for a missing patch, which is why
// failure ends the process.
Patch default_demo_patch() {
    auto [handle, engine] = Engine::create(PRESET_RATE, modules::registry());
    if (auto r = build_from<acid>(handle); !r) {
        // Printed before the abort because the builder's message is the only hint at which module,
        // parameter or cable name was refused.
        std::fprintf(stderr, "valid demo patch expected, the acid builder failed: %s\n", r.error().message().c_str());
        std::abort();
    }
    return to_patch(handle);
}

}  // namespace vantorium
