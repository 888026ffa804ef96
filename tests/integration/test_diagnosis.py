"""GET /diagnosis with the real program: who listens at the configured
destination, opentrack's stand-in and any other program sharing its port,
whether or not the bridge runs."""

import json
import os
import shutil
import socket
import subprocess
import time
import unittest

import harness
from test_bridge import BUILD, RUN, SIM, STOP, TrackIR5, free_udp_port

POSE_RECEIVER = os.path.join(BUILD, "pose_receiver")


def own_name():
    with open("/proc/self/comm") as f:
        return f.read().strip()


def sharing_socket(port, host="0.0.0.0"):
    """A UDP socket of this test's process on `port`, bound with address
    sharing beside whatever holds it already."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    return s


class StandInOpentrack:
    """The pose receiver on `port`, bound as opentrack binds its input."""

    def __init__(self, port):
        self.proc = subprocess.Popen([POSE_RECEIVER, "--port", str(port), "--quiet"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("listening on port"):
            self.close()
            raise AssertionError("the pose receiver did not listen: " + line +
                                 self.proc.stderr.read().decode())

    @property
    def pid(self):
        return self.proc.pid

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class DiagnosisTest(unittest.TestCase):
    def setUp(self):
        self.port = free_udp_port()

    def program(self, host):
        pb = harness.Posebridge(env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                                     "NPSIM_FREEZE": None, "NPSIM_RATE": None})
        pb.write_config(f"host={host}\nport={self.port}\ntrackir_path={SIM}\nopentrack_path=\n")
        return pb

    def diagnosis(self, pb):
        reply = pb.get("/diagnosis")
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        return json.loads(reply.body)

    def listeners(self, pb):
        diagnosis = self.diagnosis(pb)
        self.assertEqual((diagnosis["thisPC"], diagnosis["port"], diagnosis["listenersError"]),
                         (True, self.port, None), diagnosis)
        return sorted(diagnosis["listeners"], key=lambda listener: listener["pid"])

    def test_opentrack_and_a_second_listener_are_both_listed_with_and_without_a_run(self):
        opentrack = StandInOpentrack(self.port)
        self.addCleanup(opentrack.close)
        second = sharing_socket(self.port)
        self.addCleanup(second.close)
        both = sorted([{"pid": opentrack.pid, "name": "pose_receiver"},
                       {"pid": os.getpid(), "name": own_name()}], key=lambda l: l["pid"])
        with self.program("localhost") as pb:
            self.assertEqual(self.listeners(pb), both, "no run")
            with TrackIR5():
                self.assertEqual(pb.post(RUN).status, 200)
                # The bridge's own socket sends from a port of its own and is
                # never among them.
                self.assertEqual(self.listeners(pb), both, "while the bridge runs")
                self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(self.listeners(pb), both, "after the stop")
            self.assertEqual(pb.stderr.text(), "")

    def test_a_foreign_listener_is_named_and_an_empty_port_has_none(self):
        with self.program("127.0.0.1") as pb:
            self.assertEqual(self.listeners(pb), [])
            foreign = sharing_socket(self.port, "127.0.0.1")
            try:
                self.assertEqual(self.listeners(pb), [{"pid": os.getpid(), "name": own_name()}])
            finally:
                foreign.close()
            self.assertEqual(self.listeners(pb), [])

    def test_on_another_pc_nobody_can_be_seen(self):
        opentrack = StandInOpentrack(self.port)
        self.addCleanup(opentrack.close)
        with self.program("192.0.2.1") as pb:
            self.assertEqual(self.diagnosis(pb), {
                "destination": f"192.0.2.1:{self.port}", "port": self.port, "thisPC": False,
                "listeners": None, "listenersError": None, "games": None})


class LogTest(unittest.TestCase):
    STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

    def log(self, pb):
        reply = pb.get("/log")
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        return reply.text

    def test_console_and_log_lines_oldest_first_with_their_times(self):
        with harness.Posebridge() as pb:
            self.assertEqual(pb.post(STOP).status, 200)
            # Before the file exists: a log line on standard error.
            self.assertEqual(pb.post("/launch-opentrack").status, 500)
            pb.stderr.wait_for("Error opening config file")
            lines = self.log(pb).splitlines()
            texts = [line[20:] for line in lines]
            for line in lines:
                self.assertRegex(line, "^" + self.STAMP)
            self.assertEqual(texts[:2], [harness.ADDRESS_LINE, harness.PROMPT])
            stop = texts.index("Application stopped")
            self.assertEqual(texts[stop - 1], "All resources have been released and the "
                             "application has been stopped.")
            self.assertTrue(texts[stop + 1].startswith("Error opening config file: "), texts)


class ReportTest(unittest.TestCase):
    def test_every_part_in_order_and_no_user_or_pc_name(self):
        """Under a home folder and a user named in Cyrillic, as a player's
        may be, with the bridge running long enough for a minute's
        reading."""
        pb = harness.Posebridge(env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                                     "NPSIM_FREEZE": None, "NPSIM_RATE": None,
                                     "XDG_CONFIG_HOME": None, "USER": "Иван Петров"})
        home = os.path.join(pb.tmp, "Иван Петров")
        pb.extra_env["HOME"] = home
        port = free_udp_port()
        config = os.path.join(home, ".config", "Posebridge", "config.cfg")
        os.makedirs(os.path.dirname(config))
        with open(config, "w") as f:
            f.write(f"host=localhost\nport={port}\ntrackir_path={SIM}\n"
                    f"opentrack_path={home}/opentrack/opentrack.exe\n")
        opentrack = StandInOpentrack(port)
        self.addCleanup(opentrack.close)
        with pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            # The minutes are read every 5 s.
            time.sleep(6)
            reply = pb.get("/report")
            pb.post(STOP)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        self.assertLess(len(reply.body), 64 * 1024)
        report = reply.text
        parts = [
            "Posebridge report\nPosebridge ",
            "System: Linux ",
            "== Configuration ==\nFile: ~/.config/Posebridge/config.cfg\n",
            "\nopentrack_path=~/opentrack/opentrack.exe\n",
            "== Programs ==\nTrackIR 5: running\nopentrack: not running\n",
            f"== Bridge ==\nRunning to localhost:{port}\nPoses per second: ",
            "\nReceiver: listening\n",
            f"== Diagnosis ==\nDestination: localhost:{port} (this PC)\n"
            f"Listening at {port}: pose_receiver (PID {opentrack.pid})\n"
            "Games' head tracker: not on this system (no registry)\n",
            "== Health, the last 30 minutes, one line a minute ==\n",
            " running 1/1, poses/s ",
            "== Log, the last 200 lines ==\n",
            f" [OK] Opened connection on localhost:{port} for OpenTrack\n",
        ]
        at = 0
        for part in parts:
            found = report.find(part, at)
            self.assertGreaterEqual(found, 0, f"missing or out of order: {part!r}\n{report}")
            at = found + 1
        folded = report.casefold()
        for hidden in ("Иван", "Петров", socket.gethostname(), home):
            self.assertNotIn(hidden.casefold(), folded, report)


if __name__ == "__main__":
    unittest.main()
