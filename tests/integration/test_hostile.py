"""Hostile clients against the real binary: memory, threads and odd requests.

Each attack must leave the server serving, and its memory and threads
bounded. The counts printed here ("hostile cases tried") feed the figures
in docs/tests.md.
"""

import contextlib
import os
import re
try:
    import resource
except ImportError:  # Windows, whose program suites borrow the stalls only
    resource = None
import socket
import threading
import time
import unittest

from harness import Posebridge
from test_bridge import steady_counts

OWN_HOST = b"Host: localhost:8000\r\n"
MB = 1024 * 1024
MAX_CONNECTIONS = 256


def proc_status(pid, field):
    """The number of a /proc/PID/status field ("VmRSS", "Threads")."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} in /proc/{pid}/status")


def resident_bytes(pid, field="VmRSS"):
    return proc_status(pid, field) * 1024


def flood(head, filler, limit):
    """Sends `head`, then `filler` over and over up to `limit` bytes or until
    the server stops taking them; gives what the server answered (b"" for
    a close without a word)."""
    sock = socket.create_connection(("127.0.0.1", 8000), timeout=10)
    sent = [0]

    def send():
        with contextlib.suppress(OSError):
            sock.sendall(head)
            block = filler * max(1, (64 * 1024) // len(filler))
            while sent[0] < limit:
                sock.sendall(block)
                sent[0] += len(block)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    reply = b""
    with contextlib.suppress(OSError):
        while True:
            data = sock.recv(65536)
            if not data:
                break
            reply += data
    sender.join(10)
    sock.close()
    return reply, sent[0]


def exchange(raw, timeout=5):
    """Sends raw bytes; gives the first reply (status line, headers and the
    body its Content-Length announces), or what came before the server
    closed: b"" for a close without a word."""
    with socket.create_connection(("127.0.0.1", 8000), timeout=timeout) as sock:
        with contextlib.suppress(OSError):
            sock.sendall(raw)
        reply = b""
        with contextlib.suppress(OSError):
            while True:
                end = reply.find(b"\r\n\r\n")
                if end >= 0:
                    length = re.search(rb"(?im)^content-length: *(\d+)\r$", reply[:end + 2])
                    if length and len(reply) >= end + 4 + int(length.group(1)):
                        break
                data = sock.recv(65536)
                if not data:
                    break
                reply += data
        return reply


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pb = Posebridge().start()
        cls.pid = cls.pb.proc.pid

    @classmethod
    def tearDownClass(cls):
        cls.pb.stop()

    def assert_still_serving(self, after):
        self.assertIsNone(self.pb.proc.poll(), f"the process ended after {after}")
        r = self.pb.get("/keep-alive")
        self.assertEqual(r.status, 200, after)

    def test_endless_lines_leave_memory_bounded(self):
        post = (b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
                b"Transfer-Encoding: chunked\r\n\r\n")
        attacks = [
            ("an endless chunk-size line", post + b"1;", b"a", 300 * MB, b"413"),
            ("an endless header line", b"GET / HTTP/1.1\r\nX-Long: ", b"a", 300 * MB, b"431"),
            ("200,000 header lines", b"GET / HTTP/1.1\r\n" + OWN_HOST,
             b"X-Line: some value\r\n", 200_000 * 20, b"431"),
        ]
        for name, head, filler, limit, status in attacks:
            with self.subTest(name):
                start = resident_bytes(self.pid)
                reply, sent = flood(head, filler, limit)
                peak = resident_bytes(self.pid, "VmHWM")
                self.assertTrue(reply.startswith(b"HTTP/1.1 " + status), (name, reply[:80]))
                self.assertLess(peak - start, 32 * MB,
                                f"{name}: resident memory rose from {start} to {peak} "
                                f"after {sent} bytes")
                self.assert_still_serving(name)

    def test_idle_connections_leave_threads_bounded(self):
        wanted = 1500
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        needed = wanted + 256
        if hard != resource.RLIM_INFINITY and hard < needed:
            self.skipTest(f"this test process may hold only {hard} descriptors")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, needed), hard))
        idle = []
        try:
            for _ in range(wanted):
                idle.append(socket.create_connection(("127.0.0.1", 8000), timeout=10))
            # The server takes the newest in and lets the oldest idle ones go.
            time.sleep(0.5)
            threads = proc_status(self.pid, "Threads")
            self.assertLess(threads, MAX_CONNECTIONS + 16, "threads with 1,500 idle connections")
            started = time.monotonic()
            self.assert_still_serving("1,500 idle connections")
            self.assertLess(time.monotonic() - started, 5)
            print(f"\n1,500 idle connections: {threads} threads in the server", flush=True)
        finally:
            for sock in idle:
                sock.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

    def test_odd_requests_get_an_answer_or_a_close(self):
        get = lambda target: b"GET " + target + b" HTTP/1.1\r\n" + OWN_HOST + b"\r\n"
        many_ranges = b",".join(b"%d-%d" % (i, i) for i in range(4000))
        ranged = lambda value: (b"GET /auth.js HTTP/1.1\r\n" + OWN_HOST + b"Range: " + value +
                                b"\r\n\r\n")
        cases = [
            # Malformed request lines.
            b"GARBAGE\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET /\r\n\r\n",
            b"GET / HTTP/9.9\r\n" + OWN_HOST + b"\r\n",
            b"GET / HTTP/1.1 extra\r\n" + OWN_HOST + b"\r\n",
            b" GET / HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"GET  / HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"\r\n\r\n",
            b"GET / HTTP/1.1\n" + OWN_HOST + b"\n",
            b"\x00\xff\xfe\x01binary\r\n\r\n",
            b"G" * 10000 + b" / HTTP/1.1\r\n\r\n",
            b"GET /\x7f HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"GET / HTTP/1.1\r\n" + OWN_HOST + b"NoColon\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost : localhost:8000\r\n\r\n",
            b"GET / HTTP/1.1\r\n" + OWN_HOST + b"X: a\r\n folded\r\n\r\n",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST + b"Content-Length: -1\r\n\r\n",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
            b"Content-Length: 99999999999999999999999\r\n\r\n",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
            b"Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
            b"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
            b"Transfer-Encoding: chunked\r\n\r\nzz\r\n",
            b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
            b"Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n",
            # A NUL in the path, raw and escaped.
            b"GET /auth\x00.html HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            get(b"/auth.html%00"),
            get(b"/%00"),
            # Percent-encoded "..".
            get(b"/%2e%2e/%2e%2e/etc/passwd"),
            get(b"/..%2f..%2fconfig.cfg"),
            get(b"/%2E%2E%5c..%5cwindows%5cwin.ini"),
            get(b"/auth.html/%2e%2e/%2e%2e/x"),
            get(b"/%252e%252e/"),
            get(b"/%"),
            get(b"/%zz"),
            # Range headers of thousands of parts or with overflowing numbers.
            ranged(b"bytes=" + many_ranges),
            ranged(b"bytes=" + b",".join([b"0-"] * 4000)),
            ranged(b"bytes=0-99999999999999999999999"),
            ranged(b"bytes=-99999999999999999999999"),
            ranged(b"bytes=18446744073709551615-"),
            ranged(b"bytes=18446744073709551615-18446744073709551616"),
            ranged(b"bytes=9223372036854775807-9223372036854775808"),
            ranged(b"bytes=5-1"),
            ranged(b"bytes=--1"),
            # A duplicate Host.
            b"GET / HTTP/1.1\r\n" + OWN_HOST + OWN_HOST + b"\r\n",
            b"GET / HTTP/1.1\r\n" + OWN_HOST + b"Host: evil.example\r\n\r\n",
            # Absolute-form targets.
            b"GET http://localhost:8000/auth.html HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"GET http://evil.example/exit HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"POST http://localhost:8000/exit/../keep-alive HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"GET https://[::1]:8000/ HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            # CONNECT.
            b"CONNECT localhost:8000 HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
            b"CONNECT evil.example:443 HTTP/1.1\r\nHost: evil.example:443\r\n\r\n",
            b"CONNECT / HTTP/1.1\r\n" + OWN_HOST + b"\r\n",
        ]
        for raw in cases:
            with self.subTest(raw[:60]):
                reply = exchange(raw)
                if reply:
                    self.assertRegex(reply[:12], rb"^HTTP/1\.[01] [1-5]\d\d", raw[:60])
                    self.assertLess(len(reply), 4 * MB, raw[:60])
                self.assert_still_serving(raw[:60])
        print(f"\nodd requests tried: {len(cases)}", flush=True)

    def test_http10_without_host_is_served(self):
        reply = exchange(b"GET /style.css HTTP/1.0\r\n\r\n")
        self.assertTrue(reply.startswith(b"HTTP/1.0 200 OK\r\n"), reply[:80])
        reply = exchange(b"GET /style.css HTTP/1.1\r\n\r\n")
        self.assertTrue(reply.startswith(b"HTTP/1.1 403 "), reply[:80])

    def test_head_of_a_redirect_announces_the_get_length(self):
        get = self.pb.get("//auth.html")
        head = self.pb.request("HEAD", "//auth.html")
        self.assertEqual(get.status, 301)
        self.assertEqual(head.status, 301)
        self.assertEqual(head.header("Content-Length"), str(len(get.body)))
        self.assertGreater(len(get.body), 0)


def tcp_queues():
    """(local port, remote port) -> (send queue, receive queue) of every
    loopback TCP connection, in bytes."""
    queues = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with contextlib.suppress(FileNotFoundError), open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                local, remote = (int(a.rsplit(":", 1)[1], 16) for a in fields[1:3])
                tx, rx = (int(q, 16) for q in fields[4].split(":"))
                queues[(local, remote)] = (tx, rx)
    return queues


def connection_counts(pid):
    """The program's threads and its open sockets."""
    sockets = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(OSError):
            sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
    return len(os.listdir(f"/proc/{pid}/task")), sockets


