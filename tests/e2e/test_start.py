"""The program's start as a process: what a run writes to its output streams and how a start that
cannot go on ends."""

import os
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProgramTestCase

RUN_FAILURE = "error while running lumivaro: "
NO_DISPLAY = ":987"  # nothing listens there inside the suite's namespace


class Output(ProgramTestCase):
    def test_a_normal_run_writes_nothing_unless_debugging(self):
        for debug in (False, True):
            with self.subTest(debug=debug):
                program = self.launch([], home=harness.Home(), env={"LUMIVARO_DEBUG": "1" if debug else None})
                program.wait_for_window("main", visible=True, timeout=30)
                program.wait_for_url("site", HOME_URL, timeout=20)
                program.eval("site", "location.href = '/a'; null")
                program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=20)
                self.assertEqual(program.quit(), 0)
                if debug:
                    # The toolkit's notes print again: the suite runs the engine without its sandbox.
                    self.assertIn("Sandboxing disabled by user", program.output())
                else:
                    self.assertEqual(program.output(), "")


class FailedStart(ProgramTestCase):
    def test_no_display_ends_with_the_message_and_status_one_whatever_toolkit_options_say(self):
        # The toolkit's own options in the arguments have no effect: offscreen would start without a display.
        for args in ([], ["-platform", "offscreen"], ["--platform", "offscreen"], ["-display", os.environ["DISPLAY"]]):
            with self.subTest(args=args):
                done = self.run_program(args, env={"DISPLAY": NO_DISPLAY}, timeout=30)
                self.assertEqual(done.returncode, 1, done.stdout[-2000:])
                lines = done.stdout.splitlines()
                self.assertEqual(len(lines), 1, done.stdout)
                self.assertTrue(lines[0].startswith(RUN_FAILURE + "cannot open the desktop display"), lines[0])
                self.assertIn(NO_DISPLAY, lines[0])


if __name__ == "__main__":
    unittest.main()
