"""Checks of Windows-only code through its seams, run under Wine on a
virtual display (Xvfb), since they make windows: each program in the checks
folder of the windows preset's build ends with 0, or names what failed."""

import os
import shutil
import unittest

from wine_harness import WIN_DIR, VirtualDisplay, end_wine_session, ensure_prefix, run_wine

CHECKS = os.path.join(WIN_DIR, "checks")


@unittest.skipUnless(shutil.which("Xvfb") and os.path.isdir(CHECKS),
                     "needs Xvfb and the windows preset with its checks")
class WindowsChecks(unittest.TestCase):
    def setUp(self):
        ensure_prefix()
        # Wine's session keeps the display it was started with.
        end_wine_session()
        self.display = VirtualDisplay().__enter__()
        self.addCleanup(self.display.__exit__)
        self.addCleanup(end_wine_session)

    def test_the_file_dialogs_owner(self):
        self.run_check("dialog_owner.exe")

    def test_the_file_dialogs_starting_folder(self):
        self.run_check("dialog_start.exe")

    def test_the_message_of_a_port_in_use_or_reserved(self):
        self.run_check("listen_failure.exe")

    def run_check(self, name):
        done = run_wine([os.path.join(CHECKS, name)], timeout=120,
                        env={"DISPLAY": self.display.display})
        output = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, output + done.stderr.decode("utf-8", "replace"))
        self.assertEqual(output.strip(), "ok")


if __name__ == "__main__":
    unittest.main()
