"""The Windows build's server: the request deadline closes stalled
clients through the Windows socket calls, and leaves idle ones alone."""

import contextlib
import socket
import time
import unittest

from windows_host import WindowsPosebridge, integration_suite

_hostile = integration_suite("test_hostile")
STALLS, connect_and_send = _hostile.STALLS, _hostile.connect_and_send

HOST = b"Host: localhost:8000\r\n"
DEADLINE = 10  # seconds, the program's own


def closed_within(sock, seconds):
    """Reads and drops what comes until the server closes; False when it is
    still open after `seconds`."""
    end = time.monotonic() + seconds
    with contextlib.suppress(ConnectionError):
        while time.monotonic() < end:
            sock.settimeout(max(0.01, end - time.monotonic()))
            try:
                if not sock.recv(65536):
                    return True
            except socket.timeout:
                return False
        return False
    return True


def get_on(sock, path):
    """A GET on an open connection; gives the status line."""
    sock.sendall(b"GET " + path + b" HTTP/1.1\r\n" + HOST + b"\r\n")
    reply = b""
    while b"\r\n\r\n" not in reply:
        data = sock.recv(4096)
        if not data:
            return b""
        reply += data
    return reply.split(b"\r\n", 1)[0]


class RequestDeadline(unittest.TestCase):
    def test_stalled_clients_are_closed_and_an_idle_one_is_kept(self):
        with WindowsPosebridge() as pb:
            stalled = {name: connect_and_send(*stall) for name, stall in STALLS.items()}
            idle = connect_and_send(b"")
            self.assertEqual(get_on(idle, b"/keep-alive"), b"HTTP/1.1 200 OK")
            try:
                time.sleep(DEADLINE + 3)
                for name, sock in stalled.items():
                    with self.subTest(name):
                        self.assertTrue(closed_within(sock, 5), f"{name}: still open")
                self.assertEqual(get_on(idle, b"/keep-alive"), b"HTTP/1.1 200 OK",
                                 "the idle connection was closed")
                self.assertEqual(pb.get("/keep-alive").status, 200)
            finally:
                for sock in [*stalled.values(), idle]:
                    sock.close()


if __name__ == "__main__":
    unittest.main()
