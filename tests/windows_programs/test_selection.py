"""Selections in the real file dialog of the Windows build, with a helper
playing the user: it types the path into the dialog and presses Open. Under
Wine the dialog shows on a virtual display (Xvfb)."""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from windows_host import HOST, WIN_DIR, WindowsPosebridge, windows_path

STANDINS = os.path.join(WIN_DIR, "standins")
TITLE = "Select Opentrack Executable"


def let_go(release):
    open(release, "a").close()


@unittest.skipIf(HOST.display_missing(), HOST.display_missing())
@unittest.skipUnless(os.path.exists(os.path.join(STANDINS, "dialog_driver.exe")),
                     "the windows preset with its helpers is not built")
class Selection(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-select-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # Under Wine a session keeps the display it was started with: a
        # session that earlier tests began without one can show no dialog,
        # and one left behind with this display would outlive it.
        self.shown = self.enterContext(HOST.display())
        self.chosen = os.path.join(self.tmp, "opentrack dir", "opentrack.exe")
        os.makedirs(os.path.dirname(self.chosen))
        shutil.copy(os.path.join(STANDINS, "tasklist.exe"), self.chosen)

    def program(self):
        return WindowsPosebridge(appdata=os.path.join(self.tmp, "AppData"), env=self.shown)

    def helper(self, name, *args, **kw):
        proc = HOST.start(os.path.join(STANDINS, name), args, env=self.shown, **kw)
        self.addCleanup(HOST.end, proc, name)
        return proc

    def select(self, pb):
        """Selects self.chosen for opentrack; gives the reply and the time
        at which the dialog was left."""
        driver = self.helper("dialog_driver.exe", TITLE, windows_path(self.chosen))
        reply = pb.get("/select-file?type=opentrack", timeout=180)
        self.assertEqual(driver.wait(timeout=60), 0, "the dialog never came")
        return reply

    def test_the_dialog_opens_beside_the_current_choice(self):
        # Only a bare name is typed: the dialog finds it in the folder it
        # opened in, which must be that of the stored path.
        folder = os.path.join(self.tmp, "Папка opentrack")
        os.makedirs(folder)
        shutil.copy(self.chosen, os.path.join(folder, "opentrack.exe"))
        shutil.copy(self.chosen, os.path.join(folder, "другой.exe"))
        with self.program() as pb:
            pb.write_config("host=localhost\nopentrack_path=" +
                            windows_path(os.path.join(folder, "opentrack.exe")))
            driver = self.helper("dialog_driver.exe", TITLE, "другой.exe")
            reply = pb.get("/select-file?type=opentrack", timeout=180)
            self.assertEqual(driver.wait(timeout=60), 0, "the dialog never came")
            expected = windows_path(os.path.join(folder, "другой.exe"))
            self.assertEqual(reply.text, "Selected file: " + expected)
            settings = json.loads(pb.get("/settings").text)
            self.assertEqual(settings["opentrackPath"], expected)

    def hold_config(self, pb):
        """Holds config.cfg open from a Windows process, as a virus scanner
        would; gives the file whose creation lets go. It must let go before
        the program is stopped: while any Windows process runs, Wine's own
        services live on, holding the program's output pipes."""
        release = os.path.join(self.tmp, "release")
        holder = self.helper("hold_open.exe", windows_path(pb.config_file), windows_path(release),
                             stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 30)
        self.addCleanup(let_go, release)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        return release

    def test_a_file_held_open_for_a_moment_is_still_replaced(self):
        with self.program() as pb:
            pb.write_config(b"host=localhost\nport=4242")
            release = self.hold_config(pb)
            # Open is pressed while the file is held; the holder lets go a
            # second later, well inside the rewrite's two seconds of retries.
            driver_done = threading.Event()

            def let_go_later():
                driver_done.wait(120)
                time.sleep(1.0)
                let_go(release)

            threading.Thread(target=let_go_later, daemon=True).start()
            driver = self.helper("dialog_driver.exe", TITLE, windows_path(self.chosen))
            threading.Thread(target=lambda: (driver.wait(), driver_done.set()),
                             daemon=True).start()
            try:
                reply = pb.get("/select-file?type=opentrack", timeout=180)
            finally:
                let_go(release)
            self.assertTrue(driver_done.is_set())
            self.assertEqual(reply.text, "Selected file: " + windows_path(self.chosen))
            with open(pb.config_file, "rb") as f:
                lines = sorted(f.read().split(b"\n"))
            self.assertEqual(lines, [b"host=localhost",
                                     b"opentrack_path=" + windows_path(self.chosen).encode(),
                                     b"port=4242"])
            self.assertEqual(self.stray_files(pb), [])

    def test_a_file_held_open_for_good_fails_the_rewrite_after_the_retries(self):
        with self.program() as pb:
            pb.write_config(b"host=localhost\nport=4242")
            release = self.hold_config(pb)
            started = time.monotonic()
            try:
                reply = self.select(pb)
            finally:
                let_go(release)
            self.assertGreater(time.monotonic() - started, 2.0, "gave up before the retries")
            self.assertTrue(reply.text.startswith("Failed to update config file: rename "),
                            reply.text)
            with open(pb.config_file, "rb") as f:
                self.assertEqual(f.read(), b"host=localhost\nport=4242")
            self.assertEqual(self.stray_files(pb), [])

    @staticmethod
    def stray_files(pb):
        folder = os.path.dirname(pb.config_file)
        return sorted(set(os.listdir(folder)) - {"config.cfg"})


if __name__ == "__main__":
    unittest.main()
