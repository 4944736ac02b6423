#!/usr/bin/env python3
"""A saved project in a real DAW: headless Ardour 7 with the built VST3 bundle.

    ardour_exports.py ARDOUR_TOOLS BUNDLE VANTORIUM_TOOL WORK_DIR

For each product, a session whose insert holds a demo rack in its saved state:
exported as it is (Macro 1 at its default 0.5), then Macro 1 set to 0 from the
host and the session saved, then exported again. The first note or burst must
differ between the two values by what the demo's mapping moves, and the saved
knob must stand where the saved Macro 1 puts it.

The instrument plays the pitched "Acid Bass" from VT NoteGen, six exports at
each value; the effect plays "Dub Echo" on VT Burst's sine. Each export must be,
sample for sample, `vantorium-tool render --studio` of the same document at the
same macro values, fed the same note or burst, after the idle cycles Ardour runs
between the restore and the roll: the restore lands before or after the first
of them as Ardour's threads meet, and the free-running oscillators have run that
much longer, which no one hears. The instrument's first note must also have the
tool's pitch and level. A restore that the first block does not hear whole, one
applied after the roll, a bent pitch (a pitch bend the plug-in reports that it
never received, sent back by the host as the first block's change) or a wrong
level matches no such render.

A third session plays the instrument through two panics in its MIDI: a held
note, then CC 121 and CC 120 20 ms before a note, and later CC 120 at the very
sample of another note (each CC reaches the plug-in as its mapped parameter).
From each CC 120 on, every export must be, sample for sample, the tool's render
of a freshly built studio fed only what follows it: what sounded before is gone
at that sample, and the notes after it play on time, however Ardour's threads
ran.

An Ardour run that aborts or crashes fails the test (the user would see the
host die), as does any other way a run ends short; only an export that hangs
before its render starts, as Ardour's does now and then with no plug-in too,
is made again, and named at the end. A run in which liblrdf reports an XML
error fails too, however it ended: from then on liblrdf's log handler writes
into a parser it freed at start-up, and the run's heap is damaged.
On a CPU with AVX-512F, every Ardour run is told to leave out Ardour's
AVX-512F mixing routines where that Ardour's have the fault that writes past a
buffer's end (before 8.5): `ARDOUR_FPU_FLAGS` set to the flags Ardour would
detect, less AVX-512F, and said so at the start. They compute the same sums.
Exits 77 (skipped) where Ardour or the Ardour scripts are missing.
"""
import ast
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 2  # the session range; the note or burst plays from 0.5 s to 1.5 s
WINDOW = (0.5, 1.0)  # where the level of the first note or burst is read
NOTE = "0.5 90 30 64\n1.5 80 30 00\n"  # VT NoteGen's first note, C3 at velocity 100, for the tool
STRETCH = 0.5  # seconds of the first note, from its first sound, whose pitch and level are compared
MAX_CENTS = 30.0
MAX_LEVEL = 0.1  # relative
# Ardour's export now and then hangs before the render starts (its butler
# waits for itself, with no plug-in loaded too): an export that stops printing
# for STALL seconds before it printed its first progress line is killed and
# made again, and named at the end. Anything else is a failure: an abort or
# a crash (a user sees the host die), another exit, a hang once the render
# has started or in a Lua run.
ATTEMPTS = 4
STALL = 20
RENDER_STARTED = "* Exporting"  # the export tool's first progress line
# What liblrdf prints when an XML file Ardour reads fails to parse (one that
# another Ardour is rewriting, say): its handler then sets a bit in freed memory.
LRDF_ERROR = "liblrdf: error"
# Ardour 7.3 to 8.4's AVX-512F routines (mix, gain, copy, peaks) can write 4
# samples past the end of a buffer, which glibc finds at the next free and
# aborts Ardour; mended in 8.5. `ARDOUR_FPU_FLAGS` (decimal) replaces Ardour's
# whole CPU detection, so it carries every other flag Ardour would find.
FPU_FLAGS = "ARDOUR_FPU_FLAGS"
AVX512F = 0x80
AVX512F_MENDED = (8, 5)
# Ardour's FPU flags and the /proc/cpuinfo flags Ardour's detection needs for
# each. Denormals-are-zero also needs MXCSR's mask to allow it, which every CPU
# since the early SSE2 ones does, every one with AVX-512F among them.
ARDOUR_FPU_BITS = [
    (0x1, ("sse",)),  # flush to zero
    (0x2, ("fxsr",)),  # denormals are zero
    (0x4, ("sse",)),
    (0x8, ("sse2",)),
    (0x10, ("avx",)),  # the kernel lists it only where it saves the AVX registers
    (0x40, ("fma",)),
    (AVX512F, ("avx512f",)),
]
MAX_SHIFT = 1024  # frames: one of Ardour's cycles
CYCLE = 1024  # frames of one of Ardour's process cycles
# The frames an export lags the plug-in's output: Ardour's own latency with its
# dummy back end (measured: the export is the tool's render 256 frames late;
# now and then a few frames more or less).
LATENCY = 256
# How many cycles the plug-in runs between the restore and the roll: 100, or
# 101 when the restore comes before Ardour's first idle cycle, fewer when
# Ardour's GUI thread is late. Tried nearest first; any number of them before
# the roll sounds the same to the user.
PRE_ROLLS = sorted(range(1, 121), key=lambda n: abs(n - 100.5))

