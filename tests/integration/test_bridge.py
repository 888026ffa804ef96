"""The bridge with the real program, the stand-in client library and a
stand-in TrackIR5.exe: registration, datagrams, start and stop, and every
failure path of a start."""

import http.client
import os
import re
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

import harness

BUILD = harness.BUILD_DIR
SIM = os.path.join(BUILD, "sim", "trackir")
MISSING_ENTRY = os.path.join(BUILD, "sim", "missing-entry")
TRACKIR5 = os.path.join(SIM, "TrackIR5.exe")


def route_suffix():
    with open(os.path.join(BUILD, "generated", "routes", "route_suffix.h")) as f:
        return re.search(r'kRouteSuffix = "([a-z0-9]{10})"', f.read()).group(1)


SUFFIX = route_suffix()
RUN = "/run-application-" + SUFFIX
STOP = "/stop-application-" + SUFFIX

# Raw x, y, z, yaw, pitch, roll and the datagram they must give.
RAW = "327.55,100,-0,16383,100,-0"
EXPECTED = struct.pack("<6d", 1.0, 0.3052968978881836, -0.0, 180.0, 1.098699927330017, -0.0)


# Datagrams a second that a sender writing every frame keeps up with ease: the
# poller gives a little under 165, and a busy shared machine some fewer. A
# sender that has ended gives none.
RATE_FLOOR = 100


