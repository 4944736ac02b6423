#!/usr/bin/env python3
"""A saved project in a real DAW: headless Ardour 7 with the built VST3 bundle.

    ardour_exports.py ARDOUR_TOOLS BUNDLE VANTORIUM_TOOL WORK_DIR

For each product, a session whose insert holds a demo rack in its saved state:
exported once as it is (Macro 1 at its default 0.5), then Macro 1 set to 0 from
the host and the session saved, then exported three times. Every export at 0
must be sample for sample the first one from its first sound on (the host's
note source may deliver the note a few samples off between exports), the first
note or burst must differ from the export at 0.5 by what the demo's mapping
moves, and the saved knob must stand where the saved Macro 1 puts it.

The instrument plays "Kit on Keys": its kick is struck afresh by each note, so
its sound does not depend on how long the host ran the plug-in before the
render (Ardour runs it in real time for a few blocks first, a number that
varies from run to run: a free-running oscillator would meet the first note at
another phase each time). Exits 77 (skipped) where Ardour or the Ardour
scripts are missing.
"""
import ast
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time

SKIPPED = 77
SECONDS = 2  # the session range; the note or burst plays from 0.5 s to 1.5 s
WINDOW = (0.5, 1.0)  # where the level of the first note or burst is read
# Ardour's own export hangs (its butler waits for itself before the render
# starts) or aborts at exit now and then, with no plug-in loaded too: a run
# that stops printing for STALL seconds is killed and made again.
ATTEMPTS = 4
STALL = 20
MAX_SHIFT = 1024  # frames: one of Ardour's cycles

