"""The harness's second run of a test whose page process crashed: once, only on the launcher's
own line for it, from a fresh folder, and with the second run's outcome reported as the test's."""
import contextlib
import io
import os
import shutil
import tempfile
import unittest

from harness import PAGE_CRASHED, PlayerTest

# How the scripted test's runs end, one string per run.
LOG_OF = {
    "crash": f"Gtk-WARNING **: locale\n{PAGE_CRASHED}\n",
    "out of memory": "Larkspur: the page process ended (out of memory)\n",
    "crash quoted": f"renderer said: {PAGE_CRASHED}\n",
}


def scripted(script, roots):
    """A player test whose runs end as the script says, without a display or a launcher; each
    run adds its folder to `roots`."""

    class Scripted(PlayerTest):
        def setUp(self):
            self.root = tempfile.mkdtemp(prefix="lrk-harness-")
            self.addCleanup(shutil.rmtree, self.root, True)
            self.release = self.display = None
            self.players = []
            self.addCleanup(self.quit_players)

        def test_scripted(self):
            run = script[len(roots)]
            roots.append(self.root)
            self.assertEqual(os.listdir(self.root), [], "each run starts in an empty folder")
            player = self.player()
            with open(player.log, "w", encoding="utf-8") as f:
                f.write(LOG_OF.get(run, "session started\n"))
            if run == "skip":
                self.skipTest("scripted")
            if run != "pass":
                raise AssertionError("session deleted because of page crash or hang")

    return Scripted("test_scripted")


class RetryAfterPageCrash(unittest.TestCase):

    def run_script(self, script):
        roots = []
        stream = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()) as printed:
            result = unittest.TextTestRunner(stream=stream, verbosity=2).run(
                scripted(script, roots))
        return result, roots, printed.getvalue(), stream.getvalue()

    def test_only_a_crashed_page_runs_the_test_again_and_only_once(self):
        # script, runs made, test passed
        cases = [
            (["crash", "pass"], 2, True),
            (["crash", "crash"], 2, False),
            (["crash", "fail"], 2, False),
            (["fail", "pass"], 1, False),
            (["out of memory", "pass"], 1, False),
            (["crash quoted", "pass"], 1, False),
            (["pass"], 1, True),
        ]
        for script, runs, passed in cases:
            with self.subTest(script=script):
                result, roots, printed, report = self.run_script(script)
                self.assertEqual(len(roots), runs)
                self.assertEqual(len(set(roots)), runs, "a second run gets a folder of its own")
                self.assertFalse(any(os.path.exists(root) for root in roots))
                self.assertEqual(result.testsRun, 1)
                self.assertEqual(result.wasSuccessful(), passed, report)
                self.assertEqual(len(result.failures), 0 if passed else 1)
                self.assertEqual("RETRIED" in printed, runs == 2)
                if runs == 2:
                    self.assertIn("session deleted because of page crash or hang", printed)

    def test_a_skip_stays_a_skip(self):
        result, roots, _, report = self.run_script(["skip"])
        self.assertEqual((len(roots), len(result.skipped), result.wasSuccessful()),
                         (1, 1, True))
        self.assertIn("OK (skipped=1)", report)


if __name__ == "__main__":
    unittest.main()
