// The demo racks as data. Each recipe lists its modules left to right from
// the builder's cursor, with their values in the order they are set; a module
// is named by its index in placing order (the enum beside each recipe), and a
// run of identical modules takes one index per module. A macro's knobs keep
// their values and the distances between them over its sweep.
#include "playable/demo_racks.h"

namespace vantorium {

namespace {

// Voice cable ends: the voice's own module, or one module's numbered port.
constexpr VoiceJack voice(std::uint8_t first, std::string_view port) { return {first, port, false}; }
// The module index stays fixed while the port id changes with the voice, the reverse of voice(),
// where the index steps and the port stays. For voice 3, numbered(A, "g") means port "g3" of A,
// and voice(E1, "gate") means port "gate" of module E1 + 2.
constexpr VoiceJack numbered(std::uint8_t module, std::string_view port_prefix) { return {module, port_prefix, true}; }

// The voices of "pad" and "keys".
constexpr std::uint8_t VOICES = 4;

// ---- instrument demos ----

const DemoRecipe& acid() {
    // Each letter is the module's position in the list below, so A is 0 and J is 9. Adding,
    // removing or moving a module means changing the letters in the same place, otherwise the
    // cables, macros and output sources after it point at a neighbour. An index past the last
    // placed module is a recipe fault, but a wrong index within the list still names a real
    // module.
    enum : std::uint8_t { A, B, C, D, E, F, G, H, I, J };
    // Pitch passes through the glide B before it reaches the oscillator C. Two envelopes split the
    // work: E, with sustain 0, sweeps the filter and falls back while the key is held, and F, with
    // sustain 0.85, keeps the VCA open so the note goes on sounding. Only E also gets the retrig
    // cable. The Glide macro turns rise1 and fall1 together; both start at 0.05, so they cover
    // their whole range as one.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"glide", {{"rise1", 0.05f}, {"fall1", 0.05f}}},
                    {"osc110", {{"coarse", -12.0f}}},
                    {"echelle", {{"cutoff", 320.0f}, {"res", 0.88f}, {"drive", 0.45f}, {"cv", 0.65f}}},
                    {"adsr", {{"attack", 0.002f}, {"decay", 0.22f}, {"sustain", 0.0f}, {"release", 0.08f}}},
                    {"adsr", {{"attack", 0.002f}, {"decay", 0.15f}, {"sustain", 0.85f}, {"release", 0.05f}}},
                    {"vca", {}},
                    {"drive", {{"gain", 3.0f}, {"tone", 5000.0f}, {"level", 0.6f}}},
                    {"echo", {{"time", 0.375f}, {"feedback", 0.35f}, {"tone", 2500.0f}, {"mix", 0.18f}}},
                    {"brume", {{"size", 0.4f}, {"mix", 0.12f}}}},
        .cables = {{{A, "voct"}, {B, "i1"}},
                   {{B, "o1"}, {C, "voct"}},
                   {{A, "gate"}, {E, "gate"}},
                   {{A, "retrig"}, {E, "retrig"}},
                   {{A, "gate"}, {F, "gate"}},
                   {{C, "saw"}, {D, "in"}},
                   {{E, "env"}, {D, "cv"}},
                   {{D, "lp24"}, {G, "in"}},
                   {{F, "env"}, {G, "cv"}},
                   {{G, "out"}, {H, "in"}},
                   {{H, "out"}, {I, "in"}},
                   {{I, "out"}, {J, "l"}}},
        .left = {J, "l"},
        .right = {J, "r"},
        .macros = {{"Cutoff", {{D, "cutoff"}}},
                   {"Reso", {{D, "res"}}},
                   {"Env", {{D, "cv"}}},
                   {"Decay", {{E, "decay"}}},
                   {"Glide", {{B, "rise1"}, {B, "fall1"}}},
                   {"Drive", {{H, "gain"}}},
                   {"Echo", {{I, "mix"}}}},
        .lowest_note = 36,
    };
    // The reference outlives the call because r is static. It is built on the first call, not at
    // program start, and later calls return the same object, so callers share it read-only.
    return r;
}

