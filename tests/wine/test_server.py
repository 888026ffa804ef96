"""The Windows build's server under Wine: the request deadline closes stalled
clients through the Windows socket calls, and leaves idle ones alone."""

import contextlib
import socket
import time
import unittest

from wine_harness import WinePosebridge

HOST = b"Host: localhost:8000\r\n"
DEADLINE = 10  # seconds, the program's own


def connect(raw, receive_buffer=None):
    sock = socket.socket()
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", 8000))
    sock.sendall(raw)
    return sock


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
        with WinePosebridge() as pb:
            big = b"GET /opentrack-stop.png HTTP/1.1\r\n" + HOST + b"\r\n"
            stalled = {
                "in the head": connect(b"GET /auth.html HTTP/1.1\r\nHost: localhost"),
                "in an announced body": connect(b"POST /keep-alive HTTP/1.1\r\n" + HOST +
                                                b"Content-Length: 1000\r\n\r\nxxxxxxxxxx"),
                "taking no reply": connect(big * 300, receive_buffer=4096),
            }
            idle = connect(b"")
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
