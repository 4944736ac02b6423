#!/usr/bin/env python3
"""How the DAW test treats an Ardour run that ends short, with stand-in commands for Ardour's tools: an
abort or a crash fails it at once, and so do another exit, a missing end line and a hang once the render
has started, and a run in which liblrdf reported an XML error, however it ended; only an export that hangs
before its first progress line is made again, and named. And, with stand-in CPU flags and versions, when
Ardour is told to leave out its AVX-512F routines: only an Ardour older than 8.5 on a CPU with AVX-512F,
with nothing but AVX-512F taken from what Ardour would detect."""
import io
import itertools
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_exports as daw  # noqa: E402

WRITING = "echo '* Writing out.wav'; "
EXPORTING = "echo '* Exporting Audio 0.0%'; "
DONE = "echo '* Done.'"
LRDF = "echo 'liblrdf: error -  - XML parser error: Document is empty' >&2; "


class ArdourRuns(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.stall, daw.STALL = daw.STALL, 1
        self.ardour = daw.Ardour(self.home, self.home)

    def tearDown(self):
        daw.STALL = self.stall

    def export(self, *scripts):
        """Runs the export step through the test's own logic, each attempt the next script; the
        output and whether it failed the test."""
        counter = os.path.join(self.home, "attempt")
        with open(counter, "w") as f:
            f.write("0")
        cases = " ".join("%d) %s;;" % (i + 1, s) for i, s in enumerate(scripts))
        command = ["sh", "-c", 'n=$(($(cat %s) + 1)); echo $n > %s; case $n in %s esac' % (counter, counter, cases)]
        out = io.StringIO()
        failed = False
        with redirect_stdout(out):
            try:
                self.ardour.run("export of s", command, done="* Done.", retry_stall=daw.RENDER_STARTED)
            except SystemExit:
                failed = True
        return out.getvalue(), failed

    def test_what_fails_at_once(self):
        cases = [
            ("abort after the render", WRITING + EXPORTING + DONE + "; kill -ABRT $$", "signal 6 (SIGABRT)"),
            ("abort before the render", WRITING + "kill -ABRT $$", "signal 6 (SIGABRT)"),
            ("crash", WRITING + EXPORTING + "kill -SEGV $$", "signal 11 (SIGSEGV)"),
            ("other exit", WRITING + EXPORTING + "exit 3", "exit 3"),
            ("no end line", WRITING + EXPORTING + "exit 0", "without '* Done.'"),
            ("hang in the render", WRITING + EXPORTING + "exec sleep 30", "hung"),
            ("an XML error at start-up", LRDF + WRITING + EXPORTING + DONE, "damaged by liblrdf"),
            ("an abort after one", LRDF + WRITING + EXPORTING + DONE + "; kill -ABRT $$",
             "then it was killed by signal 6 (SIGABRT)"),
        ]
        for name, script, says in cases:
            with self.subTest(name):
                out, failed = self.export(script, WRITING + EXPORTING + DONE)
                self.assertTrue(failed, out)
                self.assertIn(says, out)
                self.assertEqual(self.ardour.retried, [])
                self.assertNotIn("made again", out)

    def test_a_hang_before_the_render_is_made_again_and_named(self):
        out, failed = self.export(WRITING + "exec sleep 30", WRITING + EXPORTING + DONE)
        self.assertFalse(failed, out)
        self.assertEqual([what for what, _ in self.ardour.retried], ["export of s"])
        self.assertIn("before the render started", self.ardour.retried[0][1])
        self.assertEqual((self.ardour.runs, self.ardour.attempts), (1, 2))

    def test_hangs_before_the_render_in_every_attempt_fail(self):
        out, failed = self.export(*[WRITING + "exec sleep 30"] * daw.ATTEMPTS)
        self.assertTrue(failed, out)
        self.assertIn("hung before the render in %d attempts" % daw.ATTEMPTS, out)

    def test_a_lua_run_that_hangs_is_not_made_again(self):
        out = io.StringIO()
        with redirect_stdout(out), self.assertRaises(SystemExit):
            self.ardour.run("session s", ["sh", "-c", "echo loading; exec sleep 30"])
        self.assertEqual(self.ardour.retried, [])


def cpuinfo(flags, key="flags"):
    """A /proc/cpuinfo text of two processors with these flags."""
    return "".join("processor\t: %d\nvendor_id\t: AuthenticAMD\n%s\t\t: %s\nbugs\t\t: sysret_ss_attrs\n\n"
                   % (n, key, flags) for n in range(2))


# /proc/cpuinfo flags of CPUs of four generations (abridged), with what Ardour
# 7.3 detects on them: 223 and 95 as its own detection reported on an EPYC with
# AVX-512F and with that flag taken out; the others from its flag table (FTZ,
# DAZ, SSE, SSE2 = 15; AVX 16; FMA 64).
AVX512_CPU = "fpu sse sse2 fxsr ssse3 sse4_1 sse4_2 avx f16c fma avx2 avx512f avx512dq avx512bw avx512vl"
CPUS = [
    ("AVX-512F", AVX512_CPU, 223),
    ("AVX2 and FMA", "fpu fxsr sse sse2 ssse3 sse4_1 avx fma avx2", 95),
    ("AVX without FMA", "fpu fxsr sse sse2 avx", 31),
    ("SSE2 only", "fpu fxsr sse sse2", 15),
    ("AVX-512 FP16 named but not AVX-512F", "fpu fxsr sse sse2 avx fma avx512fp16", 95),
]
V73 = "ardour-utils version 7.3.0~ds0\n"


class FpuChoice(unittest.TestCase):
    def test_what_ardour_detects(self):
        for name, flags, detected in CPUS:
            with self.subTest(name):
                self.assertEqual(daw.ardour_detects(daw.cpu_flags(cpuinfo(flags))), detected)

    def test_only_an_affected_ardour_on_an_avx512f_cpu_is_steered(self):
        cases = [
            ("7.3 with AVX-512F", V73, cpuinfo(AVX512_CPU), {}, {"ARDOUR_FPU_FLAGS": "95"}, "less AVX-512F"),
            ("8.4 with AVX-512F", "ardour-utils version 8.4.0\n", cpuinfo(AVX512_CPU), {}, {"ARDOUR_FPU_FLAGS": "95"},
             "Ardour 8.4's"),
            ("7.3 without AVX-512F", V73, cpuinfo(CPUS[1][1]), {}, {}, "no AVX-512F"),
            ("7.3, AVX-512 FP16 but no AVX-512F", V73, cpuinfo(CPUS[4][1]), {}, {}, "no AVX-512F"),
            ("8.5 with AVX-512F", "ardour-utils version 8.5.0\n", cpuinfo(AVX512_CPU), {}, {}, "mended"),
            ("10.0 with AVX-512F", "Ardour version 10.0\n", cpuinfo(AVX512_CPU), {}, {}, "mended"),
            ("version unreadable", "ardour7-export: not found", cpuinfo(AVX512_CPU), {}, {}, "unknown"),
            ("an ARM CPU", V73, cpuinfo("fp asimd evtstrm aes", key="Features"), {}, {}, "no AVX-512F"),
            ("no /proc/cpuinfo", V73, "", {}, {}, "no AVX-512F"),
            ("the user's own flags", V73, cpuinfo(AVX512_CPU), {"ARDOUR_FPU_FLAGS": "223"}, {}, "as it stands"),
        ]
        for name, version, info, environ, env, says in cases:
            with self.subTest(name):
                got, why = daw.fpu_choice(version, info, environ)
                self.assertEqual(got, env)
                self.assertIn(says, why)

    def test_nothing_but_avx512f_is_taken_from_any_cpu(self):
        names = ["sse", "fxsr", "sse2", "avx", "fma", "avx512f"]
        for n in range(len(names) + 1):
            for flags in itertools.combinations(names, n):
                detected = daw.ardour_detects(set(flags))
                env, _ = daw.fpu_choice(V73, cpuinfo(" ".join(flags)), {})
                if "avx512f" not in flags:
                    self.assertEqual(env, {}, flags)
                else:
                    self.assertTrue(detected & 0x80, flags)
                    self.assertEqual(int(env["ARDOUR_FPU_FLAGS"]), detected - 0x80, flags)

    def test_every_ardour_run_gets_the_flags(self):
        home = tempfile.mkdtemp()
        ardour = daw.Ardour(home, home, {"ARDOUR_FPU_FLAGS": "95"})
        with redirect_stdout(io.StringIO()):
            out = ardour.run("export of s", ["sh", "-c", 'echo "* Done. flags=$ARDOUR_FPU_FLAGS"'], done="* Done.")
        self.assertIn("flags=95", out)


if __name__ == "__main__":
    unittest.main()