// Four voices, each a swarm and an envelope, meet in the quad VCA Q; from there on a single
// filter, chorus and reverb treat the sum. The filter is therefore shared: L drifts the cutoff of
// all held notes together, and no envelope reaches it.
const DemoRecipe& pad() {
    // A run takes one index per module, so the first index after a run is its start plus VOICES.
    // With four voices the swarms are 1 to 4, the envelopes 5 to 8, Q is 9 and R is 13. The same
    // constant must be the `count` of both runs below, or everything from E1 on shifts.
    enum : std::uint8_t { A, S1, E1 = S1 + VOICES, Q = E1 + VOICES, L, F, N, R };
    // Each voice cable line is patched four times, giving 16 cables before the six listed singly.
    // For voice 3 they are A "v3" to swarm 3, A "g3" to envelope 7, swarm 3 "mono" to Q "i3" and
    // envelope 7 "env" to Q "c3". VOICES thus also sets the highest port number asked of A and Q.
    // The quad VCA uses named fields so that it can set next_row without giving a count; it and
    // everything after it go on the second row.
    static const DemoRecipe r{
        .modules = {{"midi4", {}},
                    {"swarm", {{"detune", 0.35f}, {"blend", 0.7f}}, VOICES},
                    {"adsr", {{"attack", 1.4f}, {"decay", 1.0f}, {"sustain", 0.8f}, {"release", 2.6f}}, VOICES},
                    {.type = "quadvca", .params = {{"response", 0.6f}}, .next_row = true},
                    {"ondule", {{"rate", 0.07f}, {"amp", 0.5f}}},
                    {"trimode", {{"cutoff", 1800.0f}, {"res", 0.25f}, {"cv", 0.25f}}},
                    {"ensemble", {{"rate", 0.35f}, {"depth", 0.6f}, {"mix", 0.5f}}},
                    {"brume", {{"size", 0.88f}, {"damp", 0.5f}, {"mix", 0.45f}, {"predelay", 0.04f}}}},
        .voices = VOICES,
        .voice_cables = {{numbered(A, "v"), voice(S1, "voct")},
                         {numbered(A, "g"), voice(E1, "gate")},
                         {voice(S1, "mono"), numbered(Q, "i")},
                         {voice(E1, "env"), numbered(Q, "c")}},
        .cables = {{{Q, "mix"}, {F, "in"}},
                   {{L, "tri"}, {F, "cv"}},
                   {{F, "lp"}, {N, "l"}},
                   {{F, "lp"}, {N, "r"}},
                   {{N, "l"}, {R, "l"}},
                   {{N, "r"}, {R, "r"}}},
        .left = {R, "l"},
        .right = {R, "r"},
        .macros = {{"Bright", {{F, "cutoff"}}},
                   {"Attack", {{E1, "attack", VOICES}}},
                   {"Release", {{E1, "release", VOICES}}},
                   {"Detune", {{S1, "detune", VOICES}}},
                   {"Drift", {{L, "amp"}}},
                   {"Chorus", {{N, "mix"}}},
                   {"Space", {{R, "mix"}}},
                   {"Size", {{R, "size"}}}},
        .lowest_note = 57,
    };
    return r;
}

// The key does not play the oscillator directly: its pitch is the root for the arpeggiator C,
// whose "cv" output tunes E. Steps come from the "x4" output of the clock B, four to a beat, and a
// new key resets the pattern through A's "retrig".
const DemoRecipe& arp() {
    // D sits between the arpeggiator and the envelope in the patch, but carries gates only; the
    // audio runs E, F, H, I, J.
    enum : std::uint8_t { A, B, C, D, E, F, G, H, I, J };
    // The AND in D lets a step's gate through to the envelope only while a key is also held.
    // Without it, C's gates would reach the envelope even with no key down. The one envelope G
    // then shapes three things at once: the filter cutoff, the wavetable position and the VCA, so
    // each step is brightest where it is loudest.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"horloge", {}},
                    {"arp", {{"chord", 1.0f}, {"mode", 2.0f}, {"octaves", 2.0f}, {"gatelen", 0.45f}}},
                    {"logique", {{"threshold", 1.0f}}},
                    {"table", {{"bank", 1.0f}, {"pos", 0.35f}, {"pos_amt", 0.4f}}},
                    {"echelle", {{"cutoff", 900.0f}, {"res", 0.55f}, {"cv", 0.5f}}},
                    {"adsr", {{"attack", 0.002f}, {"decay", 0.18f}, {"sustain", 0.2f}, {"release", 0.15f}}},
                    {"vca", {}},
                    {"echo", {{"time", 0.375f}, {"feedback", 0.45f}, {"tone", 3500.0f}, {"mix", 0.3f}}},
                    {"brume", {{"size", 0.7f}, {"mix", 0.28f}}}},
        .cables = {{{B, "x4"}, {C, "clock"}},
                   {{A, "voct"}, {C, "root"}},
                   {{A, "retrig"}, {C, "reset"}},
                   {{C, "cv"}, {E, "voct"}},
                   {{C, "gate"}, {D, "a"}},
                   {{A, "gate"}, {D, "b"}},
                   {{D, "and"}, {G, "gate"}},
                   {{E, "out"}, {F, "in"}},
                   {{G, "env"}, {F, "cv"}},
                   {{G, "env"}, {E, "pos_cv"}},
                   {{F, "lp24"}, {H, "in"}},
                   {{G, "env"}, {H, "cv"}},
                   {{H, "out"}, {I, "in"}},
                   {{I, "out"}, {J, "l"}}},
        .left = {J, "l"},
        .right = {J, "r"},
        .macros = {{"Cutoff", {{F, "cutoff"}}},
                   {"Reso", {{F, "res"}}},
                   {"Chord", {{C, "chord"}}},
                   {"Mode", {{C, "mode"}}},
                   {"Octaves", {{C, "octaves"}}},
                   {"Gate", {{C, "gatelen"}}},
                   {"Echo", {{I, "mix"}}},
                   {"Feedbk", {{I, "feedback"}}}},
        .lowest_note = 48,
    };
    return r;
}

