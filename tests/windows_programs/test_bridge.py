"""The bridge of the Windows build: it loads the Windows stand-in
client library, registers with it and streams exact datagrams to a receiver
on this machine. A stand-in tasklist on the Windows PATH reports TrackIR."""

import functools
import os
import re
import shutil
import socket
import struct
import tempfile
import threading
import time
import unittest

from windows_host import HOST, WIN_DIR, WindowsPosebridge, harness, windows_path, wine_only

SIM = os.path.join(WIN_DIR, "sim", "trackir")
TASKLIST = os.path.join(WIN_DIR, "standins", "tasklist.exe")
BARE_LOOP = os.path.join(WIN_DIR, "bench", "bench_loops.exe")
BUILD = os.environ.get("POSEBRIDGE_BUILD_DIR", "")

RAW = "327.55,100,-0,16383,100,-0"
EXPECTED = struct.pack("<6d", 1.0, 0.3052968978881836, -0.0, 180.0, 1.098699927330017, -0.0)
TASKLIST_TEXT = (
    "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n")


@functools.lru_cache(maxsize=None)
def bare_loop_rate(seconds=3):
    """Cycles a second of the poller's sleep alone on this host: what the
    program's rate must be held against, since Wine's timers fall well short
    of 165 a second."""
    with tempfile.TemporaryDirectory(prefix="posebridge-windows-bare-") as tmp:
        out = os.path.join(tmp, "ends.bin")
        HOST.run(BARE_LOOP, ["bare", str(seconds), windows_path(out)], timeout=120, check=True)
        with open(out, "rb") as f:
            data = f.read()
    ends = struct.unpack(f"<{len(data) // 8}Q", data)
    return (len(ends) - 1) / ((ends[-1] - ends[0]) / 1e9)


def free_udp_port():
    """A loopback UDP port that nothing listens on."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_counts(pb):
    """Threads and descriptors (handles on Windows) of the program's run."""
    return HOST.process_counts(pb.proc, "posebridge.exe")


def steady(measure, until=lambda value: False, timeout=15):
    """measure() once until() holds for it, or else once it has not changed
    for a second (threads of earlier requests end on their own)."""
    last, since = measure(), time.monotonic()
    deadline = since + timeout
    while not until(last) and time.monotonic() - since < 1 and time.monotonic() < deadline:
        time.sleep(0.05)
        now = measure()
        if now != last:
            last, since = now, time.monotonic()
    return last


def route_suffix():
    for folder in (WIN_DIR, BUILD):
        header = os.path.join(folder, "generated", "routes", "route_suffix.h")
        if os.path.exists(header):
            with open(header) as f:
                return re.search(r'kRouteSuffix = "([a-z0-9]{10})"', f.read()).group(1)
    raise unittest.SkipTest("no generated route suffix")


built = unittest.skipUnless(
    os.path.exists(os.path.join(SIM, "NPClient64.dll")) and os.path.exists(TASKLIST) and
    os.path.exists(BARE_LOOP), "the windows preset with its stand-ins is not built")


