// The teaching table: every built-in type as a formula with its explanation.
//
// Sections:
//   the table, one entry per type in catalogue order: Sources, Filters,
//     Modulation, Sequencing & Rhythm, Effects & Utilities, MIDI, Output
//   SCALE's entry, whose note table is computed from the quantiser's scales
//   the lookup
//
// Each formula starts with a comment line naming the module, and uses the
// type's own control and jack ids (jacks renamed by unique_port_ids where a
// formula needs them apart), so that formula_version_of gives a definition
// that compiles. Entries marked exact are checked sample by sample against
// their modules by the tests.
#include "moduleeditor/teaching.h"

#include <cstdint>
#include <cstdlib>

#include "modules/catalogue.h"
#include "modules/scales.h"

namespace vantorium {

namespace {

// One line of the table below. The rows are written as plain braced lists, so the order of these
// four fields is also the order of the values in every row; moving a field means rewriting the
// rows. The views point at string literals, which live as long as the program, so the whole table
// can be a compile-time constant that owns nothing.
struct Row {
    // Compared as a whole and with case by teaching_formula, and checked at build time against the
    // catalogue's order. It has to be the built-in type's own id ("osc110"), not the name shown on
    // the panel (OSC-110).
    std::string_view id;
    // The MIDI rows and the two audio connection rows write {} here. teaching_formula turns that
    // into an absent formula, and formula_version_of then offers no formula module for the type.
    std::string_view formula;  // empty: no formula
    // Filled in for every row, also where there is no formula; those rows use it to say why. The
    // text is written as adjacent literals that the language joins without adding anything, so
    // each piece but the last ends with a space, or two words would run together.
    std::string_view explanation;
    // True where the formula computes what the module computes. It is also true for OUTPUT and DAW
    // IN, which have no formula at all, so read it together with the formula and not as a sign
    // that there is one. Where it is false, the explanation says what was simplified or that no
    // formula is possible.
    bool exact;
};

// SCALE's formula: its note table goes between the brackets of the first statement.
constexpr std::string_view QUANT_ID = "quant";
// Works in whole semitones above the root. An input of -0.1 V with root 0 gives -1.2 semitones, so
// n is -1, oct is -1 and note is 11; floor rather than truncation is what keeps note within 0 to
// 11 below zero. If the table holds 12 for that note, the output is (-12 + 12) / 12 = 0 V, the
// root just above. The table is indexed by scale * 12 + note, the order in which nearest_note_list
// writes it. As the list goes in at the first square bracket, none may appear in the comment line
// before the table.
constexpr std::string_view QUANT_TEMPLATE = R"F(# SCALE: the nearest allowed note, looked up in a table
table nearest = []
let semis = in * 12 - root
let n = round(semis)
let oct = floor(n / 12)
let note = n - oct * 12
out = (oct * 12 + nearest[scale * 12 + note] + root) / 12
trig = out != prev(out) ? 10 : 0)F";

// Formulas are raw strings, so line breaks and quotes stand as written; only the sequence )F
// followed by a quote would end one. Variables declared with mem keep their value from sample to
// sample, and later statements see what earlier ones assigned, so statement order matters.
// Counters wrap where their readers all start again: DIVIDER's 720 is a multiple of 2, 3, 4, 5, 6,
// 8 and 16, so no division jumps at the wrap. In EUCLID, 3 hits over 8 steps pass the test at * 3
// % 8 < 3 at steps 0, 3 and 6.
constexpr Row ROWS[] = {
    // ---------------------------------------------------------------- Sources
    {"osc110", R"F(# OSC-110: one phase read out as four waves (a teaching version: the jumps are not smoothed)
let pitch = voct + (coarse + fine) / 12 + fm_in * fm
let f = clamp(hz(pitch), 0.05, 0.45 * sr)
let w = clamp(pw + pwm_in * 0.1 * pwm, 0.05, 0.95)
mem ph = 0
ph = trig(sync) ? 0 : ph
ph = fract(ph + f * dt)
sin = 5 * sin(tau * ph)
tri = 5 * (1 - 4 * abs(ph - 0.5))
saw = 5 * (2 * ph - 1)
sqr = ph < w ? 5 : -5)F",
     "A voltage-controlled oscillator makes a steady tone. Inside, a phase climbs from 0 to 1 once per cycle and "
     "jumps back; the four outputs read that one phase in four ways: a sine, a triangle, a ramp (the saw) and a "
     "square whose width you can set. V/OCT follows the synthesizer rule of one volt per octave, FM wobbles the "
     "pitch with another signal, and a gate on SYNC restarts the cycle. This formula is a simplified version: the "
     "module also smooths the sudden jumps of the saw and the square so that high notes stay clean.",
     false},
    {"prisme", R"F(# PRISM: four sound models behind one pitch (a teaching version of each model)
table ratios = [0.5, 1, 1.5, 2, 3, 4, 5, 7]
let f = clamp(hz(voct + pitch / 12), 10, 0.45 * sr)
let h = clamp(harm + 0.1 * harm_in, 0, 1)
let tb = clamp(timbre + 0.1 * timbre_in, 0, 1)
let model_no = floor(model)
let analog = saw(f) * (1 - tb) + square(f * pow(2, h * 7 / 12), 0.5) * tb * 0.8
let fm_voice = sin(tau * phasor(f) + tb * tb * 6 * sine(f * ratios[round(h * 7)]))
let folded = sin((sine(f) * (1 + tb * 8) + h * 1.5) * pi / 2)
mem string_back = 0
let burst = pulse(trig, 1 / f) * noise()
let string_out = delay(burst + string_back, 1 / f)
string_back = lp(string_out, 500 + tb * 12000) * (0.9 + h * 0.0995)
out = 5 * (model_no == 0 ? analog : model_no == 1 ? fm_voice : model_no == 2 ? folded : string_out)
sub = 5 * sine(f / 2)
led1 = env(trig, 0.001, 2))F",
     "PRISM is several oscillators in one box, and the MODEL knob chooses which one you hear. Virtual analog mixes "
     "a saw with a square; FM lets one sine bend the phase of another for bell and metal sounds; the folder "
     "overdrives a sine until it folds back on itself; the string sends a burst of noise round a short delay loop "
     "so that it rings like a plucked string. HARMONICS and TIMBRE change their meaning with each model. The "
     "formula is a simplified version of each model.",
     false},
    {"duocore", R"F(# DUOCORE: oscillator B bends the pitch of A, then A is folded (a teaching version)
mem pa = 0
mem pb = 0
let fb = min(hz(voct_b + tune_b / 12), 0.45 * sr)
let next_b = fract(pb + fb * dt)
let b_wrapped = next_b < pb
pb = next_b
let sb = sin(tau * pb)
let index = clamp(fm + 0.1 * fm_cv, 0, 1)
let fa = min(hz(voct_a + tune_a / 12), 0.45 * sr) * (1 + 6 * index * index * sb)
pa = sync > 0.5 && b_wrapped ? 0 : fract(pa + fa * dt)
let sa = sin(tau * pa)
let ta = 1 - 4 * abs(pa - 0.5)
let drive = 1 + 7 * clamp(fold + 0.1 * fold_cv, 0, 1)
let folded = sin(-fold(mix(ta, sa, shape) * drive) * pi / 2)
sin_a = 5 * sa
tri_a = 5 * ta
sqr_a = pa < 0.5 ? 5 : -5
sin_b = 5 * sb
sqr_b = pb < 0.5 ? 5 : -5
final = 5 * hp(folded, 3.8)
led1 = 0.5 + 0.5 * sa
led2 = 0.5 + 0.5 * sb)F",
     "Two oscillators that talk to each other, in the west-coast style. Oscillator B speeds oscillator A up and "
     "slows it down many times a second (frequency modulation), which adds new overtones, and A can restart "
     "whenever B starts a cycle (hard sync). A's wave then goes through a wavefolder that flips the peaks back "
     "down, for a bright, rich tone. The formula is a simplified version: its square waves are not smoothed.",
     false},
    {"table", R"F(# TABLE: morphs from sine to triangle to saw to square (a teaching version: four drawn shapes stand in for the stored waves)
let f = clamp(hz(voct + tune / 12 + 0.1 * fm), 1, 0.45 * sr)
let p = clamp(pos + pos_cv * 0.1 * pos_amt, 0, 1)
let ph = phasor(f)
let x = p * 3
let w0 = sin(tau * ph)
let w1 = 1 - 4 * abs(ph - 0.5)
let w2 = 2 * ph - 1
let w3 = ph < 0.5 ? 1 : -1
let a = x < 1 ? w0 : x < 2 ? w1 : w2
let b = x < 1 ? w1 : x < 2 ? w2 : w3
out = 5 * mix(a, b, x >= 3 ? 1 : fract(x))
sub = 5 * sine(f / 2)
led1 = p)F",
     "A wavetable oscillator keeps a row of wave shapes and lets you glide from one to the next with the POSITION "
     "knob or a CV, so the tone can change smoothly while a note plays. The module holds four banks of eight "
     "waves, each stored at several band limits so that high notes stay clean. This formula is a simplified "
     "version: it morphs between four simple shapes (sine, triangle, saw, square) that it draws itself.",
     false},
    {"swarm", R"F(# SWARM: seven saws, each slightly out of tune, spread from left to right (a teaching version: the saws start together)
let f = min(hz(voct + tune / 12), 0.4 * sr)
let d = pow(clamp(detune + 0.1 * detune_cv, 0, 1), 1.5)
let s1 = saw(f * (1 - 0.110023 * d))
let s2 = saw(f * (1 - 0.062884 * d))
let s3 = saw(f * (1 - 0.019524 * d))
let s4 = saw(f)
let s5 = saw(f * (1 + 0.019912 * d))
let s6 = saw(f * (1 + 0.062165 * d))
let s7 = saw(f * (1 + 0.107452 * d))
let side = 0.8 * blend
let centre = (1 - 0.6 * blend) * s4 * 0.6
let left = (s1 + s2 * 0.8667 + s3 * 0.7333 + s5 * 0.4667 + s6 * 0.3333 + s7 * 0.2) * side + centre
let right = (s1 * 0.2 + s2 * 0.3333 + s3 * 0.4667 + s5 * 0.7333 + s6 * 0.8667 + s7) * side + centre
l = 1.6 * left
r = 1.6 * right
mono = 0.9 * (left + right))F",
     "The supersaw: seven saw waves, each tuned a little above or below the note, beat against each other and "
     "sound like a whole string section. The outer saws are placed further to the sides for a wide stereo sound; "
     "DETUNE sets how far apart they drift and MIX how loud the side saws are against the middle one. In this "
     "simplified version all seven saws start at the same point of their cycle, where the module starts them at "
     "random points.",
     false},
    {"vox", R"F(# VOX: a buzzing saw shaped by three vowel resonances (a teaching version)
table f1 = [730, 530, 270, 570, 300]
table f2 = [1090, 1840, 2290, 840, 870]
table f3 = [2440, 2480, 3010, 2410, 2240]
let f = min(hz(voct + tune / 12), 0.4 * sr)
let src = 0.7 * saw(f) + noise() * breath * 0.5
let v = 4 * clamp(vowel + 0.1 * vowel_cv, 0, 1)
let i = min(floor(v), 3)
let k = v - i
let move = pow(2, shift / 12)
let a = bp(src, mix(f1[i], f1[i + 1], k) * move, 0.95)
let b = bp(src, mix(f2[i], f2[i + 1], k) * move, 0.95)
let c = bp(src, mix(f3[i], f3[i + 1], k) * move, 0.95)
out = 5 * tanh(0.8 * (a + 0.6 * b + 0.35 * c)))F",
     "A voice-like oscillator. A buzzing saw wave, like the vocal cords, with a little breath noise, goes through "
     "three band-pass filters set to the resonances of the mouth (the formants). The VOWEL knob slides those "
     "three frequencies between their values for A, E, I, O and U, so the tone seems to speak. The formula is a "
     "simplified version.",
     false},
    {"chords", R"F(# CHORDS: four voices on the notes of a chord, each a sine that morphs into a saw (a teaching version)
table notes = [0, 4, 7, 12,  0, 3, 7, 12,  0, 4, 7, 10,  0, 4, 7, 11,  0, 3, 7, 10,  0, 2, 7, 12,  0, 5, 7, 12,  0, 3, 6, 9]
let c = clamp(round(chord + 0.8 * chord_cv), 0, 7) * 4
let inv = round(inversion)
let base = voct + tune / 12
n1 = base + (notes[c] + 12 * (inv >= 1)) / 12
n2 = base + (notes[c + 1] + 12 * (inv >= 2)) / 12
n3 = base + (notes[c + 2] + 12 * (inv >= 3)) / 12
n4 = base + notes[c + 3] / 12
let f1 = min(hz(n1 - 1.5 * spread * 0.004), 0.4 * sr)
let f2 = min(hz(n2 - 0.5 * spread * 0.004), 0.4 * sr)
let f3 = min(hz(n3 + 0.5 * spread * 0.004), 0.4 * sr)
let f4 = min(hz(n4 + 1.5 * spread * 0.004), 0.4 * sr)
let v1 = mix(sine(f1), saw(f1), wave)
let v2 = mix(sine(f2), saw(f2), wave)
let v3 = mix(sine(f3), saw(f3), wave)
let v4 = mix(sine(f4), saw(f4), wave)
out = 1.4 * (v1 + v2 + v3 + v4))F",
     "One V/OCT input plays a whole chord. A small table lists the notes of eight chord types in semitones; the "
     "four voices add those notes to the root pitch, and INVERSION moves the lowest notes up an octave. Each voice "
     "is a sine that WAVE morphs into a saw, and the N1 to N4 outputs give each note's pitch so that other "
     "oscillators can play along. The formula is a simplified version.",
     false},
    {"harmonia", R"F(# HARMONIA: eight sines at whole multiples of the pitch, each with its own level (a teaching version)
let f = min(hz(voct + tune / 12), 0.45 * sr)
let ph = phasor(f)
let tl = clamp(0.1 * tilt, -1, 1)
let k1 = h1 * max(1 + tl * (1 - 4.5) / 4.5, 0) * (f * 1 <= 0.48 * sr)
let k2 = h2 * max(1 + tl * (2 - 4.5) / 4.5, 0) * (f * 2 <= 0.48 * sr)
let k3 = h3 * max(1 + tl * (3 - 4.5) / 4.5, 0) * (f * 3 <= 0.48 * sr)
let k4 = h4 * max(1 + tl * (4 - 4.5) / 4.5, 0) * (f * 4 <= 0.48 * sr)
let k5 = h5 * max(1 + tl * (5 - 4.5) / 4.5, 0) * (f * 5 <= 0.48 * sr)
let k6 = h6 * max(1 + tl * (6 - 4.5) / 4.5, 0) * (f * 6 <= 0.48 * sr)
let k7 = h7 * max(1 + tl * (7 - 4.5) / 4.5, 0) * (f * 7 <= 0.48 * sr)
let k8 = h8 * max(1 + tl * (8 - 4.5) / 4.5, 0) * (f * 8 <= 0.48 * sr)
let odd_sum = sin(tau * ph) * k1 + sin(tau * fract(3 * ph)) * k3 + sin(tau * fract(5 * ph)) * k5 + sin(tau * fract(7 * ph)) * k7
let even_sum = sin(tau * fract(2 * ph)) * k2 + sin(tau * fract(4 * ph)) * k4 + sin(tau * fract(6 * ph)) * k6 + sin(tau * fract(8 * ph)) * k8
let g = 5 / max(k1 + k2 + k3 + k4 + k5 + k6 + k7 + k8, 1)
out = (odd_sum + even_sum) * g
odd = odd_sum * g
even = even_sum * g)F",
     "Additive synthesis: every sound can be built from sine waves at whole-number multiples of its pitch, the "
     "harmonics. HARMONIA lets you set the level of the first eight by hand, and the TILT CV tips the balance "
     "towards the low or the high ones. Odd harmonics alone sound hollow, like a clarinet; the ODD and EVEN "
     "outputs let you hear them apart. The formula is a simplified version.",
     false},
    {"anneau", R"F(# HALO: a burst of noise sets eight tuned band-pass filters ringing, like striking a bell (a teaching version)
let b = clamp(bright + 0.1 * bright_in, 0, 1)
let f0 = clamp(hz(voct + pitch / 12 - 1), 20, 5000)
let hit = lp(pulse(strum, 0.003) * noise() * 6, 200 + 12000 * b)
let stretch = 1 + structure * 0.65
let t60 = 8 * pow(0.005, damp)
let tilt = 0.25 + 0.75 * b
let place = 0.08 + 0.84 * position
let short = 0.35 * (1 - b)
let fk1 = f0
let r1 = clamp((2 - 6.91 / (pi * fk1 * t60)) / 1.98, 0, 1)
let m1 = bp(hit + in * 0.6 * (2 - 1.98 * r1), fk1, r1) * max(abs(sin(pi * place)), 0.08) * (fk1 < 0.45 * sr)
let fk2 = f0 * pow(2, stretch)
let r2 = clamp((2 - 6.91 * (1 + short) / (pi * fk2 * t60)) / 1.98, 0, 1)
let m2 = bp(hit + in * 0.6 * (2 - 1.98 * r2), fk2, r2) * tilt * max(abs(sin(pi * 2 * place)), 0.08) * (fk2 < 0.45 * sr)
let fk3 = f0 * pow(3, stretch)
let r3 = clamp((2 - 6.91 * (1 + 2 * short) / (pi * fk3 * t60)) / 1.98, 0, 1)
let m3 = bp(hit + in * 0.6 * (2 - 1.98 * r3), fk3, r3) * pow(tilt, 2) * max(abs(sin(pi * 3 * place)), 0.08) * (fk3 < 0.45 * sr)
let fk4 = f0 * pow(4, stretch)
let r4 = clamp((2 - 6.91 * (1 + 3 * short) / (pi * fk4 * t60)) / 1.98, 0, 1)
let m4 = bp(hit + in * 0.6 * (2 - 1.98 * r4), fk4, r4) * pow(tilt, 3) * max(abs(sin(pi * 4 * place)), 0.08) * (fk4 < 0.45 * sr)
let fk5 = f0 * pow(5, stretch)
let r5 = clamp((2 - 6.91 * (1 + 4 * short) / (pi * fk5 * t60)) / 1.98, 0, 1)
let m5 = bp(hit + in * 0.6 * (2 - 1.98 * r5), fk5, r5) * pow(tilt, 4) * max(abs(sin(pi * 5 * place)), 0.08) * (fk5 < 0.45 * sr)
let fk6 = f0 * pow(6, stretch)
let r6 = clamp((2 - 6.91 * (1 + 5 * short) / (pi * fk6 * t60)) / 1.98, 0, 1)
let m6 = bp(hit + in * 0.6 * (2 - 1.98 * r6), fk6, r6) * pow(tilt, 5) * max(abs(sin(pi * 6 * place)), 0.08) * (fk6 < 0.45 * sr)
let fk7 = f0 * pow(7, stretch)
let r7 = clamp((2 - 6.91 * (1 + 6 * short) / (pi * fk7 * t60)) / 1.98, 0, 1)
let m7 = bp(hit + in * 0.6 * (2 - 1.98 * r7), fk7, r7) * pow(tilt, 6) * max(abs(sin(pi * 7 * place)), 0.08) * (fk7 < 0.45 * sr)
let fk8 = f0 * pow(8, stretch)
let r8 = clamp((2 - 6.91 * (1 + 7 * short) / (pi * fk8 * t60)) / 1.98, 0, 1)
let m8 = bp(hit + in * 0.6 * (2 - 1.98 * r8), fk8, r8) * pow(tilt, 7) * max(abs(sin(pi * 8 * place)), 0.08) * (fk8 < 0.45 * sr)
odd = 5 * tanh(0.5 * (m1 + m3 + m5 + m7))
even = 5 * tanh(0.5 * (m2 + m4 + m6 + m8))
mem glow = 0
glow = trig(strum) ? 1 : glow * 0.9998
led1 = glow)F",
     "A modal resonator imitates things that ring: strings, bowls, bells. It is a bank of eight very narrow "
     "band-pass filters tuned above the pitch; a short burst of noise (a gate on STRUM) or any sound at the input "
     "sets them ringing, and each one rings on for a while. STRUCTURE stretches the spacing of the modes from "
     "string-like to bell-like, DAMPING shortens the ring, BRIGHTNESS favours the high modes and POSITION changes "
     "which modes are struck hardest. The formula is a simplified version.",
     false},
    {"strike", R"F(# STRIKE: a drum from two sines: one bends the other, the pitch falls and the level fades (a teaching version: the sines do not restart on a hit)
mem e = 0
mem pe = 0
mem acc = 1
let hit = trig(trig)
e = hit ? 1 : e * exp(-dt / (decay / 4.6))
pe = hit ? 1 : pe * exp(-dt / (0.012 + 0.03 * decay))
acc = hit ? (connected(accent) ? clamp(0.1 * accent, 0.1, 1) : 1) : acc
let f = min(pitch * pow(2, voct) * (1 + 6 * sweep * pe), 0.4 * sr)
let bend = sine(f * ratio) * index * index * 8 * sqrt(e)
let tone = sin(tau * phasor(f) + bend)
let hiss = hp(noise(), 1700)
let x = (tone * (1 - 0.7 * noise) + hiss * noise) * e * acc
let d = 1 + 4 * drive
out = 5 * tanh(x * d) / max(tanh(d), 0.5)
led1 = e)F",
     "An FM drum voice. Each trigger starts a level that fades away and a pitch that drops quickly from high to its "
     "set value, which gives the thump of a kick or a tom. A second sine bends the phase of the first (frequency "
     "modulation) for metallic tones, NOISE adds a snare-like hiss, and DRIVE squashes the result for punch. The "
     "formula is a simplified version: the module also restarts both sines on every hit.",
     false},
    {"alea", R"F(# CHANCE: white noise, a darker pink noise and a random voltage held from clock to clock (a teaching version: a rough pink filter)
let w = noise()
white = 5 * w
pink = 5 * (lp(w, 60) * 3 + lp(w, 600) + lp(w, 6000) * 0.35 + w * 0.1)
let pick = connected(in) ? in : (0.5 + 0.5 * noise()) * range
let held = sh(pick, clock)
sh = slew(held, slew))F",
     "Noise and chance. WHITE is a stream of pure random values, a hiss holding every frequency; PINK is filtered "
     "darker, the way rain or the sea sound. On every clock the RANDOM output takes a new value (or, when "
     "something is patched into SAMPLE, that input's voltage) and holds it until the next clock: a sample and "
     "hold. SLIDE glides from one value to the next. The formula is a simplified version: its pink filter is a "
     "rough one.",
     false},
    {"wander", R"F(# WANDER: random steps, a glide towards them, a springy follower and random gates (a teaching version)
let rate_hz = clamp(rate * pow(2, rate_cv), 0.01, 200)
let outside = connected(clock)
mem ph = 0
let next_ph = ph + rate_hz * dt
let tick = outside ? trig(clock) : next_ph >= 1
ph = outside ? ph : fract(next_ph)
mem held = 0
mem open = 0
held = tick ? 5 * noise() : held
open = tick ? 0.5 + 0.5 * noise() < chance : open
open = (outside ? clock <= 0.1 : ph > 0.5) ? 0 : open
mem glide = 0
glide = glide + (held - glide) * (1 - exp(-dt / (0.002 + smooth * smooth * 2 / max(rate_hz, 0.05))))
mem pos = 0
mem speed = 0
let w = tau * clamp(rate_hz, 0.05, 40) * 1.5
speed = speed + (w * w * (held - pos) - 2 * (0.15 + (1 - bounce) * 1.6) * w * speed) * dt
pos = clamp(pos + speed * dt, -10, 10)
stepped = held
smooth_out = glide
woggle = pos
gate = open ? 10 : 0
noise = 5 * noise()
led1 = clamp(0.1 * glide + 0.5, 0, 1)
led2 = open)F",
     "Slowly wandering random voltages, for gentle and living modulation. On each tick (of its own rate, or of a "
     "clock patched in) a new random target is drawn: STEPPED jumps to it, SMOOTH glides towards it, and WOGGLE "
     "follows it like a ball on a spring, overshooting when BOUNCE is high. The gate output opens on a tick by "
     "chance. The formula is a simplified version.",
     false},
    // ---------------------------------------------------------------- Filters
    {"echelle", R"F(# LADDER: four gentle low-passes in a row, the end fed back to the start for resonance (a teaching version)
let fc = clamp(cutoff * pow(2, cv_in * cv), 10, 0.45 * sr)
let k = 4 * clamp(res + 0.1 * res_in, 0, 1.15)
let d = 1 + 6 * drive
mem y4 = 0
let x = tanh(in * 0.2 * d - k * y4)
let y1 = lp(x, fc)
let y2 = lp(y1, fc)
let y3 = lp(y2, fc)
y4 = lp(y3, fc)
let comp = (1 + 0.35 * k) / sqrt(d)
lp24 = 5 * y4 * comp
lp12 = 5 * y2 * comp)F",
     "The ladder filter, famous from classic synthesizers: four gentle low-pass stages in a row give a steep slope "
     "(24 dB per octave) that removes the high frequencies smoothly. Feeding the end of the chain back to its "
     "start makes a resonant peak at the cutoff, and at high RESONANCE the filter rings on its own like a sine "
     "wave. The 12 dB output taps the chain halfway. The formula is a simplified version: the module computes "
     "each stage twice per sample, with the saturation inside the loop.",
     false},
    {"trimode", R"F(# TRIMODE: one state-variable filter gives low-pass, band-pass, high-pass and notch at once
let fc = cutoff * pow(2, cv_in * cv)
let q = clamp(res + res_in * 0.1, 0, 1)
let d = 1 + drive * 5
let x = 5 * tanh(in * 0.2 * d) / sqrt(d)
lp = lp2(x, fc, q)
bp = bp(x, fc, q)
hp = hp2(x, fc, q)
notch = lp + hp)F",
     "A state-variable filter splits a sound four ways at once: the low-pass keeps the lows, the high-pass the "
     "highs, the band-pass only a band around the cutoff, and the notch everything except that band. It works by "
     "integrating the signal twice in a loop, and RESONANCE sets how much the loop rings at the cutoff; DRIVE "
     "first warms the signal with a soft saturation. This formula is the exact version: the formula language's "
     "two-pole filters compute exactly what the module computes.",
     true},
    {"screamer", R"F(# SCREAMER: a resonant high-pass into a resonant low-pass, each peak fed back through a clipper (a teaching version)
let x = in * 0.2 * (1 + 4 * drive)
let fh = hp_cut * pow(2, hp_cv)
let fl = lp_cut * pow(2, lp_cv * cv_amt)
mem band_h = 0
mem band_l = 0
let xh = x - tanh(1.5 * band_h) * hp_res * 0.3
let qh = hp_res * 1.9 / 1.98
let h = hp2(xh, fh, qh)
band_h = bp(xh, fh, qh)
let xl = h - tanh(2 * band_l) * lp_res * 0.4
let ql = lp_res * 1.95 / 1.98
let l = lp2(xl, fl, ql)
band_l = bp(xl, fl, ql)
out = 5 * tanh(1.2 * l))F",
     "An aggressive pair of filters: a high-pass, then a low-pass, each with a resonance that is fed back through "
     "a clipper, as in a classic 1970s semi-modular. At low settings it is simply a band filter; turned up, the "
     "peaks growl and then scream. The formula is a simplified version.",
     false},
    {"pair", R"F(# PAIR: two resonant filters, one per side, their cutoffs moved apart (a teaching version)
let base = cutoff * pow(2, cv * cv_amt)
let half = (spread + 2.4 * spread_cv) / 24
let fl = base * pow(2, -half)
let fr = base * pow(2, half)
let q = res * 1.96 / 1.98
let right = connected(r) ? r : l
let m = round(mode)
let l_lp = lp2(l, fl, q)
let l_hp = hp2(l, fl, q)
let r_lp = lp2(right, fr, q)
let r_hp = hp2(right, fr, q)
l_out = m == 0 ? l_lp : m == 1 ? bp(l, fl, q) : m == 2 ? l_hp : l_lp + l_hp
r_out = m == 0 ? r_lp : m == 1 ? bp(right, fr, q) : m == 2 ? r_hp : r_lp + r_hp)F",
     "Two resonant filters, one for the left side and one for the right. SPREAD moves their cutoffs apart, one up "
     "and one down, so that a mono sound becomes wide and alive in stereo. MODE picks low-pass, band-pass, "
     "high-pass or notch for both. The formula is a simplified version.",
     false},
    {"comb", R"F(# COMB: a very short delay fed back into itself rings at the pitch its length sets (a teaching version)
let f = clamp(freq * pow(2, voct), 16, 0.25 * sr)
mem back = 0
let y = delay(5 * tanh((in + back * feedback) * 0.2), 1 / f)
back = back + (y - back) * (1 - 0.95 * damp)
out = in * (1 - blend) + y * blend)F",
     "A comb filter is a very short delay fed back into itself. The echo comes back hundreds of times a second, so "
     "the filter rings at the pitch whose period equals the delay, and it can be played with V/OCT. DAMP darkens "
     "each round trip; negative feedback gives a hollow, clarinet-like tone. The formula is a simplified version.",
     false},
    {"vowel", R"F(# VOWEL: three band-pass filters tuned to the resonances of a sung vowel (a teaching version)
table f1 = [730, 530, 270, 570, 300]
table f2 = [1090, 1840, 2290, 840, 870]
table f3 = [2440, 2480, 3010, 2410, 2240]
let v = 4 * clamp(vowel + 0.1 * vowel_cv, 0, 1)
let i = min(floor(v), 3)
let k = v - i
let move = pow(2, shift / 12)
let q = (1.5 + 0.45 * res) / 1.98
let y = bp(in, mix(f1[i], f1[i + 1], k) * move, q) + 0.7 * bp(in, mix(f2[i], f2[i + 1], k) * move, q) + 0.4 * bp(in, mix(f3[i], f3[i + 1], k) * move, q)
out = in * (1 - blend) + 1.5 * y * blend)F",
     "A formant filter makes any sound speak. Our mouths shape vowels by boosting three frequency bands, the "
     "formants; this filter is three band-pass filters set to those bands, and VOWEL slides them from A through "
     "E, I and O to U. The formula is a simplified version.",
     false},
    {"phase", R"F(# PHASE: six all-pass stages swept by a slow sine, mixed with the dry sound to cut moving notches (a teaching version)
let lfo = connected(cv) ? clamp(0.2 * cv, -1, 1) : sine(rate)
let fc = clamp(center * pow(2, 2 * lfo * depth), 20, 0.45 * sr)
let tn = tan(pi * fc / sr)
let a = (tn - 1) / (tn + 1)
mem back = 0
mem y1 = 0
mem y2 = 0
mem y3 = 0
mem y4 = 0
mem y5 = 0
mem y6 = 0
let v0 = in + back * feedback
let v1 = a * v0 + prev(v0) - a * y1
y1 = v1
let v2 = a * v1 + prev(v1) - a * y2
y2 = v2
let v3 = a * v2 + prev(v2) - a * y3
y3 = v3
let v4 = a * v3 + prev(v3) - a * y4
y4 = v4
let v5 = a * v4 + prev(v4) - a * y5
y5 = v5
let v6 = a * v5 + prev(v5) - a * y6
y6 = v6
back = 5 * tanh(0.2 * v6)
out = in * (1 - 0.5 * blend) + v6 * 0.5 * blend
led1 = 0.5 + 0.5 * sine(rate))F",
     "A phaser mixes a sound with a copy that went through a chain of all-pass filters. An all-pass filter does "
     "not change how loud each frequency is, only its timing, so the mix cancels a few frequencies and cuts "
     "notches into the sound. A slow sine moves the notches up and down for the classic swirling sweep, and "
     "FEEDBACK makes them sharper. The formula is a simplified version.",
     false},
    // ---------------------------------------------------------------- Modulation
    {"adsr", R"F(# ADSR: one level that climbs, settles and falls as the gate opens and closes (a teaching version: the retrigger input is left out)
mem level = 0
mem stage = 0
mem open = 0
let rose = !open && gate >= 1
let fell = open && gate <= 0.1
open = open ? gate > 0.1 : gate >= 1
stage = rose ? 1 : fell ? 3 : stage
let aim = stage == 1 ? 1.2 : stage == 2 ? sustain : 0
let time = stage == 1 ? attack / 1.79 : stage == 2 ? decay / 4.6 : release / 4.6
level = stage == 0 ? level : level + (aim - level) * (1 - exp(-dt / max(time, 0.000001)))
stage = stage == 1 && level >= 1 ? 2 : stage == 3 && level < 0.00001 ? 0 : stage
level = stage == 2 && level > 1 ? 1 : stage == 0 ? 0 : level
env = 10 * level
inv = -10 * level
led1 = level)F",
     "An envelope shapes a note over time. When the gate opens the level climbs (ATTACK), then falls to a level "
     "that it holds (DECAY and SUSTAIN) for as long as the gate stays open, and when the gate closes it falls back "
     "to zero (RELEASE). Each stage moves like a capacitor charging: fast at first, then more and more slowly. The "
     "formula is a simplified version: the module's retrigger input is left out.",
     false},
    {"twinad", R"F(# TWIN-AD: two levels that climb in the attack time and fall in the decay time, looping if asked (a teaching version: straight slopes, the curve knob is left out)
mem x1 = 0
mem s1 = 0
s1 = trig(t1) || (loop1 > 0.5 && s1 == 0) ? 1 : s1
let up1 = s1 == 1 ? x1 + dt / a1 : x1
let down1 = s1 == 2 ? up1 - dt / d1 : up1
let top1 = s1 == 1 && up1 >= 1
let end1 = s1 == 2 && down1 <= 0
x1 = top1 ? 1 : end1 ? 0 : down1
s1 = top1 ? 2 : end1 ? 0 : s1
mem x2 = 0
mem s2 = 0
s2 = trig(t2) || (loop2 > 0.5 && s2 == 0) ? 1 : s2
let up2 = s2 == 1 ? x2 + dt / a2 : x2
let down2 = s2 == 2 ? up2 - dt / d2 : up2
let top2 = s2 == 1 && up2 >= 1
let end2 = s2 == 2 && down2 <= 0
x2 = top2 ? 1 : end2 ? 0 : down2
s2 = top2 ? 2 : end2 ? 0 : s2
e1 = 10 * x1
e2 = 10 * x2
eoc1 = pulse(end1, 0.002) ? 10 : 0
eoc2 = pulse(end2, 0.002) ? 10 : 0
led1 = x1
led2 = x2)F",
     "Two simple envelopes that only rise and fall: a trigger starts a climb over the attack time, then a fall "
     "over the decay time. With LOOP on, each one starts again when it ends and becomes a slow oscillator, and an "
     "end-of-cycle pulse marks each finish. The formula is a simplified version: the CURVE knob is left out, so "
     "the slopes are straight lines.",
     false},
    {"vca", R"F(# VCA: the CV sets the gain, from a straight line to a steep curve
let c = clamp(cv * 0.1, 0, 1)
let g = c * (1 - response) + c * c * c * c * response
out = in * (connected(cv) ? level * g : level))F",
     "A voltage-controlled amplifier sets how loud a signal is. The CV input, 0 to 10 volts, becomes a gain of 0 "
     "to 1; RESPONSE bends that from a straight line to a steep curve, which sounds more natural for loudness. "
     "With nothing patched into CV the signal passes at the LEVEL knob. This formula behaves exactly as the "
     "module.",
     true},
    {"ondule", R"F(# WAVER: one phase that runs from 0 to 1, read out as five shapes
let f = min(rate * pow(2, rate_in), 1000)
mem ph = 0
ph = trig(reset) ? 0 : ph
ph = fract(ph + f * dt)
let a = 5 * amp
let s = sin(tau * ph)
sin = a * s
tri = -(a * (1 - 4 * abs(ph - 0.5)))
saw = a * (2 * ph - 1)
sqr = ph < 0.5 ? a : -a
uni = a * (s + 1)
led1 = 0.5 + 0.5 * s)F",
     "A low-frequency oscillator makes slow, repeating movements to modulate other modules. A phase climbs from 0 "
     "to 1 at the rate you set and starts over; the outputs read it as a sine, a triangle, a saw and a square, "
     "plus a sine that stays above zero. The rate input follows one volt per octave, and a gate on RESET restarts "
     "the cycle. This formula behaves exactly as the module.",
     true},
    {"quartet", R"F(# QUARTET: four slow oscillators: free, a quarter cycle apart, or slower copies of the first (a teaching version)
let speed = pow(2, rate_cv)
let r = trig(reset)
mem p1 = 0
mem p2 = 0
mem p3 = 0
mem p4 = 0
mem master = 0
p1 = r ? 0 : fract(p1 + r1 * speed * dt)
p2 = r ? 0 : fract(p2 + r2 * speed * dt)
p3 = r ? 0 : fract(p3 + r3 * speed * dt)
p4 = r ? 0 : fract(p4 + r4 * speed * dt)
master = r ? 0 : (master + r1 * speed * dt) % 12
let m = round(mode)
let t1 = m == 0 ? p1 : fract(master)
let t2 = m == 0 ? p2 : m == 1 ? fract(master + 0.25) : fract(master / 2)
let t3 = m == 0 ? p3 : m == 1 ? fract(master + 0.5) : fract(master / 3)
let t4 = m == 0 ? p4 : m == 1 ? fract(master + 0.75) : fract(master / 4)
let wave = round(shape)
o1 = 5 * (wave == 0 ? sin(tau * t1) : wave == 1 ? 1 - 4 * abs(t1 - 0.5) : wave == 2 ? 2 * t1 - 1 : t1 < 0.5 ? 1 : -1)
o2 = 5 * (wave == 0 ? sin(tau * t2) : wave == 1 ? 1 - 4 * abs(t2 - 0.5) : wave == 2 ? 2 * t2 - 1 : t2 < 0.5 ? 1 : -1)
o3 = 5 * (wave == 0 ? sin(tau * t3) : wave == 1 ? 1 - 4 * abs(t3 - 0.5) : wave == 2 ? 2 * t3 - 1 : t3 < 0.5 ? 1 : -1)
o4 = 5 * (wave == 0 ? sin(tau * t4) : wave == 1 ? 1 - 4 * abs(t4 - 0.5) : wave == 2 ? 2 * t4 - 1 : t4 < 0.5 ? 1 : -1)
led1 = 0.5 + o1 * 0.1
led2 = 0.5 + o2 * 0.1
led3 = 0.5 + o3 * 0.1
led4 = 0.5 + o4 * 0.1)F",
     "Four LFOs in one. In free mode each has its own rate; in quadrature mode all four follow the first, a "
     "quarter of a cycle apart, for circular movements; in divided mode they run at the first one's rate divided "
     "by 1, 2, 3 and 4, so that they meet again in step. One SHAPE knob chooses sine, triangle, saw or square for "
     "all four. The formula is a simplified version.",
     false},
    {"matheo", R"F(# SLOPES: a level that rises to 10 V and falls back, on each trigger or over and over (a teaching version: the slew follower on the input is left out)
mem v = 0
mem stage = 0
let looping = cycle > 0.5 || cycle_in > 1
stage = trig(trig) || (looping && stage == 0) ? 1 : stage
let up = 10 * dt / clamp(rise * pow(2, -rise_in), 0.0005, 20)
let down = 10 * dt / max(fall, 0.0005)
let nv = stage == 1 ? v + up : stage == 2 ? v - down : v
let top = stage == 1 && nv >= 10
let bottom = stage == 2 && nv <= 0
v = top ? 10 : bottom ? 0 : nv
stage = top ? 2 : bottom ? 0 : stage
let x = clamp(v / 10, -1, 1)
let shaped = stage == 0 ? x : sign(x) * pow(abs(x), pow(2, shape * 2.5))
out = shaped * 10 * level
inv = -out
eor = stage == 2 ? 10 : 0
eoc = pulse(bottom, 0.002) ? 10 : 0
led1 = abs(v / 10)
led2 = stage == 2)F",
     "A function generator: a trigger starts a level that rises to 10 volts over the RISE time and falls back over "
     "the FALL time. In cycle mode it starts again by itself and becomes an LFO. SHAPE bends the slopes between "
     "logarithmic and exponential, and two gates mark the end of the rise and the end of the cycle. The formula is "
     "a simplified version: when it is idle the module also follows its input slowly, which is left out here.",
     false},
    {"pulsar", R"F(# PULSAR: one count of beats read at four speeds, shaped as gates, ramps or random steps (a teaching version: the clock input is left out)
mem beats = 0
beats = trig(reset) ? 0 : beats + bpm / 60 * dt
let q1 = round(x1)
let q2 = round(x2)
let q3 = round(x3)
let q4 = round(x4)
let t1 = fract(beats * (q1 >= 1 ? q1 : q1 <= -1 ? 1 / -q1 : 1))
let t2 = fract(beats * (q2 >= 1 ? q2 : q2 <= -1 ? 1 / -q2 : 1))
let t3 = fract(beats * (q3 >= 1 ? q3 : q3 <= -1 ? 1 / -q3 : 1))
let t4 = fract(beats * (q4 >= 1 ? q4 : q4 <= -1 ? 1 / -q4 : 1))
let w = width
let g1 = round(w1)
let g2 = round(w2)
let g3 = round(w3)
let g4 = round(w4)
o1 = g1 == 0 ? (t1 < w ? 10 : 0) : g1 == 1 ? (t1 < w ? 10 * t1 / w : 10 * (1 - t1) / (1 - w)) : g1 == 2 ? 10 * (1 - t1) : sh(5 + 5 * noise(), 10 * (t1 < prev(t1)))
o2 = g2 == 0 ? (t2 < w ? 10 : 0) : g2 == 1 ? (t2 < w ? 10 * t2 / w : 10 * (1 - t2) / (1 - w)) : g2 == 2 ? 10 * (1 - t2) : sh(5 + 5 * noise(), 10 * (t2 < prev(t2)))
o3 = g3 == 0 ? (t3 < w ? 10 : 0) : g3 == 1 ? (t3 < w ? 10 * t3 / w : 10 * (1 - t3) / (1 - w)) : g3 == 2 ? 10 * (1 - t3) : sh(5 + 5 * noise(), 10 * (t3 < prev(t3)))
o4 = g4 == 0 ? (t4 < w ? 10 : 0) : g4 == 1 ? (t4 < w ? 10 * t4 / w : 10 * (1 - t4) / (1 - w)) : g4 == 2 ? 10 * (1 - t4) : sh(5 + 5 * noise(), 10 * (t4 < prev(t4)))
clk = fract(beats) < 0.5 ? 10 : 0
led1 = o1 * 0.1
led2 = o2 * 0.1
led3 = o3 * 0.1
led4 = o4 * 0.1)F",
     "A clocked modulator. One count of beats runs at the tempo, and each of the four outputs reads it at its own "
     "speed: a positive ratio runs faster (2 means twice per beat), a negative one slower (-2 means once every two "
     "beats). Each output's wave can be a gate, a triangle, a falling ramp or a random step held for the whole "
     "cycle. The formula is a simplified version: the clock input is left out, so it always follows its own "
     "tempo.",
     false},
    {"billes", R"F(# DICE: on each clock a coin picks T1 or T2 and three new random voltages are drawn (a teaching version: the deja-vu memory is left out)
let clocked = connected(clock)
mem ph = 0
let next_ph = ph + rate * dt
let tick = clocked ? trig(clock) : next_ph >= 1
ph = clocked ? ph : fract(next_ph)
mem heads = 0
heads = tick ? 0.5 + 0.5 * noise() < bias : heads
let on = clocked ? clock > 0.1 : pulse(tick, 0.5 / rate)
t1 = on && heads ? 10 : 0
t2 = on && !heads ? 10 : 0
let q = steps > 0.9 ? 12 : max(12 * (1 - (steps - 0.5) * 1.5), 1)
let glide = steps < 0.5 ? (0.5 - steps) * 0.6 : 0
let n1 = sh((0.5 + 0.5 * noise()) * spread * 5, 10 * tick)
let n2 = sh((0.5 + 0.5 * noise()) * spread * 5, 10 * tick)
let n3 = sh((0.5 + 0.5 * noise()) * spread * 5, 10 * tick)
x1 = slew(steps > 0.5 ? round(n1 * q) / q : n1, glide)
x2 = slew(steps > 0.5 ? round(n2 * q) / q : n2, glide)
x3 = slew(steps > 0.5 ? round(n3 * q) / q : n3, glide)
y = slew(sh(2.5 + 2.5 * noise(), 10 * tick), 3 / max(rate, 0.1))
led1 = t1 * 0.1
led2 = t2 * 0.1)F",
     "Musical randomness. On each clock a coin is tossed: the gate goes to T1 or to T2, with BIAS setting the odds. "
     "Three random voltages are drawn at the same moment; SPREAD sets their range, and STEPS either rounds them to "
     "notes or, turned down, lets them glide. Slow Y is a lazier random voltage. This is a simplified version: the "
     "coin tosses on each clock, but the module's deja-vu memory, which can bring earlier patterns back, is left "
     "out.",
     false},
    {"coin", R"F(# COIN: each gate goes to output A or B by the toss of a coin (a teaching version: its own random numbers)
let second = connected(g2) ? g2 : g1
mem side1 = 0
mem side2 = 0
side1 = trig(g1) ? 0.5 + 0.5 * noise() >= clamp(p1 + 0.1 * p_cv, 0, 1) : side1
side2 = trig(second) ? 0.5 + 0.5 * noise() >= clamp(p2 + 0.1 * p_cv, 0, 1) : side2
mem up1 = 0
mem up2 = 0
up1 = up1 ? g1 > 0.1 : g1 >= 1
up2 = up2 ? second > 0.1 : second >= 1
let hold = latch > 0.5
a1 = (up1 || hold) && !side1 ? 10 : 0
b1 = (up1 || hold) && side1 ? 10 : 0
a2 = (up2 || hold) && !side2 ? 10 : 0
b2 = (up2 || hold) && side2 ? 10 : 0
led1 = a1 * 0.1
led2 = b1 * 0.1
led3 = a2 * 0.1
led4 = b2 * 0.1)F",
     "A Bernoulli gate: each gate that comes in is sent on to output A or to output B by the toss of a coin, with "
     "CHANCE setting the odds. Latch mode keeps the last result until the next gate. It is an easy way to make a "
     "rhythm vary by itself. The formula is a simplified version: it draws its own random numbers, so its tosses "
     "differ from the module's.",
     false},
    {"follow", R"F(# FOLLOW: the size of the wave, held at its peaks and let down slowly, as a voltage (a teaching version: the level jumps up at once)
let x = abs(in) * 2 * gain
mem e = 0
e = max(x, e * exp(-dt / release))
env = min(e, 10)
gate = env > threshold ? 10 : 0
led1 = min(e * 0.1, 1))F",
     "An envelope follower measures how loud a sound is and turns that into a voltage: the wave is made positive "
     "(rectified) and smoothed, so the output rises with loud passages and falls in quiet ones. The gate output "
     "opens while the level is above the THRESHOLD. The formula is a simplified version: its level jumps up at "
     "once, where the module rises in the ATTACK time.",
     false},
    {"glide", R"F(# GLIDE: each output walks towards its input at a fixed speed, one speed up and one down
mem y1 = 0
mem y2 = 0
let time1 = i1 > y1 ? rise1 : fall1
let step1 = time1 <= 0.0001 ? 1e9 : 10 * dt / time1
y1 = y1 + clamp(i1 - y1, -step1, step1)
let time2 = i2 > y2 ? rise2 : fall2
let step2 = time2 <= 0.0001 ? 1e9 : 10 * dt / time2
y2 = y2 + clamp(i2 - y2, -step2, step2)
o1 = y1
o2 = y2)F",
     "A slew limiter lets a voltage move only so fast. When the input jumps, the output walks towards it in a "
     "straight line, taking the RISE time for 10 volts upwards and the FALL time downwards. On a pitch it gives "
     "portamento; on a gate it makes a simple attack-release envelope. This formula behaves exactly as the "
     "module.",
     true},
    {"porte", R"F(# LOWGATE: a photocell level opens a filter and an amplifier together
mem vac = 0
let c = clamp(cv * 0.1 + offset, 0, 1)
vac = trig(strike) ? max(vac, 1) : vac
let closing = decay / (0.35 + 0.65 * vac)
vac = c > vac ? vac + (c - vac) * (1 - exp(-dt / 0.004)) : vac + (c - vac) * (1 - exp(-dt / max(closing / 3, 0.000001)))
let m = floor(mode)
let filtered = lp2(in, 20 * pow(2, vac * 9.9), 1.7 * res / 1.98)
out = (m == 2 ? in : filtered) * (m == 1 ? 1 : pow(vac, 1.4))
led1 = vac)F",
     "A low-pass gate, as on west-coast synthesizers: a filter and an amplifier that open together, driven by a "
     "vactrol (a small lamp shining on a photocell). The photocell opens fast and closes slowly, more slowly still "
     "as it gets dark, so a short strike gives a natural, woody decay: bright and loud at first, then darker and "
     "quieter. MODE uses both parts, only the filter or only the amplifier. This formula behaves exactly as the "
     "module.",
     true},
    // ---------------------------------------------------------------- Sequencing & Rhythm
    {"pas8", R"F(# STEP-8: a counter moves through eight steps on each clock and reads each step's pitch and gate switch (a teaching version: slide is left out)
mem pos = 0
mem started = 0
mem since = 0
mem period = 0.25
mem target = 0
mem on = 0
started = trig(reset) ? 0 : started
since = since + dt
let e = trig(clock)
period = e && since < 4 ? since : period
since = e ? 0 : since
pos = e ? (started ? (pos + 1) % max(floor(length), 1) : 0) : pos
started = e ? 1 : started
let pitch = (pos == 0) * s0 + (pos == 1) * s1 + (pos == 2) * s2 + (pos == 3) * s3 + (pos == 4) * s4 + (pos == 5) * s5 + (pos == 6) * s6 + (pos == 7) * s7
let open = (pos == 0) * g0 + (pos == 1) * g1 + (pos == 2) * g2 + (pos == 3) * g3 + (pos == 4) * g4 + (pos == 5) * g5 + (pos == 6) * g6 + (pos == 7) * g7
target = e ? pitch / 12 + octave : target
on = e ? open > 0.5 : on
on = on && gatelen < 0.99 && since >= period * gatelen ? 0 : on
cv = target
gate = on ? 10 : 0
eoc = pulse(e && pos == 0, 0.002) ? 10 : 0
led1 = pos
led2 = on)F",
     "A step sequencer plays a loop of notes. On each clock a counter moves on to the next of eight steps; each "
     "step has its own pitch knob and a switch that says whether its gate sounds. LENGTH shortens the loop, GATE "
     "LENGTH sets how long each gate stays open compared with the time between clocks, and OCTAVE shifts "
     "everything. The formula is a simplified version: the slide between notes is left out.",
     false},
    {"stage8", R"F(# STAGE-8: eight stages, each with a note, a length in clock pulses and a gate mode (a teaching version: the clock counts as high above 0.5 V)
mem stage = -1
mem pulses_done = 0
let r = trig(reset)
stage = r ? -1 : stage
pulses_done = r ? 0 : pulses_done
let e = trig(clock)
let len = clamp(round(length), 1, 8)
let s = max(stage, 0)
let pulses = round((s == 0) * c0 + (s == 1) * c1 + (s == 2) * c2 + (s == 3) * c3 + (s == 4) * c4 + (s == 5) * c5 + (s == 6) * c6 + (s == 7) * c7)
let first = e && stage < 0
let more = e && stage >= 0
let np = more ? pulses_done + 1 : first ? 0 : pulses_done
let next_stage = more && np >= pulses
let ns = next_stage ? stage + 1 : first ? 0 : stage
let wrap = next_stage && ns >= len
stage = wrap ? 0 : ns
pulses_done = next_stage ? 0 : np
let now = max(stage, 0)
let note = (now == 0) * n0 + (now == 1) * n1 + (now == 2) * n2 + (now == 3) * n3 + (now == 4) * n4 + (now == 5) * n5 + (now == 6) * n6 + (now == 7) * n7
let mode = round((now == 0) * m0 + (now == 1) * m1 + (now == 2) * m2 + (now == 3) * m3 + (now == 4) * m4 + (now == 5) * m5 + (now == 6) * m6 + (now == 7) * m7)
cv = slew(note / 12 + octave + transpose, glide < 0.001 ? 0 : glide * 0.9)
let high = clock > 0.5 && stage >= 0
gate = (mode == 1 ? high && pulses_done == 0 : mode == 2 ? high : mode >= 3 ? stage >= 0 : 0) ? 10 : 0
eoc = pulse(wrap, 0.002) ? 10 : 0
led1 = now)F",
     "A stage sequencer: each of its eight stages has a note, a length in clock pulses and a gate mode: rest "
     "(silent), single (one gate), ratchet (a gate on every pulse) or hold (one long gate). A short row of stages "
     "can so make long, uneven melodies, and GLIDE slides between the notes. The formula is a simplified version: "
     "it takes the clock as high above half a volt, where the module uses two thresholds.",
     false},
    {"arp", R"F(# ARP: on each clock a counter walks through a chord's notes, up, down, up and down or at random, over several octaves (a teaching version: its own random numbers)
table triads = [0, 4, 7,  0, 3, 7,  0, 4, 7,  0, 4, 7,  0, 3, 7,  0, 2, 7,  0, 5, 7,  0, 3, 6]
mem idx = -1
mem dir = 1
mem since = 0
mem period = 0.25
mem note = 0
let r = trig(reset)
idx = r ? -1 : idx
dir = r ? 1 : dir
since = since + dt
let c = clamp(round(chord + 0.8 * chord_cv), 0, 7)
let n = 3 * clamp(round(octaves), 1, 4)
let e = trig(clock)
period = e && since > 0.005 && since < 4 ? since : period
since = e ? 0 : since
let m = round(mode)
let walk = idx + dir
let at_top = walk >= n - 1
let at_bottom = walk <= 0
let next = m == 0 ? (idx + 1) % n : m == 1 ? (idx <= 0 ? n - 1 : idx - 1) : m == 2 ? (at_top ? n - 1 : at_bottom ? 0 : walk) : floor((0.5 + 0.5 * noise()) * n) % n
dir = e && m == 2 ? (at_top ? -1 : at_bottom ? 1 : dir) : dir
idx = e ? next : idx
let i = max(idx, 0)
note = e ? triads[c * 3 + i % 3] / 12 + floor(i / 3) : note
cv = root + note
gate = idx >= 0 && since < period * gatelen ? 10 : 0
led1 = idx >= 0 && since < 0.05)F",
     "An arpeggiator plays a chord one note at a time. On each clock a counter moves through the chord's three "
     "notes, up, down, up and down, or at random, climbing into higher octaves, and the gate stays open for a share "
     "of the time between clocks. The formula is a simplified version: in random mode it draws its own numbers.",
     false},
    {"beats", R"F(# BEATS: a step counter picks one switch per track on each clock
mem pos = -1
mem high = 0
pos = trig(reset) ? -1 : pos
let e = trig(clock)
high = high ? clock > 0.1 : clock >= 1
pos = e ? (pos + 1) % 16 : pos
let s = max(pos, 0)
let on = high && pos >= 0
let sa = (s == 0) * a0 + (s == 1) * a1 + (s == 2) * a2 + (s == 3) * a3 + (s == 4) * a4 + (s == 5) * a5 + (s == 6) * a6 + (s == 7) * a7 + (s == 8) * a8 + (s == 9) * a9 + (s == 10) * a10 + (s == 11) * a11 + (s == 12) * a12 + (s == 13) * a13 + (s == 14) * a14 + (s == 15) * a15
let sb = (s == 0) * b0 + (s == 1) * b1 + (s == 2) * b2 + (s == 3) * b3 + (s == 4) * b4 + (s == 5) * b5 + (s == 6) * b6 + (s == 7) * b7 + (s == 8) * b8 + (s == 9) * b9 + (s == 10) * b10 + (s == 11) * b11 + (s == 12) * b12 + (s == 13) * b13 + (s == 14) * b14 + (s == 15) * b15
a = on && sa > 0.5 ? 10 : 0
b = on && sb > 0.5 ? 10 : 0
led1 = s)F",
     "A trigger sequencer for drums: two rows of sixteen switches. On each clock a counter moves on to the next "
     "step, and each track lets the clock's gate through when its switch for that step is on. A gate on RESET "
     "starts again from the first step, which can also make the loop shorter. This formula behaves exactly as the "
     "module.",
     true},
    {"topo", R"F(# TOPO: a counter walks through 32 steps and each drum hits where its pattern is stronger than the fill asks (a teaching version: one pattern recipe instead of the module's map of 25 grooves)
mem pos = -1
mem kick_hit = 0
mem snare_hit = 0
mem hat_hit = 0
mem loud = 0
mem high = 0
pos = trig(reset) ? -1 : pos
let e = trig(clock)
high = high ? clock > 0.1 : clock >= 1
pos = e ? (pos + 1) % 32 : pos
let s = max(pos, 0)
let busy = (clamp(x + 0.1 * x_cv, 0, 1) + clamp(y + 0.1 * y_cv, 0, 1)) / 2
let k = s % 16 == 0 ? 1 : s % 8 == 0 ? 0.75 : s % 2 == 0 ? 0.15 + 0.3 * busy : 0.15 * busy
let sn = s % 16 == 8 ? 1 : s % 16 == 12 ? 0.5 * busy : 0.05 + 0.3 * busy
let hv = s % 4 == 0 ? 0.9 : s % 4 == 2 ? 0.65 : 0.1 + 0.4 * busy
let kl = k + chaos * 0.35 * noise()
let sl = sn + chaos * 0.35 * noise()
let hl = hv + chaos * 0.35 * noise()
kick_hit = e ? kl > 1 - fill_bd : kick_hit
snare_hit = e ? sl > 1 - fill_sd : snare_hit
hat_hit = e ? hl > 1 - fill_hh : hat_hit
loud = e ? (kick_hit && kl > 0.9) || (snare_hit && sl > 0.9) || (hat_hit && hl > 0.9) : loud
let play = high && pos >= 0
bd = play && kick_hit ? 10 : 0
sd = play && snare_hit ? 10 : 0
hh = play && hat_hit ? 10 : 0
accent = play && loud ? 10 : 0
led1 = bd * 0.1
led2 = sd * 0.1
led3 = hh * 0.1)F",
     "A topographic drum sequencer: instead of setting each step, you travel across a map of grooves with the X "
     "and Y knobs. For each drum every one of 32 steps has a strength, and the drum hits where that strength is "
     "above what its FILL knob asks, so turning FILL up adds more hits; CHAOS adds random variation. The formula "
     "is a simplified version: one recipe of patterns replaces the module's map of 25 grooves.",
     false},
    {"horloge", R"F(# CLOCK: a phase counts sixteenth notes and one counter makes every division
mem ph = 0
mem n = 0
let r = trig(reset)
ph = r ? 0 : ph
n = r ? 0 : n
let on = run > 0.5
let dur = n % 2 == 0 ? 1 + swing : 1 - swing
let next = on ? ph + bpm / 60 * 4 * dt / dur : ph
let wrap = next >= 1
ph = wrap ? next - 1 : next
n = wrap ? (n + 1) % 16 : n
x1 = on && n % 4 < 2 ? 10 : 0
x2 = on && n % 2 == 0 ? 10 : 0
x4 = on && ph < 0.5 ? 10 : 0
d2 = on && n % 8 < 4 ? 10 : 0
led1 = n % 4 == 0)F",
     "The master clock of a rack. A phase counts sixteenth notes at the tempo, and a counter counts them up to "
     "sixteen; the outputs are divisions of that one counter, so quarters, eighths, sixteenths and halves always "
     "line up. SWING makes every other sixteenth a little longer and the next one shorter, for a shuffle. This "
     "formula behaves exactly as the module on its own tempo; in a DAW the module can also follow the host's "
     "transport, which a formula cannot see.",
     true},
    {"diviseur", R"F(# DIVIDER: one counter of clock pulses, read as seven slower clocks
mem n = 0
mem started = 0
started = trig(reset) ? 0 : started
let e = trig(clock)
n = e ? (started ? (n + 1) % 720 : 0) : n
started = e ? 1 : started
d2 = started && n % 2 < 1 ? 10 : 0
d3 = started && n % 3 < 2 ? 10 : 0
d4 = started && n % 4 < 2 ? 10 : 0
d5 = started && n % 5 < 3 ? 10 : 0
d6 = started && n % 6 < 3 ? 10 : 0
d8 = started && n % 8 < 4 ? 10 : 0
d16 = started && n % 16 < 8 ? 10 : 0)F",
     "A clock divider counts incoming clock pulses and makes slower clocks from them: the division by 2 changes "
     "every second pulse, the division by 3 every third, and so on up to 16. All outputs come from one counter, so "
     "they stay in step, and RESET starts them together again. This formula behaves exactly as the module.",
     true},
    {"euclide", R"F(# EUCLID: a step counter and a little arithmetic spread the hits evenly over the steps
mem pos = 0
mem started = 0
mem high = 0
mem hit_a = 0
mem hit_b = 0
started = trig(reset) ? 0 : started
let e = trig(clock)
high = high ? clock > 0.1 : clock >= 1
pos = e ? (started ? (pos + 1) % 2882880 : 0) : pos
started = e ? 1 : started
let len_a = max(floor(steps_a), 1)
let many_a = min(floor(hits_a), len_a)
let at_a = (pos % len_a + floor(rot_a)) % len_a
hit_a = e ? many_a > 0 && at_a * many_a % len_a < many_a : hit_a
let len_b = max(floor(steps_b), 1)
let many_b = min(floor(hits_b), len_b)
let at_b = (pos % len_b + floor(rot_b)) % len_b
hit_b = e ? many_b > 0 && at_b * many_b % len_b < many_b : hit_b
let play = high && started
a = play && hit_a ? 10 : 0
b = play && hit_b ? 10 : 0
na = play && !hit_a ? 10 : 0
nb = play && !hit_b ? 10 : 0
led1 = high && hit_a
led2 = high && hit_b)F",
     "Euclidean rhythms spread a number of hits as evenly as possible over a number of steps: five hits over "
     "sixteen steps, or three over eight, give rhythms heard in music all around the world. For each step a little "
     "arithmetic tells whether it is a hit, and ROTATE shifts the pattern round; the NOT outputs play the steps in "
     "between. This formula behaves exactly as the module.",
     true},
    {"burst", R"F(# BURST: each trigger starts a quick train of gates that stops after the count (a teaching version: acceleration is left out)
mem left = 0
mem ph = 0
let e = trig(trig)
left = e ? clamp(round(count + 1.6 * count_cv), 1, 32) : left
ph = e ? 0 : ph
let running = left > 0
out = running && ph < 0.5 ? 10 : 0
let np = running ? ph + clamp(rate, 0.5, 400) * dt : ph
let done = running && np >= 1
ph = done ? np - 1 : np
left = done ? left - 1 : left
eob = pulse(done && left == 0, 0.002) ? 10 : 0
led1 = out * 0.1)F",
     "A burst generator: each trigger fires a quick train of gates, for drum rolls, ratchets and flams. COUNT sets "
     "how many gates there are, RATE how fast they come, and an end pulse marks the last one. The formula is a "
     "simplified version: the ACCEL knob, which speeds the train up or slows it down as it goes, is left out.",
     false},
    {"ruban", R"F(# SHIFT: a loop of 16 bits moves on by one place on each clock; a random draw may flip the bit that comes round
mem reg = 45673
mem level = 0
mem high = 0
mem b0 = 0; mem b1 = 1; mem b2 = 1; mem b3 = 0; mem b4 = 1; mem b5 = 0; mem b6 = 0; mem b7 = 1
mem b8 = 1; mem b9 = 0; mem b10 = 0; mem b11 = 0; mem b12 = 0; mem b13 = 1; mem b14 = 0; mem b15 = 0
mem b16 = 0; mem b17 = 0; mem b18 = 0; mem b19 = 0; mem b20 = 1; mem b21 = 1; mem b22 = 1; mem b23 = 0
mem b24 = 0; mem b25 = 0; mem b26 = 0; mem b27 = 0; mem b28 = 0; mem b29 = 0; mem b30 = 0; mem b31 = 0
let e = trig(clock)
high = high ? clock > 0.1 : clock >= 1
# the module's random generator, one bit per variable: three shift-and-flip steps on each clock
b31 = b31 != (e && b18); b30 = b30 != (e && b17); b29 = b29 != (e && b16); b28 = b28 != (e && b15)
b27 = b27 != (e && b14); b26 = b26 != (e && b13); b25 = b25 != (e && b12); b24 = b24 != (e && b11)
b23 = b23 != (e && b10); b22 = b22 != (e && b9); b21 = b21 != (e && b8); b20 = b20 != (e && b7)
b19 = b19 != (e && b6); b18 = b18 != (e && b5); b17 = b17 != (e && b4); b16 = b16 != (e && b3)
b15 = b15 != (e && b2); b14 = b14 != (e && b1); b13 = b13 != (e && b0)
b0 = b0 != (e && b17); b1 = b1 != (e && b18); b2 = b2 != (e && b19); b3 = b3 != (e && b20)
b4 = b4 != (e && b21); b5 = b5 != (e && b22); b6 = b6 != (e && b23); b7 = b7 != (e && b24)
b8 = b8 != (e && b25); b9 = b9 != (e && b26); b10 = b10 != (e && b27); b11 = b11 != (e && b28)
b12 = b12 != (e && b29); b13 = b13 != (e && b30); b14 = b14 != (e && b31)
b31 = b31 != (e && b26); b30 = b30 != (e && b25); b29 = b29 != (e && b24); b28 = b28 != (e && b23)
b27 = b27 != (e && b22); b26 = b26 != (e && b21); b25 = b25 != (e && b20); b24 = b24 != (e && b19)
b23 = b23 != (e && b18); b22 = b22 != (e && b17); b21 = b21 != (e && b16); b20 = b20 != (e && b15)
b19 = b19 != (e && b14); b18 = b18 != (e && b13); b17 = b17 != (e && b12); b16 = b16 != (e && b11)
b15 = b15 != (e && b10); b14 = b14 != (e && b9); b13 = b13 != (e && b8); b12 = b12 != (e && b7)
b11 = b11 != (e && b6); b10 = b10 != (e && b5); b9 = b9 != (e && b4); b8 = b8 != (e && b3)
b7 = b7 != (e && b2); b6 = b6 != (e && b1); b5 = b5 != (e && b0)
let hi = b31 * 128 + b30 * 64 + b29 * 32 + b28 * 16 + b27 * 8 + b26 * 4 + b25 * 2 + b24
let mid = b23 * 128 + b22 * 64 + b21 * 32 + b20 * 16 + b19 * 8 + b18 * 4 + b17 * 2 + b16
let lo = b15 * 128 + b14 * 64 + b13 * 32 + b12 * 16 + b11 * 8 + b10 * 4 + b9 * 2 + b8
let draw = (hi * 65536 + mid * 256 + lo) / 16777216
let len = clamp(floor(length), 2, 16)
let top = floor(reg / 2 ^ (len - 1)) % 2
let bit = write > 1 ? 1 : top != (draw < change)
reg = e ? (reg * 2 + bit) % 65536 : reg
level = e ? reg % 256 / 255 * range : level
cv = level
gate = reg % 2 == 1 ? 10 : 0
pulse = reg % 2 == 1 && high ? 10 : 0
led1 = reg % 2
led2 = floor(reg / 2) % 2
led3 = floor(reg / 4) % 2
led4 = floor(reg / 8) % 2)F",
     "A shift-register sequencer, like the well-loved random looping sequencers. A loop of bits moves on by one "
     "place on every clock, and the bit that comes round may be flipped by chance, MUTATION setting how often: "
     "with the knob down the loop repeats for ever, turned up it changes more and more. The lowest eight bits, "
     "read as a number, give the CV. The formula carries the module's own random number generator bit by bit, so "
     "it makes the very same choices: it behaves exactly as the module.",
     true},
    {QUANT_ID, QUANT_TEMPLATE,
     "A quantizer forces a voltage onto the notes of a scale. The input is turned into semitones above the root and "
     "rounded; a table made from the scale gives, for each of the twelve notes, the nearest note that belongs to "
     "the scale, and the result goes back to volts at one volt per octave. A trigger fires whenever the output "
     "note changes. The formula is a simplified version: its trigger lasts one sample, the module's 2 "
     "milliseconds.",
     false},
    {"router", R"F(# ROUTER: a counter chooses which input reaches OUT and which output gets IN 1 (a teaching version: its own random numbers)
let n = clamp(round(steps), 2, 4)
mem pos = 0
pos = trig(reset) ? 0 : pos
let e = trig(clock)
pos = e ? (random > 0.5 ? floor((0.5 + 0.5 * noise()) * n) % n : (pos + 1) % n) : pos
let sel = connected(select) ? min(floor(clamp(select, 0, 9.99) / 10 * n), n - 1) : pos % n
out = sel == 0 ? i1 : sel == 1 ? i2 : sel == 2 ? i3 : i4
o1 = sel == 0 ? i1 : 0
o2 = sel == 1 ? i1 : 0
o3 = sel == 2 ? i1 : 0
o4 = sel == 3 ? i1 : 0
led1 = sel == 0
led2 = sel == 1
led3 = sel == 2
led4 = sel == 3)F",
     "A sequential switch: each clock moves a pointer on to the next position, up to STEPS positions. OUT plays "
     "whichever input the pointer is on, and IN 1 is sent to whichever output it is on; a voltage on SELECT picks "
     "the position directly, and RANDOM jumps anywhere instead of moving on. The formula is a simplified version: "
     "its random jumps use its own numbers.",
     false},
    {"percu", R"F(# DRUMS: a sine kick whose pitch falls, a snare of two tones and noise, a hi-hat of six square waves (a teaching version)
let dk = trig(kick)
let ds = trig(snare)
let dh = trig(hat)
mem ke = 0
mem kp = 0
mem kph = 0
ke = dk ? 1 : ke * exp(-dt / (kdecay / 4.6))
kp = dk ? 1 : kp * exp(-dt / 0.012)
kph = dk ? 0 : fract(kph + ktune * (1 + 3.5 * kp) * dt)
let bd = tanh((sin(tau * kph) * ke + kp * kp * 0.3) * (1 + 3 * kdrive)) * 4.5
mem ste = 0
mem sne = 0
ste = ds ? 1 : ste * exp(-dt / (sdecay * 0.35 / 4.6))
sne = ds ? 1 : sne * exp(-dt / (sdecay / 4.6))
let n = noise()
let tone = (sine(stone) + 0.6 * sine(stone * 1.73)) * ste
let hiss = bp(n, 3200, 0.4) * sne * 2.2
let sn = (tone * (1 - snappy) * 0.9 + hiss * snappy) * 4
mem he = 0
he = dh ? 1 : he * exp(-dt / (hdecay / 4.6))
let sc = htone / 8000 * 2
let metal = square(205.3 * sc, 0.5) + square(304.4 * sc, 0.5) + square(369.6 * sc, 0.5) + square(522.7 * sc, 0.5) + square(540 * sc, 0.5) + square(800 * sc, 0.5)
let hh = hp2(bp(0.2 * metal + 0.15 * n, 1.2 * htone, 0.5), 0.9 * htone, 0.3) * he * 6
mix = (bd + sn + hh) * level
kick_out = bd * level
snare_out = sn * level
hat_out = hh * level
led1 = ke
led2 = sne
led3 = he)F",
     "Three classic analog drum sounds. The kick is a sine whose pitch drops fast after each hit while its level "
     "fades; the snare mixes two tones with a burst of filtered noise; the hi-hat is six square waves at clashing "
     "frequencies through a band-pass and a high-pass filter, which gives its metallic sound. The formula is a "
     "simplified version.",
     false},
    // ---------------------------------------------------------------- Effects & Utilities
    {"mix4", R"F(# MIX-4: four inputs, each times its level, added and scaled by the master level
out = (i1 * l1 + i2 * l2 + i3 * l3 + i4 * l4) * master)F",
     "A mixer adds signals together. Each of the four inputs is multiplied by its own level knob, the results are "
     "added up, and the MASTER knob sets the level of the sum. It works for sound and for control voltages alike. "
     "This formula behaves exactly as the module.",
     true},
    {"quadvca", R"F(# QUAD-VCA: four amplifiers, each opened by its CV, added up at MIX
let k1 = connected(c1) ? clamp(c1 * 0.1, 0, 1) : 1
let k2 = connected(c2) ? clamp(c2 * 0.1, 0, 1) : 1
let k3 = connected(c3) ? clamp(c3 * 0.1, 0, 1) : 1
let k4 = connected(c4) ? clamp(c4 * 0.1, 0, 1) : 1
let g1 = l1 * (k1 * (1 - response) + (k1 * k1) * (k1 * k1) * response)
let g2 = l2 * (k2 * (1 - response) + (k2 * k2) * (k2 * k2) * response)
let g3 = l3 * (k3 * (1 - response) + (k3 * k3) * (k3 * k3) * response)
let g4 = l4 * (k4 * (1 - response) + (k4 * k4) * (k4 * k4) * response)
o1 = i1 * g1
o2 = i2 * g2
o3 = i3 * g3
o4 = i4 * g4
mix = o1 + o2 + o3 + o4
led1 = g1
led2 = g2
led3 = g3
led4 = g4)F",
     "Four voltage-controlled amplifiers side by side. Each CV, 0 to 10 volts, sets the gain of its channel, bent "
     "from a straight line to a curve by RESPONSE, and a channel with no CV patched stays open at its level knob. "
     "The four results also add up at the MIX output, so the module is a voltage-controlled mixer as well. This "
     "formula behaves exactly as the module.",
     true},
    {"fade", R"F(# FADE: two weights that always share out the signal between A and B
let x = clamp(pos + 0.1 * cv, 0, 1)
let ga = power > 0.5 ? cos(x * pi / 2) : 1 - x
let gb = power > 0.5 ? sin(x * pi / 2) : x
out = a * ga + b * gb)F",
     "A crossfader moves between two signals: at one end you hear only A, at the other only B. Linear mode adds "
     "them with weights that sum to one; equal-power mode uses a cosine and a sine, which keeps the loudness "
     "steady in the middle. The CV input moves the fade by a tenth of its voltage. This formula behaves exactly as "
     "the module.",
     true},
    {"attenu", R"F(# ATTEN: each input times its level plus its offset; an unpatched input counts as 5 V
s1 = (connected(i1) ? i1 : 5) * a1 + o1
s2 = (connected(i2) ? i2 : 5) * a2 + o2
s3 = (connected(i3) ? i3 : 5) * a3 + o3
sum = s1 + s2 + s3)F",
     "Attenuverters scale voltages: the level knob multiplies the input by anything from -1 (turned upside down) to "
     "+1, and the offset adds a fixed voltage. A channel with nothing patched reads 5 volts, so its knobs become a "
     "hand-set voltage. The SUM output adds the three channels. This formula behaves exactly as the module.",
     true},
    {"adder", R"F(# ADDER: each input plus a whole number of octaves, and the sum of all four
s1 = i1 + round(o1)
s2 = i2 + round(o2)
s3 = i3 + round(o3)
s4 = i4 + round(o4)
sum = s1 + s2 + s3 + s4)F",
     "A precision adder for pitches. Each channel adds a whole number of octaves (whole volts) to its input, for "
     "transposing, and the SUM output adds the four channels together, for stacking a melody on a sequence or a "
     "vibrato on a note. This formula behaves exactly as the module.",
     true},
    {"mult", R"F(# MULT: copies of A and of B; B copies A when nothing is patched into it
let bb = connected(b) ? b : a
a1 = a
a2 = a
a3 = a
b1 = bb
b2 = bb
b3 = bb)F",
     "A multiple copies one signal to several outputs, so that one LFO or one pitch can drive several modules. "
     "Input A goes to A1, A2 and A3, input B to B1, B2 and B3, and when nothing is patched into B it copies A, "
     "giving six copies. This formula behaves exactly as the module.",
     true},
    {"logique", R"F(# LOGIC: two gate detectors combined as AND, OR, XOR and NOT, and a comparator
mem ha = 0
mem hb = 0
ha = ha ? a > 0.1 : a >= 1
hb = hb ? b > 0.1 : b >= 1
and = ha && hb ? 10 : 0
or = ha || hb ? 10 : 0
xor = ha != hb ? 10 : 0
not = !ha ? 10 : 0
comp = in > threshold ? 10 : 0)F",
     "Logic gates combine gates the way a computer combines bits: AND is high only when both inputs are, OR when "
     "either is, XOR when exactly one is, and NOT is the opposite of A. Each input counts as high once it passes 1 "
     "volt and as low again once it drops to 0.1 volt. The comparator gives a gate whenever its input is above the "
     "THRESHOLD. This formula behaves exactly as the module.",
     true},
    {"plieur", R"F(# FOLDER: the wave is turned up and folded back each time it passes the edge (a teaching version: no in-between points)
let amount = clamp(fold + cv_in * 0.1 * cv, 0, 1)
let u = in * 0.2 * (1 + amount * 9) + sym
out = 5 * hp(tanh(fold(u) * 1.6) / 0.92, 3.8))F",
     "A wavefolder, the heart of west-coast synthesis. When a boosted wave would go past the limit it is folded "
     "back instead of clipped, and each fold adds new harmonics, so the sound grows brighter and more complex as "
     "FOLD goes up. SYMMETRY shifts the wave before folding, for uneven folds. The formula is a simplified version: "
     "the module also folds a point halfway between samples, to keep the sound cleaner.",
     false},
    {"drive", R"F(# DRIVE: the signal is pushed into one of four clipping curves, then a low-pass softens it (a teaching version)
let x = in * 0.2 * gain * pow(2, drive_cv * 0.1)
let m = round(mode)
let soft = tanh(x)
let y = m == 0 ? soft : m == 1 ? clamp(x, -1, 1) : m == 2 ? (x > 0 ? 1 - exp(-1.5 * x) : -0.6 * (1 - exp(0.8 * x))) : clamp(4 * x, -1, 1) * 0.9 + soft * 0.1
let shaped = lp(hp(y, 6), tone)
out = 5 * shaped * level
mem peak = 0
peak = max(abs(shaped), peak * 0.9995)
led1 = min(peak, 1))F",
     "Distortion pushes a signal harder than the circuit allows, so the tops of the wave are squashed and new "
     "harmonics appear. The four modes are four squashing curves: a soft round one (overdrive), a hard flat one "
     "(clipping), an uneven one (a diode) and a very hard one (fuzz). A low-pass TONE control then softens the "
     "fizz. The formula is a simplified version.",
     false},
    {"crush", R"F(# CRUSH: a clock picks up one sample now and then and rounds it to fewer steps (a teaching version)
let levels = pow(2, bits - 1)
let clock = phasor(rate * pow(2, rate_cv)) < 0.5
let held = sh(round(in * 0.2 * levels) / levels * 5, clock)
out = in * (1 - blend) + held * blend)F",
     "A bitcrusher makes a sound low-fi on purpose. It picks up a sample only every so often (RATE) and holds it in "
     "between, and it rounds it to fewer levels (BITS), as early samplers and game consoles did. The mix knob "
     "blends the grit with the clean sound. The formula is a simplified version: a phasor wave serves as its "
     "sampling clock.",
     false},
    {"ring", R"F(# RING: the carrier times the modulator, with a bias that lets the carrier through
let m = x * (y * 0.2 + bias) / (1 + bias)
out = x * (1 - blend) + m * blend)F",
     "A ring modulator multiplies two signals. Multiplying two tones gives their sum and difference frequencies "
     "instead of the tones themselves, which sounds clangorous and bell-like. BIAS adds a constant to the "
     "modulator, moving towards ordinary amplitude modulation, where the carrier is heard too. This formula behaves "
     "exactly as the module.",
     true},
    {"skew", R"F(# SKEW: two all-pass chains keep a quarter cycle apart; a sine and a cosine turn them to shift every frequency
mem ph = 0
mem a1 = 0; mem a1b = 0; mem a2 = 0; mem a2b = 0; mem a3 = 0; mem a3b = 0; mem a4 = 0; mem a4b = 0
mem c1 = 0; mem c1b = 0; mem c2 = 0; mem c2b = 0; mem c3 = 0; mem c3b = 0; mem c4 = 0; mem c4b = 0
# each all-pass section: y = k * (x + y two samples ago) - x two samples ago
let u1 = 0.4794017 * (in + a1b) - prev(prev(in))
a1b = a1; a1 = u1
let u2 = 0.8762186 * (u1 + a2b) - prev(prev(u1))
a2b = a2; a2 = u2
let u3 = 0.9765976 * (u2 + a3b) - prev(prev(u2))
a3b = a3; a3 = u3
let u4 = 0.9974992 * (u3 + a4b) - prev(prev(u3))
a4b = a4; a4 = u4
let v1 = 0.1617585 * (in + c1b) - prev(prev(in))
c1b = c1; c1 = v1
let v2 = 0.7330289 * (v1 + c2b) - prev(prev(v1))
c2b = c2; c2 = v2
let v3 = 0.9453497 * (v2 + c3b) - prev(prev(v2))
c3b = c3; c3 = v3
let v4 = 0.9905992 * (v3 + c4b) - prev(prev(v3))
c4b = c4; c4 = v4
let re = prev(u4)
ph = fract(ph + (shift + fine + shift_cv * 50) * dt)
let s = sin(tau * ph)
let c = cos(tau * ph)
up = in * (1 - blend) + (re * c + v4 * s) * blend
down = in * (1 - blend) + (re * c - v4 * s) * blend)F",
     "A frequency shifter moves every frequency in a sound by the same number of hertz. A pitch shifter multiplies "
     "them instead, so here harmonic sounds turn inharmonic and metallic. Two chains of all-pass filters make two "
     "copies of the signal a quarter of a cycle apart at every frequency; turning them with a sine and a cosine and "
     "adding or subtracting the results shifts the sound up or down. This formula behaves exactly as the module.",
     true},
    {"duck", R"F(# DUCK: a compressor: it follows the level and turns the gain down by part of what is above the threshold (a teaching version)
let level_in = abs(0.2 * (connected(side) ? side : in))
mem e = 0
e = e + (level_in - e) * (1 - exp(-dt / (level_in > e ? attack : release)))
let over = max(20 * log(max(e, 0.00001)) / log(10) - threshold, 0)
let cut = over * (1 - 1 / ratio)
out = in * db(makeup - cut)
gr = min(cut * 0.5, 10)
led1 = min(cut / 12, 1))F",
     "A compressor turns the level down when the signal gets loud. It follows the level, quickly when it rises and "
     "slowly when it falls, measures in decibels how far it is above the THRESHOLD, and reduces the gain by a part "
     "of that set by RATIO. With a kick drum in the sidechain input, a pad ducks on every beat and seems to pump. "
     "The formula is a simplified version.",
     false},
    {"echo", R"F(# ECHO: a delay whose output is filtered and fed back into its input (a teaching version: the time changes at once instead of gliding like tape)
let time_s = clamp(time * pow(2, time_in * 0.2), 0.005, 2)
mem back = 0
let w = delay(in + 5 * tanh(back * feedback * 0.2), time_s)
back = hp(lp(w, tone), 30)
out = in * (1 - mix) + w * mix
wet = w)F",
     "An echo records the sound into a delay and plays it back a little later. Part of the output is fed back into "
     "the delay, so each echo comes round again, quieter, and a filter in the loop darkens every repeat like an old "
     "tape machine. The formula is a simplified version: in the module the delay time glides when you turn it, "
     "bending the pitch like real tape.",
     false},
    {"spring", R"F(# SPRING: all-pass filters smear each sound into a boing, and two delays in a loop keep it ringing (a teaching version: 4 all-pass stages instead of 12)
mem back = 0
mem y1 = 0
mem y2 = 0
mem y3 = 0
mem y4 = 0
let a = 0.55 + drip * 0.4
let v0 = in * 0.2 + back
let v1 = -a * v0 + prev(v0) + a * y1
y1 = v1
let v2 = -a * v1 + prev(v1) + a * y2
y2 = v2
let v3 = -a * v2 + prev(v2) + a * y3
y3 = v3
let v4 = -a * v3 + prev(v3) + a * y4
y4 = v4
let t1 = delay(v4, 0.0437)
let t2 = delay(lp(t1, tone), 0.0311)
back = tanh(t2 * decay * 1.2) / 1.2
wet = (t1 + t2) * 2.5
out = in * (1 - blend) + wet * blend)F",
     "A spring reverb imitates the metal springs inside guitar amplifiers. A chain of all-pass filters spreads the "
     "sound out in time, different frequencies arriving at different moments, which gives the typical boing and "
     "drip, and two delays in a loop keep it ringing. The formula is a simplified version: four all-pass stages "
     "stand in for the module's twelve.",
     false},
    {"ensemble", R"F(# ENSEMBLE: three delay taps swept by one slow sine, the right side half a cycle behind
let rr = connected(r) ? r : l
mem ph = 0
ph = fract(ph + rate * dt)
let base = 0.012 * sr
let dep = depth * 0.007 * sr
let wl = delay(l, (base + dep * (0.5 + 0.5 * sin(tau * ph))) / sr) + delay(l, (base + dep * (0.5 + 0.5 * sin(tau * (ph + 1 / 3)))) / sr) + delay(l, (base + dep * (0.5 + 0.5 * sin(tau * (ph + 2 / 3)))) / sr)
let wr = delay(rr, (base + dep * (0.5 + 0.5 * sin(tau * (ph + 0.5)))) / sr) + delay(rr, (base + dep * (0.5 + 0.5 * sin(tau * (ph + 1 / 3 + 0.5)))) / sr) + delay(rr, (base + dep * (0.5 + 0.5 * sin(tau * (ph + 2 / 3 + 0.5)))) / sr)
l_out = l * (1 - mix * 0.5) + wl / 3 * mix
r_out = rr * (1 - mix * 0.5) + wr / 3 * mix)F",
     "A chorus thickens a sound by mixing it with copies of itself delayed by a few milliseconds. A slow sine keeps "
     "changing each delay, which shifts the copies' pitch very slightly, like several players who are never "
     "perfectly together. Three copies a third of a cycle apart, and a right side half a cycle behind the left, "
     "give a wide stereo sound. This formula behaves exactly as the module.",
     true},
    {"nuage", R"F(# GRAINS: two grains read the recent past through a delay, each fading in and out, at another pitch (a teaching version: two grains instead of a cloud, freeze is left out)
let ratio = clamp(pow(2, pitch / 12 + voct), 0.125, 8)
let right = connected(r) ? r : l
let mono = (l + right) * 0.5
let p1 = phasor((1 - ratio) / size)
let p2 = fract(p1 + 0.5)
let back = 0.005 + position * 1.2
let g1 = delay(mono, back + size * p1) * sin(pi * p1)
let g2 = delay(mono, back + size * p2) * sin(pi * p2)
let spread = texture * 0.5
l_out = l * (1 - mix) + (g1 * (1 - spread) + g2 * spread) * mix * 1.4
r_out = right * (1 - mix) + (g2 * (1 - spread) + g1 * spread) * mix * 1.4)F",
     "Granular processing cuts incoming sound into tiny pieces (grains), fades each one in and out, and plays them "
     "back at other pitches and from other moments of the recent past. Many overlapping grains turn the sound into "
     "a shimmering cloud, and FREEZE keeps the recording so that you can explore it. The formula is a simplified "
     "version: two grains read through a delay line instead of a cloud of many, and FREEZE is left out.",
     false},
    {"looper", R"F(# LOOPER: a delay of up to two seconds feeds itself, so what you record keeps going round (a teaching version: two seconds instead of sixteen, speed and window are left out)
mem toggled = 0
toggled = trig(rec_gate) ? !toggled : toggled
let wipe = trig(clear)
toggled = wipe ? 0 : toggled
let recording = (rec > 0.5) != toggled
let length = max(size * 2, 0.05)
mem clearing = 0
clearing = wipe ? length : max(clearing - dt, 0)
mem loop = 0
let keep = clearing > 0 ? 0 : recording ? overdub : 1
loop = delay((recording ? in : 0) + loop * keep, length)
wet = loop
out = in * (1 - blend) + loop * blend
led1 = recording)F",
     "A looper records a phrase and plays it back again and again; overdubbing adds new layers on top while the old "
     "ones fade a little each time round. The gate inputs switch recording on and off and clear the loop. The "
     "formula is a simplified version: a delay of up to two seconds that feeds itself replaces the module's "
     "sixteen-second memory, and the speed and window controls are left out.",
     false},
    {"brume", R"F(# HAZE: four delays feeding back through gentle low-passes blur the sound into a tail (a teaching version: a small delay network instead of the module's plate)
let right = connected(r) ? r : l
let x = delay((l + right) * 0.1, max(predelay, 0.001))
let fb = 0.5 + size * 0.45
let cut = 12000 * (1 - damp * 0.9)
let wobble = mod * 0.001 * sine(1)
mem c1 = 0
mem c2 = 0
mem c3 = 0
mem c4 = 0
c1 = lp(delay(x + c1 * fb, 0.0297 + wobble), cut)
c2 = lp(delay(x + c2 * fb, 0.0371 - wobble), cut)
c3 = lp(delay(x + c3 * fb, 0.0411 + wobble), cut)
c4 = lp(delay(x + c4 * fb, 0.0437 - wobble), cut)
l_out = l * (1 - mix) + (c1 - c2 + c3 - c4 * 0.5) * 2 * mix
r_out = right * (1 - mix) + (c2 - c1 + c4 - c3 * 0.5) * 2 * mix)F",
     "A reverb imitates the many echoes of a room or of a metal plate. The sound enters a network of delays that "
     "feed back into each other, with a low-pass that darkens each round trip, and the echoes pile up so densely "
     "that they merge into one smooth tail. SIZE makes the tail longer, DAMPING darker, and PRE-DELAY waits a "
     "moment before it starts. The formula is a simplified version: four delays stand in for the module's plate.",
     false},
    // ---------------------------------------------------------------- MIDI
    {"midicv", {},
     "MIDI-CV turns a MIDI keyboard into control voltages: V/OCT gives the pitch of the key with the pitch bend "
     "added, GATE stays high while a key is held, and velocity, aftertouch and the mod wheel become voltages too. "
     "When several keys are held, the priority setting chooses the one that sounds: the last one pressed, the "
     "lowest or the highest, and a retrigger pulse marks each new note. While the sustain pedal is down, released "
     "keys keep sounding until the pedal comes up. A formula cannot read MIDI messages, so this module has no "
     "formula.",
     false},
    {"midi4", {},
     "MIDI-4 plays four notes at once from MIDI: each new note takes a free voice with its own pitch, gate and "
     "velocity outputs, and when all four are busy the oldest note is stolen. Patch four oscillators to it to play "
     "chords. A formula cannot read MIDI messages, so this module has no formula.",
     false},
    {"midicc", {},
     "MIDI-CC turns eight MIDI controllers, the knobs, faders and pedals of a controller keyboard, into voltages of "
     "0 to 10 volts, or -5 to +5, with a little smoothing so that MIDI's small steps do not click. A formula cannot "
     "read MIDI messages, so this module has no formula.",
     false},
    {"midiclk", {},
     "MIDI-CLK follows the MIDI clock of a DAW or a drum machine, which sends 24 ticks per beat, and turns it into a "
     "clock at the chosen division, a run gate, start, stop and reset pulses, and a tempo voltage. A formula cannot "
     "read MIDI messages, so this module has no formula.",
     false},
    {"miditrig", {},
     "MIDI-TRIG turns drum pads into gates: eight notes in a row, from the first note you choose (36, the General "
     "MIDI kick, by default), each open their own gate, and the velocity of the last hit comes out as a voltage. A "
     "formula cannot read MIDI messages, so this module has no formula.",
     false},
    {"midiout", {},
     "MIDI-OUT goes the other way and sends the rack to MIDI gear and software: a rising gate sends a note whose key "
     "comes from the V/OCT voltage, two CVs become controller messages, and clock and run gates become MIDI clock, "
     "start and stop. A formula cannot send MIDI messages, so this module has no formula.",
     false},
    // ---------------------------------------------------------------- Output
    {"sortie", {},
     "OUTPUT is where the rack meets your speakers. It takes a left and a right signal, scales the rack's range of "
     "plus or minus 5 volts down to the sound card's, and limits the peaks softly so that they never crack. The "
     "right input copies the left one when nothing is patched into it. A formula cannot reach the sound card, so "
     "this module has no formula.",
     true},
    {"hostin", {},
     "DAW IN brings the audio of your DAW track into the rack when Vantorium runs as a plug-in, so that the rack can "
     "work as an effect on any sound; in the game it is silent. A formula cannot hear the DAW's audio, so this "
     "module has no formula.",
     true},
};
// Checked while compiling, which the table allows by being constexpr. A new built-in type needs
// its row at the same place as in the catalogue, or the build stops here; that way a type cannot
// be left without an explanation unnoticed. The lambda tells the check where a row keeps its id.
// Only ids and their order are looked at, not the formula texts.
static_assert(modules::rows_in_catalogue_order(ROWS, [](const Row& r) { return r.id; }),
              "one teaching row per built-in type, in the order of modules/catalogue.h");

