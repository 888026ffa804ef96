"""A run of the real program that outlives TrackIR: the stand-in's
NP_GetData answering a code for a while, and the stand-in TrackIR5.exe
ended and started again. The run waits, says why in /bridge-status,
registers again and sends on, without a press and without ending."""

import os
import shutil
import time
import unittest

import harness
from test_bridge import RUN, SIM, STOP, TrackIR5, steady_counts, wait_for_counts
from test_pose import DatagramLog

# Poses must flow again within this long of TrackIR answering: the process
# list is read every 2 s and NP_GetData tried every 0.5 s, so 5 s holds even
# on a busy machine.
RESUME_WITHIN = 5.0

NOT_ANSWERING = "[Info] TrackIR stopped answering (error 1: NP_ERR_DEVICE_NOT_PRESENT): " \
                "Posebridge reconnects when TrackIR is back"
NOT_RUNNING = "[Info] TrackIR 5 is not running: Posebridge reconnects when it starts"
ANSWERS = "[OK] TrackIR answers again"
REGISTRATION = ["NP_UnregisterWindowHandle ", "NP_RegisterWindowHandle 0", "NP_RequestData 119",
                "NP_RegisterProgramProfileID 3750", "NP_StopCursor ", "NP_StartDataTransmission "]


class ReconnectTest(harness.BridgeStatusChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = harness.tempfile.mkdtemp(prefix="posebridge-reconnect-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.control = os.path.join(self.tmp, "control")
        self.calls = os.path.join(self.tmp, "calls.log")
        self.receiver = DatagramLog()
        self.addCleanup(self.receiver.close)

    def program(self):
        pb = harness.Posebridge(env={"NPSIM_RAW": None, "NPSIM_LOG": self.calls,
                                     "NPSIM_FAIL": None, "NPSIM_STAMPS": None,
                                     "NPSIM_FREEZE": None, "NPSIM_RATE": None,
                                     "NPSIM_WATCH": None, "NPSIM_CONTROL": self.control})
        pb.write_config(f"host=127.0.0.1\nport={self.receiver.port}\ntrackir_path={SIM}\n")
        return pb

    def switch(self, *lines):
        with open(self.control + ".new", "w") as f:
            f.write("".join(line + "\n" for line in lines))
        os.replace(self.control + ".new", self.control)

    def logged_calls(self):
        with open(self.calls) as f:
            return [line.rstrip("\n") for line in f]

    def wait_datagrams(self, count=20, since=None, timeout=RESUME_WITHIN):
        """Waits for `count` datagrams after `since` (now by default); gives
        the arrival of the first of them, or fails."""
        first = since if since is not None else self.receiver.count()
        self.receiver.wait_count(first + count, timeout)
        got = self.receiver.count()
        self.assertGreaterEqual(got - first, count, f"no poses within {timeout} s")
        return self.receiver.datagrams[first][0]

    def assert_nothing_sent_while(self, pb, reconnecting):
        """While `reconnecting` holds of the readings, no datagram leaves."""
        time.sleep(0.2)  # a frame the sender had in hand
        before = self.receiver.count()
        time.sleep(1.0)
        sent = self.receiver.count() - before
        if reconnecting(self.status(pb)):
            self.assertEqual(sent, 0, "poses left while the run waited for TrackIR")

    def test_a_code_and_a_trackir_restart_are_waited_out(self):
        with self.program() as pb, TrackIR5() as trackir:
            pid = pb.proc.pid
            self.assertEqual(pb.post(RUN).status, 200)
            self.wait_datagrams()
            running = steady_counts(pid)

            # TrackIR stops answering for 3 s, its process still up.
            self.switch("getdata 1 3")
            failing_from = time.monotonic()
            status = self.wait_status(pb, "reconnecting", lambda s: s["trackir"] == "reconnecting")
            self.assertEqual((status["running"], status["reconnectReason"], status["trackirError"]),
                             (True, "error", {"code": 1, "name": "NP_ERR_DEVICE_NOT_PRESENT"}))
            self.assert_nothing_sent_while(pb, lambda s: s["trackir"] == "reconnecting")
            since = self.receiver.count()
            self.wait_status(pb, "fresh again", lambda s: s["trackir"] == "fresh", within=8)
            resumed = self.wait_datagrams(since=since, timeout=1)
            self.assertLess(resumed - (failing_from + 3), RESUME_WITHIN)
            status = self.status(pb)
            self.assertEqual((status["reconnectReason"], status["trackirError"]), (None, None))
            self.assertNotIn("NP_UnregisterWindowHandle ", self.logged_calls(),
                             "registered again although TrackIR never closed")

            # TrackIR closed, and opened again.
            calls_before = len(self.logged_calls())
            trackir.end()
            status = self.wait_status(pb, "not running",
                                      lambda s: s["reconnectReason"] == "not-running", within=4)
            self.assertEqual((status["running"], status["trackir"], status["trackirError"]),
                             (True, "reconnecting", None))
            self.assert_nothing_sent_while(pb, lambda s: s["trackir"] == "reconnecting")
            age = self.status(pb)["frameAgeMs"]
            self.assertGreater(age, 1000, "the age of the last frame goes on")
            since = self.receiver.count()
            trackir.start()
            started = time.monotonic()
            resumed = self.wait_datagrams(since=since, timeout=RESUME_WITHIN + 1)
            self.assertLess(resumed - started, RESUME_WITHIN)
            # The new TrackIR renews the record once the client registered
            # with it again.
            self.wait_status(pb, "fresh after the restart", lambda s: s["trackir"] == "fresh")
            calls = [c for c in self.logged_calls()[calls_before:] if c != "NP_GetData address"]
            self.assertEqual(calls[-len(REGISTRATION):], REGISTRATION, calls)

            # One line each time the sending stops, and one as it goes on.
            # The stand-in library, like the real one, may answer its code
            # before the process list shows TrackIR gone.
            told = [line for line in pb.stdout.lines if line in (NOT_ANSWERING, NOT_RUNNING, ANSWERS)]
            self.assertIn(told, ([NOT_ANSWERING, ANSWERS, NOT_ANSWERING, ANSWERS],
                                 [NOT_ANSWERING, ANSWERS, NOT_RUNNING, ANSWERS]))
            self.assertIsNone(pb.proc.poll(), "the program ended")
            self.assertEqual(wait_for_counts(pid, running), running,
                             "threads and descriptors after the waits")
            self.assertEqual(pb.stderr.text(), "")

            self.assertEqual(pb.post(STOP).status, 200)
            self.assertFalse(self.status(pb)["running"])

    def test_a_stop_while_the_run_waits_ends_it(self):
        with self.program() as pb:
            pid = pb.proc.pid
            with TrackIR5():
                self.assertEqual(pb.post(RUN).status, 200)
                self.wait_datagrams()
                self.assertEqual(pb.post(STOP).status, 200)
                stopped = steady_counts(pid)

            for cause in ("code", "TrackIR gone"):
                with self.subTest(cause=cause), TrackIR5() as trackir:
                    self.switch()
                    self.assertEqual(pb.post(RUN).status, 200)
                    self.wait_datagrams()
                    if cause == "code":
                        self.switch("getdata 5 600")
                    else:
                        trackir.end()
                    self.wait_status(pb, "reconnecting",
                                     lambda s: s["trackir"] == "reconnecting", within=4)
                    self.assertEqual(pb.post(STOP, timeout=5).status, 200)
                    status = self.status(pb)
                    self.assertEqual((status["running"], status["reconnectReason"]), (False, None))
                    asked = len(self.logged_calls())
                    self.assertEqual(wait_for_counts(pid, stopped), stopped,
                                     "a thread or descriptor of the run is left")
                    time.sleep(1.2)  # two tries' time
                    self.assertEqual(len(self.logged_calls()), asked,
                                     "TrackIR is still asked after the stop")
                    self.assertIsNone(pb.proc.poll())
            self.assertEqual(pb.stderr.text(), "")

if __name__ == "__main__":
    unittest.main()
