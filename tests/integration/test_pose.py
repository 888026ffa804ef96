"""GET /pose with the real program, the stand-in client library and
stand-in TrackIR5.exe: the last pose that left, bit for bit, and what
TrackIR's record says of itself, as the stand-in's switches set it."""

import json
import math
import os
import shutil
import socket
import struct
import threading
import time
import unittest

import harness
from test_bridge import RUN, SIM, STOP, TrackIR5

AXES = ("x", "y", "z", "yaw", "pitch", "roll")


def pose_reading(text):
    """/pose's body with its numbers as doubles: JSON's "-0" must stay a
    negative zero, which Python's int would lose."""
    return json.loads(text, parse_int=lambda digits: -0.0 if digits == "-0" else int(digits))


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def converted(raw):
    """The program's conversion of raw x, y, z, yaw, pitch, roll, in 32-bit
    float steps (each Python step is exact in a double, then rounded)."""
    raw = [f32(v) for v in raw]
    translations = [f32(v / f32(327.55)) for v in raw[:3]]
    rotations = [f32(f32(v * 180.0) / 16383.0) for v in raw[3:]]
    return translations + rotations


class DatagramLog:
    """A receiver that keeps every datagram, in order, on a thread."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.datagrams = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data, _ = self.sock.recvfrom(2048)
            except OSError:
                return
            with self.cond:
                self.datagrams.append((time.monotonic(), data))
                self.cond.notify_all()

    def wait_count(self, count, timeout=10):
        with self.cond:
            self.cond.wait_for(lambda: len(self.datagrams) >= count, timeout)
            return len(self.datagrams)

    def count(self):
        with self.cond:
            return len(self.datagrams)

    def close(self):
        self.sock.close()


class PoseTest(harness.BridgeStatusChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = harness.tempfile.mkdtemp(prefix="posebridge-pose-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.control = os.path.join(self.tmp, "control")
        self.receiver = DatagramLog()
        self.addCleanup(self.receiver.close)

    def program(self):
        pb = harness.Posebridge(env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                                     "NPSIM_STAMPS": None, "NPSIM_FREEZE": None,
                                     "NPSIM_RATE": None, "NPSIM_WATCH": None,
                                     "NPSIM_CONTROL": self.control})
        pb.write_config(f"host=127.0.0.1\nport={self.receiver.port}\ntrackir_path={SIM}\n")
        return pb

    def switch(self, *lines):
        """Sets the stand-in's switches; the library reads them within 0.1 s."""
        with open(self.control + ".new", "w") as f:
            f.write("".join(line + "\n" for line in lines))
        os.replace(self.control + ".new", self.control)

    def pose(self, pb):
        reply = pb.get("/pose")
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        return pose_reading(reply.body)

    def wait_pose(self, pb, what, predicate, within=3.0):
        deadline = time.monotonic() + within
        while True:
            reading = self.pose(pb)
            if predicate(reading):
                return reading
            if time.monotonic() > deadline:
                self.fail(f"not {what} within {within} s: {reading}\n" + pb.stdout.text())
            time.sleep(0.05)

    def test_the_pose_is_a_datagram_that_left_bit_for_bit(self):
        with self.program() as pb, TrackIR5():
            self.assertEqual(self.pose(pb), {
                "running": False, "sequence": None, "pose": None, "frameSignature": None,
                "frameAgeMs": None, "trackirStatus": None, "trackir": None})
            self.assertEqual(pb.post(RUN).status, 200)
            # The stand-in's own motion, a raw set with a negative zero and a
            # subnormal, and one whose pitch overflows to infinity.
            for lines in ((), ("raw -0,100,327.55,-16383,1e-42,12345",),
                          ("raw 1,2,3,4,3.4e38,5",)):
                self.switch(*lines)
                time.sleep(0.3)
                for _ in range(20):
                    reading = self.pose(pb)
                    self.assertTrue(reading["running"])
                    sequence = reading["sequence"]
                    self.assertGreater(sequence, 0)
                    # The receiver gets every datagram, in order: the Nth
                    # is the one that the sequence counts.
                    self.assertGreaterEqual(self.receiver.wait_count(sequence), sequence)
                    datagram = struct.unpack("<6d", self.receiver.datagrams[sequence - 1][1])
                    for axis, sent in zip(AXES, datagram):
                        value = reading["pose"][axis]
                        if value is None:  # JSON has no infinity
                            self.assertFalse(math.isfinite(sent), (axis, sent))
                        else:
                            self.assertEqual(struct.pack("<d", value), struct.pack("<d", sent),
                                             (axis, reading))
                    self.assertIsInstance(reading["frameSignature"], int)
                    self.assertEqual((reading["trackirStatus"], reading["trackir"]), (0, "fresh"))
                    self.assertLess(reading["frameAgeMs"], 1000)
                    time.sleep(0.03)
            self.assertEqual(pb.request("HEAD", "/pose").body, b"")
            self.assertEqual(pb.post("/pose").status, 405)
            self.assertEqual(pb.get("/pose", headers={"Sec-Fetch-Site": "cross-site"}).status, 403)
            self.assertEqual(pb.get("/pose", host="attacker.example:8000").status, 403)

            self.assertEqual(pb.post(STOP).status, 200)
            self.assertEqual(self.pose(pb)["running"], False)
            self.assertEqual(pb.stderr.text(), "")

    def test_a_scripted_motion_shows_through_the_pose(self):
        with self.program() as pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            # A head turning left and right while leaning, in raw units.
            steps = [(0, 0, 0, 0, 0, 0), (327.55, 0, -655.1, 2000, -500, 100),
                     (-1000, 12.5, 0, -8000, 1500, -300), (0, 0, 0, 16383, 0, -16383)]
            sequences = []
            for raw in steps:
                self.switch("raw " + ",".join(repr(float(v)) for v in raw))
                expected = converted(raw)
                reading = self.wait_pose(pb, f"at {raw}",
                                         lambda r: r["pose"] is not None and
                                         [r["pose"][a] for a in AXES] == expected)
                sequences.append(reading["sequence"])
            self.assertEqual(sequences, sorted(sequences))

    def test_the_frame_age_grows_while_the_signature_is_frozen(self):
        with self.program() as pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            self.wait_pose(pb, "sending", lambda r: (r["sequence"] or 0) > 0)
            self.switch("freeze 3")
            frozen = self.wait_pose(pb, "frozen", lambda r: r["frameAgeMs"] >= 200)
            readings = [frozen]
            while readings[-1]["frameAgeMs"] < 1500:
                time.sleep(0.2)
                readings.append(self.pose(pb))
            ages = [r["frameAgeMs"] for r in readings]
            self.assertEqual(ages, sorted(ages), "the age went back while frozen")
            self.assertEqual({r["frameSignature"] for r in readings}, {frozen["frameSignature"]})
            self.assertGreater(readings[-1]["sequence"], frozen["sequence"],
                               "a frozen record is still sent")
            self.assertEqual(readings[-1]["trackir"], "stalled")
            status = self.status(pb)
            self.assertEqual(status["trackir"], "stalled")
            self.assertGreaterEqual(status["frameAgeMs"], 1500)
            # Renewed again once the time is up.
            reading = self.wait_pose(pb, "renewed", lambda r: r["trackir"] == "fresh", within=5)
            self.assertNotEqual(reading["frameSignature"], frozen["frameSignature"])
            self.assertLess(reading["frameAgeMs"], 1000)

    def test_status_word_1_is_mouse_emulation(self):
        with self.program() as pb, TrackIR5():
            self.assertEqual(pb.post(RUN).status, 200)
            self.wait_pose(pb, "sending", lambda r: r["trackir"] == "fresh")
            self.switch("status 1")
            reading = self.wait_pose(pb, "in mouse emulation",
                                     lambda r: r["trackir"] == "mouse-emulation")
            self.assertEqual(reading["trackirStatus"], 1)
            status = self.status(pb)
            self.assertEqual((status["trackirStatus"], status["trackir"]), (1, "mouse-emulation"))
            self.assertEqual((status["reconnectReason"], status["trackirError"]), (None, None))
            self.switch()
            reading = self.wait_pose(pb, "tracking again", lambda r: r["trackir"] == "fresh")
            self.assertEqual(reading["trackirStatus"], 0)


if __name__ == "__main__":
    unittest.main()
