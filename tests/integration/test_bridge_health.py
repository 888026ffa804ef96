"""The bridge's health as GET /bridge-status reports it, with the real
program, the stand-in client library and stand-in TrackIR5.exe: what the
page tells the player about opentrack, TrackIR and the sender."""

import os
import shutil
import time
import unittest

import harness
from test_bridge import RATE_FLOOR, RUN, SIM, STOP, Receiver, TrackIR5, free_udp_port


class BridgeHealthTest(harness.BridgeStatusChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = harness.tempfile.mkdtemp(prefix="posebridge-health-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.freeze = os.path.join(self.tmp, "frozen")

    def program(self, host, port, trackir_rate=None):
        """The program on the stand-in library, which renews its record at
        every call or, given `trackir_rate`, that many times a second."""
        pb = harness.Posebridge(env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                                     "NPSIM_STAMPS": None, "NPSIM_FREEZE": self.freeze,
                                     "NPSIM_RATE": trackir_rate and str(trackir_rate)})
        pb.write_config(f"host={host}\nport={port}\ntrackir_path={SIM}\nopentrack_path=\n")
        return pb

    def test_receiver_comes_and_goes_as_opentrack_does(self):
        port = free_udp_port()
        destination = f"127.0.0.1:{port}"
        with self.program("127.0.0.1", port) as pb, TrackIR5():
            self.assertEqual(self.status(pb), {
                "running": False, "destination": None, "posesPerSecond": 0,
                "trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": None, "sender": None,
                "senderError": None, "startError": None, "trackirStatus": None, "frameAgeMs": None,
                "reconnectReason": None, "trackirError": None})
            self.assertEqual(pb.post(RUN).status, 200)
            status = self.wait_status(pb, "not listening",
                                      lambda s: s["receiver"] == "not-listening")
            self.assertEqual((status["running"], status["destination"], status["sender"]),
                             (True, destination, "running"))

            receiver = Receiver(port=port)
            self.addCleanup(receiver.close)
            # A whole second of writes must pass before the rate is known.
            status = self.wait_status(pb, "listening at full rate",
                                      lambda s: s["receiver"] == "listening" and
                                      s["posesPerSecond"] > RATE_FLOOR, within=3.0)
            self.assertLessEqual(status["posesPerSecond"], 166)
            self.assertEqual(status["trackir"], "fresh")
            # The stand-in renews its record at every call: every pose is new.
            self.assertLessEqual(abs(status["trackirFramesPerSecond"] - status["posesPerSecond"]), 2,
                                 status)

            receiver.close()
            status = self.wait_status(pb, "not listening again",
                                      lambda s: s["receiver"] == "not-listening")
            self.assertEqual(status["sender"], "running")

            # The sender runs to the stop, and the stop, which joins it
            # before closing its socket, ends it without a send error.
            self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(self.status(pb)["running"], False)
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines)
            self.assertEqual(pb.stderr.text(), "")

    def test_a_record_that_is_not_renewed_is_stalled_until_it_is(self):
        receiver = Receiver()
        self.addCleanup(receiver.close)
        with self.program("127.0.0.1", receiver.port) as pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            self.wait_status(pb, "fresh and listening",
                             lambda s: s["trackir"] == "fresh" and s["receiver"] == "listening")
            open(self.freeze, "w").close()
            status = self.wait_status(pb, "stalled", lambda s: s["trackir"] == "stalled")
            self.assertGreater(status["posesPerSecond"], RATE_FLOOR, "a frozen pose is still sent")
            # The last whole second may still hold the frames before the freeze.
            status = self.wait_status(pb, "no new frames", lambda s: s["trackirFramesPerSecond"] == 0)
            self.assertGreater(status["posesPerSecond"], RATE_FLOOR)
            os.remove(self.freeze)
            self.wait_status(pb, "fresh again", lambda s: s["trackir"] == "fresh")

    def test_trackir_slower_than_the_poller_shows_how_many_poses_are_new(self):
        receiver = Receiver()
        self.addCleanup(receiver.close)
        with self.program("127.0.0.1", receiver.port, trackir_rate=120) as pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            # Each of three whole seconds at the poller's full rate. A second
            # in which this busy machine held the poller up much is passed
            # over: the frames it slept through are lost to it, as to the
            # real poller, and its rate shows that.
            for _ in range(3):
                status = self.wait_status(pb, "poses at about 160",
                                          lambda s: 150 <= s["posesPerSecond"] <= 166, within=10.0)
                self.assertEqual(status["trackir"], "fresh")
                self.assertGreaterEqual(status["trackirFramesPerSecond"], 110, status)
                self.assertLessEqual(status["trackirFramesPerSecond"], 125, status)
                time.sleep(1.0)

    def test_a_write_that_fails_ends_the_sender_with_its_reason(self):
        with harness.private_network():
            # Somewhere off this machine, reached through loopback until the
            # route to it goes, as when a network drops.
            harness.ip("route", "add", "192.0.2.0/24", "dev", "lo")
            with self.program("192.0.2.1", 4242) as pb, TrackIR5():
                self.assertEqual(pb.post(RUN).status, 200)
                status = self.wait_status(pb, "sending", lambda s: s["posesPerSecond"] > 0,
                                          within=3.0)
                self.assertEqual(status["receiver"], "unknown", "silence from afar proves nothing")
                harness.ip("route", "replace", "unreachable", "192.0.2.0/24")
                status = self.wait_status(pb, "ended", lambda s: s["sender"] == "ended")
                self.assertEqual(status["senderError"], os.strerror(113))  # EHOSTUNREACH
                self.assertTrue(status["running"], "only a stop ends the run")
                self.assertEqual(status["destination"], "192.0.2.1:4242")
                # The sender says it has ended before its console line, which
                # then takes a moment to reach this side of the pipe.
                pb.stdout.wait_for(lambda line: line == "[Info] Unable to send data over UDP")
                self.assertEqual(pb.stdout.lines.count("[Info] Unable to send data over UDP"), 1)

                self.assertEqual(pb.post(STOP).status, 200)
                self.assertEqual(self.status(pb)["running"], False)


if __name__ == "__main__":
    unittest.main()