// There is no envelope and no VCA here: the gate D is struck by "retrig" and its own decay sets
// the length of the note. The key's "gate" output is not patched, so holding a key longer does not
// lengthen the sound.
const DemoRecipe& bongo() {
    enum : std::uint8_t { A, B, C, D, E, F };
    // Velocity goes to the folder's "cv" and nowhere else, so playing harder adds folds and does
    // not act on D directly. The Sym macro drives "sym", which the module list does not set; it
    // starts from the value a newly placed module has.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"osc110", {}},
                    {"plieur", {{"fold", 0.35f}, {"cv", 0.5f}}},
                    {"porte", {{"decay", 0.35f}, {"res", 0.35f}, {"mode", 0.0f}}},
                    {"spring", {{"decay", 0.55f}, {"blend", 0.25f}}},
                    {"brume", {{"size", 0.35f}, {"mix", 0.1f}}}},
        .cables = {{{A, "voct"}, {B, "voct"}},
                   {{B, "sin"}, {C, "in"}},
                   {{A, "vel"}, {C, "cv"}},
                   {{C, "out"}, {D, "in"}},
                   {{A, "retrig"}, {D, "strike"}},
                   {{D, "out"}, {E, "in"}},
                   {{E, "out"}, {F, "l"}}},
        .left = {F, "l"},
        .right = {F, "r"},
        .macros = {{"Fold", {{C, "fold"}}},
                   {"Decay", {{D, "decay"}}},
                   {"Reso", {{D, "res"}}},
                   {"Sym", {{C, "sym"}}},
                   {"Spring", {{E, "blend"}}},
                   {"Space", {{F, "mix"}}}},
        .lowest_note = 45,
    };
    return r;
}

// One envelope drives both the filter and the VCA. Its sustain is 0, so the chord dies away after
// the decay even while the key is held, and the Decay macro sets the length of the stab and the
// movement of the filter together.
const DemoRecipe& stab() {
    enum : std::uint8_t { A, B, C, D, E, F, G, H };
    // The echo and the reverb come after the VCA, so their tails go on sounding once the envelope
    // has closed. Putting them before E would cut the tails off with the note.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"chords", {{"chord", 4.0f}, {"inversion", 1.0f}, {"wave", 0.8f}, {"spread", 0.15f}}},
                    {"trimode", {{"cutoff", 700.0f}, {"res", 0.45f}, {"cv", 0.6f}}},
                    {"adsr", {{"attack", 0.002f}, {"decay", 0.16f}, {"sustain", 0.0f}, {"release", 0.12f}}},
                    {"vca", {}},
                    {"drive", {{"gain", 2.2f}, {"tone", 7000.0f}, {"level", 1.2f}}},
                    {"echo", {{"time", 0.375f}, {"feedback", 0.5f}, {"tone", 3000.0f}, {"mix", 0.3f}}},
                    {"brume", {{"size", 0.6f}, {"mix", 0.22f}}}},
        .cables = {{{A, "voct"}, {B, "voct"}},
                   {{A, "gate"}, {D, "gate"}},
                   {{A, "retrig"}, {D, "retrig"}},
                   {{B, "out"}, {C, "in"}},
                   {{D, "env"}, {C, "cv"}},
                   {{C, "lp"}, {E, "in"}},
                   {{D, "env"}, {E, "cv"}},
                   {{E, "out"}, {F, "in"}},
                   {{F, "out"}, {G, "in"}},
                   {{G, "out"}, {H, "l"}}},
        .left = {H, "l"},
        .right = {H, "r"},
        .macros = {{"Cutoff", {{C, "cutoff"}}},
                   {"Reso", {{C, "res"}}},
                   {"Decay", {{D, "decay"}}},
                   {"Chord", {{B, "chord"}}},
                   {"Echo", {{G, "mix"}}},
                   {"Feedbk", {{G, "feedback"}}},
                   {"Space", {{H, "mix"}}},
                   {"Drive", {{F, "gain"}}}},
        .lowest_note = 48,
    };
    return r;
}

