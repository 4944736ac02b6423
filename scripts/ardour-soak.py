#!/usr/bin/env python3
"""Many exports of one session with Ardour 7's export tool, as a user renders a song again and again, and
how each ended: a developer tool for faults that show once in many runs.

    scripts/ardour-soak.py SESSION EXPORTS [--workers 2] [--busy] [--shared-home] [--empty FILE]
                           [--ardour-choice] [--first-core 0] [--out DIR] [--build build]
                           [--tools ../shared/tools]

SESSION is one of
  instrument  VT NoteGen into the instrument's default rack, on a MIDI track
  vtsynth     the same track with the framework's test synth (VT Synth) in the instrument's place
  acesynth    the same track with Ardour's own LV2 synth (ACE Reasonable Synth) in its place
  none        the same track with no plug-in
  pad         the instrument playing "Ambient Pad", fed notes and two CC 120 (the DAW test's panic source)
  dub         VT Burst into the effect playing "Dub Echo", on an audio track

Each worker builds the session in a HOME of its own and exports it EXPORTS times on two cores of its own
(from --first-core on), with a busy loop on each of them under --busy. Under --shared-home the workers'
sessions lie in one HOME, as when one user runs several exports at once: every Ardour rewrites the HOME's
plug-in scan log in place as it starts, so one now and then reads the file while another is writing it.
--empty FILE empties an XML file Ardour reads before each export, as such a reader finds it: plugin_stats
(read first at start-up), scan_log (read as the engine starts) or instant.xml (the session's).

Like the DAW test, every Ardour runs without its AVX-512F mixing routines where that Ardour's write past
buffers' ends (before 8.5) and the CPU has AVX-512F (`ARDOUR_FPU_FLAGS`: the flags Ardour would detect, less
AVX-512F); --ardour-choice leaves Ardour its own choice, to show the aborts those routines cause.

A run that aborts or crashes keeps its output and core file in DIR (ulimit -c permitting); one that prints
nothing for 60 s is killed and counted as a hang, before or after its render started. A run in which
liblrdf reported an XML error is marked: from then on liblrdf's log handler writes into a parser it freed
at start-up (see the README). Each render is compared with the first one: the same samples, for "pad" the
same from each CC 120 on (a fresh studio's render, whatever Ardour ran before), or the first frame where it
differs. Prints one line per run that is not clean, then the counts.
"""
import argparse
import collections
import contextlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "daw"))
import ardour_exports as daw  # noqa: E402

EXPORT = "ardour7-export"
HANG = 60  # seconds without output
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"

# The sessions whose plug-in plays a demo: vt_build.lua's kind, the plug-in, the demo.
DEMOS = {"pad": ("synth", "Vantorium", "pad"), "dub": ("fx", "Vantorium FX", "fx-dub")}
# The sessions that take another plug-in in the instrument's place: its name and type.
SWAPS = {"vtsynth": ("VT Synth", "VST3"), "acesynth": ("ACE Reasonable Synth", "LV2"), "none": ("", "")}