# kind for vt_build.lua, plug-in name, demo, the knob Macro 1 drives (type,
# param) and its value at Macro 1 = 0 (the parameter's minimum: Macro 1's knobs
# share one value in these demos, so it sweeps their whole range), the least
# relative level change between Macro 1 at 0.5 and at 0, how many exports at
# each value, whether the first note's pitch and level are held to the tool's
# render, and what the session feeds the plug-in (the tool feeds the same). The
# margins leave room below what the mappings give here (the acid's cutoff from
# 632 Hz to 20 Hz, the note nearly gone; the echo's mix from half to none, 78 %
# louder: the dry burst in full); a macro that is not heard changes nothing.
PRODUCTS = [
    {"kind": "synth", "plugin": "Vantorium", "demo": "acid", "knob": ("echelle", "cutoff"), "at_zero": 20.0,
     "margin": 0.5, "exports": (6, 6), "tool": True, "source": "note"},
    {"kind": "fx", "plugin": "Vantorium FX", "demo": "fx-dub", "knob": ("echo", "mix"), "at_zero": 0.0,
     "margin": 0.3, "exports": (1, 3), "tool": False, "source": "burst"},
]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def samples(path):
    """The 32-bit float samples (interleaved), the rate and the channel count of a WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(path + " is no WAV file")
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif chunk == b"data":
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if not fmt or body is None or fmt[5] != 32:
        fail(path + " holds no 32-bit samples")
    return struct.unpack("<%df" % (len(body) // 4), body), fmt[2], fmt[1]


def level(path):
    """RMS of every channel over WINDOW."""
    s, rate, channels = samples(path)
    part = s[int(WINDOW[0] * rate) * channels:int(WINDOW[1] * rate) * channels]
    return math.sqrt(sum(x * x for x in part) / len(part))


def fundamental(x, rate):
    """The fundamental of a mono stretch: the first autocorrelation peak (of
    its 4:1 average, 30 Hz to 1 kHz) within 10 % of the strongest, refined by
    a parabola through its neighbours."""
    y = [(x[i] + x[i + 1] + x[i + 2] + x[i + 3]) / 4 for i in range(0, len(x) - 3, 4)]
    r, n = rate / 4.0, len(y)
    lo, hi = int(r / 1000), int(r / 30)
    ac = {lag: sum(y[i] * y[i + lag] for i in range(n - lag)) / (n - lag) for lag in range(lo - 1, hi + 2)}
    peaks = [k for k in range(lo, hi + 1) if ac[k] > 0 and ac[k] > ac[k - 1] and ac[k] >= ac[k + 1]]
    if not peaks:
        return None
    top = max(ac[k] for k in peaks)
    k = next(k for k in peaks if ac[k] >= 0.9 * top)
    a, b, c = ac[k - 1], ac[k], ac[k + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
    return r / (k + shift)


def first_note(path):
    """The fundamental and RMS of the left channel over STRETCH from the first sound."""
    s, rate, channels = samples(path)
    start = onset(s, channels)
    if start is None:
        fail(path + " is silent")
    left = s[start * channels::channels][:int(STRETCH * rate)]
    return fundamental(left, rate), math.sqrt(sum(x * x for x in left) / len(left))


def onset(s, channels):
    """The first frame that is not silent (None for a silent file)."""
    for i, x in enumerate(s):
        if x != 0.0:
            return i // channels
    return None


def run_watched(command, cwd, env, stall, **popen):
    """The exit code and output of a run; no code when it printed nothing for `stall` seconds, and then it
    is killed with all it started."""
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, **popen)
    chunks, last = [], [time.monotonic()]

    def read():
        for chunk in iter(lambda: p.stdout.read1(4096), b""):
            chunks.append(chunk)
            last[0] = time.monotonic()
    reader = threading.Thread(target=read)
    reader.start()
    code = None
    while True:
        try:
            code = p.wait(timeout=0.2)
            break
        except subprocess.TimeoutExpired:
            if time.monotonic() - last[0] > stall:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                break
    reader.join()
    p.stdout.close()
    return code, b"".join(chunks).decode(errors="replace")


def cpu_flags(cpuinfo):
    """The flags of the first processor /proc/cpuinfo's text lists (none where it lists no x86 flags)."""
    line = next((l for l in cpuinfo.splitlines() if l.split(":")[0].strip() == "flags"), "")
    return set(line.partition(":")[2].split())