// Laid out like pad(), with four voices of one oscillator and one envelope each summed in Q, but
// the shared filter F has no cable to its "cv" and that amount is 0. Only the Tone macro moves the
// cutoff.
const DemoRecipe& keys() {
    // O1 is 1, E1 is 5, Q is 9, then F, C, N and S are 10 to 13. The letters follow the placing
    // order, not the signal: S is placed last yet is patched before N.
    enum : std::uint8_t { A, O1, E1 = O1 + VOICES, Q = E1 + VOICES, F, C, N, S };
    // The chain is Q, F, C, S, N. The spring's single output feeds both inputs of the ensemble,
    // which makes the stereo pair, so the output is taken from N and not from the last module
    // placed.
    static const DemoRecipe r{
        .modules = {{"midi4", {}},
                    {"osc110", {}, VOICES},
                    {"adsr", {{"attack", 0.004f}, {"decay", 1.1f}, {"sustain", 0.25f}, {"release", 0.45f}}, VOICES},
                    {.type = "quadvca", .params = {{"response", 0.7f}}, .next_row = true},
                    {"trimode", {{"cutoff", 2600.0f}, {"res", 0.15f}, {"cv", 0.0f}}},
                    {"crush", {{"bits", 10.0f}, {"rate", 16000.0f}, {"blend", 0.35f}}},
                    {"ensemble", {{"rate", 0.25f}, {"depth", 0.55f}, {"mix", 0.55f}}},
                    {"spring", {{"decay", 0.5f}, {"tone", 2500.0f}, {"blend", 0.25f}}}},
        .voices = VOICES,
        .voice_cables = {{numbered(A, "v"), voice(O1, "voct")},
                         {numbered(A, "g"), voice(E1, "gate")},
                         {voice(O1, "tri"), numbered(Q, "i")},
                         {voice(E1, "env"), numbered(Q, "c")}},
        .cables = {{{Q, "mix"}, {F, "in"}},
                   {{F, "lp"}, {C, "in"}},
                   {{C, "out"}, {S, "in"}},
                   {{S, "out"}, {N, "l"}},
                   {{S, "out"}, {N, "r"}}},
        .left = {N, "l"},
        .right = {N, "r"},
        .macros = {{"Tone", {{F, "cutoff"}}},
                   {"Decay", {{E1, "decay", VOICES}}},
                   {"Release", {{E1, "release", VOICES}}},
                   {"Wobble", {{N, "depth"}}},
                   {"Crush", {{C, "blend"}}},
                   {"Spring", {{S, "blend"}}}},
        .lowest_note = 57,
    };
    return r;
}

