"""Checks of Windows-only code through its seams, which make windows: each
program in the checks folder of the windows preset's build ends with 0, or
names what failed. Under Wine they show on a virtual display (Xvfb)."""

import os
import unittest

from windows_host import HOST, WIN_DIR

CHECKS = os.path.join(WIN_DIR, "checks")


@unittest.skipIf(HOST.display_missing(), HOST.display_missing())
@unittest.skipUnless(os.path.isdir(CHECKS), "the windows preset with its checks is not built")
class WindowsChecks(unittest.TestCase):
    def setUp(self):
        self.shown = self.enterContext(HOST.display())

    def test_the_file_dialogs_owner(self):
        self.run_check("dialog_owner.exe")

    def test_the_file_dialogs_starting_folder(self):
        self.run_check("dialog_start.exe")

    def test_the_message_of_a_port_in_use_or_reserved(self):
        self.run_check("listen_failure.exe")

    def run_check(self, name):
        done = HOST.run(os.path.join(CHECKS, name), timeout=120, env=self.shown)
        output = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, output + done.stderr.decode("utf-8", "replace"))
        self.assertEqual(output.strip(), "ok")


if __name__ == "__main__":
    unittest.main()