def ardour_detects(flags):
    """The FPU flags Ardour's own detection finds on a CPU with these /proc/cpuinfo flags."""
    return sum(bit for bit, needs in ARDOUR_FPU_BITS if all(n in flags for n in needs))


def ardour_version(text):
    """(major, minor) from what `ardour7-export --version` prints ("ardour-utils version 7.3.0~ds0"), or None."""
    m = re.search(r"version\s+(\d+)\.(\d+)", text)
    return (int(m.group(1)), int(m.group(2))) if m else None


def fpu_choice(version_text, cpuinfo, environ):
    """What Ardour's environment gets so that it runs without its faulty AVX-512F routines, and a line that
    says what was chosen: {FPU_FLAGS: the flags Ardour would detect less AVX-512F} only for an Ardour
    older than 8.5 on a CPU with AVX-512F; else nothing, Ardour's own choice."""
    if FPU_FLAGS in environ:
        return {}, "%s=%s is set already: Ardour takes it as it stands" % (FPU_FLAGS, environ[FPU_FLAGS])
    detected = ardour_detects(cpu_flags(cpuinfo))
    if not detected & AVX512F:
        return {}, "this CPU has no AVX-512F: Ardour chooses its own mixing routines"
    version = ardour_version(version_text)
    if version is None:
        return {}, ("Ardour's version is unknown (%r): Ardour chooses its own mixing routines, AVX-512F ones "
                    "included" % version_text.strip()[:80])
    named = "%d.%d" % version
    if version >= AVX512F_MENDED:
        return {}, "Ardour %s has its AVX-512F routines mended: Ardour chooses its own mixing routines" % named
    flags = detected & ~AVX512F
    return {FPU_FLAGS: str(flags)}, (
        "Ardour %s's AVX-512F routines write past buffers' ends and this CPU has AVX-512F: %s=%d, the flags "
        "Ardour detects (%d) less AVX-512F (0x80)" % (named, FPU_FLAGS, flags, detected))


def ardour_fpu(export_tool="ardour7-export"):
    """fpu_choice for the Ardour installed and this machine's CPU."""
    r = subprocess.run([export_tool, "--version"], capture_output=True, text=True)
    try:
        with open("/proc/cpuinfo") as f:
            cpuinfo = f.read()
    except OSError:
        cpuinfo = ""
    return fpu_choice(r.stdout + r.stderr, cpuinfo, os.environ)