// The same path as stab() with a spring added between echo and reverb, and the same chord value.
// The difference is in the values: sustain is 0.1, so a held chord stays faintly open, and the
// echo feedback is 0.72 against 0.5, which gives the long repeats.
const DemoRecipe& dub() {
    enum : std::uint8_t { A, B, C, D, E, F, G, H, I };
    // This is the one instrument recipe that sets full_volume, so its output ends at 1.0 and the
    // other instruments stay at the demo volume of 0.8. The level set here on the drive F is what
    // reaches the echo, so changing it changes the loudness of the repeats as well.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"chords", {{"chord", 4.0f}, {"inversion", 0.0f}, {"wave", 0.5f}, {"spread", 0.1f}}},
                    {"trimode", {{"cutoff", 650.0f}, {"res", 0.35f}, {"cv", 0.35f}}},
                    {"adsr", {{"attack", 0.003f}, {"decay", 0.25f}, {"sustain", 0.1f}, {"release", 0.2f}}},
                    {"vca", {}},
                    {"drive", {{"gain", 2.4f}, {"tone", 4000.0f}, {"level", 1.5f}}},
                    {"echo", {{"time", 0.375f}, {"feedback", 0.72f}, {"tone", 1800.0f}, {"mix", 0.45f}}},
                    {"spring", {{"decay", 0.6f}, {"blend", 0.2f}}},
                    {"brume", {{"size", 0.75f}, {"damp", 0.6f}, {"mix", 0.3f}}}},
        .cables = {{{A, "voct"}, {B, "voct"}},
                   {{A, "gate"}, {D, "gate"}},
                   {{A, "retrig"}, {D, "retrig"}},
                   {{B, "out"}, {C, "in"}},
                   {{D, "env"}, {C, "cv"}},
                   {{C, "lp"}, {E, "in"}},
                   {{D, "env"}, {E, "cv"}},
                   {{E, "out"}, {F, "in"}},
                   {{F, "out"}, {G, "in"}},
                   {{G, "out"}, {H, "in"}},
                   {{H, "out"}, {I, "l"}}},
        .left = {I, "l"},
        .right = {I, "r"},
        .full_volume = true,
        .macros = {{"Cutoff", {{C, "cutoff"}}},
                   {"Feedbk", {{G, "feedback"}}},
                   {"Time", {{G, "time"}}},
                   {"Tone", {{G, "tone"}}},
                   {"Echo", {{G, "mix"}}},
                   {"Space", {{I, "mix"}}},
                   {"Chord", {{B, "chord"}}}},
        .lowest_note = 48,
    };
    return r;
}

// Each drum has its own trigger output, so "voct" and "gate" play no part. Three drums come from
// B, already mixed, and the tom from C; D joins the two.
const DemoRecipe& kit() {
    enum : std::uint8_t { A, B, C, D, E, F };
    // The trigger numbers count up from the base note: g1 is 36, g3 is 38, g6 is 41 and g7 is 42.
    // Changing "base" moves all four drums, so lowest_note and the notes in the table's
    // description must move with it. Velocity is patched to the tom's "accent" only. The chain is
    // mono, and F's one output feeds both sides.
    static const DemoRecipe r{
        // With base note 36, g1, g3, g6 and g7 answer C1, D1, F1 and F#1.
        .modules = {{"miditrig", {{"channel", 0.0f}, {"base", 36.0f}}},
                    {"percu",
                     {{"ktune", 48.0f}, {"kdecay", 0.55f}, {"snappy", 0.6f}, {"hdecay", 0.06f}, {"level", 0.85f}}},
                    {"strike", {{"pitch", 110.0f}, {"sweep", 0.45f}, {"decay", 0.35f}, {"index", 0.1f}}},
                    {"mix4", {{"l1", 0.9f}, {"l2", 0.6f}}},
                    {"drive", {{"gain", 1.8f}, {"tone", 9000.0f}, {"level", 0.8f}}},
                    {"spring", {{"decay", 0.35f}, {"blend", 0.08f}}}},
        .cables = {{{A, "g1"}, {B, "kick"}},
                   {{A, "g3"}, {B, "snare"}},
                   {{A, "g7"}, {B, "hat"}},
                   {{A, "g6"}, {C, "trig"}},
                   {{A, "vel"}, {C, "accent"}},
                   {{B, "mix"}, {D, "i1"}},
                   {{C, "out"}, {D, "i2"}},
                   {{D, "out"}, {E, "in"}},
                   {{E, "out"}, {F, "in"}}},
        .left = {F, "out"},
        .right = {F, "out"},
        .macros = {{"Kick", {{B, "ktune"}}},
                   {"Kick dc", {{B, "kdecay"}}},
                   {"Snappy", {{B, "snappy"}}},
                   {"Hat dc", {{B, "hdecay"}}},
                   {"Tom", {{C, "pitch"}}},
                   {"Drive", {{E, "gain"}}},
                   {"Spring", {{F, "blend"}}}},
        .lowest_note = 36,
    };
    return r;
}

