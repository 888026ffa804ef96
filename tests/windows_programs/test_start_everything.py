""""Start everything" of the Windows build, run by autostart: the
stand-in PowerShell plays each launch, the stand-in tasklist shows what
runs, and TrackIR's process appears in the list only a few seconds after its
launch, as behind a slow start, so that the bridge's start is tried again
meanwhile, without a word."""

import os
import shutil
import socket
import tempfile
import threading
import time
import unittest

from test_bridge import EXPECTED, RAW, SIM
from test_programs import STANDINS, TASKLIST_HEADER, StandInFolder, start_process_command
from windows_host import WindowsPosebridge, windows_path

LINE = "[Info] Start everything: "
TRACKIR_LINE = "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n"
# How long after its launch TrackIR shows in the process list.
LATE_SECONDS = 4


@unittest.skipUnless(os.path.exists(os.path.join(STANDINS, "powershell.exe"))
                     and os.path.exists(os.path.join(SIM, "NPClient64.dll")),
                     "the windows preset with its stand-ins is not built")
class Autostart(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-play-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.stand_ins = StandInFolder(self.tmp)
        self.stand_ins.set_tasklist(TASKLIST_HEADER)
        # A user folder with a non-ASCII name, as on many real machines.
        self.appdata = os.path.join(self.tmp, "Пример", "AppData")
        os.makedirs(self.appdata)
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.receiver.close)
        self.receiver.bind(("127.0.0.1", 0))
        self.opentrack = os.path.join(self.tmp, "opentrack", "opentrack.exe")
        os.makedirs(os.path.dirname(self.opentrack))
        with open(self.opentrack, "w") as f:
            f.write("stand-in\n")

    def receive(self, timeout):
        self.receiver.settimeout(timeout)
        try:
            return self.receiver.recv(2048)
        except socket.timeout:
            return None

    def trackir_shows_late(self, stop):
        """Once PowerShell has been asked to start TrackIR 5, its process
        joins the list LATE_SECONDS later."""
        while not stop.is_set() and not self.stand_ins.powershell_calls(1, timeout=0):
            time.sleep(0.1)
        if stop.wait(LATE_SECONDS):
            return
        with open(os.path.join(self.stand_ins.path, "tasklist.txt"), "ab") as f:
            f.write(TRACKIR_LINE.encode())

    def test_autostart_starts_trackir_the_bridge_and_opentrack_by_itself(self):
        pb = WindowsPosebridge(appdata=self.appdata, path_dirs=[self.stand_ins.path],
                            env={"NPSIM_RAW": RAW, "NPSIM_FAIL": None})
        # Written before the program starts, so nothing but autostart acts.
        pb.write_config(f"host=127.0.0.1\nport={self.receiver.getsockname()[1]}\n"
                        f"trackir_path={windows_path(SIM)}\n"
                        f"opentrack_path={windows_path(self.opentrack)}\nautostart=1")
        stop = threading.Event()
        late = threading.Thread(target=self.trackir_shows_late, args=(stop,), daemon=True)
        late.start()
        self.addCleanup(late.join)
        self.addCleanup(stop.set)
        with pb:
            self.assertEqual(self.receive(timeout=45), EXPECTED, pb.stdout.text() + pb.stderr.text())
            pb.stdout.wait_for(LINE + "all running", timeout=30)
            lines = pb.stdout.lines
            expected = [
                "Press 'Enter' to Exit application...",
                LINE + "starting TrackIR 5",
                LINE + "connecting to TrackIR",
                "[OK] TrackIR is running",
                "[OK] Connection to TrackIR established",
                "[OK] Opened connection on 127.0.0.1:",
                "Application started",
                LINE + "starting opentrack",
                LINE + "all running: press Start in opentrack",
            ]
            at = 0
            for text in expected:
                found = [i for i in range(at, len(lines)) if lines[i].startswith(text)]
                self.assertTrue(found, f"no {text!r} after line {at}:\n" + pb.stdout.text())
                at = found[0] + 1
            # The tries while TrackIR was not in the list left no trace.
            self.assertFalse([l for l in lines if l.startswith("[FAIL]")], pb.stdout.text())
            self.assertNotIn("Press [Enter] to exit", lines)
            self.assertEqual(lines.count("[OK] TrackIR is running"), 1)
            calls = self.stand_ins.powershell_calls(2)
            self.assertEqual(len(calls), 2)
            # TrackIR 5 first, opentrack last.
            commands = [start_process_command(windows_path(os.path.join(SIM, "TrackIR5.exe"))),
                        start_process_command(windows_path(self.opentrack))]
            self.assertEqual([call[3][:len(command)] for call, command in zip(calls, commands)],
                             commands)
            state = pb.get("/start-everything")
            self.assertEqual(state.text, '{"running": false, "step": "done", '
                             '"text": "All running: press Start in opentrack", "failure": null}')


if __name__ == "__main__":
    unittest.main()