# How clients stall: what each sends before it stops, and the small receive
# buffer of one that asks for replies it never reads. Its 300 pipelined
# requests for one of the larger files ask for some megabytes, more than the
# system buffers on the way hold, so that the program's writes block.
BIG_FILE = "opentrack-stop.png"
PIPELINED = 300
STALLS = {
    "in the head": (b"GET /auth.html HTTP/1.1\r\nHost: localhost", None),
    "in an announced body": (b"POST /keep-alive HTTP/1.1\r\n" + OWN_HOST +
                             b"Content-Length: 1000\r\n\r\n" + b"x" * 10, None),
    "taking no reply": ((f"GET /{BIG_FILE} HTTP/1.1\r\n".encode() + OWN_HOST + b"\r\n")
                        * PIPELINED, 4096),
}


def connect_and_send(raw, receive_buffer=None):
    """A connection that sends `raw` and then nothing more; `receive_buffer`
    is set before connecting."""
    sock = socket.socket()
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", 8000))
    sock.sendall(raw)
    return sock


class Pinger:
    """The page's keep-alive pings, every 5 s on one kept connection as a
    browser sends them: a ping whose reused connection closed before any
    reply byte is sent again on a new one. Records (time, status or error)."""

    def __init__(self, started):
        self.started = started
        self.results = []
        self.sock = None
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def ping(self):
        for attempt in range(2):
            reused = self.sock is not None
            if not reused:
                self.sock = socket.create_connection(("127.0.0.1", 8000), timeout=5)
            try:
                self.sock.sendall(b"GET /keep-alive HTTP/1.1\r\n" + OWN_HOST + b"\r\n")
                reply = b""
                while b"\r\n\r\n" not in reply:
                    data = self.sock.recv(4096)
                    if not data:
                        raise ConnectionResetError("closed")
                    reply += data
            except OSError:
                self.sock.close()
                self.sock = None
                if reused and not reply:
                    continue
                raise
            if b"connection: close" in reply.lower():
                self.sock.close()
                self.sock = None
            return int(reply.split()[1])

    def run(self):
        while not self.stop.is_set():
            at = time.monotonic() - self.started
            try:
                result = self.ping()
            except OSError as error:
                result = repr(error)
            self.results.append((at, result))
            self.stop.wait(5)

    def close(self):
        self.stop.set()
        self.thread.join(10)
        if self.sock:
            self.sock.close()


