""""Start everything" with the real program: the stand-in TrackIR 5, whose
software comes up a few seconds after its process appears, the bridge,
and an opentrack stand-in, by a press of the route and by autostart."""

import contextlib
import json
import os
import shutil
import threading
import time
import unittest

import harness
from test_bridge import SIM, Receiver, trackir_processes

ROUTE = "/start-everything"
LINE = "[Info] Start everything: "
# How long the stand-in TrackIR's software takes to come up: the start is
# refused meanwhile and tried again every 2 s.
STARTUP_SECONDS = 4
STEPS = ["trackir", "bridge", "opentrack", "done"]


class KeepAlive:
    """Pings the program as its page would, for a test that outlasts the
    watchdog's 30 s."""

    def __init__(self, pb):
        self.pb = pb
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stopped.wait(5):
            try:
                self.pb.get("/keep-alive")
            except OSError:
                pass

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join()


class StartEverything(harness.BridgeStatusChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = harness.tempfile.mkdtemp(prefix="posebridge-play-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.receiver = Receiver()
        self.addCleanup(self.receiver.close)
        self.ready = os.path.join(self.tmp, "trackir-ready")
        self.calls = os.path.join(self.tmp, "calls.log")
        self.opentrack = harness.write_script(self.tmp, "opentrack.exe", "sleep 120\n")

    def program(self, opentrack=None, trackir_path=SIM, extra="", startup=STARTUP_SECONDS):
        env = {"NPSIM_READY": self.ready, "NPSIM_STARTUP": str(startup), "NPSIM_LOG": self.calls,
               "NPSIM_RAW": None, "NPSIM_FAIL": None, "NPSIM_STAMPS": None}
        pb = harness.Posebridge(env=env)
        pb.write_config(f"host=127.0.0.1\nport={self.receiver.port}\ntrackir_path={trackir_path}\n"
                        f"opentrack_path={opentrack or self.opentrack}{extra}")
        return pb

    @contextlib.contextmanager
    def launched(self, alone=True):
        """Ends what the program launches meanwhile, the stand-in TrackIR 5
        and the opentrack stand-in, when the block ends: before the program
        does, under the port lock. `alone`: the test needs the program to
        launch TrackIR 5 itself, which it doesn't while another suite's
        TrackIR5.exe runs on this machine."""
        if alone and set(trackir_processes()) - set(self.trackirs()):
            self.skipTest("a TrackIR5.exe of another suite runs on this machine")
        try:
            yield
        finally:
            for pid in self.trackirs() + self.opentracks():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, 9)

    def trackirs(self):
        """The stand-in TrackIR 5 processes that this test's program
        launched: they have its environment."""
        own = ("NPSIM_READY=" + self.ready).encode()
        found = []
        for pid in trackir_processes():
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if own in f.read().split(b"\0"):
                        found.append(pid)
        return found

    def opentracks(self):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if self.opentrack.encode() in f.read():
                        found.append(int(pid))
        return found

    def state(self, pb):
        reply = pb.get(ROUTE)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        return json.loads(reply.body)

    def follow(self, pb, within=60):
        """Reads the state as a page would until the sequence ends; gives the
        last state and the steps seen, in order, and checks meanwhile that a
        retried start tells no other tab of a refusal."""
        seen = []
        deadline = time.monotonic() + within
        while True:
            state = self.state(pb)
            if state["step"] and (not seen or seen[-1] != state["step"]):
                seen.append(state["step"])
            if not state["running"]:
                return state, seen
            if state["step"] == "bridge":
                self.assertIsNone(self.status(pb)["startError"])
            if time.monotonic() > deadline:
                self.fail(f"still running after {within} s: {state}\n" + pb.stdout.text())
            time.sleep(0.2)

    def assert_in_order(self, lines, expected):
        at = 0
        for line in expected:
            matches = [i for i in range(at, len(lines)) if lines[i].startswith(line)]
            self.assertTrue(matches, f"no {line!r} after line {at}:\n" + "\n".join(lines))
            at = matches[0] + 1

    def assert_silent_retries(self, pb):
        lines = pb.stdout.lines
        self.assertFalse([l for l in lines if l.startswith("[FAIL]")], pb.stdout.text())
        self.assertNotIn("Press [Enter] to exit", lines)
        # TrackIR's software was not up at the first tries: they were made,
        # and refused without a word.
        with open(self.calls) as f:
            self.assertGreaterEqual(f.read().count("NP_GetSignature"), 2)

    def test_a_press_starts_trackir_the_bridge_and_opentrack_and_poses_flow(self):
        with self.program() as pb, self.launched():
            reply = pb.post(ROUTE)
            self.assertEqual(reply.status, 202)
            self.assertEqual(reply.header("Cache-Control"), "no-store")
            pressed = json.loads(reply.body)
            self.assertTrue(pressed["running"])
            self.assertIsNone(pressed["failure"])
            # A second press while it runs does nothing more.
            again = pb.post(ROUTE)
            self.assertEqual(again.status, 200)
            self.assertTrue(json.loads(again.body)["running"])

            state, seen = self.follow(pb)
            self.assertEqual(state, {"running": False, "step": "done",
                                     "text": "All running: press Start in opentrack",
                                     "failure": None})
            self.assertIn("bridge", seen)
            self.assertEqual(seen, [s for s in STEPS if s in seen])
            self.assertIsNotNone(self.receiver.receive(), pb.stdout.text())
            self.assertTrue(self.status(pb)["running"])
            self.assertEqual(len(self.trackirs()), 1)
            self.assertEqual(len(self.opentracks()), 1)
            self.assert_silent_retries(pb)
            self.assertEqual(pb.stdout.lines.count(LINE + "starting TrackIR 5"), 1)

            # Everything runs now: a press launches nothing and starts no run.
            self.assertEqual(pb.post(ROUTE).status, 202)
            state, _ = self.follow(pb)
            self.assertEqual(state["step"], "done")
            for line in ("TrackIR 5 is already running", "the bridge is already running",
                         "opentrack is already running"):
                self.assertIn(LINE + line, pb.stdout.lines)
            self.assertEqual(pb.stdout.lines.count("Application started"), 1)
            self.assertEqual(len(self.opentracks()), 1)

    def test_a_missing_opentrack_stops_it_at_that_step_while_the_bridge_runs(self):
        gone = os.path.join(self.tmp, "gone", "opentrack.exe")
        with self.program(opentrack=gone) as pb, self.launched():
            self.assertEqual(pb.post(ROUTE).status, 202)
            state, _ = self.follow(pb)
            message = f"opentrack.exe not found: {gone}"
            self.assertEqual(state, {"running": False, "step": "opentrack",
                                     "text": "Starting opentrack\u2026", "failure": message})
            self.assertIn("[FAIL] " + message, pb.stdout.lines)
            self.assertTrue(self.status(pb)["running"])
            self.assertIsNotNone(self.receiver.receive(), "the bridge stopped sending")
            self.assertNotIn(LINE + "all running: press Start in opentrack", pb.stdout.lines)

    def test_autostart_alone_ends_with_poses_and_its_lines_in_order(self):
        with self.program(extra="\nautostart=1") as pb, self.launched():
            self.assertIsNotNone(self.receiver.receive(timeout=30), pb.stdout.text())
            pb.stdout.wait_for(LINE + "all running", timeout=10)
            self.assert_in_order(pb.stdout.lines, [
                harness.ADDRESS_LINE,
                harness.PROMPT,
                LINE + "starting TrackIR 5",
                LINE + "connecting to TrackIR",
                "[OK] TrackIR is running",
                "[OK] Connection to TrackIR established",
                f"[OK] Opened connection on 127.0.0.1:{self.receiver.port} for OpenTrack",
                "Application started",
                LINE + "starting opentrack",
                LINE + "all running: press Start in opentrack",
            ])
            self.assert_silent_retries(pb)
            self.assertEqual(self.state(pb)["step"], "done")
            self.assertEqual(len(self.opentracks()), 1)

    def test_without_the_key_nothing_starts_by_itself(self):
        with self.program(extra="\nautostart=0") as pb, self.launched(alone=False):
            time.sleep(STARTUP_SECONDS)
            self.assertEqual(self.state(pb), {"running": False, "step": None, "text": None,
                                              "failure": None})
            self.assertFalse(self.trackirs())
            self.assertFalse([l for l in pb.stdout.lines if l.startswith(LINE)])

    def test_a_trackir_that_never_comes_up_is_given_up_after_30_s_and_the_program_stays(self):
        # TrackIR's software doesn't come up within the test: its library
        # refuses the registration at every try. (Another suite's TrackIR5.exe
        # changes nothing: this one's library is never ready.)
        with self.program(extra="\nautostart=1", startup=600) as pb, self.launched(alone=False), \
                KeepAlive(pb):
            pb.stdout.wait_for(LINE + "connecting to TrackIR")
            connecting = time.monotonic()
            line = pb.stdout.wait_for(lambda l: l.startswith("[FAIL]"), timeout=60)
            waited = time.monotonic() - connecting
            reason = line.removeprefix("[FAIL] ")
            self.assertRegex(reason, r"^TrackIR answered error 1 \(NP_ERR_DEVICE_NOT_PRESENT\) to NP_\w+$")
            self.assertGreaterEqual(waited, 28)
            state = self.state(pb)
            self.assertEqual(state, {"running": False, "step": "bridge",
                                     "text": "Connecting to TrackIR\u2026", "failure": reason})
            status = self.status(pb)
            self.assertFalse(status["running"])
            self.assertEqual(status["startError"], reason)
            with open(self.calls) as f:
                self.assertGreaterEqual(f.read().count("NP_GetSignature"), 15)
            time.sleep(1)
            self.assertIsNone(pb.proc.poll())
            lines = pb.stdout.lines
            self.assertEqual([l for l in lines if l.startswith("[FAIL]")], [line])
            self.assertNotIn("Press [Enter] to exit", lines)
            self.assertFalse([l for l in lines if "opentrack" in l])
            # Enter still ends the program as usual, with status 0.
            pb.send_line()
            self.assertEqual(pb.wait(), 0)


if __name__ == "__main__":
    unittest.main()