// Velocity opens the vowel. VOX's vowels run A, E, I, O, U, brightest about I
// and darkest between O and U; E's second channel adds 0.33 less 0.025 per volt
// of velocity to the Vowel knob, so with the knob in the middle a soft note
// sings at 0.83 (past O) and a full one at 0.58 (on toward I and A), and the
// Vowel macro still moves it either way at every velocity.
const DemoRecipe& vox() {
    enum : std::uint8_t { A, B, C, D, E, F, G, H, I, J, K };
    // The vibrato from C is scaled by the wheel in D, cut to 0.04 of its size in E, then added to
    // the glided pitch in F, so it bends the note without passing through the glide. E's second
    // channel turns velocity round: 10 V gives 3.3 - 2.5 = 0.8 V, which moves the vowel by 0.08,
    // and 5 V gives 2.05 V, which moves it by 0.205. Changing a2 or o2 shifts the range described
    // above.
    static const DemoRecipe r{
        .modules = {{"midicv", {}},
                    {"glide", {{"rise1", 0.03f}, {"fall1", 0.03f}}},
                    {"ondule", {{"rate", 5.5f}, {"amp", 1.0f}}},
                    {"vca", {{"level", 0.5f}}},
                    {"attenu", {{"a1", 0.04f}, {"a2", -0.25f}, {"o2", 3.3f}}},
                    {"adder", {}},
                    {"vox", {{"tune", 0.0f}, {"vowel", 0.5f}, {"breath", 0.15f}}},
                    {"adsr", {{"attack", 0.03f}, {"decay", 0.3f}, {"sustain", 0.8f}, {"release", 0.35f}}},
                    {"vca", {}},
                    {"echo", {{"time", 0.5f}, {"feedback", 0.4f}, {"tone", 3500.0f}, {"mix", 0.25f}}},
                    {"brume", {{"size", 0.7f}, {"mix", 0.3f}}}},
        .cables = {{{A, "voct"}, {B, "i1"}},
                   {{B, "o1"}, {F, "i1"}},
                   {{C, "sin"}, {D, "in"}},
                   {{A, "mod"}, {D, "cv"}},
                   {{D, "out"}, {E, "i1"}},
                   {{E, "s1"}, {F, "i2"}},
                   {{F, "sum"}, {G, "voct"}},
                   {{A, "vel"}, {E, "i2"}},
                   {{E, "s2"}, {G, "vowel_cv"}},
                   {{A, "gate"}, {H, "gate"}},
                   {{G, "out"}, {I, "in"}},
                   {{H, "env"}, {I, "cv"}},
                   {{I, "out"}, {J, "in"}},
                   {{J, "out"}, {K, "l"}}},
        .left = {K, "l"},
        .right = {K, "r"},
        .macros = {{"Vowel", {{G, "vowel"}}},
                   {"Breath", {{G, "breath"}}},
                   {"Vibrato", {{D, "level"}}},
                   {"Glide", {{B, "rise1"}, {B, "fall1"}}},
                   {"Echo", {{J, "mix"}}},
                   {"Space", {{K, "mix"}}}},
        .lowest_note = 60,
    };
    return r;
}

// ---- effect demos: the track comes in through "hostin" ----

const DemoRecipe& fx_dub() {
    enum : std::uint8_t { A, B, C, D, E };
    // The sides stay apart from input to output. The echoes are listed one by one because their
    // times differ, 0.375 and 0.5, but B and C must remain neighbours for the macros' count of 2
    // to reach both. Mix and Tone start equal and sweep their whole range; the feedbacks, 0.6 and
    // 0.55, keep their distance of 0.05.
    static const DemoRecipe r{
        .modules = {{"hostin", {}},
                    {"echo", {{"time", 0.375f}, {"feedback", 0.6f}, {"tone", 2200.0f}, {"mix", 0.35f}}},
                    {"echo", {{"time", 0.5f}, {"feedback", 0.55f}, {"tone", 2200.0f}, {"mix", 0.35f}}},
                    {"spring", {{"decay", 0.5f}, {"blend", 0.15f}}, 2}},
        .cables = {{{A, "l"}, {B, "in"}}, {{A, "r"}, {C, "in"}}, {{B, "out"}, {D, "in"}}, {{C, "out"}, {E, "in"}}},
        .left = {D, "out"},
        .right = {E, "out"},
        .full_volume = true,
        .macros = {{"Mix", {{B, "mix", 2}}},
                   {"Feedbk", {{B, "feedback", 2}}},
                   {"Tone", {{B, "tone", 2}}},
                   {"Spring", {{D, "blend", 2}}}},
    };
    return r;
}