class WindowsBridgeCase(unittest.TestCase):
    """The Windows program with the stand-ins, a receiver and the routes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-bridge-")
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

    def program(self, **env):
        return WindowsPosebridge(
            appdata=os.path.join(self.tmp, "AppData"), path_dirs=[self.stand_ins],
            env={"NPSIM_RAW": RAW, "NPSIM_LOG": windows_path(self.calls), "NPSIM_FAIL": None,
                 **env})

    def receive(self, timeout=10.0):
        self.receiver.settimeout(timeout)
        try:
            return self.receiver.recv(2048)
        except socket.timeout:
            return None

    def bind_receiver(self, port):
        self.receiver.close()
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.receiver.close)
        self.receiver.bind(("127.0.0.1", port))


@built
class WindowsBridge(harness.BridgeStatusChecks, WindowsBridgeCase):

    def test_registers_streams_exact_datagrams_and_stops(self):
        # What this host can do (under Wine, far less than 165 a second).
        floor = 0.6 * bare_loop_rate()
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
            print(f"\n{rate:.1f} datagrams a second, floor {floor:.1f}")
            # Wine refuses the power throttling opt-out; the rate must not mind.
            self.assertGreater(rate, floor)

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

    def full_rate_of_exact_poses(self, seconds, pb):
        """Every datagram for `seconds` from the first is the pose; gives the rate."""
        self.assertEqual(self.receive(), EXPECTED, pb.stdout.text() + pb.stderr.text())
        received, started = 0, time.monotonic()
        while time.monotonic() - started < seconds:
            self.assertEqual(self.receive(), EXPECTED)
            received += 1
        return received / (time.monotonic() - started)

    def test_poses_flow_once_a_receiver_listens_even_late_or_after_a_restart(self):
        # What this host can do; a sender that has ended gives none.
        floor = 0.6 * bare_loop_rate()
        port = free_udp_port()
        with self.program() as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={self.port}\r\n"
                            f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")
            # A first run makes what lives as long as the process.
            self.assertEqual(pb.post(self.run_route, timeout=60).status, 200)
            self.assertEqual(self.receive(), EXPECTED, pb.stdout.text() + pb.stderr.text())
            self.assertEqual(pb.post(self.stop_route, timeout=30).status, 200)
            baseline = steady(lambda: process_counts(pb))
            # The stop may have caught the first run's sender with a frame in
            # hand: that one line belongs to the stop, not to what follows.
            first_run = len(pb.stdout.lines)

            pb.write_config(f"host=127.0.0.1\r\nport={port}\r\n"
                            f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")
            self.assertEqual(pb.post(self.run_route, timeout=60).status, 200)
            time.sleep(2)  # every datagram meanwhile is refused
            self.bind_receiver(port)
            rate = self.full_rate_of_exact_poses(3, pb)
            print(f"\nafter a late receiver: {rate:.1f} datagrams a second, "
                  f"floor {floor:.1f}")
            self.assertGreater(rate, floor)

            self.receiver.close()  # opentrack's tracking stopped...
            time.sleep(0.5)
            self.bind_receiver(port)  # ...and started again
            self.assertGreater(self.full_rate_of_exact_poses(1, pb), floor)
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines[first_run:])

            reply = pb.post(self.stop_route, timeout=30)
            self.assertEqual((reply.status, reply.body), (200, b"Application stopped"))
            # The host's own threads and descriptors may have gone meanwhile.
            threads, fds = steady(lambda: process_counts(pb),
                                  until=lambda now: now[0] <= baseline[0] and now[1] <= baseline[1])
            self.assertLessEqual(threads, baseline[0], "a thread of the run is left")
            self.assertLessEqual(fds, baseline[1], "a descriptor of the run is left")
            time.sleep(0.2)
            while self.receive(0.1) is not None:
                pass
            self.assertIsNone(self.receive(0.5), "datagrams after the stop")
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines[first_run:])

    def test_default_folder_is_checked_doubled_and_the_refusal_answered_then_a_line_ends(self):
        with self.program() as pb:
            pb.write_config("host=localhost\r\nport=4242\r\n"
                            "trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5")
            line = ("[FAIL] NPClient64.dll does not exist in: "
                    "C:\\\\Program Files (x86)\\\\NaturalPoint\\\\TrackIR5")
            self.assert_refused(pb.post(self.run_route, timeout=30), line)
            pb.stdout.wait_for("Press [Enter] to exit", timeout=60)
            self.assertIn(line, pb.stdout.lines)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            pb.send_line()
            self.assertEqual(pb.wait(timeout=60), 1)


    def test_a_folder_windows_refuses_is_not_a_missing_library(self):
        # Quotes make the name invalid (ERROR_INVALID_NAME), and bytes that
        # are not UTF-8 have no UTF-16 form: neither says the library is
        # missing, so the load meets the problem and names it.
        folder = windows_path(SIM)
        for configured in (b'"' + folder.encode() + b'"', folder.encode() + b"\\\xff"):
            with self.subTest(configured=configured), self.program() as pb:
                pb.write_config(b"host=127.0.0.1\r\nport=4242\r\ntrackir_path=" + configured)
                reply = pb.post(self.run_route, timeout=30)
                pb.stdout.wait_for("Press [Enter] to exit", timeout=60)
                fail = [line for line in pb.stdout.lines if line.startswith("[FAIL]")]
                self.assertEqual(len(fail), 1, pb.stdout.text())
                self.assertTrue(fail[0].startswith("[FAIL] Failed to load "), fail[0])
                self.assertNotIn("does not exist", fail[0])
                self.assert_refused(reply, fail[0])
                pb.send_line()
                self.assertEqual(pb.wait(timeout=60), 1)
            self.assertFalse(os.path.exists(self.calls), "the library was called")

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


@built
class WindowsBridgeHealth(harness.BridgeStatusChecks, WindowsBridgeCase):
    """GET /bridge-status of the Windows build: what the page tells the
    player about opentrack, TrackIR and the sender."""

    def write_config(self, pb, host, port):
        pb.write_config(f"host={host}\r\nport={port}\r\n"
                        f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")

    def test_receiver_and_record_as_opentrack_and_trackir_come_and_go(self):
        floor = 0.6 * bare_loop_rate()
        port = free_udp_port()
        freeze = os.path.join(self.tmp, "frozen")
        with self.program(NPSIM_RAW=None, NPSIM_FREEZE=windows_path(freeze)) as pb:
            self.write_config(pb, "127.0.0.1", port)
            self.assertEqual(self.status(pb)["running"], False)
            self.assertEqual(pb.post(self.run_route, timeout=60).status, 200)
            status = self.wait_status(pb, "not listening", lambda s: s["receiver"] == "not-listening")
            self.assertEqual((status["running"], status["destination"], status["sender"]),
                             (True, f"127.0.0.1:{port}", "running"))

            self.bind_receiver(port)
            status = self.wait_status(pb, "listening at the host's full rate",
                                      lambda s: s["receiver"] == "listening" and
                                      s["posesPerSecond"] > floor, within=3.0)
            self.assertEqual(status["trackir"], "fresh")
            # The stand-in renews its record at every call: every pose is new.
            self.assertLessEqual(abs(status["trackirFramesPerSecond"] - status["posesPerSecond"]), 2,
                                 status)

            open(freeze, "w").close()
            self.wait_status(pb, "stalled", lambda s: s["trackir"] == "stalled")
            os.remove(freeze)
            self.wait_status(pb, "fresh again", lambda s: s["trackir"] == "fresh")

            self.receiver.close()
            status = self.wait_status(pb, "not listening again",
                                      lambda s: s["receiver"] == "not-listening")
            self.assertEqual(status["sender"], "running")
            # The sender runs to the stop, and the stop, which joins it
            # before closing its socket, ends it without a send error.
            self.assertEqual(pb.post(self.stop_route, timeout=30).status, 200)
            self.assertEqual(self.status(pb)["running"], False)
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines)

    @wine_only("a network of its own, whose routes the test changes, is Linux's")
    def test_a_write_that_fails_ends_the_sender_with_its_reason(self):
        bare_loop_rate()  # measured in the machine's own network, once
        # Wine's server makes the sockets, so it must start inside the
        # network of the test, and end with it.
        HOST.end_session()
        try:
            with harness.private_network():
                harness.ip("route", "add", "192.0.2.0/24", "dev", "lo")
                with self.program() as pb:
                    self.write_config(pb, "192.0.2.1", 4242)
                    self.assertEqual(pb.post(self.run_route, timeout=60).status, 200)
                    status = self.wait_status(pb, "sending", lambda s: s["posesPerSecond"] > 0,
                                              within=3.0)
                    self.assertEqual(status["receiver"], "unknown")
                    harness.ip("route", "replace", "unreachable", "192.0.2.0/24")
                    status = self.wait_status(pb, "ended", lambda s: s["sender"] == "ended")
                    self.assertTrue(status["senderError"])
                    self.assertTrue(status["running"], "only a stop ends the run")
                    self.assertEqual(
                        pb.stdout.lines.count("[Info] Unable to send data over UDP"), 1)
                    print(f"\nthe sender ended with: {status['senderError']}")
                    self.assertEqual(pb.post(self.stop_route, timeout=30).status, 200)
                    self.assertEqual(self.status(pb)["running"], False)
        finally:
            HOST.end_session()