// ------------------------------------------------------------------ SCALE

constexpr int SEARCH = 6;  // semitones either side of a note
// Semitones in an octave, and also the number of table entries per scale. The formula template
// writes the same 12 out in its index and its octave arithmetic, so the two have to agree.
constexpr int OCTAVE = 12;

// For each scale and each of the twelve notes: the nearest allowed note, the
// lower one of two equally near; it may lie outside 0..11 (-1, 12, ...).
std::string nearest_note_list() {
    // Grows into one flat run of numbers, twelve per scale, in the order of modules::SCALES. The
    // formula finds its entry at scale * 12 + note, so note 5 of the scale with index 2 is entry
    // 29. Changing the order of these loops would make the formula read the wrong notes.
    std::string list;
    // Each scale is a bit mask in which bit k says that the note k semitones above the root is
    // allowed. A major scale, with notes 0, 2, 4, 5, 7, 9 and 11, would be 1 + 4 + 16 + 32 + 128 +
    // 512 + 2048 = 2741. The root itself plays no part here: the formula subtracts it before the
    // lookup and adds it back afterwards, so one set of entries serves all twelve roots.
    for (std::uint16_t mask : modules::SCALES)
        for (int n = 0; n < OCTAVE; ++n) {
            // The note maps to itself unless the search finds something, which happens only for a
            // mask with none of its twelve bits set. With at least one bit set the search
            // succeeds, because six semitones either way reach every note of the octave.
            int best = n;
            // One more than the furthest distance tried, that is 7, so that the strict comparison
            // below accepts an allowed note even at the full distance of 6.
            int dist = SEARCH + 1;
            // Runs from below to above, which together with the strict comparison makes the lower
            // of two equally near notes win. For note 1 in a major scale the best candidate goes
            // from -5 to -3, to -1 and to 0 at distance 1; note 2, also at distance 1, comes later
            // and is not nearer, so the entry is 0.
            for (int d = -SEARCH; d <= SEARCH; ++d) {
                // The remainder in C++ takes the sign of its left side, so one remainder is not
                // enough below zero: for n = 1 and d = -6, -5 % 12 is -5, and adding 12 gives 7,
                // the right note of the octave. For n = 11 and d = 3 the sum is 14, the first
                // remainder is 2, adding 12 gives 14 and the second remainder brings it back to 2.
                // The result is within 0 to 11, which also keeps the shift below valid.
                const int pc = ((n + d) % OCTAVE + OCTAVE) % OCTAVE;
                // Two conditions: the scale allows the note, and it is strictly nearer than the
                // best so far. With <= instead, the upper of two equally near notes would win, and
                // the table would no longer match the rule stated above this function.
                if (((mask >> pc) & 1u) != 0 && std::abs(d) < dist) {
                    // Tightens the limit, so that once an allowed note has been found only a
                    // nearer one can replace it. A note that is itself allowed ends with distance
                    // 0, which nothing later can beat, and so maps to itself.
                    dist = std::abs(d);
                    // Keeps n + d and not pc, so the octave is not lost. In a scale that allows
                    // only the root, note 11 finds it at d = 1 and stores 12; the formula adds
                    // that to oct * 12 and arrives at the root above. Storing pc, which is 0
                    // there, would send the voltage down by eleven semitones instead of up by one.
                    best = n + d;
                }
            }
            // The separator goes in front of every number but the first, so the list has no comma
            // at either end. Testing for an empty list is enough to tell the first number, as each
            // entry adds at least one digit.
            if (!list.empty()) list += ", ";
            // Written as a plain whole number, with a minus sign for a note below the octave, such
            // as -1 when note 0 is not allowed and the nearest allowed note is the one just
            // beneath it.
            list += std::to_string(best);
        }
    // No brackets are added here: they are already in the template, and quant_formula places the
    // list between them.
    return list;
}

