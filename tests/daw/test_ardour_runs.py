#!/usr/bin/env python3
"""How the DAW test treats an Ardour run that ends short, with stand-in commands for Ardour's tools: an
abort or a crash fails it at once, and so do another exit, a missing end line and a hang once the render
has started, and a run in which liblrdf reported an XML error, however it ended; only an export that hangs
before its first progress line is made again, and named."""
import io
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


if __name__ == "__main__":
    unittest.main()