const DemoRecipe& fx_tape() {
    // The runs of two take two letters each: B and C are the drives, 1 and 2, and E and F the
    // crushers, 4 and 5.
    enum : std::uint8_t { A, B, C, D, E, F };
    // Left and right have their own drive and crusher but share the one ensemble D, which has a
    // pair of inputs and outputs. The Wobble macro therefore needs one knob, while the others turn
    // two.
    static const DemoRecipe r{
        .modules = {{"hostin", {}},
                    {"drive", {{"gain", 2.2f}, {"mode", 1.0f}, {"tone", 7000.0f}, {"level", 0.75f}}, 2},
                    {"ensemble", {{"rate", 0.4f}, {"depth", 0.45f}, {"mix", 0.5f}}},
                    {"crush", {{"bits", 12.0f}, {"rate", 22000.0f}, {"blend", 0.2f}}, 2}},
        .cables = {{{A, "l"}, {B, "in"}},
                   {{A, "r"}, {C, "in"}},
                   {{B, "out"}, {D, "l"}},
                   {{C, "out"}, {D, "r"}},
                   {{D, "l"}, {E, "in"}},
                   {{D, "r"}, {F, "in"}}},
        .left = {E, "out"},
        .right = {F, "out"},
        .full_volume = true,
        .macros = {{"Drive", {{B, "gain", 2}}},
                   {"Wobble", {{D, "depth"}}},
                   {"Crush", {{E, "blend", 2}}},
                   {"Tone", {{B, "tone", 2}}}},
    };
    return r;
}

const DemoRecipe& fx_filter() {
    enum : std::uint8_t { A, B, C, D };
    // The modulation path B, C, D is separate from the audio, which goes straight from A to D. C
    // scales by 0.8 and then lowers by 4, so 0 V becomes -4 V, 5 V becomes 0 V and 10 V becomes 4
    // V: the sweep can go to both sides of the cutoff knob. The Sweep macro then sets how far D
    // follows it.
    static const DemoRecipe r{
        // One filter sweep per bar of the host's tempo.
        .modules = {{"hostin", {}},
                    {"pulsar", {{"x1", -4.0f}, {"w1", 1.0f}}},
                    {"attenu", {{"a1", 0.8f}, {"o1", -4.0f}}},
                    {"pair", {{"cutoff", 900.0f}, {"spread", 5.0f}, {"res", 0.45f}, {"mode", 0.0f}, {"cv_amt", 0.6f}}}},
        .cables = {{{B, "o1"}, {C, "i1"}}, {{C, "s1"}, {D, "cv"}}, {{A, "l"}, {D, "l"}}, {{A, "r"}, {D, "r"}}},
        .left = {D, "l_out"},
        .right = {D, "r_out"},
        .full_volume = true,
        .macros = {{"Cutoff", {{D, "cutoff"}}},
                   {"Reso", {{D, "res"}}},
                   {"Sweep", {{D, "cv_amt"}}},
                   {"Mode", {{D, "mode"}}},
                   {"Spread", {{D, "spread"}}}},
    };
    return r;
}

const DemoRecipe& fx_shimmer() {
    enum : std::uint8_t { A, B, C };
    // Both sides run in parallel through B and C, the grains before the reverb so that the octave
    // is smeared by it. The pitch of 12 is that octave, in semitones. "size" and "mix" exist on
    // both modules: the Size and Space macros drive C's, Shimmer drives B's mix. Freeze starts
    // from the module's own value, since the recipe sets none.
    static const DemoRecipe r{
        .modules = {{"hostin", {}},
                    {"nuage", {{"pitch", 12.0f}, {"size", 0.2f}, {"density", 0.6f}, {"texture", 0.6f}, {"mix", 0.35f}}},
                    {"brume", {{"size", 0.92f}, {"damp", 0.3f}, {"mix", 0.5f}, {"mod", 0.6f}}}},
        .cables = {{{A, "l"}, {B, "l"}}, {{A, "r"}, {B, "r"}}, {{B, "l"}, {C, "l"}}, {{B, "r"}, {C, "r"}}},
        .left = {C, "l"},
        .right = {C, "r"},
        .full_volume = true,
        .macros = {{"Shimmer", {{B, "mix"}}},
                   {"Space", {{C, "mix"}}},
                   {"Size", {{C, "size"}}},
                   {"Pitch", {{B, "pitch"}}},
                   {"Freeze", {{B, "freeze"}}}},
    };
    return r;
}