# kind for vt_build.lua, plug-in name, demo, the knob Macro 1 drives (type,
# param) and its value at Macro 1 = 0 (the parameter's minimum: each demo macro
# sweeps its knob's whole range), the least relative level change between
# Macro 1 at 0.5 and at 0, and edits of the demo's knobs. The margins leave
# room below what the mappings give here (the kick an octave down, 24 %
# quieter; the echo's mix from half to none, 78 % louder: the dry burst in
# full); a macro that is not heard changes nothing.
PRODUCTS = [
    # VT NoteGen plays C3: the kit's trigger then answers from C3 with its kick.
    {"kind": "synth", "plugin": "Vantorium", "demo": "kit", "knob": ("percu", "ktune"), "at_zero": 30.0,
     "margin": 0.1, "edits": {("miditrig", "base"): 48.0}},
    {"kind": "fx", "plugin": "Vantorium FX", "demo": "fx-dub", "knob": ("echo", "mix"), "at_zero": 0.0,
     "margin": 0.3, "edits": {}},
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


def onset(s, channels):
    """The first frame that is not silent (None for a silent file)."""
    for i, x in enumerate(s):
        if x != 0.0:
            return i // channels
    return None


def first_difference(a, b, channels):
    """Where two renders differ, each read from its first sound on. Ardour's
    note source takes its times from the cycle's transport position, and an
    export now and then delivers the note some samples later (16 in one CI
    run, the whole render the same after it): the plug-in's part is the sound
    from the note on, so that is what must match, and the shift is bounded."""
    if len(a) != len(b):
        return "lengths %d and %d" % (len(a), len(b))
    start_a, start_b = onset(a, channels), onset(b, channels)
    if start_a is None or start_b is None:
        return "silent" if start_a != start_b else None
    if abs(start_a - start_b) > MAX_SHIFT:
        return "first sound at frames %d and %d" % (start_a, start_b)
    if start_a != start_b:
        print("  the note came %+d frames later in one export" % (start_b - start_a))
    a, b = a[start_a * channels:], b[start_b * channels:]
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "frame %d after the first sound: %r and %r" % (i // channels, x, y)
    return None


class Ardour:
    def __init__(self, tools, home):
        self.tools, self.home = tools, home
        self.env = dict(os.environ, HOME=home, VT_SESSION_DIR=home)

    def run(self, what, command, env=None, done=None, before=None):
        """Runs an Ardour tool until it finishes (and prints `done`), again when a run hangs or aborts."""
        for attempt in range(1, ATTEMPTS + 1):
            if before:
                before()
            code, out = self.run_once(command, dict(self.env, **(env or {})))
            if code == 0 and (done is None or done in out):
                return out
            last = out.replace("\r", "\n").strip().splitlines()[-1:]
            why = "no output for %d s after %s" % (STALL, last) if code is None else "exit %d: %s" % (code, last)
            print("  %s, attempt %d: Ardour did not finish (%s)" % (what, attempt, why))
        fail("%s: Ardour did not finish in %d attempts" % (what, ATTEMPTS))

    def run_once(self, command, env):
        """The exit code and output of one run; no code when it stalled (then it is killed)."""
        p = subprocess.Popen(command, cwd=self.home, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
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
                if time.monotonic() - last[0] > STALL:
                    p.kill()
                    p.wait()
                    break
        reader.join()
        return code, b"".join(chunks).decode(errors="replace")

    def lua(self, what, script, before=None, **env):
        return self.run(what, ["ardour7-lua", os.path.join(self.tools, script)], env, before=before)

    def export(self, name, wav):
        def clear():
            if os.path.exists(wav):
                os.remove(wav)
        self.run("export of " + name, ["ardour7-export", "-b", "float", "-o", wav, os.path.join(self.home, name), name],
                 done="* Done.", before=clear)
        return wav

    def script(self, *args):
        r = subprocess.run([sys.executable, os.path.join(self.tools, args[0])] + list(args[1:]), cwd=self.home,
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail("%s: %s" % (args[0], r.stderr.strip()))
        return r.stdout


def demo_document(tool, product):
    """The demo's studio document, with the product's edits of its knobs."""
    r = subprocess.run([tool, "studio", "demo", product["demo"]], capture_output=True, text=True)
    if r.returncode != 0:
        fail("vantorium-tool studio demo %s: %s" % (product["demo"], r.stderr.strip()))
    document = json.loads(r.stdout)
    for (module_type, param), value in product["edits"].items():
        modules = [m for m in document["modules"] if m["type"] == module_type]
        if not modules:
            fail("the demo %s has no %s" % (product["demo"], module_type))
        for m in modules:
            m.setdefault("params", {})[param] = value
    return document


def saved_knobs(ardour, session, product):
    """Macro 1 and the driven knob of every module of its type, as the saved session holds them."""
    module_type, param = product["knob"]
    line = ardour.script("vt_knobs.py", session, module_type, param).strip().splitlines()[-1]
    macro = float(line.split("macro1=")[1].split()[0])
    return macro, [value for _, value in ast.literal_eval(line[line.index("["):])]


def check(ardour, tool, product):
    name, plugin = product["kind"], product["plugin"]
    session = os.path.join(ardour.home, name, name + ".ardour")
    document = os.path.join(ardour.home, name + ".json")
    with open(document, "w") as f:
        json.dump(demo_document(tool, product), f)

    ardour.lua("session " + name, "vt_build.lua", VT_NAME=name, VT_KIND=name,
               before=lambda: shutil.rmtree(os.path.join(ardour.home, name), ignore_errors=True))
    ardour.script("vt_sess.py", session, "range", str(SECONDS))
    ardour.script("vt_sess.py", session, "inject", plugin, document)
    half = ardour.export(name, os.path.join(ardour.home, name + "-macro-half.wav"))
    ardour.lua("Macro 1 of %s to 0" % name, "vt_setm.lua", VT_NAME=name, VT_MODE="static")
    zero = [ardour.export(name, os.path.join(ardour.home, "%s-macro-zero-%d.wav" % (name, i))) for i in (1, 2, 3)]

    first, _, channels = samples(zero[0])
    for again in zero[1:]:
        difference = first_difference(first, samples(again)[0], channels)
        if difference:
            fail("%s: export %s differs from the first (%s)" % (plugin, again, difference))
    at_half, at_zero = level(half), level(zero[0])
    change = abs(at_zero - at_half) / max(at_half, 1e-9)
    print("%s (%s): level over %.1f-%.1f s at Macro 1 = 0.5: %.4f; at 0: %.4f in 3 identical exports (change %.0f %%)"
          % (plugin, product["demo"], WINDOW[0], WINDOW[1], at_half, at_zero, 100 * change))
    if change < product["margin"]:
        fail("%s: Macro 1 at 0 is not heard (level %.4f against %.4f at 0.5)" % (plugin, at_zero, at_half))

    macro, knobs = saved_knobs(ardour, session, product)
    print("%s: saved Macro 1 = %g, saved %s %s = %s" % (plugin, macro, product["knob"][0], product["knob"][1], knobs))
    if macro != 0.0 or not knobs or any(k != product["at_zero"] for k in knobs):
        fail("%s: the saved knobs do not stand where the saved Macro 1 puts them (%g)" % (plugin, product["at_zero"]))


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
    ardour = Ardour(tools, home)
    for product in PRODUCTS:
        check(ardour, tool, product)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