def scan_into(home, bundle):
    """Adds a second bundle to a HOME that ardour_home.sh prepared: copied, scanned, listed in the scan log."""
    dest = os.path.join(home, ".vst3", os.path.basename(bundle))
    shutil.rmtree(dest, ignore_errors=True)
    shutil.copytree(bundle, dest)
    old = time.time() - 3600
    for d, _, files in os.walk(dest):
        for f in files + ["."]:
            os.utime(os.path.join(d, f), (old, old))
    subprocess.run([SCANNER, "-f", dest], env=dict(os.environ, HOME=home, LD_LIBRARY_PATH="/usr/lib/ardour7"),
                   capture_output=True, timeout=120, check=True)
    cache = os.path.join(home, ".cache", "ardour7", "vst")
    for f in os.listdir(cache):
        os.utime(os.path.join(cache, f))
    log = os.path.join(home, ".config", "ardour7", "plugin_metadata", "scan_log")
    entries = "".join('  <PluginScanLogEntry type="VST3" path="%s" scan-log="" scan-result="0"/>\n'
                      % os.path.join(home, ".vst3", b) for b in sorted(os.listdir(os.path.join(home, ".vst3"))))
    with open(log, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PluginScanLog version="1">\n%s</PluginScanLog>\n' % entries)


PORT = re.compile(r'<Port type="\w+" name="([^"]+)"(?:/>|>.*?</Port>)', re.S)


def keep_connections(session, before):
    """Gives each port of the session the connections it had in `before`: Ardour's Lua session now and then
    saves a swap with the track's ports unconnected."""
    old = {m.group(1): m.group(0) for m in PORT.finditer(before)}
    with open(session) as f:
        text = f.read()
    text = PORT.sub(lambda m: old.get(m.group(1), m.group(0)), text)
    with open(session, "w") as f:
        f.write(text)


class Soak:
    def __init__(self, args):
        self.args = args
        self.tools = os.path.join(args.tools, "ardour")
        self.bundle = os.path.join(args.build, "plugins", "Vantorium.vst3")
        self.test_bundle = os.path.join(args.build, "plugins", "VantoriumTest.vst3")
        self.tool = os.path.join(args.build, "tools", "vantorium-tool")
        self.out = args.out
        self.lock = threading.Lock()
        self.build_lock = threading.Lock()
        self.counts = collections.Counter()
        self.audio = collections.Counter()
        self.reference = None
        self.spans = None
        os.makedirs(self.out, exist_ok=True)
        self.log = open(os.path.join(self.out, "soak-%s.log" % args.session), "a")
        self.shared_home = os.path.join(self.out, "%s-home" % args.session) if args.shared_home else None
        if args.ardour_choice:
            self.fpu, why = {}, "Ardour chooses its own mixing routines (--ardour-choice)"
        else:
            self.fpu, why = daw.ardour_fpu(EXPORT)
        self.note("%s: %s" % (args.session, why))

    def note(self, text):
        with self.lock:
            print(text, flush=True)
            self.log.write(text + "\n")
            self.log.flush()

    def make_home(self, home):
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        subprocess.run(["bash", os.path.join(self.tools, "ardour_home.sh"), home, self.bundle], check=True,
                       capture_output=True)
        if self.args.session == "vtsynth":
            scan_into(home, self.test_bundle)

    def prepare(self, w, name):
        """Worker w's session `name` in its HOME (the shared one under --shared-home); its daw.Ardour."""
        home = self.shared_home or os.path.join(self.out, "%s-w%d" % (self.args.session, w))
        if not self.shared_home:
            self.make_home(home)
        ardour = daw.Ardour(self.tools, home, self.fpu)
        kind, plugin, demo = DEMOS.get(self.args.session, ("synth", None, None))
        session, document = daw.build_session(ardour, self.tool, name, kind, plugin, demo)
        if self.args.session == "pad":
            daw.swap_source(ardour, name, daw.panic_source())
            with self.lock:
                if self.spans is None:
                    self.spans = daw.panic_spans(self.tool, document, home)
        swap = SWAPS.get(self.args.session)
        if swap:
            with open(session) as f:
                before = f.read()
            daw.swap(ardour, "plug-in swap", name, "Vantorium", *swap)
            keep_connections(session, before)
        return ardour

    def verdict(self, wav):
        """How a render compares with the first: "same", "same from each CC 120" or where it differs."""
        s, _, channels = daw.samples(wav)
        if self.args.session == "pad":
            lag = daw.panic_lag(s, channels, self.spans)
            return "same from each CC 120 (lag %d)" % lag if lag is not None else "not a fresh studio after a CC 120"
        with self.lock:
            if self.reference is None:
                self.reference = s
                return "same"
        if s == self.reference:
            return "same"
        # Ardour's pre-roll now and then runs a few frames fewer: the same render from its first sound on.
        a, b = daw.onset(s, channels), daw.onset(self.reference, channels)
        if a is not None and b is not None:
            n = min(len(s) - a * channels, len(self.reference) - b * channels)
            if n > 0 and s[a * channels:a * channels + n] == self.reference[b * channels:b * channels + n]:
                return "same from its first sound (%+d frames)" % (a - b)
        differ = next((i for i, (x, y) in enumerate(zip(s, self.reference)) if x != y), min(len(s), len(self.reference)))
        return "differs from frame %d" % (differ // channels)

    def worker(self, w):
        # Building the session is not what is measured: a build that fails is made again, and noted.
        # In a shared HOME the sessions are built one at a time: only the exports meet.
        ardour, name = None, "s%d" % w if self.shared_home else "s"
        for attempt in range(1, 4):
            try:
                with self.build_lock if self.shared_home else contextlib.nullcontext():
                    ardour = self.prepare(w, name)
                break
            except SystemExit:  # daw.fail, which printed why
                self.note("w%d: building the session failed (attempt %d)" % (w, attempt))
        if ardour is None:
            return
        cores = "%d,%d" % (self.args.first_core + 2 * w, self.args.first_core + 2 * w + 1)
        spin = [subprocess.Popen(["taskset", "-c", c, "sh", "-c", "while :; do :; done"])
                for c in cores.split(",")] if self.args.busy else []
        work = os.path.join(ardour.home, "wd-" + name)
        os.makedirs(work, exist_ok=True)
        try:
            for i in range(self.args.exports):
                self.one(w, i, ardour, name, work, cores)
        finally:
            for p in spin:
                p.kill()

    def one(self, w, i, ardour, name, work, cores):
        home = ardour.home
        wav = os.path.join(home, name + "-out.wav")
        if self.args.empty:
            folder = os.path.join(home, name) if self.args.empty == "instant.xml" else \
                os.path.join(home, ".config", "ardour7", "plugin_metadata")
            open(os.path.join(folder, self.args.empty), "w").close()
        if os.path.exists(wav):
            os.remove(wav)
        start = time.monotonic()
        code, text = daw.run_watched(["taskset", "-c", cores, EXPORT, "-b", "float", "-o", wav,
                                      os.path.join(home, name), name], work, ardour.env, HANG,
                                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (-1, -1)))
        lines = [l for l in text.replace("\r", "\n").splitlines() if l.strip()]
        if code is None:
            kind = "hang " + ("after the render started" if daw.RENDER_STARTED in text else "before the render")
        elif code < 0:
            kind = "killed by %s" % signal.Signals(-code).name
        elif code != 0 or "* Done." not in text:
            kind = "exit %d" % code
        else:
            kind = "ok"
        if daw.LRDF_ERROR in text:
            kind += " after a liblrdf error"
        seconds = time.monotonic() - start
        with self.lock:
            self.counts[kind] += 1
        if not kind.startswith("ok"):
            keep = os.path.join(self.out, "%s-w%d-%d" % (self.args.session, w, i))
            with open(keep + ".txt", "w") as f:
                f.write(text)
            if os.path.exists(os.path.join(work, "core")):
                os.rename(os.path.join(work, "core"), keep + ".core")
            self.note("w%d #%d %s after %.1f s: %s" % (w, i, kind, seconds, lines[-3:]))
            return
        v = self.verdict(wav)
        key = v.split(" (")[0]
        if kind != "ok":
            v, key = v + ", " + kind, key + ", " + kind
        with self.lock:
            self.audio[key] += 1
        if not v.startswith("same"):
            os.rename(wav, os.path.join(self.out, "%s-w%d-%d.wav" % (self.args.session, w, i)))
            self.note("w%d #%d ok, render %s" % (w, i, v))

    def run(self):
        if self.shared_home:
            self.make_home(self.shared_home)
        threads = [threading.Thread(target=self.worker, args=(w,)) for w in range(self.args.workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        total = sum(self.counts.values())
        routines = " ".join("%s=%s" % kv for kv in self.fpu.items()) or "Ardour's own choice of routines"
        self.note("%s (%s): %d exports, %s; renders: %s"
                  % (self.args.session, routines, total, dict(self.counts), dict(self.audio)))
        return 0 if self.counts["ok"] == total else 1


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    a.add_argument("session", choices=["instrument", "vtsynth", "acesynth", "none", "pad", "dub"])
    a.add_argument("exports", type=int, help="exports per worker")
    a.add_argument("--workers", type=int, default=2)
    a.add_argument("--busy", action="store_true", help="a busy loop on each of the workers' cores")
    a.add_argument("--shared-home", action="store_true", help="the workers' sessions in one HOME")
    a.add_argument("--empty", choices=["plugin_stats", "scan_log", "instant.xml"],
                   help="an XML file Ardour reads, emptied before each export")
    a.add_argument("--ardour-choice", action="store_true",
                   help="leave Ardour its own choice of mixing routines (its AVX-512F ones on such a CPU)")
    a.add_argument("--first-core", type=int, default=0)
    a.add_argument("--out", default="/tmp/vantorium-soak")
    a.add_argument("--build", default=os.path.join(ROOT, "build"))
    a.add_argument("--tools", default=os.path.join(os.path.dirname(ROOT), "shared", "tools"))
    args = a.parse_args()
    if not shutil.which(EXPORT):
        daw.fail("%s is not installed (scripts/install-deps.sh installs Ardour)" % EXPORT)
    return Soak(args).run()


if __name__ == "__main__":
    sys.exit(main())
