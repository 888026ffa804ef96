"""The bridge of the Windows build under Wine: it loads the Windows stand-in
client library, registers with it and streams exact datagrams to a receiver
on this machine. A stand-in tasklist on the Windows PATH reports TrackIR."""

import os
import re
import shutil
import socket
import struct
import tempfile
import threading
import time
import unittest

from wine_harness import WIN_DIR, WinePosebridge, windows_path

SIM = os.path.join(WIN_DIR, "sim", "trackir")
TASKLIST = os.path.join(WIN_DIR, "standins", "tasklist.exe")
BUILD = os.environ.get("POSEBRIDGE_BUILD_DIR", "")

RAW = "327.55,100,-0,16383,100,-0"
EXPECTED = struct.pack("<6d", 1.0, 0.3052968978881836, -0.0, 180.0, 1.098699927330017, -0.0)
TASKLIST_TEXT = (
    "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n")


def route_suffix():
    for folder in (WIN_DIR, BUILD):
        header = os.path.join(folder, "generated", "bridge", "route_suffix.h")
        if os.path.exists(header):
            with open(header) as f:
                return re.search(r'kRouteSuffix = "([a-z0-9]{10})"', f.read()).group(1)
    raise unittest.SkipTest("no generated route suffix")


@unittest.skipUnless(os.path.exists(os.path.join(SIM, "NPClient64.dll")) and
                     os.path.exists(TASKLIST),
                     "the windows preset with its stand-ins is not built")
class BridgeUnderWine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-wine-bridge-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.stand_ins = os.path.join(self.tmp, "stand-ins")
        os.makedirs(self.stand_ins)
        shutil.copy(TASKLIST, self.stand_ins)
        with open(os.path.join(self.stand_ins, "tasklist.txt"), "w", newline="") as f:
            f.write(TASKLIST_TEXT)
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.receiver.close)
        self.receiver.bind(("127.0.0.1", 0))
        self.port = self.receiver.getsockname()[1]
        self.calls = os.path.join(self.tmp, "calls.log")
        suffix = route_suffix()
        self.run_route = "/run-application-" + suffix
        self.stop_route = "/stop-application-" + suffix

    def program(self):
        return WinePosebridge(
            appdata=os.path.join(self.tmp, "AppData"), winepath=[self.stand_ins],
            env={"NPSIM_RAW": RAW, "NPSIM_LOG": windows_path(self.calls), "NPSIM_FAIL": None})

    def receive(self, timeout=10.0):
        self.receiver.settimeout(timeout)
        try:
            return self.receiver.recv(2048)
        except socket.timeout:
            return None

    def test_registers_streams_exact_datagrams_and_stops(self):
        with self.program() as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={self.port}\r\n"
                            f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")
            reply = pb.post(self.run_route, timeout=60)
            self.assertEqual((reply.status, reply.body), (200, b"Application started"),
                             pb.stdout.text() + pb.stderr.text())
            first = self.receive()
            self.assertEqual(first, EXPECTED)
            started = time.monotonic()
            received = 1
            while time.monotonic() - started < 3:
                self.assertEqual(self.receive(), EXPECTED)
                received += 1
            rate = received / (time.monotonic() - started)
            print(f"\nunder Wine: {rate:.1f} datagrams a second")  # a figure, not a check

            with open(self.calls) as f:
                calls = [line.rstrip("\n") for line in f]
            self.assertEqual(calls[:6], [
                "NP_GetSignature address",
                # Wine's console has no window; whatever handle it gives is
                # registered as it is.
                calls[1],
                "NP_RequestData 119",
                "NP_RegisterProgramProfileID 3750",
                "NP_StopCursor ",
                "NP_StartDataTransmission "])
            self.assertRegex(calls[1], r"^NP_RegisterWindowHandle \d+$")
            self.assertIn("[OK] TrackIR is running", pb.stdout.lines)
            self.assertIn(f"[OK] Opened connection on 127.0.0.1:{self.port} for OpenTrack",
                          pb.stdout.lines)

            reply = pb.post(self.stop_route, timeout=30)
            self.assertEqual((reply.status, reply.body), (200, b"Application stopped"))
            time.sleep(0.2)
            while self.receive(0.1) is not None:
                pass
            self.assertIsNone(self.receive(0.5), "datagrams after the stop")

    def test_default_folder_is_checked_doubled_and_the_failure_waits_for_a_line(self):
        with self.program() as pb:
            pb.write_config("host=localhost\r\nport=4242\r\n"
                            "trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5")
            threading.Thread(target=self.post_ignoring_outcome, args=(pb,), daemon=True).start()
            pb.stdout.wait_for("Press [Enter] to exit", timeout=60)
            self.assertIn("[FAIL] NPClient64.dll does not exist in: "
                          "C:\\\\Program Files (x86)\\\\NaturalPoint\\\\TrackIR5", pb.stdout.lines)
            pb.send_line()
            self.assertEqual(pb.wait(timeout=60), 1)


    def test_failing_tasklist_ends_the_program_at_once(self):
        with open(os.path.join(self.stand_ins, "tasklist.status"), "w") as f:
            f.write("1")
        with self.program() as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={self.port}\r\n"
                            f"trackir_path={windows_path(SIM)}")
            threading.Thread(target=self.post_ignoring_outcome, args=(pb,), daemon=True).start()
            self.assertEqual(pb.wait(timeout=60), 1)
            line = pb.stdout.lines[-1]
            self.assertTrue(line.startswith("Failed to get processes: "), pb.stdout.text())
            self.assertNotIn("Press [Enter] to exit", pb.stdout.lines)
            self.assertFalse(os.path.exists(self.calls), "the library was called")

    def post_ignoring_outcome(self, pb):
        try:
            pb.post(self.run_route, timeout=120)
        except Exception:  # noqa: BLE001  (no reply is the point)
            pass


if __name__ == "__main__":
    unittest.main()
