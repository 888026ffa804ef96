"""Starts the real posebridge binary for tests and talks to it over HTTP.

Every run gets its own configuration folder, its own PATH with a stand-in
xdg-open in front (so no real browser opens), and a pipe as standard input.
Port 8000 is fixed, so a machine-wide file lock keeps runs from different
test processes apart.
"""

import contextlib
import ctypes
import http.client
import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time

BIN = os.environ.get("POSEBRIDGE_BIN", "")
BUILD_DIR = os.environ.get("POSEBRIDGE_BUILD_DIR", "")
LOCK_PATH = os.path.join(tempfile.gettempdir(), "posebridge-port-8000.lock")
PROMPT = "Press 'Enter' to Exit application..."
# The first line: the page's address, for when no browser opens.
ADDRESS_LINE = "Console page: http://localhost:8000/auth.html"


def write_script(folder, name, body):
    """Writes an executable shell script `name` into `folder`."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


@contextlib.contextmanager
def port_lock():
    # Opened for appending: on Windows a truncation of a file whose byte
    # another run has locked would be refused rather than wait.
    with open(LOCK_PATH, "a") as lock:
        if os.name == "nt":
            # The Windows build's program suites on a real Windows; msvcrt
            # has no blocking lock that waits for good.
            import msvcrt
            # The lock is on the first byte, wherever appending put us.
            lock.seek(0)
            while True:
                try:
                    msvcrt.locking(lock.fileno(), msvcrt.LK_NBLCK, 1)
                    break
                except OSError:
                    time.sleep(0.1)
            try:
                yield
            finally:
                lock.seek(0)
                msvcrt.locking(lock.fileno(), msvcrt.LK_UNLCK, 1)
            return
        import fcntl
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


CLONE_NEWNET = 0x40000000


@contextlib.contextmanager
def private_network():
    """Moves this test's thread, and every program it starts meanwhile, into
    a network of its own with only a loopback interface, whose routes the
    test may change. Needs root; skips the test without it."""
    import unittest
    if os.geteuid() != 0:
        raise unittest.SkipTest("a network of its own needs root")
    libc = ctypes.CDLL(None, use_errno=True)
    original = os.open("/proc/self/ns/net", os.O_RDONLY)
    try:
        if libc.unshare(CLONE_NEWNET) != 0:
            raise unittest.SkipTest("no network of its own: " + os.strerror(ctypes.get_errno()))
        try:
            ip("link", "set", "lo", "up")
            yield
        finally:
            if libc.setns(original, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back to the first network")
    finally:
        os.close(original)


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


def port_in_use(port=8000):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Lines:
    """Collects the lines of a stream on a thread; tests wait for texts."""

    def __init__(self, stream):
        self.lines = []
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.closed = True
            self._cond.notify_all()

    closed = False

    def wait_for(self, predicate, timeout=10.0):
        """Waits for a line for which predicate(line) holds; returns it."""
        if isinstance(predicate, str):
            text = predicate
            predicate = lambda line: text in line
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(
                        "no matching line; got:\n" + "\n".join(self.lines))
                self._cond.wait(left)

    def text(self):
        with self._cond:
            return "\n".join(self.lines)


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value)
        self.body = body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def text(self):
        return self.body.decode("utf-8")


class Posebridge:
    """One run of the program. Use as a context manager."""

    def __init__(self, env=None, path_dirs=(), stdin_open=True, cwd=None):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-test-")
        self.config_home = os.path.join(self.tmp, "config")
        os.makedirs(self.config_home)
        self.bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin_dir)
        self.browser_log = os.path.join(self.tmp, "xdg-open.log")
        write_script(self.bin_dir, "xdg-open", f'echo "$@" >> "{self.browser_log}"\n')
        self.extra_env = dict(env or {})
        self.path_dirs = list(path_dirs)
        self.stdin_open = stdin_open
        self.cwd = cwd or self.tmp
        self.command_prefix = []  # e.g. a program that drops privileges first
        self.proc = None
        self._lock = None

    @property
    def config_file(self):
        return os.path.join(self.config_home, "Posebridge", "config.cfg")

    def write_config(self, text):
        os.makedirs(os.path.dirname(self.config_file), exist_ok=True)
        with open(self.config_file, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)

    def environment(self):
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = self.config_home
        env["PATH"] = os.pathsep.join(self.path_dirs + [self.bin_dir, env.get("PATH", "")])
        env.update(self.extra_env)
        return {k: v for k, v in env.items() if v is not None}

    def take_port(self):
        """Takes the machine-wide port-8000 lock for this run, until stop(),
        and waits a while for the previous run's port to close."""
        self._lock = port_lock()
        self._lock.__enter__()
        deadline = time.monotonic() + 10
        while port_in_use() and time.monotonic() < deadline:
            time.sleep(0.1)  # the previous run may still be closing

    def start(self, wait_ready=True, lock=True):
        """Starts the program; `lock=False` when the caller holds port_lock."""
        if lock:
            self.take_port()
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(
            [*self.command_prefix, BIN], stdin=subprocess.PIPE if self.stdin_open else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.environment(),
            cwd=self.cwd)
        self.stdout = Lines(self.proc.stdout)
        self.stderr = Lines(self.proc.stderr)
        if wait_ready:
            self.wait_ready()
        return self

    def wait_ready(self, timeout=10):
        """Waits for the prompt and the listener. A start that fails shows
        why: the program's standard error and exit status with its output."""
        try:
            self.stdout.wait_for(PROMPT, timeout=timeout)
            self.wait_listening(timeout=timeout)
        except AssertionError as error:
            if self.proc.poll() is not None:
                self.stderr._thread.join(2)
            raise AssertionError(f"the start failed: {error}\nexit status: {self.proc.poll()}"
                                 f"\nstandard error:\n{self.stderr.text()}") from None

    def browser_urls(self, wait=0):
        """The addresses handed to the browser stand-in; waits up to `wait`
        seconds for the first, since the browser is started, not waited for."""
        deadline = time.monotonic() + wait
        while not os.path.exists(self.browser_log) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log) as f:
            return f.read().split()

    def wait_listening(self, timeout=10):
        deadline = time.monotonic() + timeout
        while not port_in_use():
            if time.monotonic() > deadline:
                raise AssertionError("port 8000 never opened")
            time.sleep(0.05)

    def request(self, method, path, headers=None, body=None, timeout=10, host="localhost:8000",
                version11=True):
        conn = http.client.HTTPConnection("127.0.0.1", 8000, timeout=timeout)
        if not version11:
            conn._http_vsn = 10
            conn._http_vsn_str = "HTTP/1.0"
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                conn.putheader("Host", host)
            for name, value in (headers or {}).items():
                conn.putheader(name, value)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body.encode() if isinstance(body, str) else body)
            resp = conn.getresponse()
            data = resp.read()
            return Reply(resp.status, resp.getheaders(), data)
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, **kw):
        return self.request("POST", path, **kw)

    def send_line(self, text=""):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def close_stdin(self):
        self.proc.stdin.close()

    def wait(self, timeout=10):
        """Waits for the end of the process; gives its exit status."""
        status = self.proc.wait(timeout=timeout)
        self.stdout._thread.join(2)
        self.stderr._thread.join(2)
        return status

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            # The readers see the end of the pipes once the process is gone.
            for lines in (getattr(self, "stdout", None), getattr(self, "stderr", None)):
                if lines:
                    lines._thread.join(2)
            for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
                if stream:
                    with contextlib.suppress(OSError):
                        stream.close()
        if self._lock:
            deadline = time.monotonic() + 5
            while port_in_use() and time.monotonic() < deadline:
                time.sleep(0.05)
            self._lock.__exit__(None, None, None)
            self._lock = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


class BridgeStatusChecks:
    """For a TestCase: reads GET /bridge-status and waits for a state of it,
    and checks the reply to a refused start."""

    def assert_refused(self, reply, line):
        """`reply` is the plain-text 500 that gives the reason of the
        console's "[FAIL]" `line`, read as the console's lines are: a
        configured folder need not be UTF-8."""
        self.assertEqual(reply.status, 500, reply.body)
        self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
        self.assertEqual(reply.body.decode("utf-8", "replace"), line.removeprefix("[FAIL] ") + "\n")

    def status(self, pb):
        reply = pb.get("/bridge-status", timeout=30)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        return json.loads(reply.body)

    def wait_status(self, pb, what, predicate, within=2.0):
        """The first reading for which `predicate` holds, within `within`
        seconds from now: the page asks every 2 s."""
        deadline = time.monotonic() + within
        while True:
            status = self.status(pb)
            if predicate(status):
                return status
            if time.monotonic() > deadline:
                self.fail(f"not {what} within {within} s: {status}\n" + pb.stdout.text())
            time.sleep(0.1)
