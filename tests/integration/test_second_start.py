"""A second start while port 8000 is held: by a Posebridge already running
(a second double-click), which the new process hands over to, or by
another program, which is fatal with a way out and never gets the browser."""

import contextlib
import os
import re
import socket
import socketserver
import threading
import unittest

from harness import ADDRESS_LINE, PROMPT, Posebridge, port_lock, private_network

LOG_LINE = r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
URL = "http://localhost:8000/auth.html"
RUNNING = "Posebridge is already running: its console page is " + URL
IN_USE = "Port 8000 is in use by another program. Close it, then start Posebridge again. "


class SecondStart(unittest.TestCase):
    def test_hands_over_to_the_running_program_and_ends_with_0(self):
        with Posebridge() as first:
            self.assertEqual(first.browser_urls(wait=10), [URL])
            second = Posebridge()
            try:
                second.start(wait_ready=False, lock=False)
                self.assertEqual(second.wait(timeout=5), 0, second.stderr.text())
                self.assertEqual(second.stdout.lines, [RUNNING])
                self.assertEqual(second.stderr.lines, [])
                self.assertEqual(second.browser_urls(wait=10), [URL])
            finally:
                second.stop()
            # The first goes on as it was: it serves, its pings count, and
            # nothing was written on its console.
            self.assertIsNone(first.proc.poll())
            self.assertEqual(first.get("/keep-alive").status, 200)
            self.assertEqual(first.get("/auth.html").status, 200)
            self.assertEqual(first.stdout.lines, [ADDRESS_LINE, PROMPT])
            self.assertEqual(first.stderr.lines, [])
            self.assertEqual(first.browser_urls(), [URL])

    def test_a_full_first_program_is_still_known_by_its_503(self):
        with Posebridge() as first, contextlib.ExitStack() as held:
            for _ in range(256):
                busy = held.enter_context(socket.create_connection(("127.0.0.1", 8000)))
                busy.sendall(b"GET /auth.html HTTP/1.1\r\n")  # in mid-request: kept
            second = Posebridge()
            try:
                second.start(wait_ready=False, lock=False)
                self.assertEqual(second.wait(timeout=5), 0, second.stderr.text())
                self.assertEqual(second.stdout.lines, [RUNNING])
            finally:
                second.stop()
            self.assertIsNone(first.proc.poll())


class Stranger(socketserver.ThreadingTCPServer):
    """Another program's server on 127.0.0.1:8000: it answers every request
    with `reply`, or holds the connection without a word when it is None."""

    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, reply):
        self.reply = reply
        self.requests = 0
        stranger = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                stranger.requests += 1
                self.request.recv(4096)
                if stranger.reply is not None:
                    self.request.sendall(stranger.reply)
                else:
                    self.request.recv(4096)

        super().__init__(("127.0.0.1", 8000), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.shutdown()
        self.server_close()


class PortHeldByAnotherProgram(unittest.TestCase):
    def test_fatal_with_the_way_out_and_no_browser(self):
        for name, reply in [
            ("a web server", b"HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 0\r\n\r\n"),
            ("one that looks alike", b"HTTP/1.1 200 OK\r\nServer: Posebridge\r\n\r\n"),
            ("a silent one", None),
        ]:
            with self.subTest(name), port_lock():
                stranger = Stranger(reply)
                pb = Posebridge()
                try:
                    pb.start(wait_ready=False, lock=False)
                    self.assertEqual(pb.wait(timeout=15), 1)
                finally:
                    pb.stop()
                    stranger.close()
                self.assertEqual(len(pb.stderr.lines), 1, pb.stderr.text())
                self.assertRegex(pb.stderr.lines[0], LOG_LINE + re.escape(
                    IN_USE + "listen tcp 127.0.0.1:8000: bind: Address already in use") + "$")
                self.assertEqual(pb.stdout.lines, [])
                self.assertEqual(pb.browser_urls(), [])
                self.assertGreater(stranger.requests, 0, "the holder was never asked")

    def test_a_port_the_system_refuses_is_not_called_in_use(self):
        # Unprivileged programs may not listen below 9000 in this network,
        # as Windows refuses its reserved ranges, and nothing listens there.
        with private_network(), port_lock():
            with open("/proc/sys/net/ipv4/ip_unprivileged_port_start", "w") as f:
                f.write("9000")
            pb = Posebridge()
            nobody = 65534
            for path in (pb.tmp, pb.bin_dir, pb.config_home):
                os.chown(path, nobody, nobody)
            pb.command_prefix = ["setpriv", f"--reuid={nobody}", f"--regid={nobody}",
                                 "--clear-groups"]
            try:
                pb.start(wait_ready=False, lock=False)
                self.assertEqual(pb.wait(timeout=15), 1)
            finally:
                pb.stop()
            self.assertEqual(len(pb.stderr.lines), 1, pb.stderr.text())
            self.assertRegex(pb.stderr.lines[0], LOG_LINE + re.escape(
                "The system does not let Posebridge listen on port 8000. "
                "listen tcp 127.0.0.1:8000: bind: Permission denied") + "$")
            self.assertEqual(pb.browser_urls(), [])


if __name__ == "__main__":
    unittest.main()