// Makes SCALE's full text by putting the computed table into the template. The numbers come from
// modules::SCALES, the constant the table is built on, so a changed scale reaches the formula
// without a second list to keep in step. The text is built again on each call and not cached, so
// there is no shared state between callers.
std::string quant_formula() {
    // An own copy, because the template is a constant view that cannot be changed.
    std::string text(QUANT_TEMPLATE);
    // Finds the bracket that opens the empty table in the template's first statement. The later
    // brackets, in the lookup on the out line, must not be hit, which holds as long as the table
    // statement stays ahead of them. The result is not tested: with no bracket in the template,
    // npos + 1 would wrap to 0 and the list would land in front of the whole text.
    const std::size_t open = text.find('[');
    // Inserts just after the opening bracket, so the closing one ends up behind the last number.
    // The twelve entries of a major scale would read 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11: notes 1,
    // 3, 6, 8 and 10 each lie midway between two allowed notes and go to the lower one.
    text.insert(open + 1, nearest_note_list());
    return text;
}

}  // namespace

// Looks the id up in the table and makes an entry from its row. There are two different kinds of
// nothing: an empty result means that the id has no row, while an entry with an empty formula_text
// means a known type that can be explained but not written as a formula. Callers have to test both
// before using the text, as formula_version_of does. The formula is a new string on each call, so
// the caller may move it out without harming the table.
std::optional<TeachingEntry> teaching_formula(std::string_view type_id) {
    // A plain walk from the top. The rows follow the catalogue's order, not the alphabet, so a
    // binary search on the id would not work here.
    for (const Row& r : ROWS) {
        // The whole id has to match, including case, so neither "OSC110" nor the start of an id
        // finds a row.
        if (r.id != type_id) continue;
        // Starts without a formula, so a row whose formula is empty passes both branches below and
        // keeps none. The explanation and the exact flag are handed over in either case.
        TeachingEntry e{std::nullopt, r.explanation, r.exact};
        // SCALE has to be tested before the general branch. Its row is not empty, as it holds the
        // template, so the other branch would hand out the text with nothing between the table's
        // brackets.
        if (r.id == QUANT_ID)
            e.formula_text = quant_formula();
        else if (!r.formula.empty())
            e.formula_text = std::string(r.formula);
        // The first match is the only one, since the catalogue check above allows one row per
        // type.
        return e;
    }
    // Reached for ids that are not built in, such as those of user modules, and for an empty id,
    // as no row has one. The MIDI types, OUTPUT and DAW IN do not come here: they have rows and
    // return an entry that holds only an explanation.
    return std::nullopt;
}

}  // namespace vantorium
