"""The Windows build while clients reset their connections as
soon as they are made, before the program has accepted them (a probe, a
browser that gave up): Wine reports those accepts with an error of its
own, which once ended the program between its address line and its
prompt, and after which Wine refuses every connection. It must log them
and go on serving."""

import socket
import struct
import threading
import time
import unittest

from windows_host import WindowsPosebridge


def reset_connections(stop, counts):
    while not stop.is_set():
        with socket.socket() as s:
            try:
                s.connect(("127.0.0.1", 8000))
            except OSError:
                counts["refused"] += 1
                continue
            # Closing with a zero linger sends a reset instead of a FIN.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            counts["reset"] += 1


class ResetClients(unittest.TestCase):
    def test_connections_reset_before_the_accept_leave_the_program_serving(self):
        with WindowsPosebridge() as pb:
            stop = threading.Event()
            counts = {"reset": 0, "refused": 0}
            resetter = threading.Thread(target=reset_connections, args=(stop, counts))
            resetter.start()
            try:
                time.sleep(10)
            finally:
                stop.set()
                resetter.join()
            self.assertIsNone(pb.proc.poll(), pb.stderr.text())
            # Still listening: Wine's listening socket is of no use after
            # such an accept, so the program listens anew. A connection
            # that came meanwhile may go with the old socket, as a ping
            # may be lost on the way; the next one is answered.
            self.assertEqual(self.ping_within(pb, 10), 200, pb.stderr.text())
            self.assertGreater(counts["reset"], 100)
            # Each is a log line, not a fault that ends the program.
            for line in pb.stderr.lines:
                self.assertIn("http: Accept error: ", line)

    def ping_within(self, pb, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                return pb.get("/keep-alive", timeout=5).status
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)


if __name__ == "__main__":
    unittest.main()