class StalledClients(unittest.TestCase):
    """Clients that stall in mid-request or mid-reply hold a connection slot
    each; past the request deadline they lose it, so that the page's pings
    get through again long before the keep-alive watchdog's 30 s run out."""

    STALLED = 300  # more than the server's slots
    WATCH = 50

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 1024:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.pb = Posebridge().start()
        self.addCleanup(self.pb.stop)

    def stall(self):
        """Opens the stalled clients, a third of each kind; gives the sockets
        and, for those that take no reply, how many reply bytes they asked."""
        size = len(self.pb.get("/" + BIG_FILE).body)
        kinds = list(STALLS.values())
        stalled, readers = [], []
        for i in range(self.STALLED):
            raw, receive_buffer = kinds[i % len(kinds)]
            stalled.append(connect_and_send(raw, receive_buffer))
            if receive_buffer:
                readers.append(stalled[-1])
        return stalled, readers, PIPELINED * size

    def test_stalled_clients_lose_their_slots_and_pings_get_through(self):
        pid = self.pb.proc.pid
        before = steady_counts(pid, connection_counts)
        started = time.monotonic()
        pinger = Pinger(started)
        pinger.thread.start()
        self.addCleanup(pinger.close)
        while not pinger.results and time.monotonic() - started < 5:
            time.sleep(0.05)
        self.assertEqual(pinger.results[:1], [(pinger.results[0][0], 200)],
                         "the first ping, before the stalled clients")

        stalled, readers, asked = self.stall()
        self.addCleanup(lambda: [s.close() for s in stalled])
        time.sleep(3)
        # The program holds replies it could not write: its writes block.
        queues = tcp_queues()
        for sock in readers:
            port = sock.getsockname()[1]
            sent = queues.get((8000, port), (0, 0))[0] + queues.get((port, 8000), (0, 0))[1]
            self.assertLess(sent, asked, "the program wrote every reply")

        while time.monotonic() - started < self.WATCH:
            self.assertIsNone(self.pb.proc.poll(), f"the program ended:\n{self.pb.stdout.text()}")
            time.sleep(0.5)
        pinger.close()
        late = [(round(at, 1), result) for at, result in pinger.results if at >= 15]
        self.assertTrue(late)
        self.assertEqual([r for r in late if r[1] != 200], [], pinger.results)
        self.assertIsNone(self.pb.proc.poll(), "the program ended")

        self.assertEqual(self.pb.get("/keep-alive").status, 200)
        after = steady_counts(pid, connection_counts)
        print(f"\n{self.STALLED} stalled clients: pings {pinger.results}; threads and sockets "
              f"{before} before, {after} after", flush=True)
        self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