const DemoRecipe& fx_phaser() {
    enum : std::uint8_t { A, B, C };
    // One phaser per side, with no cable between them. Only the rates differ, 0.25 and 0.33, so
    // the Rate macro keeps them 0.08 apart over its sweep and the sides go on drifting against
    // each other. The other three pairs are equal and cover their whole range.
    static const DemoRecipe r{
        .modules = {{"hostin", {}},
                    {"phase", {{"rate", 0.25f}, {"depth", 0.75f}, {"feedback", 0.55f}, {"blend", 0.5f}}},
                    {"phase", {{"rate", 0.33f}, {"depth", 0.75f}, {"feedback", 0.55f}, {"blend", 0.5f}}}},
        .cables = {{{A, "l"}, {B, "in"}}, {{A, "r"}, {C, "in"}}},
        .left = {B, "out"},
        .right = {C, "out"},
        .full_volume = true,
        .macros = {{"Rate", {{B, "rate", 2}}},
                   {"Depth", {{B, "depth", 2}}},
                   {"Feedbk", {{B, "feedback", 2}}},
                   {"Mix", {{B, "blend", 2}}}},
    };
    return r;
}

}  // namespace

// The fields follow DemoRack's order, ending with the recipe function and is_effect. Only the
// function's address is stored, which keeps the table constant and leaves a recipe unbuilt until
// it is asked for. Row order is menu order, so a new instrument goes before "fx-dub" and a new
// effect after it, with the flag to match. The id is matched exactly by by_id, and a description
// that names notes or timing has to change with its recipe.
constexpr DemoRack DEMO_RACK_TABLE[] = {
    {"acid", "Acid Bass", "Acid",
     "A squelchy mono bass: saw, screaming ladder filter, glide between held notes, drive and a short echo.", acid,
     false},
    {"pad", "Ambient Pad", "Pad · 4 voices",
     "Four detuned supersaw voices with slow attacks, a drifting filter, chorus and a big reverb. Hold chords.", pad,
     false},
    {"arp", "Berlin Arp", "Arpeggio",
     "Hold a key: an arpeggio of its chord plays in sixteenths on your DAW's tempo (press play). Echo and reverb.", arp,
     false},
    {"bongo", "West Coast Bongos", "Percussive",
     "A sine wavefolded by how hard you play, struck through a low-pass gate, into a spring reverb.", bongo, false},
    {"stab", "Techno Stab", "Chord stab",
     "One finger, one minor-seventh chord: a short filtered stab with a dotted echo.", stab, false},
    {"keys", "Lo-Fi Keys", "Keys · 4 voices", "Soft triangle keys with a tape wobble, a little bit-crush and a spring.",
     keys, false},
    {"dub", "Dub Chord", "Dub techno", "A dark chord that melts into a long, filtered echo and a reverb.", dub, false},
    {"kit", "Kit on Keys", "Drums",
     "A drum kit on your keyboard: C1 kick, D1 snare, F1 tom, F#1 hat (General MIDI notes).", kit, false},
    {"vox", "Vowel Lead", "Lead",
     "A singing lead: a vowel that opens with velocity, vibrato on the mod wheel, echo and reverb.", vox, false},
    {"fx-dub", "Dub Echo", "Delay", "A warm tape-style echo with a long feedback and a spring.", fx_dub, true},
    {"fx-tape", "Lo-Fi Tape", "Lo-fi", "Saturation, wobble and a touch of bit-crush, like an old tape.", fx_tape, true},
    {"fx-filter", "Beat Filter", "Filter", "A stereo filter that sweeps in time with your DAW (one cycle per bar).",
     fx_filter, true},
    {"fx-shimmer", "Shimmer Space", "Reverb", "Grains an octave up melting into a huge reverb.", fx_shimmer, true},
    {"fx-phaser", "Stereo Phaser", "Modulation", "Two phasers at different speeds, one per side.", fx_phaser, true},
};
// The span takes its length from the array, so a new row needs no count changed. A constexpr
// variable would normally be visible in this source only; the extern declaration in the header is
// what lets other sources link to it.
constexpr std::span<const DemoRack> DEMO_RACKS{DEMO_RACK_TABLE};

}  // namespace vantorium