def ended(code):
    if code is None:
        return "hung (no output for %d s)" % STALL
    if code < 0:
        return "was killed by signal %d (%s)" % (-code, signal.Signals(-code).name)
    return "ended with exit %d" % code


class Ardour:
    def __init__(self, tools, home, fpu=None):
        """`fpu`: what Ardour's environment gets of fpu_choice."""
        self.tools, self.home = tools, home
        self.env = dict(os.environ, HOME=home, VT_SESSION_DIR=home, **(fpu or {}))
        self.runs = self.attempts = 0
        self.retried = []  # (what, why) of each run made again

    def run(self, what, command, env=None, done=None, before=None, retry_stall=None):
        """Runs an Ardour tool until it finishes (and prints `done`). A run that stalls before it prints
        `retry_stall` is made again; any other way a run ends short fails the test."""
        for attempt in range(1, ATTEMPTS + 1):
            if before:
                before()
            self.attempts += 1
            code, out = run_watched(command, self.home, dict(self.env, **(env or {})), STALL)
            if LRDF_ERROR in out:
                line = next(l for l in out.splitlines() if LRDF_ERROR in l)
                fail("%s: Ardour's heap was damaged by liblrdf's handler of an XML error (%s)%s"
                     % (what, line.strip(), "" if code == 0 else "; then it " + ended(code)))
            if code == 0 and (done is None or done in out):
                self.runs += 1
                return out
            last = out.replace("\r", "\n").strip().splitlines()[-3:]
            if code is None and retry_stall and retry_stall not in out:
                why = "no output for %d s before the render started (last: %s)" % (STALL, last[-1:])
                print("  %s, attempt %d: Ardour hung, made again: %s" % (what, attempt, why))
                self.retried.append((what, why))
                continue
            if code is None:
                fail("%s: Ardour %s after %s" % (what, ended(code), last))
            fail("%s: Ardour %s%s: %s" % (what, ended(code), "" if code else " without " + repr(done), last))
        fail("%s: Ardour hung before the render in %d attempts" % (what, ATTEMPTS))

    def lua(self, what, script, before=None, **env):
        return self.run(what, ["ardour7-lua", os.path.join(self.tools, script)], env, before=before)

    def export(self, name, wav):
        def clear():
            if os.path.exists(wav):
                os.remove(wav)
        self.run("export of " + name, ["ardour7-export", "-b", "float", "-o", wav, os.path.join(self.home, name), name],
                 done="* Done.", before=clear, retry_stall=RENDER_STARTED)
        return wav

    def script(self, *args):
        r = subprocess.run([sys.executable, os.path.join(self.tools, args[0])] + list(args[1:]), cwd=self.home,
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail("%s: %s" % (args[0], r.stderr.strip()))
        return r.stdout


def demo_document(tool, demo):
    """The demo's studio document."""
    r = subprocess.run([tool, "studio", "demo", demo], capture_output=True, text=True)
    if r.returncode != 0:
        fail("vantorium-tool studio demo %s: %s" % (demo, r.stderr.strip()))
    return json.loads(r.stdout)


def build_session(ardour, tool, name, kind, plugin=None, demo=None):
    """Builds the session `name` (vt_build.lua's `kind`) over the session range, with the demo's document,
    written beside it, in `plugin`'s saved state when a demo is named; the .ardour file and the document."""
    session = os.path.join(ardour.home, name, name + ".ardour")
    document = os.path.join(ardour.home, name + ".json") if demo else None
    if demo:
        with open(document, "w") as f:
            json.dump(demo_document(tool, demo), f)
    ardour.lua("session " + name, "vt_build.lua", VT_NAME=name, VT_KIND=kind,
               before=lambda: shutil.rmtree(os.path.join(ardour.home, name), ignore_errors=True))
    ardour.script("vt_sess.py", session, "range", str(SECONDS))
    if demo:
        ardour.script("vt_sess.py", session, "inject", plugin, document)
    return session, document


def tool_render(tool, document, macro1, wav, notes_text=NOTE, seconds=SECONDS, input_wav=None):
    """The tool's render of the document with VT NoteGen's first note (or `notes_text`, or `input_wav` as its
    audio input), Macro 1 at `macro1`."""
    notes = wav + ".txt"
    with open(notes, "w") as f:
        f.write(notes_text)
    command = [tool, "render", "--studio", document, "--seconds", repr(seconds), "--midi", notes,
               "--macros", repr(macro1), "--out", wav]
    if input_wav:
        command += ["--input", input_wav]
    r = subprocess.run(command, capture_output=True, text=True)
    if r.returncode != 0:
        fail("vantorium-tool render: " + r.stderr.strip())
    return wav


def write_mono_wav(path, rate, values):
    """A mono WAV file of 32-bit float samples."""
    body = struct.pack("<%df" % len(values), *values)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)