def free_udp_port():
    """A loopback UDP port that nothing listens on."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def trackir_processes():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "TrackIR5.exe":
                    found.append(int(pid))
        except OSError:
            pass
    return found


def written_trackir_id(folder=SIM):
    """The process id that the stand-in TrackIR5.exe wrote beside itself,
    by which the stand-in library tells whether it runs."""
    try:
        with open(os.path.join(folder, "TrackIR5.pid")) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


class TrackIR5:
    """The stand-in TrackIR 5 process, running while the block lasts. Started
    only under the port lock, so other suites never see it."""

    def __enter__(self):
        self.start()
        return self

    def start(self):
        self.proc = subprocess.Popen([TRACKIR5])
        deadline = time.monotonic() + 5
        # Listed, and known to the stand-in library, which would otherwise
        # still go by the id of a TrackIR5.exe that ran before.
        while self.proc.pid not in trackir_processes() or written_trackir_id() != self.proc.pid:
            if time.monotonic() > deadline:
                raise AssertionError("stand-in TrackIR5.exe did not start")
            time.sleep(0.02)

    def end(self):
        self.proc.kill()
        self.proc.wait()

    def __exit__(self, *exc):
        self.end()


class Receiver:
    """A UDP socket standing in for opentrack."""

    def __init__(self, family=socket.AF_INET, host="127.0.0.1", port=0):
        self.sock = socket.socket(family, socket.SOCK_DGRAM)
        self.sock.bind((host, port))
        self.port = self.sock.getsockname()[1]

    def receive(self, timeout=5.0):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(2048)
        except socket.timeout:
            return None

    def drain(self):
        while self.receive(0.05) is not None:
            pass

    def close(self):
        self.sock.close()


def open_client_sockets(pid):
    """The inodes of the program's connections on port 8000 that their
    clients still hold open."""
    inodes = set()
    for table in ("tcp", "tcp6"):
        try:
            with open(f"/proc/{pid}/net/{table}") as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[1].endswith(":1F40") and fields[3] == "01":  # ESTABLISHED
                        inodes.add(fields[9])
        except FileNotFoundError:
            pass
    return inodes


def counts(pid):
    """The program's threads and descriptors, less the connections that
    clients keep open and the thread that serves each. Those come and go
    with the clients: a page of another program's run that outlived it, say,
    polls whichever program holds port 8000 next, on connections it keeps.
    A connection its client has closed still counts until the program lets
    it go."""
    held = open_client_sockets(pid)
    served = 0
    fds = os.listdir(f"/proc/{pid}/fd")
    for fd in fds:
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        served += link.startswith("socket:[") and link[8:-1] in held
    return len(os.listdir(f"/proc/{pid}/task")) - served, len(fds) - served


def steady_counts(pid, measure=counts, quiet=0.5, limit=10):
    """The counts (`measure`, threads and descriptors by default) once they
    have not changed for `quiet` seconds: connection threads of earlier
    requests end on their own."""
    last, since = measure(pid), time.monotonic()
    deadline = since + limit
    while time.monotonic() - since < quiet and time.monotonic() < deadline:
        time.sleep(0.05)
        now = measure(pid)
        if now != last:
            last, since = now, time.monotonic()
    return last


def wait_for_counts(pid, expected, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        now = counts(pid)
        if now == expected or time.monotonic() > deadline:
            return now
        time.sleep(0.05)


class BridgeTest(harness.BridgeStatusChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = harness.tempfile.mkdtemp(prefix="posebridge-bridge-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.receiver = Receiver()
        self.addCleanup(self.receiver.close)
        self.calls = os.path.join(self.tmp, "calls.log")

    def program(self, env=None, trackir_path=SIM, host="127.0.0.1", port=None):
        env = dict({"NPSIM_RAW": RAW, "NPSIM_LOG": self.calls, "NPSIM_FAIL": None,
                    "NPSIM_STAMPS": None, "NPSIM_CONTROL": None, "NPSIM_WATCH": None},
                   **(env or {}))
        pb = harness.Posebridge(env=env)
        pb.write_config(f"host={host}\nport={port or self.receiver.port}\n"
                        f"trackir_path={trackir_path}\nopentrack_path=\n")
        return pb

    def logged_calls(self):
        with open(self.calls) as f:
            return [line.rstrip("\n") for line in f]

    def post_in_background(self, pb, path):
        """Posts without waiting: gives a dict that gets 'reply' or 'error'."""
        outcome = {}

        def run():
            try:
                outcome["reply"] = pb.post(path, timeout=60)
            except (OSError, http.client.HTTPException) as error:
                outcome["error"] = error

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        outcome["thread"] = thread
        return outcome

    def assert_closed_without_reply(self, pb, path):
        with self.assertRaises((ConnectionError, http.client.HTTPException)):
            pb.post(path)

    def test_start_registers_streams_exact_bytes_and_stop_ends_them(self):
        with self.program() as pb, TrackIR5():
            reply = pb.post(RUN)
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.body, b"Application started")
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            for _ in range(20):
                self.assertEqual(self.receiver.receive(), EXPECTED)

            lines = pb.stdout.lines
            start = lines.index("[OK] TrackIR is running")
            self.assertEqual(lines[start:start + 4], [
                "[OK] TrackIR is running",
                "[OK] Connection to TrackIR established",
                f"[OK] Opened connection on 127.0.0.1:{self.receiver.port} for OpenTrack",
                "Application started"])
            calls = self.logged_calls()
            self.assertEqual(calls[:6], [
                "NP_GetSignature address",
                "NP_RegisterWindowHandle 0",
                "NP_RequestData 119",
                "NP_RegisterProgramProfileID 3750",
                "NP_StopCursor ",
                "NP_StartDataTransmission "])
            self.assertTrue(all(c == "NP_GetData address" for c in calls[6:]), calls[6:12])

            reply = pb.post(STOP)
            self.assertEqual((reply.status, reply.body), (200, b"Application stopped"))
            pb.stdout.wait_for("Application stopped")
            time.sleep(0.1)
            self.receiver.drain()  # datagrams sent before the reply
            self.assertIsNone(self.receiver.receive(0.5), "datagrams after the stop")
            # The sender is joined before its socket closes: a stop is no send error.
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines)
            self.assertEqual(pb.stderr.text(), "")

    def counts_after_a_first_run(self, pb):
        """The thread and descriptor counts once a first run has come and
        gone: it makes what lives as long as the process (the socket layer's
        own descriptors, the stand-in's call log)."""
        self.assertEqual(pb.post(RUN).status, 200)
        self.assertEqual(self.receiver.receive(), EXPECTED)
        self.assertEqual(pb.post(STOP).status, 200)
        return steady_counts(pb.proc.pid)

    def test_restarts_and_stops_leave_no_thread_or_socket_behind(self):
        with self.program() as pb, TrackIR5():
            pid = pb.proc.pid
            baseline = self.counts_after_a_first_run(pb)
            self.assertEqual(pb.post(RUN).status, 200)
            self.assertEqual(self.receiver.receive(), EXPECTED, pb.stdout.text())
            # A start while running replaces the run: registers again, and the
            # earlier run's threads and socket go.
            second = Receiver()
            self.addCleanup(second.close)
            pb.write_config(f"host=127.0.0.1\nport={second.port}\ntrackir_path={SIM}\n")
            self.assertEqual(pb.post(RUN).status, 200)
            self.assertEqual(second.receive(), EXPECTED, pb.stdout.text())
            self.receiver.drain()
            self.assertIsNone(self.receiver.receive(0.3), "the replaced run still sends")
            self.assertEqual(self.logged_calls().count("NP_RequestData 119"), 3)
            threads, fds = wait_for_counts(pid, (baseline[0] + 3, baseline[1] + 1))
            self.assertEqual((threads, fds), (baseline[0] + 3, baseline[1] + 1),
                             "one run: the poller, the sender, TrackIR's watcher, one socket")

            self.assertEqual(pb.post(STOP).status, 200)
            for _ in range(10):
                self.assertEqual(pb.post(RUN).status, 200)
                self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(wait_for_counts(pid, baseline), baseline)
            second.drain()
            self.assertIsNone(second.receive(0.3))

    def assert_full_rate_of_exact_poses(self, receiver, seconds, pb):
        """Every datagram for `seconds` from the first is the pose; gives the rate."""
        self.assertEqual(receiver.receive(), EXPECTED, pb.stdout.text())
        received, started = 0, time.monotonic()
        while time.monotonic() - started < seconds:
            self.assertEqual(receiver.receive(), EXPECTED)
            received += 1
        rate = received / (time.monotonic() - started)
        self.assertGreater(rate, RATE_FLOOR)
        return rate

    def test_poses_flow_once_a_receiver_listens_even_late_or_after_a_restart(self):
        port = free_udp_port()
        with self.program() as pb, TrackIR5():
            baseline = self.counts_after_a_first_run(pb)
            # The stop may have caught the first run's sender with a frame in
            # hand: that one line belongs to the stop, not to what follows.
            first_run = len(pb.stdout.lines)

            pb.write_config(f"host=127.0.0.1\nport={port}\ntrackir_path={SIM}\n")
            self.assertEqual(pb.post(RUN).status, 200)
            time.sleep(2)  # every datagram meanwhile is refused
            late = Receiver(port=port)
            self.addCleanup(late.close)
            rate = self.assert_full_rate_of_exact_poses(late, 3, pb)
            print(f"\nafter a late receiver: {rate:.1f} datagrams a second")

            late.close()  # opentrack's tracking stopped...
            time.sleep(0.5)
            late = Receiver(port=port)  # ...and started again
            self.addCleanup(late.close)
            self.assert_full_rate_of_exact_poses(late, 1, pb)
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines[first_run:])

            self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(wait_for_counts(pb.proc.pid, baseline), baseline)
            pb.stdout.wait_for("Application stopped")
            time.sleep(0.1)
            late.drain()
            self.assertIsNone(late.receive(0.5), "datagrams after the stop")
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines[first_run:])
            self.assertEqual(pb.stderr.text(), "")

    def test_concurrent_starts_and_stops_end_with_no_run_left(self):
        with self.program() as pb, TrackIR5():
            pid = pb.proc.pid
            baseline = self.counts_after_a_first_run(pb)
            failures = []

            def client():
                for _ in range(8):
                    for path in (RUN, STOP):
                        status = pb.post(path, timeout=60).status
                        if status != 200:
                            failures.append((path, status))

            clients = [threading.Thread(target=client) for _ in range(4)]
            for thread in clients:
                thread.start()
            for thread in clients:
                thread.join()
            self.assertEqual(failures, [])
            # Starts and stops take turns, and each client ends on a stop, so
            # the last of them all was a stop: no run is left.
            self.assertEqual(wait_for_counts(pid, baseline), baseline)
            self.receiver.drain()
            self.assertIsNone(self.receiver.receive(0.3), "a stopped run still sends")

    def test_trackir_not_running_is_answered_at_once_and_a_line_ends_with_1(self):
        with self.program() as pb:
            if trackir_processes():
                self.skipTest("a TrackIR5.exe runs on this machine")
            reply = pb.post(RUN, timeout=2)
            self.assert_refused(reply, "[FAIL] TrackIR5 is not running")
            pb.stdout.wait_for("Press [Enter] to exit")
            lines = pb.stdout.lines
            fail = lines.index("[FAIL] TrackIR5 is not running")
            self.assertEqual(lines[fail + 1], "Press [Enter] to exit")
            status = self.status(pb)
            self.assertEqual((status["running"], status["startError"]),
                             (False, "TrackIR5 is not running"))
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertEqual(pb.post(STOP).status, 200)
            self.assertIsNone(pb.proc.poll())
            pb.send_line()
            self.assertEqual(pb.wait(), 1)
            self.assertFalse(os.path.exists(self.calls), "the library was called")

    def test_300_refused_starts_each_answered_within_2_s_hold_nothing(self):
        # No client library in the folder: whether or not some TrackIR5.exe
        # runs on this machine, one of the two checks refuses.
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        with self.program(trackir_path=empty) as pb:
            pid = pb.proc.pid
            replies, slowest = [], 0.0
            for i in range(300):
                started = time.monotonic()
                replies.append(pb.post(RUN, timeout=2))
                slowest = max(slowest, time.monotonic() - started)
                if i == 0:
                    # The first start's socket makes the socket layer's own
                    # descriptors, which live as long as the process.
                    baseline = steady_counts(pid)
            self.assertLess(slowest, 2)
            # The replies may come ahead of the console's lines through the pipe.
            deadline = time.monotonic() + 10
            while pb.stdout.lines.count("Press [Enter] to exit") < 300 and time.monotonic() < deadline:
                time.sleep(0.05)
            fails = [line for line in pb.stdout.lines if line.startswith("[FAIL] ")]
            self.assertEqual(len(fails), 300, pb.stdout.text())
            for reply, line in zip(replies, fails):
                self.assert_refused(reply, line)
            self.assertEqual(pb.stdout.lines.count("Press [Enter] to exit"), 300)
            self.assertEqual(wait_for_counts(pid, baseline), baseline,
                             "threads and descriptors after the refusals")
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertEqual(self.status(pb)["startError"], fails[-1].removeprefix("[FAIL] "))
            self.assertIsNone(pb.proc.poll())
            pb.send_line()
            self.assertEqual(pb.wait(), 1)
            print(f"\nslowest refusal: {slowest * 1000:.0f} ms")

    def test_library_checks_refuse_with_the_doubled_folder_then_wait(self):
        # A folder whose name holds a backslash: the check looks in the
        # doubled folder, which does not exist, even though the configured
        # one holds the library.
        slashed = os.path.join(self.tmp, "Track\\IR")
        shutil.copytree(SIM, slashed)
        not_a_library = os.path.join(self.tmp, "broken")
        os.makedirs(not_a_library)
        with open(os.path.join(not_a_library, "NPClient64.dll"), "w") as f:
            f.write("not a library\n")
        doubled = os.path.join(self.tmp, "Track\\\\IR")
        # A file where the folder should be (ENOTDIR) is not a missing
        # library: the load meets the problem and names it.
        not_a_folder = os.path.join(not_a_library, "NPClient64.dll")
        cases = [
            (slashed, f"[FAIL] NPClient64.dll does not exist in: {doubled}"),
            (not_a_library,
             f"[FAIL] Failed to load {not_a_library}/NPClient64.dll: "),
            (not_a_folder,
             f"[FAIL] Failed to load {not_a_folder}/NPClient64.dll: "),
        ]
        for folder, expected in cases:
            with self.subTest(folder=folder), self.program(trackir_path=folder) as pb, \
                    TrackIR5():
                reply = pb.post(RUN, timeout=2)
                line = pb.stdout.wait_for(lambda l: l.startswith("[FAIL]"))
                self.assertTrue(line.startswith(expected), line)
                if expected.endswith(": "):
                    self.assertGreater(len(line), len(expected), "no reason given")
                else:
                    self.assertEqual(line, expected)
                self.assert_refused(reply, line)
                pb.stdout.wait_for("Press [Enter] to exit")
                self.assertEqual(self.status(pb)["startError"], line.removeprefix("[FAIL] "))
                self.assertEqual(pb.get("/keep-alive").status, 200)
                pb.send_line()
                self.assertEqual(pb.wait(), 1)

    def test_a_refusal_is_reported_until_the_next_start_begins(self):
        if trackir_processes():
            self.skipTest("a TrackIR5.exe runs on this machine")
        with self.program() as pb:
            self.assertEqual(pb.post(RUN).status, 500)
            status = self.status(pb)
            self.assertEqual((status["running"], status["startError"]),
                             (False, "TrackIR5 is not running"))
            # Once the cause is fixed, a start works in the same process.
            with TrackIR5():
                self.assertEqual(pb.post(RUN).status, 200)
                self.assertEqual(self.receiver.receive(), EXPECTED)
                status = self.status(pb)
                self.assertEqual((status["running"], status["startError"]), (True, None))
                self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(pb.post(RUN).status, 500)
            self.assertIsNotNone(self.status(pb)["startError"])
            # A start clears the refusal when it begins, not only when it
            # succeeds: this one breaks off with a fault.
            pb.write_config(f"host=127.0.0.1\nport=1\ntrackir_path={MISSING_ENTRY}\n")
            with TrackIR5():
                self.assert_closed_without_reply(pb, RUN)
            status = self.status(pb)
            self.assertEqual((status["running"], status["startError"]), (False, None))
            self.assertIsNone(pb.proc.poll())

    def test_missing_entry_point_fails_the_request_only(self):
        with self.program(trackir_path=MISSING_ENTRY) as pb, TrackIR5():
            self.assert_closed_without_reply(pb, RUN)
            pb.stderr.wait_for(
                f"Failed to find NP_StartCursor procedure in {MISSING_ENTRY}/NPClient64.dll: ")
            self.assertNotIn("[OK] Connection to TrackIR established", pb.stdout.lines)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertEqual(pb.post(STOP).status, 200)
            self.assertIsNone(pb.proc.poll())

    def test_an_unusable_destination_is_answered_before_trackir_and_the_program_goes_on(self):
        # .invalid is reserved: no name under it resolves.
        cases = [
            ("a name that doesn't resolve", "nosuch.invalid", None),
            ("a host refused as Settings would", "pc:4242",
             "Invalid host: put the port in the Port field"),
            # Connecting to the broadcast address without SO_BROADCAST is
            # refused: a socket that can't be opened.
            ("a socket that can't be opened", "255.255.255.255", "Permission denied"),
        ]
        with self.program(host="127.0.0.1") as pb, TrackIR5():
            pid = pb.proc.pid
            baseline = self.counts_after_a_first_run(pb)
            started_transmissions = self.logged_calls().count("NP_StartDataTransmission ")
            for what, host, reason in cases:
                with self.subTest(what):
                    pb.write_config(f"host={host}\nport={self.receiver.port}\n"
                                    f"trackir_path={SIM}\n")
                    lines_before = len(pb.stdout.lines)
                    # Within 6 s, or the client gives up: the lookup's bound is 5 s.
                    reply = pb.post(RUN, timeout=6)
                    line = pb.stdout.wait_for(
                        lambda l: l.startswith(f"[FAIL] Cannot reach {host}:{self.receiver.port}: "))
                    if reason:
                        self.assertEqual(line, f"[FAIL] Cannot reach {host}:{self.receiver.port}: "
                                               f"{reason}")
                    self.assert_refused(reply, line)
                    status = self.status(pb)
                    self.assertEqual((status["running"], status["startError"]),
                                     (False, line.removeprefix("[FAIL] ")))
                    # Nothing of TrackIR was asked, and nothing waits for a line.
                    self.assertEqual(pb.stdout.lines[lines_before:], [line])
                    self.assertEqual(self.logged_calls().count("NP_StartDataTransmission "),
                                     started_transmissions)
                    self.assertEqual(wait_for_counts(pid, baseline), baseline,
                                     "threads and descriptors after the refusal")
                    self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertIsNone(self.receiver.receive(0.3))

            # Mended, the next start works in the same program.
            pb.write_config(f"host=localhost\nport={self.receiver.port}\ntrackir_path={SIM}\n")
            self.assertEqual(pb.post(RUN).status, 200)
            self.assertEqual(self.receiver.receive(), EXPECTED)
            status = self.status(pb)
            self.assertEqual((status["running"], status["destination"], status["startError"]),
                             (True, f"localhost:{self.receiver.port}", None))
            self.assertEqual(pb.post(STOP).status, 200)
            self.assertNotIn("Press [Enter] to exit", pb.stdout.lines)
            pb.send_line()
            self.assertEqual(pb.wait(), 0)

    def test_ipv6_loopback_bracketed_or_bare_reaches_an_ipv6_receiver(self):
        try:
            v6 = Receiver(socket.AF_INET6, "::1")
        except OSError:
            self.skipTest("no IPv6 loopback")
        self.addCleanup(v6.close)
        for host in ("[::1]", "::1"):
            with self.subTest(host=host), self.program(host=host, port=v6.port) as pb, \
                    TrackIR5():
                self.assertEqual(pb.post(RUN).status, 200)
                self.assertEqual(v6.receive(), EXPECTED)
                pb.stdout.wait_for(f"[OK] Opened connection on [::1]:{v6.port} for OpenTrack")
                self.assertEqual(self.status(pb)["destination"], f"[::1]:{v6.port}")
                self.assertEqual(pb.post(STOP).status, 200)
                v6.drain()

    def test_a_code_from_trackir_at_a_start_is_refused_with_its_text(self):
        cases = [
            ("NP_GetSignature=4", "TrackIR answered error 4 (NP_ERR_DLL_NOT_FOUND) to NP_GetSignature"),
            ("NP_RequestData=1",
             "TrackIR answered error 1 (NP_ERR_DEVICE_NOT_PRESENT) to NP_RequestData"),
            ("NP_StopCursor=6", "TrackIR answered error 6 (NP_ERR_INTERNAL_DATA) to NP_StopCursor"),
            ("NP_StartDataTransmission=9",
             "TrackIR answered error 9 (unknown code) to NP_StartDataTransmission"),
        ]
        for fail, text in cases:
            with self.subTest(fail=fail), self.program(env={"NPSIM_FAIL": fail}) as pb, \
                    TrackIR5():
                reply = pb.post(RUN, timeout=5)
                self.assert_refused(reply, "[FAIL] " + text)
                pb.stdout.wait_for("Press [Enter] to exit")
                lines = pb.stdout.lines
                self.assertEqual(lines[lines.index("[FAIL] " + text) + 1], "Press [Enter] to exit")
                status = self.status(pb)
                self.assertEqual((status["running"], status["startError"]), (False, text))
                self.assertNotIn("Application started", lines)
                self.assertIsNone(self.receiver.receive(0.3), "a refused start sends")
                self.assertIsNone(pb.proc.poll())
                pb.send_line()
                self.assertEqual(pb.wait(), 1)
                self.assertEqual(pb.stderr.text(), "", "no fatal log")

if __name__ == "__main__":
    unittest.main()