class ToolTruth:
    """The tool's renders of one document at one Macro 1 value, as an export of it must sound: fed VT
    NoteGen's first note (`source` "note") or VT Burst's first burst ("burst"), as the session feeds it."""

    def __init__(self, tool, document, macro1, work, source):
        self.tool, self.document, self.macro1, self.work, self.source = tool, document, macro1, work, source
        self.rate = 48000
        self.note = round(0.5 * self.rate)  # where the note on or the burst starts, and ends a second later
        plain, self.rate, self.channels = self.render(0, self.note, SECONDS * self.rate)
        start = onset(plain, self.channels)
        if start is None:
            fail("vantorium-tool render of %s is silent" % document)
        self.delay = start - self.note  # from the note on or the burst's start to the first sound

    def render(self, pre_roll, note_at, frames):
        """`frames` frames after `pre_roll` frames, the note on or the burst at `note_at` of them; with the
        rate and channels."""
        at = pre_roll + note_at  # in the plug-in's frames
        seconds = (pre_roll + frames) / self.rate
        wav = os.path.join(self.work, "truth-pre.wav")
        if self.source == "note":
            text = "%r 90 30 64\n%r 80 30 00\n" % (at / self.rate, (at + self.rate) / self.rate)
            tool_render(self.tool, self.document, self.macro1, wav, text, seconds)
        else:
            # VT Burst's sine, computed as it does from the session's frame t, in 32 bits.
            first = at - self.note  # the plug-in's frame of the session's frame 0
            burst = [0.0] * (pre_roll + frames)
            for f in range(at, min(at + self.rate, len(burst))):
                burst[f] = 0.25 * math.sin(2 * math.pi * 440 * (f - first) / self.rate)
            write_mono_wav(wav + ".in.wav", self.rate, burst)
            tool_render(self.tool, self.document, self.macro1, wav, "", seconds, wav + ".in.wav")
        s, rate, channels = samples(wav)
        return s[pre_roll * channels:], rate, channels

    def pre_roll_of(self, export):
        """The idle cycles after which the tool renders `export` exactly, or a text that says why none does."""
        s = samples(export)[0]
        frames = len(s) // self.channels
        start = onset(s, self.channels)
        if start is None:
            return None, "silent"
        # Where the note on is heard from, in the export's frames.
        note_at = start - self.delay
        lag = note_at - self.note
        if abs(lag - LATENCY) > MAX_SHIFT:
            return None, "first sound at frame %d, the tool's at %d" % (start, self.note + self.delay + LATENCY)
        # A first sound off its usual frame is one of two things: Ardour's
        # export lagging the plug-in by a few frames more or less than LATENCY
        # (the note at its time in the plug-in, the whole render the same a few
        # frames on: seen in CI), or the note itself delivered late.
        lags = [lag] if lag == LATENCY else [lag, LATENCY]
        nearest = None
        for cycles in PRE_ROLLS:
            for lag in lags:
                truth = self.render(cycles * CYCLE - lag, note_at, frames)[0]
                differ = next((i for i, (x, y) in enumerate(zip(s, truth)) if x != y), None)
                if differ is None:
                    return cycles, None
                if nearest is None or differ > nearest[1]:
                    nearest = (cycles, differ, s[differ], truth[differ])
        return None, ("no pre-roll of %d to %d cycles renders it; the nearest, %d cycles, differs from frame %d "
                      "(%r against %r)" % (min(PRE_ROLLS), max(PRE_ROLLS), nearest[0],
                                           nearest[1] // self.channels, nearest[2], nearest[3]))


def exports_alike(ardour, name, plugin, wavs, what, truth):
    """Exports each file and fails unless each is the tool's render after some pre-roll."""
    paths = [ardour.export(name, w) for w in wavs]
    for path in paths:
        cycles, why = truth.pre_roll_of(path)
        if cycles is None:
            fail("%s: export %s at %s is not what the tool renders (%s)" % (plugin, path, what, why))
        print("  %s: the tool's render after %d idle cycles, sample for sample" % (os.path.basename(path), cycles))
    return paths[0]


def agrees_with_tool(plugin, export, render, what):
    """The first note's pitch and level against the tool's render."""
    (f_daw, rms_daw), (f_tool, rms_tool) = first_note(export), first_note(render)
    if not f_daw or not f_tool:
        fail("%s at %s: no pitch found (DAW %r, tool %r)" % (plugin, what, f_daw, f_tool))
    cents = 1200 * math.log2(f_daw / f_tool)
    ratio = rms_daw / max(rms_tool, 1e-12)
    print("%s at %s: first note %.2f Hz, RMS %.4f; the tool's %.2f Hz, RMS %.4f (%+.1f cents, level x%.3f)"
          % (plugin, what, f_daw, rms_daw, f_tool, rms_tool, cents, ratio))
    if abs(cents) > MAX_CENTS or abs(ratio - 1) > MAX_LEVEL:
        fail("%s at %s: the first note is not what the tool renders" % (plugin, what))


def saved_knobs(ardour, session, product):
    """Macro 1 and the driven knob of every module of its type, as the saved session holds them."""
    module_type, param = product["knob"]
    line = ardour.script("vt_knobs.py", session, module_type, param).strip().splitlines()[-1]
    macro = float(line.split("macro1=")[1].split()[0])
    return macro, [value for _, value in ast.literal_eval(line[line.index("["):])]


def check(ardour, tool, product):
    name, plugin = product["kind"], product["plugin"]
    session, document = build_session(ardour, tool, name, name, plugin, product["demo"])
    at_half, at_zero = product["exports"]
    wav = lambda what, i: os.path.join(ardour.home, "%s-macro-%s-%d.wav" % (name, what, i))
    truth = lambda m: ToolTruth(tool, document, m, ardour.home, product["source"])
    half = exports_alike(ardour, name, plugin, [wav("half", i) for i in range(at_half)], "Macro 1 = 0.5",
                         truth(0.5))
    ardour.lua("Macro 1 of %s to 0" % name, "vt_setm.lua", VT_NAME=name, VT_MODE="static")
    zero = exports_alike(ardour, name, plugin, [wav("zero", i) for i in range(at_zero)], "Macro 1 = 0",
                         truth(0.0))

    level_half, level_zero = level(half), level(zero)
    change = abs(level_zero - level_half) / max(level_half, 1e-9)
    print("%s (%s): level over %.1f-%.1f s at Macro 1 = 0.5: %.4f in %d exports; at 0: %.4f in %d "
          "(change %.0f %%)" % (plugin, product["demo"], WINDOW[0], WINDOW[1], level_half, at_half, level_zero,
                               at_zero, 100 * change))
    if change < product["margin"]:
        fail("%s: Macro 1 at 0 is not heard (level %.4f against %.4f at 0.5)" % (plugin, level_zero, level_half))
    if product["tool"]:
        for export, macro1, what in ((half, 0.5, "Macro 1 = 0.5"), (zero, 0.0, "Macro 1 = 0")):
            render = tool_render(tool, document, macro1, os.path.join(ardour.home, "%s-tool-%g.wav" % (name, macro1)))
            agrees_with_tool(plugin, export, render, what)

    macro, knobs = saved_knobs(ardour, session, product)
    print("%s: saved Macro 1 = %g, saved %s %s = %s" % (plugin, macro, product["knob"][0], product["knob"][1], knobs))
    if macro != 0.0 or not knobs or any(k != product["at_zero"] for k in knobs):
        fail("%s: the saved knobs do not stand where the saved Macro 1 puts them (%g)" % (plugin, product["at_zero"]))


# The panic session's MIDI, in frames at 48 kHz: (frame, bytes). A G2 held
# across the first CC 120; C3 20 ms after it; E3 at the second CC 120's sample,
# after it. The note offs of notes a CC 120 cut reach the fresh studio too.
PANIC_RATE = 48000
PANIC_EVENTS = [
    (4800, (0x90, 43, 100)),
    (23040, (0xB0, 121, 0)),
    (23040, (0xB0, 120, 0)),
    (24000, (0x90, 48, 100)),
    (28800, (0x80, 43, 0)),
    (48000, (0xB0, 120, 0)),
    (48000, (0x90, 52, 100)),
    (57600, (0x80, 48, 0)),
    (72000, (0x80, 52, 0)),
]
PANIC_EXPORTS = 4
MAX_LAG = 64  # frames either side of LATENCY the export may lag


def panic_source():
    """A Lua DSP source, in Ardour's form, that sends PANIC_EVENTS while the transport rolls."""
    table = ", ".join("{%d, {%s}}" % (f, ", ".join("0x%02X" % b for b in data)) for f, data in PANIC_EVENTS)
    return """ardour { ["type"] = "dsp", name = "VT Panic", category = "Utility", license = "MIT", author = "tests",
         description = [[Test source while rolling: notes and CC 120 at fixed frames]] }
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
local EV = { %s }
function dsp_run (ins, outs, n_samples)
  if midiout then for k in pairs(midiout) do midiout[k] = nil end end
  if not Session:transport_rolling () then return end
  local p0, cnt = Session:transport_sample (), 1
  for _, e in ipairs (EV) do
    if e[1] >= p0 and e[1] < p0 + n_samples then midiout[cnt] = { time = e[1] - p0 + 1, data = e[2] }; cnt = cnt + 1 end
  end
end
""" % table


def swap_source(ardour, name, source):
    """Installs `source` as a user script and puts it in place of the session's VT NoteGen."""
    with open(os.path.join(ardour.home, ".config", "ardour7", "scripts", "vt_panic.lua"), "w") as f:
        f.write(source)
    swap(ardour, "source of " + name, name, "VT NoteGen", "VT Panic", "Lua")


def swap(ardour, what, name, old, new, kind):
    """Puts `new` (a Lua source, or a plug-in of the type `kind`; none if empty) in place of the processor
    named `old` in the session `name`."""
    out = ardour.run(what, ["ardour7-lua", os.path.join(HERE, "vt_swap.lua")],
                     dict(VT_NAME=name, VT_OLD=old, VT_NEW=new, VT_TYPE=kind), done="closed")
    if not re.search(r"^swapped:\s+1$", out, re.M):
        fail("the %s of %s was not replaced: %s" % (old, name, out.strip().splitlines()[-3:]))


def panic_spans(tool, document, work):
    """From each CC 120 of PANIC_EVENTS to the next (or as far as an export reaches at any lag): the tool's
    render of a freshly built studio of `document` fed what follows it, as (from, until, samples)."""
    frames = SECONDS * PANIC_RATE - LATENCY - MAX_LAG
    resets = sorted({f for f, data in PANIC_EVENTS if data[:2] == (0xB0, 120)})
    spans = []
    for k, at in enumerate(resets):
        until = resets[k + 1] if k + 1 < len(resets) else frames
        # What follows the CC at its own frame: the events after it in the list.
        first = next(i for i, (f, data) in enumerate(PANIC_EVENTS) if f == at and data[:2] == (0xB0, 120)) + 1
        text = "".join("%r %s\n" % ((f - at) / PANIC_RATE, " ".join("%02X" % b for b in data))
                       for f, data in PANIC_EVENTS[first:] if f < until)
        wav = os.path.join(work, "panic-truth-%d.wav" % k)
        truth, _, channels = samples(tool_render(tool, document, 0.5, wav, text, (until - at) / PANIC_RATE))
        truth = truth[:(until - at) * channels]
        if not any(truth):
            fail("the tool's render after the CC 120 at frame %d is silent" % at)
        spans.append((at, until, truth))
    return spans


def panic_lag(s, channels, spans):
    """The lag, nearest LATENCY first, at which an export's samples `s` are every span's render; none."""
    return next((lag for lag in sorted(range(LATENCY - MAX_LAG, LATENCY + MAX_LAG + 1), key=lambda n: abs(n - LATENCY))
                 if all(s[(at + lag) * channels:(until + lag) * channels] == tuple(truth)
                        for at, until, truth in spans)), None)


def check_panic(ardour, tool):
    name = "panic"
    _, document = build_session(ardour, tool, name, "synth", "Vantorium", PRODUCTS[0]["demo"])
    swap_source(ardour, name, panic_source())

    spans = panic_spans(tool, document, ardour.home)
    for i in range(PANIC_EXPORTS):
        path = ardour.export(name, os.path.join(ardour.home, "panic-%d.wav" % i))
        s, _, channels = samples(path)
        lag = panic_lag(s, channels, spans)
        if lag is None:
            for at, until, truth in spans:
                got = s[(at + LATENCY) * channels:(until + LATENCY) * channels]
                differ = next((j for j, (x, y) in enumerate(zip(got, truth)) if x != y), None)
                if differ is not None:
                    fail("%s: from the CC 120 at frame %d on it is not a fresh studio's render (at %d frames' lag "
                         "it differs from frame %d after the CC: %r against %r)"
                         % (path, at, LATENCY, differ // channels, got[differ], truth[differ]))
            fail("%s: from the CC 120s on it is a fresh studio's render at no lag from %d to %d frames"
                 % (path, LATENCY - MAX_LAG, LATENCY + MAX_LAG))
        held = s[(PANIC_EVENTS[0][0] + lag) * channels:(spans[0][0] + lag) * channels]
        if not any(held):
            fail("%s: the note held across the first CC 120 was never heard" % path)
        print("  %s: from each CC 120 on, a fresh studio's render sample for sample (lag %d frames)"
              % (os.path.basename(path), lag))
    print("Vantorium: %d exports through two panics play every note after them on time" % PANIC_EXPORTS)


def main():
    if len(sys.argv) != 5:
        fail("usage: ardour_exports.py ARDOUR_TOOLS BUNDLE VANTORIUM_TOOL WORK_DIR")
    tools, bundle, tool, work = sys.argv[1:]
    missing = [p for p in ("ardour7-lua", "ardour7-export") if not shutil.which(p)]
    if missing:
        print("SKIPPED: %s not installed (Debian's ardour package; scripts/install-deps.sh installs it)"
              % " and ".join(missing))
        return SKIPPED
    if not os.path.exists(os.path.join(tools, "ardour_home.sh")):
        print("SKIPPED: the Ardour scripts are not in %s (set VANTORIUM_TOOLS_DIR)" % tools)
        return SKIPPED
    if not os.path.isdir(bundle):
        fail(bundle + " was not built")
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    r = subprocess.run(["bash", os.path.join(tools, "ardour_home.sh"), home, bundle], capture_output=True, text=True)
    if r.returncode != 0:
        fail("ardour_home.sh: " + (r.stdout + r.stderr).strip())
    fpu, why = ardour_fpu()
    print(why)
    ardour = Ardour(tools, home, fpu)
    for product in PRODUCTS:
        check(ardour, tool, product)
    check_panic(ardour, tool)
    print("Ardour ran %d times, in %d attempts" % (ardour.runs, ardour.attempts))
    for what, why in ardour.retried:
        print("  retried: %s (%s)" % (what, why))
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
